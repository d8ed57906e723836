/*
 * Runs the same engine operations against the database connections that TestDatabases names and
 * compares what comes back cell by cell. A typical slot takes a database name from its data rows,
 * lets connectRow open the connection and build a Query on its session, prepares tables with
 * TestDatabases::run and reads results through openSql. The connection and the query are members
 * that the slots share; cleanup drops the query first because it refers to the connection's
 * session. Tests that must change the profile or check who connects bypass connectRow, and the
 * cursor tests work on the database directly. Expected texts depend on the locale that
 * initTestCase sets, so it has to run before them.
 */
#include "common/AppError.h"
#include "common/Cp950.h"
#include "engine/BackendDatabase.h"
#include "engine/CellText.h"
#include "engine/Cursor.h"
#include "engine/Query.h"
#include "engine/ValueText.h"
#include "support/LinkRelay.h"
#include "support/ResultCells.h"
#include "support/TestDatabases.h"
#include "workbench/ObjectDescriptions.h"
#include "workbench/TableTreeBuilder.h"

#include "engine/RowBlock.h"

#include <QFile>
#include <QStringDecoder>
#include <QTest>

#include <atomic>
#include <chrono>
#include <climits>
#include <thread>

using T = FieldType;

// Lets a list of table names be a test data column, as tableNames_data uses it. The macro
// specializes a Qt template and therefore stands at global scope, outside the anonymous namespace
// below.
Q_DECLARE_METATYPE(QList<TableName>)

namespace {

// Setup per database for the type table: drop, create, one full row and
// one row of NULLs.
QStringList typeSetup(const QString& db)
{
    // The values are picked to expose lossy conversions. 9007199254740993 is 2^53 + 1, the first
    // positive integer a double cannot hold, so a bigint that passes through a double comes back
    // as 9007199254740992 and fails the comparison.
    if (TestDatabases::isSqlite(db))
        return {"drop table if exists t_types",
                "create table t_types (i integer, si smallint, bi bigint, b bit, f double, r real, "
                "d decimal(10,2), dx decimal(28,10), vc varchar(20), nv nvarchar(20), dt timestamp, "
                "dd date, tt time, vb blob)",
                "insert into t_types values (-5, 7, 9007199254740993, 1, 1.5E20, 0.25, -123.45, "
                "'12345678901234567.0123456789', 'abc', '中文字', '2026-12-15 13:05:00', '2020-01-02', "
                "'13:05:00', x'0102')",
                "insert into t_types values (null, null, null, null, null, null, null, null, null, null, "
                "null, null, null, null)"};
    // The second insert names only column i, and the others become NULL by default. The
    // unconstrained numeric n has 21 decimals, more than a double can carry, so it shows whether
    // the digits survive as text or decimal.
    if (TestDatabases::isPostgres(db))
        return {"drop table if exists t_types",
                "create table t_types (i integer, si smallint, bi bigint, b boolean, f float8, r real, "
                "d numeric(10,2), dx numeric(28,10), vc varchar(20), nv text, dt timestamp, dd date, "
                "tt time, vb bytea, g uuid, n numeric)",
                "insert into t_types values (-5, 7, 9007199254740993, true, 1.5E20, 0.25, -123.45, "
                "12345678901234567.0123456789, 'abc', '中文字', '2026-12-15 13:05:00', '2020-01-02', "
                "'13:05:00', '\\x0102', '6F9619FF-8B86-D011-B42D-00C04FC964FF', 1.000000000000000000001)",
                "insert into t_types (i) values (null)"};
    // An empty list means that nothing is created: typeMapping then reads a t_types that has to
    // exist on the server already, with the columns of the last list in typeExpectations.
    return {};
}

// One expected column of t_types. There is no index: the position in the list is the column's
// position in the result.
struct Expected {
    QString name;
    T type;
    QString text;
};

// The expected text comes from the program's own formatter, so a test compares the value that was
// read and not a date layout. The result depends on the locale, which is why it is built inside a
// running test.
QString dateTimeText()
{
    return ValueText::formatDateTime(QDateTime(QDate(2026, 12, 15), QTime(13, 5)));
}

// The entries follow the order of the columns in typeSetup, since typeMapping reads them with
// "select *" and compares by position. A column added to one of the tables needs its entry at the
// same place here.
QList<Expected> typeExpectations(const QString& db)
{
    const QString born = dateTimeText();
    // The text of dx follows from double precision: between 2^53 and 2^54 doubles are 2 apart, so
    // 12345678901234567.0123456789 lies between 12345678901234566 and 12345678901234568, slightly
    // nearer to the latter. The blob is expected as one Latin-1 character per byte, here two
    // control characters.
    if (TestDatabases::isSqlite(db))
        return {{"i", T::Integer, "-5"},
                {"si", T::SmallInt, "7"},
                {"bi", T::LargeInt, "9007199254740993"},
                {"b", T::Boolean, "True"},
                {"f", T::Float, "1.5E20"},
                {"r", T::Float, "0.25"},
                // The driver reports decimals as text (natively numbers),
                // and SQLite keeps a 28-digit decimal as a double: its own
                // loss, not ours.
                {"d", db == "sqlite" ? T::Float : T::String, "-123.45"},
                {"dx", db == "sqlite" ? T::Float : T::String, "12345678901234568"},
                {"vc", T::String, "abc"},
                {"nv", T::String, "中文字"},
                {"dt", T::DateTime, born},
                {"dd", T::Date, ValueText::formatDate(QDate(2020, 1, 2))},
                {"tt", T::Time, ValueText::formatTime(QTime(13, 5))},
                {"vb", T::Bytes, QString::fromLatin1("\x01\x02")}};
    // One list serves the native connection and the ODBC one, so both have to report identical
    // types. The uuid was inserted without braces and is expected with them, in upper case.
    if (TestDatabases::isPostgres(db))
        return {{"i", T::Integer, "-5"},
                {"si", T::SmallInt, "7"},
                {"bi", T::LargeInt, "9007199254740993"},
                {"b", T::Boolean, "True"},
                {"f", T::Float, "1.5E20"},
                {"r", T::Float, "0.25"},
                {"d", T::Bcd, "-123.45"},
                {"dx", T::FmtBcd, "12345678901234567.0123456789"},
                {"vc", T::WideString, "abc"},
                {"nv", T::WideString, "中文字"},
                {"dt", T::DateTime, born},
                {"dd", T::Date, ValueText::formatDate(QDate(2020, 1, 2))},
                {"tt", T::Time, ValueText::formatTime(QTime(13, 5))},
                {"vb", T::Blob, QString::fromLatin1("\x01\x02")},
                {"g", T::Guid, "{6F9619FF-8B86-D011-B42D-00C04FC964FF}"},
                {"n", T::FmtBcd, "1.000000000000000000001"}};
    // Reached for a database that is neither SQLite nor PostgreSQL. The value 255 in ti does not
    // fit a signed byte, so it shows that the column is read unsigned and widened to SmallInt.
    return {{"i", T::Integer, "-5"},
            {"si", T::SmallInt, "7"},
            {"ti", T::SmallInt, "255"},
            {"bi", T::LargeInt, "9007199254740993"},
            {"b", T::Boolean, "True"},
            {"f", T::Float, "1.5E20"},
            {"r", T::Float, "0.25"},
            {"d", T::Bcd, "-123.45"},
            {"dx", T::FmtBcd, "12345678901234567.0123456789"},
            {"vc", T::String, "abc"},
            {"nv", T::WideString, "中文字"},
            {"dt", T::DateTime, born},
            {"g", T::Guid, "{6F9619FF-8B86-D011-B42D-00C04FC964FF}"},
            {"vb", T::VarBytes, QString::fromLatin1("\x01\x02")}};
}

void addDatabaseRows()
{
    TestDatabases::addRows();
}

// A copy of the database's data source that reaches its server through
// 127.0.0.1:port; its name.
QString addRelayedDsn(const QString& db, int port)
{
    // ReadWrite does not truncate, so the data sources already in the file stay. With ODBCINI
    // unset the file name is empty and opening fails.
    QFile ini(qEnvironmentVariable("ODBCINI"));
    // The empty name reports the failure; reconnectsAfterLostConnection checks for it before it
    // connects.
    if (!ini.open(QIODevice::ReadWrite))
        return {};
    const QStringList lines = QString::fromUtf8(ini.readAll()).split('\n');
    // Data source names have 32 characters at most.
    const QString name = QString("qtool_relay_%1").arg(port);
    // The leading line break puts the header on a line of its own even where the file does not end
    // with one.
    QString section = "\n[" + name + "]\n";
    // True while the loop is within the section being copied. Each header line sets it anew, so
    // copying stops at the next section; the header has to match as a whole line.
    bool inside = false;
    for (const QString& line : lines) {
        if (line.startsWith('['))
            inside = line == "[" + TestDatabases::dsn(db) + "]";
        else if (inside && !line.isEmpty()) {
            // The key is the text in front of the first "=", compared exactly, without trimming.
            // Host keys are matched in both spellings, Servername and Server, and a line with any
            // other key except Port goes into the copy unchanged, so the new source keeps the
            // driver and its options.
            const QString key = line.section('=', 0, 0);
            if (key == "Servername" || key == "Server")
                section += key + "=127.0.0.1\n";
            else if (key == "Port")
                section += "Port=" + QString::number(port) + "\n";
            else
                section += line + "\n";
        }
    }
    // The section is added behind the existing text. The file is closed, and its buffer written
    // out, when ini goes out of scope, so the new source is on disk by the time the caller gets
    // its name.
    ini.seek(ini.size());
    ini.write(section.toUtf8());
    return name;
}

} // namespace

// The engine on every backend the program connects with (TestDatabases):
// native SQLite and PostgreSQL, the same through their ODBC drivers, and
// SQL Server through FreeTDS. One table row a backend.
class TestBackends : public QObject {
    Q_OBJECT

private:
    // Declared in front of m_query on purpose of lifetime: members are destroyed in reverse order,
    // so the query goes before the session it was built on, as in cleanup.
    TestDatabases::Connection m_c;
    std::unique_ptr<Query> m_query;

    // Connects to the row's database (skipping it when unavailable).
    bool connectRow(const QString& db)
    {
        m_c = TestDatabases::connection(db);
        m_query = std::make_unique<Query>(*m_c.session, "QOVA");
        // This name is the prefix of the error messages that syntaxError and parameterWithoutValue
        // compare, so changing it here breaks them.
        m_query->setObjectName("MainData");
        // A failed login throws EngineError out of connectRow; a false result covers only an open
        // that returned without a connection.
        m_c.database->open();
        return m_c.database->connected();
    }

    void openSql(const QString& sql)
    {
        // The previous result is closed first, so a test can run statement after statement on the
        // one query. Errors from open are passed on, and many tests catch them around this call.
        m_query->close();
        m_query->setSql(sql);
        m_query->open();
    }

    // Every cell of sql's result as "type null text", row by row.
    QStringList resultCells(const QString& db, const QStringList& setup, const QString& sql)
    {
        // Gives a single odd entry in place of cells, so the caller's size or text comparison
        // reports the lost connection.
        if (!connectRow(db))
            return {"not connected"};
        TestDatabases::run(*m_c.database, setup);
        openSql(sql);
        QStringList cells;
        const QList<ColumnInfo>& columns = m_query->columns();
        // The comma expression first moves to the row and then asks whether that went past the
        // end. No row count is needed in advance, and an empty result ends the loop at row 0.
        for (int row = 0; m_query->seek(row), !m_query->eof(); ++row) {
            for (int i = 0; i < m_query->fieldCount(); ++i) {
                // The arguments are passed in one call because they are then replaced at once;
                // with chained calls a cell text holding "%1" would be taken for a placeholder.
                // The value 1 in column i of type LargeInt gives "0.i LargeInt  '1'", with two
                // blanks where "null" would stand.
                cells << QString("%1.%2 %3 %4 '%5'")
                             .arg(QString::number(row), columns.at(i).name, fieldTypeName(columns.at(i).type),
                                  m_query->cellIsNull(row, i) ? "null" : "", m_query->cellText(row, i));
            }
        }
        // A result without rows would otherwise compare equal to any other empty one. Listing
        // names and types keeps the columns under test, as the row "expressions without rows"
        // needs.
        if (cells.isEmpty())
            for (const ColumnInfo& c : columns)
                cells << c.name + ' ' + fieldTypeName(c.type);
        return cells;
    }

    // A result with the columns x, counting from 1, and label, "row " followed by x. The SQL
    // Server branch ignores the row count, so callers take the number they expect from
    // TestDatabases::bigResultRows.
    static QString sequenceSql(const QString& db, int rows)
    {
        if (db == "sqlserver") // the stand-in server's canned 5,000 rows
            return QString("select x, label from t_seq");
        // The recursion adds x + 1 while x is below the limit: for 3 rows it yields 1, 2 and 3 and
        // stops, because 3 < 3 is false.
        if (TestDatabases::isSqlite(db))
            return QString("with recursive c(x) as (select 1 union all select x + 1 from c where x < %1) "
                           "select x, 'row ' || x as label from c")
                .arg(rows);
        return QString("select x, 'row ' || x as label from generate_series(1, %1) as g(x)").arg(rows);
    }

private slots:
    void initTestCase()
    {
        // Runs once before the test data is built. The fixed C locale makes texts such as
        // "-123.45" and the formatted dates independent of the machine's settings.
        TestDatabases::prepare();
        ValueText::setLocale(QLocale::c());
    }

    void cleanup()
    {
        // Runs after each data row, also when a check in it failed, so the next row starts without
        // a connection or an open result. The query has to go first, since it refers to the
        // session that the second line releases.
        m_query.reset();
        m_c = {};
    }

    void connects_data() { addDatabaseRows(); }
    void connects()
    {
        QFETCH(QString, db);
        QTOOL_REQUIRE_DATABASE(db);
        QVERIFY(connectRow(db));
        m_c.database->close();
        QVERIFY(!m_c.database->connected());
    }

    // Once connected the backend's profile no longer holds the password,
    // except for native PostgreSQL, which logs in again for a second
    // statement while the first one's rows are read. The database keeps
    // its own copy on every engine, to connect again after a lost
    // connection.
    void passwordForgottenOnceConnected_data()
    {
        QTest::addColumn<QString>("db");
        QTest::addColumn<bool>("kept");
        for (const QString& name : TestDatabases::names())
            QTest::newRow(qPrintable(name)) << name << (name == "postgresql");
    }

    void passwordForgottenOnceConnected()
    {
        QFETCH(QString, db);
        QFETCH(bool, kept);
        QTOOL_REQUIRE_DATABASE(db);
        // Connects by hand and not through connectRow, because forgetPasswordOnceConnected has to
        // be called before the database is opened.
        m_c = TestDatabases::connection(db);
        m_c.database->forgetPasswordOnceConnected();
        QCOMPARE(m_c.database->profile().password, TestDatabases::password(db)); // until connected
        m_c.database->open();
        const QString expected = kept ? TestDatabases::password(db) : QString();
        QCOMPARE(m_c.database->profile().password, TestDatabases::password(db));
        QCOMPARE(m_c.database->backendProfile()->password, expected);

        const QString sql = db == "sqlserver" ? "select x, label from t_seq" : "select 1";
        std::unique_ptr<Cursor> first = m_c.database->execute(sql);
        QVERIFY(first);
        // The first cursor is still alive here with its rows unread, which is what makes the
        // second statement need a login of its own. Releasing it earlier would leave the kept
        // password untested.
        if (kept) {
            const std::unique_ptr<Cursor> second = m_c.database->execute(sql);
            QVERIFY(second);
        }
    }

    // A connection through a relay that goes away as a restarted server
    // does: the next statement connects again once and runs; with the
    // server still down it says the connection is lost, and the one after
    // tries again.
    void reconnectsAfterLostConnection_data()
    {
        QTest::addColumn<QString>("db");
        for (const char* name : {"postgresql", "postgresql-odbc", "sqlserver"})
            QTest::newRow(name) << QString(name);
    }

    void reconnectsAfterLostConnection()
    {
        // ThreadSanitizer's runtime fails its own check when this process
        // forks the relay with threads running.
        if (TestDatabases::builtWithThreadSanitizer())
            QSKIP("starts a relay process, which ThreadSanitizer cannot follow");
        QFETCH(QString, db);
        QTOOL_REQUIRE_DATABASE(db);
        const bool pg = TestDatabases::isPostgres(db);
        const QString host = qEnvironmentVariable(pg ? "QTOOL_TEST_PG_HOST" : "QTOOL_TEST_TDS_HOST");
        LinkRelay relay(host + ":" + qEnvironmentVariable(pg ? "QTOOL_TEST_PG_PORT" : "QTOOL_TEST_TDS_PORT"));
        QVERIFY(relay.port() > 0);
        m_c = TestDatabases::connection(db, true);
        ConnectionProfile p = m_c.database->profile();
        // The native engine takes host and port from the profile, while the ODBC engines find the
        // server through a data source name and need a copied source that leads to the relay.
        if (db == "postgresql") {
            p.host = "127.0.0.1";
            p.port = QString::number(relay.port());
        } else {
            p.alias = addRelayedDsn(db, relay.port());
            QVERIFY(!p.alias.isEmpty());
        }
        // The profile has to be replaced before the first statement, which is what opens the
        // connection in this test: there is no call of open.
        m_c.database->setProfile(p);
        // As the program runs: the password kept for connecting again only.
        m_c.database->forgetPasswordOnceConnected();

        const QString sql = db == "sqlserver" ? "select x, label from t_seq" : "select 7 as x";
        // Runs the statement and fetches up to 10 rows; true means that at least one came. The
        // cursor is released on return, so no statement is open when the relay goes down, and an
        // EngineError reaches the caller.
        const auto reads = [&] {
            const std::unique_ptr<Cursor> cursor = m_c.database->execute(sql);
            RowBlock block(int(cursor->columns().size()));
            return cursor->fetch(block, 10) > 0;
        };
        // The count belongs to the thread and not to this database, so earlier data rows may have
        // raised it. The checks compare differences with a value read shortly before.
        const auto reconnections = [] { return BackendDatabase::reconnectionsOnThisThread(); };
        QVERIFY(reads());

        // The link is cut and the relay is back before the next statement starts. That statement
        // meets a dead connection but a reachable server, and one reconnection has to be enough.
        relay.down();
        QVERIFY(relay.up());
        quint64 before = reconnections();
        QVERIFY(reads());
        QCOMPARE(reconnections(), before + 1);
        // A further statement has to use the connection made by the one before, so the count stays
        // where it was.
        QVERIFY(reads());
        QCOMPARE(reconnections(), before + 1);

        // The table tree's listing as well.
        relay.down();
        QVERIFY(relay.up());
        before = reconnections();
        // Only the count matters here; the list itself is checked in tableNames.
        m_c.database->tableNames();
        QCOMPARE(reconnections(), before + 1);

        relay.down();
        // The first round finds the connection dead, the second starts after a failed
        // reconnection. Both have to try again and give the same text, which says that the
        // connection was interrupted and reconnecting failed, followed by a cause: hence the size
        // check.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                reads();
                QFAIL("ran with the server down");
            } catch (const EngineError& e) {
                const QString lost = QStringLiteral("連線已中斷，重新連線失敗：");
                QVERIFY2(e.message().startsWith(lost) && e.message().size() > lost.size(), qPrintable(e.message()));
            }
        }
        // The count is read again after the failures, so the comparison below covers only the
        // statement that succeeds.
        QVERIFY(relay.up());
        before = reconnections();
        QVERIFY(reads());
        QCOMPARE(reconnections(), before + 1);
    }

    void specialPasswordReachesDriver()
    {
        QTOOL_REQUIRE_DATABASE("postgresql");
        const QString password = TestDatabases::password("postgresql");
        // Checks the test server first: with a plain password the login below would succeed
        // without showing that special characters arrive unchanged. After this the successful
        // connection is the whole proof.
        QVERIFY2(password.contains(';') && password.contains('}'),
                 "the test server's password must hold \";\" and \"}\"");
        QVERIFY(connectRow("postgresql"));
    }

    void badPassword_data()
    {
        QTest::addColumn<QString>("db");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sqlState");
        QTest::addColumn<qint64>("native");
        // The wrong password holds a semicolon, a brace, a quote and a blank. If it were quoted
        // wrongly on its way, the connection text could break and give another error than the
        // failed authentication expected here.
        QTest::newRow("postgresql") << "postgresql"
                                    << "wrong;}' x"
                                    << "password authentication failed"
                                    << "08001" << qint64(0);
        QTest::newRow("postgresql-odbc") << "postgresql-odbc"
                                         << "wrong;}"
                                         << "password authentication failed"
                                         << "08001" << qint64(101);
        QTest::newRow("sqlserver") << "sqlserver"
                                   << "wrong"
                                   << "Login failed for user 'qtool'."
                                   << "42000" << qint64(18456); // FreeTDS maps login errors to 42000
    }

    void badPassword()
    {
        QFETCH(QString, db);
        QFETCH(QString, password);
        QFETCH(QString, text);
        QFETCH(QString, sqlState);
        QFETCH(qint64, native);
        QTOOL_REQUIRE_DATABASE(db);
        m_c = TestDatabases::connection(db);
        // The password has to change before the database is opened, so this test does not go
        // through connectRow.
        TestDatabases::change(*m_c.database, [&](ConnectionProfile& p) { p.password = password; });
        try {
            m_c.database->open();
            QFAIL("connected with a wrong password");
        } catch (const EngineError& e) {
            QVERIFY2(e.message().contains(text), qPrintable(e.message()));
            QCOMPARE(e.sqlState(), sqlState);
            QCOMPARE(e.nativeCode(), native);
        }
        // After a failed login the database has to report that it is not connected, so that no
        // later statement is sent on a half-open connection.
        QVERIFY(!m_c.database->connected());
    }

    void missingDataSource()
    {
        // The SQLite connection only lends its session. The local database is destroyed at the end
        // of the slot, before cleanup releases that session.
        m_c = TestDatabases::connection("sqlite");
        ConnectionProfile profile = TestDatabases::profile("sqlite-odbc");
        profile.alias = "NoSuchDataSource";
        BackendDatabase other(*m_c.session, "Other", profile);
        QVERIFY_THROWS_EXCEPTION(EngineError, other.open());
    }

    void typeMapping_data() { addDatabaseRows(); }
    void typeMapping()
    {
        QFETCH(QString, db);
        QTOOL_REQUIRE_DATABASE(db);
        QVERIFY(connectRow(db));
        TestDatabases::run(*m_c.database, typeSetup(db));
        openSql("select * from t_types");
        const QList<Expected> expected = typeExpectations(db);
        // Comes before the loop because the loop indexes the query's columns by the expected list;
        // a result with fewer columns would be read out of range.
        QCOMPARE(m_query->fieldCount(), expected.size());
        // All mismatches in one message: a driver change shows at once.
        QStringList wrong;
        for (int i = 0; i < expected.size(); ++i) {
            const Expected& e = expected.at(i);
            const ColumnInfo& c = m_query->columns().at(i);
            const QString text = m_query->cellText(0, i);
            // The NULL flag is checked along with the text, since a NULL cell also gives a text,
            // an empty one.
            if (c.name != e.name || c.type != e.type || text != e.text || m_query->cellIsNull(0, i))
                wrong << QString("%1 %2 '%3' (expected %4 %5 '%6')")
                             .arg(c.name, fieldTypeName(c.type), text, e.name, fieldTypeName(e.type), e.text);
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
        // The second inserted row holds NULL in each column. A value left over in a buffer from
        // the first row would show here.
        m_query->seek(1);
        QVERIFY(!m_query->eof());
        for (int i = 0; i < expected.size(); ++i) {
            QVERIFY2(m_query->cellIsNull(1, i), qPrintable(expected.at(i).name));
            QCOMPARE(m_query->cellText(1, i), QString());
        }
        // Row index 2 lies behind the two rows, so this proves that there is no third.
        m_query->seek(2);
        QVERIFY(m_query->eof());
    }

    void chineseRoundTrip_data() { addDatabaseRows(); }
    void chineseRoundTrip()
    {
        QFETCH(QString, db);
        QTOOL_REQUIRE_DATABASE(db);
        QVERIFY(connectRow(db));
        // The SQL Server rows exist on the server already, so the test reads them and creates
        // nothing.
        if (db == "sqlserver") {
            openSql("SELECT  * FROM Emp");
            QCOMPARE(m_query->cellText(0, 1), QString("陳大文"));
            QCOMPARE(m_query->cellText(0, 2), QString("12345.67"));
            return;
        }
        TestDatabases::run(
            *m_c.database,
            {"drop table if exists t_zh", "create table t_zh (name varchar(20))", "insert into t_zh values ('中文')"});
        openSql("select name from t_zh");
        QCOMPARE(m_query->cellText(0, 0), QString("中文"));
        // The text also has to survive the way into code page 950, where each of the two
        // characters takes two bytes: A4 A4 and A4 E5.
        QCOMPARE(Cp950::encode(m_query->cellText(0, 0)), QByteArray("\xa4\xa4\xa4\xe5"));
    }

    void longValues_data() { addDatabaseRows(); }
    void longValues()
    {
        QFETCH(QString, db);
        QTOOL_REQUIRE_DATABASE(db);
        QVERIFY(connectRow(db));
        // SQLite keeps longer values than declared; PostgreSQL text has no
        // declared size at all; the stand-in SQL Server has these rows
        // canned as ntext.
        const QString type = TestDatabases::isSqlite(db) ? "varchar(5)" : "text";
        if (db != "sqlserver") {
            TestDatabases::run(*m_c.database,
                               {"drop table if exists t_long", "create table t_long (id integer, v " + type + ")",
                                "insert into t_long values (1, 'short')",
                                "insert into t_long values (2, '" + QString(70000, 'x') + "中')",
                                "insert into t_long values (3, null)"});
        }
        openSql("select id, v from t_long order by id");
        QCOMPARE(m_query->cellText(0, 1), QString("short"));
        // The value has 70,001 characters, more than a 16-bit length of 65,535 can count. The wide
        // character at its end shows that the tail arrives and is decoded, not only the first
        // piece.
        QCOMPARE(m_query->cellText(1, 1), QString(70000, 'x') + "中");
        // The NULL follows the long value directly, so a text or length kept from the row before
        // would be noticed.
        QVERIFY(m_query->cellIsNull(2, 1));
        QCOMPARE(ResultCells::integer(*m_query, 2, 0), 3);
    }

    // Long values are read in growing pieces: lengths around the first
    // piece (32 KB, 16,383 wide characters and a terminator) and its
    // doubling, and one of 16 MB, come back whole, wide characters too.
    void longValueLengths_data()
    {
        QTest::addColumn<QString>("db");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("fill");
        for (const QString db : {"sqlite", "postgresql"}) {
            for (const int length : {16382, 16383, 16384, 32767, 49151, 49152, 65536})
                QTest::addRow("%s, %d", qPrintable(db), length) << db << length << "中";
            // 16 << 20 is 16,777,216 characters. The fill is ASCII here, one byte each in UTF-8,
            // where the shorter lengths use a character of three bytes.
            QTest::addRow("%s, 16 MB", qPrintable(db)) << db << (16 << 20) << "x";
        }
    }
    // The length counts the final "e", so the database repeats the fill length - 1 times. SQLite
    // has no repeat function: zeroblob(n) gives n zero bytes, hex writes each as "00" and replace
    // turns every such pair into one fill character. For length 16382 that is 16381 fill
    // characters and the "e".
    void longValueLengths()
    {
        QFETCH(QString, db);
        QFETCH(int, length);
        QFETCH(QString, fill);
        QTOOL_REQUIRE_DATABASE(db);
        QVERIFY(connectRow(db));
        // Made by the database: no statement of that size. The ASCII end
        // shifts the wide characters by one against the piece boundaries.
        if (db == "sqlite")
            openSql(QString("select replace(hex(zeroblob(%1)), '00', '%2') || 'e' as v").arg(length - 1).arg(fill));
        else
            openSql(QString("select repeat('%2', %1) || 'e' as v").arg(length - 1).arg(fill));
        const QString value = m_query->cellText(0, 0);
        // The size is compared first, as a failure then prints two numbers. The content check uses
        // QVERIFY, which does not print the texts.
        QCOMPARE(value.size(), qsizetype(length));
        QVERIFY(value == QString(length - 1, fill.at(0)) + "e");
    }

    // A statement that does not end within "QUERY TIMEOUT" seconds fails,
    // and the connection stays usable. SQLite: a lock held by another
    // connection's write transaction; PostgreSQL: a long sleep.
    void queryTimeout_data()
    {
        QTest::addColumn<QString>("db");
        QTest::addColumn<QString>("sql"); // empty: a read of a locked table
        // Counting to a thousand million takes far longer than the limit of one second that the
        // test sets, so the statement can end in time only by being stopped.
        const QString counter = "with recursive c(x) as (select 1 union all select x + 1 from c where x < 1000000000) "
                                "select count(*) from c";
        for (const QString db : {"sqlite", "sqlite-odbc"})
            QTest::addRow("%s, lock", qPrintable(db)) << db << QString();
        QTest::newRow("sqlite, long statement") << "sqlite" << counter;
        // FreeTDS sends an attention; the stand-in server interrupts its SQLite file.
        QTest::newRow("sqlserver, long statement") << "sqlserver" << counter;
        for (const QString db : {"postgresql", "postgresql-odbc"})
            QTest::addRow("%s, sleep", qPrintable(db)) << db << "select pg_sleep(30)";
    }
    void queryTimeout()
    {
        QFETCH(QString, db);
        QFETCH(QString, sql);
        QTOOL_REQUIRE_DATABASE(db);
        QVERIFY(connectRow(db));
        TestDatabases::Connection holder;
        // An empty statement stands for the lock case. The table is created on the tested
        // connection before the holder begins its exclusive transaction, because afterwards this
        // connection could not write it.
        if (sql.isEmpty()) {
            TestDatabases::run(*m_c.database,
                               {"drop table if exists t_locked", "create table t_locked (id integer)",
                                "insert into t_locked values (1)"});
            holder = TestDatabases::connection(db);
            TestDatabases::run(*holder.database, {"begin exclusive", "insert into t_locked values (2)"});
            sql = "select id from t_locked";
        }
        // The limit is changed on a connection that is already open, so it has to take effect with
        // the next statement and without connecting again.
        TestDatabases::change(*m_c.database, [](ConnectionProfile& p) { p.queryTimeout = 1; });
        QVERIFY_THROWS_EXCEPTION(EngineError, openSql(sql));
        // Closing the holder rolls its open transaction back and releases the lock, so neither the
        // statement below nor a later test waits for it.
        holder = {};
        openSql("select 1 as one");
        QCOMPARE(ResultCells::integer(*m_query, 0, 0), 1);
    }

    // The longest limit there is still lets a statement run, on every
    // engine: the milliseconds of an unchecked one overflow.
    void longestTimeout_data() { addDatabaseRows(); }
    void longestTimeout()
    {
        QFETCH(QString, db);
        QTOOL_REQUIRE_DATABASE(db);
        QVERIFY(connectRow(db));
        // INT_MAX seconds are 2,147,483,647,000 milliseconds, about a thousand times what a 32-bit
        // integer holds. An overflowed value could turn into a limit that ends the statement at
        // once.
        TestDatabases::change(*m_c.database, [](ConnectionProfile& p) { p.queryTimeout = INT_MAX; });
        openSql("select 1");
        QCOMPARE(ResultCells::integer(*m_query, 0, 0), 1);
    }

    void tableNames_data()
    {
        QTest::addColumn<QString>("db");
        // Names that have to be in the list, not the whole list: other tests leave tables behind
        // in the same databases.
        QTest::addColumn<QList<TableName>>("present");
        QTest::addColumn<QString>("absentPrefix"); // of "schema.table"
        // The table "t_names.x" has a dot in its own name. It has to arrive as one table name with
        // an empty schema and must not be split at the dot.
        for (const QString db : {"sqlite", "sqlite-odbc"})
            QTest::newRow(qPrintable(db)) << db << QList<TableName>{{"", "t_names"}, {"", "t_names.x"}} << "sqlite_";
        for (const QString db : {"postgresql", "postgresql-odbc"})
            QTest::newRow(qPrintable(db))
                << db << QList<TableName>{{"public", "t_names"}, {"public", "t_names.x"}} << "pg_catalog.";
        QTest::newRow("sqlserver")
            << "sqlserver" << QList<TableName>{{"dbo", "Emp"}, {"dbo", "T_qj"}, {"dbo", "t_types"}, {"dbo", "a.b"}}
            << "sys.";
    }

    void tableNames()
    {
        QFETCH(QString, db);
        QFETCH(QList<TableName>, present);
        QFETCH(QString, absentPrefix);
        QTOOL_REQUIRE_DATABASE(db);
        m_c = TestDatabases::connection(db);
        // The tables are made on a connection that is closed again, so tableNames below has to
        // open one by itself; the check after it confirms that it did.
        if (db != "sqlserver") {
            m_c.database->open();
            TestDatabases::run(*m_c.database,
                               {"drop table if exists t_names", "create table t_names (a int)",
                                "drop table if exists \"t_names.x\"", "create table \"t_names.x\" (a int)"});
            m_c.database->close();
        }
        const QList<TableName> names = m_c.database->tableNames(); // connects first
        QVERIFY(m_c.database->connected());
        // Names in the form the absent prefixes use: {"public", "t_names.x"} becomes
        // "public.t_names.x", while a SQLite table stands alone, so "sqlite_" is tested against
        // the table name.
        QStringList full;
        for (const TableName& name : names)
            full << (name.schema.isEmpty() ? name.table : name.schema + '.' + name.table);
        // The message on failure lists all names found, which shows at once whether a name is
        // absent or only spelled or split differently.
        for (const TableName& name : present)
            QVERIFY2(names.contains(name), qPrintable(full.join(", ")));
        for (const QString& name : full)
            QVERIFY2(!name.startsWith(absentPrefix), qPrintable(name));
    }

    // Two schemas holding a table of the same name, and one only in the
    // second: each node of the tree opens its own table.
    void postgresSchemas_data()
    {
        QTest::addColumn<QString>("db");
        QTest::newRow("postgresql") << "postgresql";
        QTest::newRow("postgresql-odbc") << "postgresql-odbc";
    }
    void postgresSchemas()
    {
        QFETCH(QString, db);
        QTOOL_REQUIRE_DATABASE(db);
        QVERIFY(connectRow(db));
        // The drops in front remove what an earlier run left when it stopped at a failed check.
        // Each table holds its own qualified name as its only value, so a node that opens the
        // wrong table gives itself away.
        TestDatabases::run(*m_c.database,
                           {"drop schema if exists zz cascade", "drop table if exists w", "create schema zz",
                            "create table w (v text)", "insert into w values ('public.w')",
                            "create table zz.w (v text)", "insert into zz.w values ('zz.w')",
                            "create table zz.only_zz (v text)", "insert into zz.only_zz values ('zz.only_zz')"});
        const QList<TableNode> nodes = TableTreeBuilder::build(m_c.database->tableNames(), ObjectDescriptions());
        QStringList opened;
        for (const TableNode& node : nodes) {
            // The database also holds tables of other tests; only the three made here count. A
            // table of the public schema has the bare caption "w", the others carry their schema.
            if (node.caption != "w" && !node.caption.startsWith("zz."))
                continue;
            openSql(TableTreeBuilder::selectAllText(node.tableName, m_c.database->identifierRules()));
            opened << node.caption + "=" + m_query->cellText(0, 0);
        }
        // Compares the order as well as the contents: the nodes have to come sorted by caption,
        // "zz.only_zz" before "zz.w".
        QCOMPARE(opened, QStringList({"w=public.w", "zz.only_zz=zz.only_zz", "zz.w=zz.w"}));
        // Reached only when the comparison above held; after a failure the drops at the start of
        // the next run do this work.
        TestDatabases::run(*m_c.database, {"drop schema zz cascade", "drop table w"});
    }

    void identifierRules_data()
    {
        QTest::addColumn<QString>("db");
        // The enumeration travels as an int, so it needs no registration as a meta type and a
        // failed comparison prints numbers.
        QTest::addColumn<int>("fold");
        QTest::newRow("sqlite") << "sqlite" << int(IdentifierRules::Fold::None);
        QTest::newRow("sqlite-odbc") << "sqlite-odbc" << int(IdentifierRules::Fold::None);
        QTest::newRow("postgresql") << "postgresql" << int(IdentifierRules::Fold::Lower);
        QTest::newRow("postgresql-odbc") << "postgresql-odbc" << int(IdentifierRules::Fold::Lower);
        QTest::newRow("sqlserver") << "sqlserver" << int(IdentifierRules::Fold::None);
    }
    void identifierRules()
    {
        QFETCH(QString, db);
        QFETCH(int, fold);
        QTOOL_REQUIRE_DATABASE(db);
        m_c = TestDatabases::connection(db);
        const IdentifierRules rules = m_c.database->identifierRules(); // connects first
        QCOMPARE(rules.quote, QString("\""));
        QCOMPARE(int(rules.fold), fold);
    }

    void noResultSet_data() { addDatabaseRows(); }
    void noResultSet()
    {
        QFETCH(QString, db);
        QTOOL_REQUIRE_DATABASE(db);
        QVERIFY(connectRow(db));
        if (db != "sqlserver")
            TestDatabases::run(*m_c.database, {"drop table if exists t_ins", "create table t_ins (a int)"});
        // The update matches no row, so it covers a statement that changes nothing and leaves the
        // inserted row alone for the count below.
        const QStringList statements = {"insert into t_ins values (1)", "update t_ins set a = 2 where a = 99"};
        for (const QString& sql : statements) {
            try {
                openSql(sql);
                QFAIL("opened a statement without a result set");
            } catch (const EngineError& e) {
                QCOMPARE(e.message(), QString("Error creating cursor handle"));
            }
            // A failed open must leave the query closed; the next round of the loop opens it
            // again.
            QVERIFY(!m_query->isActive());
        }
        if (db == "sqlserver")
            return;
        // The error concerns only the absent result set, since the statement itself was run. A
        // count of exactly 1 also shows that it was not run a second time after the error.
        openSql("select count(*) from t_ins");
        QCOMPARE(ResultCells::integer(*m_query, 0, 0), 1); // the insert was carried out
    }

    void syntaxError_data() { addDatabaseRows(); }
    void syntaxError()
    {
        QFETCH(QString, db);
        QTOOL_REQUIRE_DATABASE(db);
        QVERIFY(connectRow(db));
        try {
            openSql("selec x frm nowhere");
            QFAIL("no error");
        } catch (const EngineError& e) {
            // "MainData: " has 10 characters, so a size above 12 asks for at least three more: the
            // message has to carry a text from the database and not only the prefix.
            QVERIFY2(e.message().startsWith("MainData: ") && e.message().size() > 12, qPrintable(e.message()));
            QVERIFY(!e.sqlState().isEmpty());
        }
        QVERIFY(!m_query->isActive());
        // The connection stays usable.
        openSql(db == "sqlserver" ? "select * from t_qj" : "select 1");
        QVERIFY(!m_query->isEmpty());
    }

    void parameterWithoutValue_data() { addDatabaseRows(); }
    void parameterWithoutValue()
    {
        QFETCH(QString, db);
        QTOOL_REQUIRE_DATABASE(db);
        QVERIFY(connectRow(db));
        try {
            // This test creates no table t. The expected message can therefore only come from a
            // check of the parameters that is made before the database looks at the statement.
            openSql("select * from t where a = :v");
            QFAIL("no error");
        } catch (const EngineError& e) {
            QCOMPARE(e.message(), QString("MainData: No value for parameter 'v'"));
        }
    }

    void doubledColon()
    {
        QTOOL_REQUIRE_DATABASE("sqlite");
        QVERIFY(connectRow("sqlite"));
        // The doubled colon stands once in a string literal and once in a quoted name. Read as the
        // start of a parameter, either would fail for want of a value.
        openSql("select 'a' || '::' || 'b' as v, 1 as \"x::y\"");
        QCOMPARE(m_query->cellText(0, 0), QString("a::b"));
        QCOMPARE(m_query->columns().at(1).name, QString("x::y"));
    }

    // Which columns are long texts (memo): what the ODBC drivers report as
    // SQL_LONGVARCHAR, natively the same.
    void memoColumns_data()
    {
        QTest::addColumn<QString>("db");
        QTest::addColumn<QString>("declared");
        QTest::addColumn<bool>("memo");
        // The declared size decides for varchar and char: 300 makes a memo, 255 does not, and
        // varchar without a size does not either. Type names that merely sound long, clob and
        // longtext, are no memo.
        const QList<std::pair<const char*, bool>> sqlite{
            {"text", true},      {"memo", true},          {"longvarchar", true}, {"varchar(300)", true},
            {"char(300)", true}, {"varchar(255)", false}, {"varchar", false},    {"clob", false},
            {"longtext", false}, {"integer", false}};
        // 256 and 255 stand side by side to fix the limit exactly: a varchar becomes a memo from
        // 256 characters on.
        const QList<std::pair<const char*, bool>> postgres{
            {"text", true},     {"varchar(256)", true}, {"char(300)", true}, {"xml", true},     {"varchar(255)", false},
            {"varchar", false}, {"json", false},        {"char(10)", false}, {"integer", false}};
        for (const QString db : {"sqlite", "sqlite-odbc", "postgresql", "postgresql-odbc"})
            for (const auto& [declared, memo] : TestDatabases::isSqlite(db) ? sqlite : postgres)
                QTest::newRow(qPrintable(db + ": " + declared)) << db << QString(declared) << memo;
    }
    void memoColumns()
    {
        QFETCH(QString, db);
        QFETCH(QString, declared);
        QFETCH(bool, memo);
        QTOOL_REQUIRE_DATABASE(db);
        QVERIFY(connectRow(db));
        // The table stays empty, so the memo flag has to come from the declaration and not from a
        // value.
        TestDatabases::run(*m_c.database, {"drop table if exists t_memo", "create table t_memo (v " + declared + ")"});
        openSql("select v from t_memo");
        QCOMPARE(m_query->columns().at(0).memo, memo);
    }

    // PostgreSQL's cast goes to the server as written, on both engines.
    void doubledColonIsACast_data()
    {
        QTest::addColumn<QString>("db");
        QTest::newRow("postgresql") << QStringLiteral("postgresql");
        QTest::newRow("postgresql-odbc") << QStringLiteral("postgresql-odbc");
    }
    void doubledColonIsACast()
    {
        QFETCH(QString, db);
        QTOOL_REQUIRE_DATABASE(db);
        QVERIFY(connectRow(db));
        // Each "::" would leave a parameter such as ":date" if only its first colon were skipped.
        // The last column has one inside the literal, which must stay text, and one behind it,
        // which is the cast; the sum 12 + 1 shows that a number arrived.
        openSql("select now()::date as d, '12'::int + 1 as n, 'a::b'::text as t");
        QCOMPARE(m_query->columns().at(0).type, FieldType::Date);
        QCOMPARE(ResultCells::integer(*m_query, 0, 1), qint64(13));
        QCOMPARE(m_query->cellText(0, 2), QString("a::b"));
    }

    void chineseColumnNames_data()
    {
        QTest::addColumn<QString>("db");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("names");
        const QString sql = QStringLiteral("select 1 as \"欄位\", 2 as \"員工編號名稱\"");
        const QStringList names{QStringLiteral("欄位"), QStringLiteral("員工編號名稱")};
        for (const QString& db : TestDatabases::names())
            QTest::newRow(qPrintable(db)) << db << sql << names;
        // Longer than the first name buffer in the driver's bytes, not in characters.
        const QString longName = QString(100, QChar(0x6B04));
        // The character takes three bytes in UTF-8, so the name has 100 characters and 300 bytes.
        // Only SQLite gets this row, as PostgreSQL cuts names off after 63 bytes by default.
        for (const QString db : {"sqlite", "sqlite-odbc"})
            QTest::newRow(qPrintable(db + ", long name"))
                << db << QString("select 1 as \"%1\"").arg(longName) << QStringList{longName};
    }
    void chineseColumnNames()
    {
        QFETCH(QString, db);
        QFETCH(QString, sql);
        QFETCH(QStringList, names);
        QTOOL_REQUIRE_DATABASE(db);
        QVERIFY(connectRow(db));
        openSql(sql);
        QStringList got;
        for (int i = 0; i < m_query->fieldCount(); ++i)
            got << m_query->columns().at(i).name;
        // Comparing the lists as a whole also checks the number of columns and their order.
        QCOMPARE(got, names);
    }

    // One statement through the native SQLite engine and through the SQLite
    // ODBC driver: the same field types and the same values.
    void sqliteMatchesOdbc_data()
    {
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<QString>("sql");
        // Besides common types the list has names that only resemble one, such as "dated", "timer"
        // and "integer unsigned". They show whether both engines match a declaration in the same
        // way, by its whole name or by a part.
        const QStringList declared{"integer",
                                   "int",
                                   "int8",
                                   "mediumint",
                                   "bigint",
                                   "unsigned big int",
                                   "smallint",
                                   "tinyint",
                                   "numeric",
                                   "numeric(10,2)",
                                   "real",
                                   "double",
                                   "double precision",
                                   "float",
                                   "boolean",
                                   "bit",
                                   "date",
                                   "datetime",
                                   "timestamp",
                                   "time",
                                   "varchar(20)",
                                   "nvarchar(20)",
                                   "character(20)",
                                   "text",
                                   "clob",
                                   "blob",
                                   "money",
                                   "uuid",
                                   "any thing",
                                   "varbinary(10)",
                                   "binary(4)",
                                   "longvarbinary",
                                   "char(5)",
                                   "nchar(5)",
                                   "longtext",
                                   "memo",
                                   "smalldatetime",
                                   "datetime2",
                                   "float(24)",
                                   "integer unsigned",
                                   "int2",
                                   "interval",
                                   "dated",
                                   "timer"};
        // Turns the list into column definitions with numbered names, since the types themselves
        // repeat words: entry 5 becomes "c5 unsigned big int". A mismatch then names the column by
        // its place in the list.
        QStringList columns;
        for (qsizetype i = 0; i < declared.size(); ++i)
            columns << QString("c%1 %2").arg(i).arg(declared.at(i));
        QTest::newRow("declared types") << QStringList{"drop table if exists t_decl",
                                                       "create table t_decl (" + columns.join(", ") + ")",
                                                       "insert into t_decl (c0) values (null)"}
                                        << "select * from t_decl";
        // The condition 0 lets no row through, so resultCells falls back to names and types. It
        // compares how expressions are typed when there is no value to go by.
        QTest::newRow("expressions without rows") << QStringList{} << "select 1 as i, 2.5 as f, 'a' as t where 0";
        const QStringList dateTexts{"'2024-01-31'",
                                    "'2024-01-31 10:20:30'",
                                    "'2024-01-31T10:20:30.250'",
                                    "'2024-02-30'",
                                    "'2024-13-01'",
                                    "'abc'",
                                    "''",
                                    "'25:00:00'",
                                    "'2024-1-5'",
                                    "'2024/01/31'",
                                    "20240131",
                                    "2460341.5",
                                    "' 2024-01-31 '",
                                    "'2024-01-31 10:20:30 junk'",
                                    "'0000-00-00'"};
        QStringList dates{"drop table if exists t_dates",
                          "create table t_dates (k integer, d date, dt datetime, ts timestamp)"};
        // The placeholder %2 appears three times and is replaced everywhere, so one text lands in
        // the date, the datetime and the timestamp column. The key k fixes the order in which both
        // engines return the rows.
        for (qsizetype i = 0; i < dateTexts.size(); ++i)
            dates << QString("insert into t_dates values (%1, %2, %2, %2)").arg(i).arg(dateTexts.at(i));
        QTest::newRow("date texts") << dates << "select * from t_dates order by k";
        const QStringList timeTexts{"'10:20:30'",         "'10:20'",    "'10:20:30.250'", "'2024-01-31 10:20:30'",
                                    "'10:20:30 junk'",    "'25:00:00'", "'abc'",          "''",
                                    "'2024-01-31T10:20'", "null"};
        QStringList times{"drop table if exists t_times", "create table t_times (k integer, t time)"};
        for (qsizetype i = 0; i < timeTexts.size(); ++i)
            times << QString("insert into t_times values (%1, %2)").arg(i).arg(timeTexts.at(i));
        QTest::newRow("time texts") << times << "select * from t_times order by k";
    }
    void sqliteMatchesOdbc()
    {
        QFETCH(QStringList, setup);
        QFETCH(QString, sql);
        QTOOL_REQUIRE_DATABASE("sqlite-odbc");
        // The setup runs once, through ODBC; the native call gets an empty setup and reads the
        // same tables. Both connections therefore have to lead to the same SQLite database, and
        // the order of the two calls matters.
        const QStringList odbc = resultCells("sqlite-odbc", setup, sql);
        const QStringList native = resultCells("sqlite", {}, sql);
        // Guards the loop below, which indexes the native list by the size of the other one.
        QCOMPARE(native.size(), odbc.size());
        QStringList wrong;
        for (qsizetype i = 0; i < odbc.size(); ++i)
            if (native.at(i) != odbc.at(i))
                wrong << native.at(i) + " (ODBC: " + odbc.at(i) + ")";
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
    }

    // A stored value of another kind than its column's declared type: read
    // as the column's kind only where it converts exactly, otherwise shown
    // as stored (text; a blob as its bytes), never made up. The ODBC
    // driver's own readings, which drop or make up values, are kept here as
    // the README lists them.
    void sqliteStoredValues_data()
    {
        QTest::addColumn<QString>("db");
        QTest::addColumn<QString>("declared");
        QTest::addColumn<QString>("stored"); // SQL literal
        QTest::addColumn<QString>("text");
        struct Case {
            const char* declared;
            const char* stored;
            const char* text;
            const char* odbcText; // what the ODBC driver makes of it
        };
        // Compared as a pointer further down, not as text. An entry has to name this constant; a
        // literal "=" in its place need not have the same address.
        const char* const same = "=";
        // A null pointer gives a null QString, which stands for an expected NULL cell. An empty
        // literal gives a QString that is empty but not null, for a cell that holds an empty text.
        const char* const null = nullptr;
        const Case cases[] = {
            {"integer", "''", "", null},
            {"integer", "'abc'", "abc", null},
            {"integer", "' 12'", "12", same},
            {"integer", "1e20", "1e+20", "1"},
            {"integer", "2.0", "2", same},
            {"integer", "x'41'", "A", null},
            // SQLite keeps it as a double: 2^63 is past the integers.
            {"bigint", "'9223372036854775808'", "9223372036854776000", "9"},
            {"real", "'abc'", "abc", null},
            {"real", "''", "", null},
            {"real", "'1.5'", "1.5", same},
            {"numeric", "9007199254740993", "9007199254740993", "9.00719925474099E15"},
            // The driver reads decimal as text; natively it is numeric's twin.
            {"decimal(10,2)", "0.25", "0.25", same},
            {"decimal(10,2)", "8", "8", same},
            {"decimal(10,2)", "'abc'", "abc", same},
            {"boolean", "'true'", "True", same},
            {"boolean", "'yes'", "True", same},
            {"boolean", "'t'", "True", same},
            {"boolean", "1", "True", same},
            {"boolean", "2", "True", same},
            {"boolean", "0", "False", same},
            {"boolean", "'false'", "False", same},
            {"boolean", "'no'", "False", same},
            {"boolean", "'abc'", "abc", "False"},
            {"boolean", "''", "", "False"},
            {"boolean", "-1", "-1", "False"},
            {"text", "x'41'", "A", "X'41'"},
        };
        // Each case runs on both engines with the expectation chosen per engine. The value -1 in a
        // boolean column, for example, is "-1" natively and "False" through ODBC, while entries
        // marked as the same use the native text twice.
        for (const QString db : {"sqlite", "sqlite-odbc"})
            for (const Case& c : cases)
                QTest::newRow(qPrintable(QString("%1: %2 in %3").arg(db, c.stored, c.declared)))
                    << db << c.declared << c.stored
                    << (db == "sqlite" || c.odbcText == same ? QString(c.text) : QString(c.odbcText));
    }
    void sqliteStoredValues()
    {
        QFETCH(QString, db);
        QFETCH(QString, declared);
        QFETCH(QString, stored);
        QFETCH(QString, text);
        QTOOL_REQUIRE_DATABASE(db);
        QVERIFY(connectRow(db));
        TestDatabases::run(*m_c.database,
                           {"drop table if exists t_stored", "create table t_stored (v " + declared + ")",
                            "insert into t_stored values (" + stored + ")"});
        openSql("select v from t_stored");
        // The null state of the expected text decides first, so an empty stored text and a NULL
        // are told apart although both read as an empty text.
        QCOMPARE(m_query->cellIsNull(0, 0), text.isNull());
        QCOMPARE(m_query->cellText(0, 0), text.isNull() ? QString("") : text);
    }

    // Stored UTF-8 reads as QString::fromUtf8 reads it, valid or not, but
    // for a U+FEFF in front, which is kept.
    void sqliteUtf8Texts_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("chinese") << QByteArray("\xE9\x99\xB3\xE5\xA4\xA7 ok");
        QTest::newRow("two and four bytes") << QByteArray("caf\xC3\xA9 \xF0\x9F\x98\x80");
        // Overlong forms and encoded surrogates are invalid UTF-8 and turn into replacement
        // characters, whereas the noncharacters after them are valid. The letters around the
        // sequences show that decoding picks up again at the right byte.
        QTest::newRow("overlong three bytes") << QByteArray("a\xE0\x80\xAFz");
        QTest::newRow("surrogate in three bytes") << QByteArray("a\xED\xA0\x80z");
        QTest::newRow("noncharacter FFFE") << QByteArray("a\xEF\xBF\xBEz");
        QTest::newRow("noncharacter FDD0") << QByteArray("a\xEF\xB7\x90z");
        QTest::newRow("byte order mark first") << QByteArray("\xEF\xBB\xBF\xE4\xB8\xAD");
        QTest::newRow("byte order mark later") << QByteArray("\xE4\xB8\xAD\xEF\xBB\xBF");
        QTest::newRow("cut short at the end") << QByteArray("\xE4\xB8\xAD\xE4\xB8");
        QTest::newRow("stray continuation byte") << QByteArray("\xE4\xB8\xAD\x80");
    }
    void sqliteUtf8Texts()
    {
        QFETCH(QByteArray, bytes);
        QTOOL_REQUIRE_DATABASE("sqlite");
        QVERIFY(connectRow("sqlite"));
        // The bytes travel as a hexadecimal blob that SQLite casts to text without checking them:
        // the last case becomes cast(x'e4b8ad80' as text). Written as a normal literal, invalid
        // sequences could not pass through a QString unchanged.
        TestDatabases::run(*m_c.database,
                           {"drop table if exists t_utf8", "create table t_utf8 (v varchar(40))",
                            "insert into t_utf8 values (cast(x'" + QString::fromLatin1(bytes.toHex()) + "' as text))"});
        openSql("select v from t_utf8");
        // The flag for the initial mark keeps a leading U+FEFF, which fromUtf8 would drop.
        // Stateless decoding treats the input as complete, so a sequence cut short at the end
        // yields replacement characters and is not held back for a next call.
        QCOMPARE(
            m_query->cellText(0, 0),
            QString(QStringDecoder(QStringDecoder::Utf8,
                                   QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless)(bytes)));
    }

    // A U+FEFF in front of a value is the value's: every engine keeps it, so
    // the exports write the same bytes.
    void leadingByteOrderMarkKept_data() { TestDatabases::addRows(false); }
    void leadingByteOrderMarkKept()
    {
        QFETCH(QString, db);
        QTOOL_REQUIRE_DATABASE(db);
        QVERIFY(connectRow(db));
        // The statement is decoded as a whole, and fromUtf8 drops a U+FEFF only at the very start.
        // The marks inside the literals therefore reach the database.
        TestDatabases::run(*m_c.database,
                           {"drop table if exists t_bom", "create table t_bom (id integer, v varchar(40))",
                            QString::fromUtf8("insert into t_bom values (1, '\uFEFF中'), (2, '\uFEFFabc')")});
        openSql("select v from t_bom order by id");
        QCOMPARE(m_query->cellText(0, 0), QStringLiteral("\uFEFF中"));
        QCOMPARE(m_query->cellText(1, 0), QStringLiteral("\uFEFFabc"));
    }

    // No SQLite engine loads a shared library on a statement's word.
    void sqliteLoadsNoExtension_data()
    {
        QTest::addColumn<QString>("db");
        QTest::addColumn<QString>("sql");
        for (const QString db : {"sqlite", "sqlite-odbc"}) {
            QTest::newRow(qPrintable(db + ": plain")) << db << "select load_extension('qtool_none')";
            // SQLite takes function names in double quotes and in any letter case, so a search of
            // the statement for the plain lower-case name would miss this one. It also uses the
            // form with two arguments.
            QTest::newRow(qPrintable(db + ": quoted, upper case"))
                << db << "select \"LOAD_EXTENSION\"('qtool_none', 'init')";
        }
    }
    void sqliteLoadsNoExtension()
    {
        QFETCH(QString, db);
        QFETCH(QString, sql);
        QTOOL_REQUIRE_DATABASE(db);
        QVERIFY(connectRow(db));
        try {
            openSql(sql);
            QFAIL("no error");
        } catch (const EngineError& e) {
            // The wording matters: it has to be the refusal itself. An error about a library that
            // cannot be found would mean that loading had been tried.
            QVERIFY2(e.message().contains("not authorized"), qPrintable(e.message()));
        }
    }

    // An expression has no declared type: natively its value in the first
    // row decides, where the ODBC driver calls every one a string (the
    // README lists it).
    void sqliteExpressionTypes_data()
    {
        QTest::addColumn<QString>("db");
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<QStringList>("texts");
        // The blob x'3132' holds the bytes of the characters 1 and 2. Natively it is typed as
        // Bytes and shown as "12", while the driver spells out the literal. A NULL in the first
        // row gives no type to go by and counts as String.
        QTest::newRow("sqlite") << "sqlite" << QStringList{"LargeInt", "Float", "String", "Bytes", "String", "Float"}
                                << QStringList{"1", "2.5", "a", "12", "", "1E20"};
        QTest::newRow("sqlite-odbc") << "sqlite-odbc"
                                     << QStringList{"String", "String", "String", "String", "String", "String"}
                                     << QStringList{"1", "2.5", "a", "X'3132'", "", "1.0e+20"};
    }
    void sqliteExpressionTypes()
    {
        QFETCH(QString, db);
        QFETCH(QStringList, types);
        QFETCH(QStringList, texts);
        QTOOL_REQUIRE_DATABASE(db);
        QVERIFY(connectRow(db));
        openSql("select 1 as i, 2.5 as f, 'a' as t, x'3132' as b, null as n, 1e20 as e");
        QStringList gotTypes;
        QStringList gotTexts;
        for (int i = 0; i < m_query->fieldCount(); ++i) {
            gotTypes << fieldTypeName(m_query->columns().at(i).type);
            gotTexts << m_query->cellText(0, i);
        }
        QCOMPARE(gotTypes, types);
        QCOMPARE(gotTexts, texts);
        // Through ODBC both columns are strings, so these checks also cover the reading of a
        // number from a text cell.
        QCOMPARE(ResultCells::integer(*m_query, 0, 0), 1);
        QCOMPARE(ResultCells::floating(*m_query, 0, 1), 2.5);
        QVERIFY(m_query->cellIsNull(0, 4));
    }

    // Doubles that need 16 or 17 digits, and integers at the edges of what
    // a double and a 64-bit integer hold.
    void exactNumbers_data()
    {
        QTest::addColumn<QString>("db");
        // The value has 16 significant digits. Cut to 15 it rounds up from 123456789012345.6 to
        // 123456789012346, which is what a text of 15 digits can give back.
        QTest::addColumn<double>("exact"); // 123456789012345.6 as it arrives
        QTest::newRow("sqlite") << "sqlite" << 123456789012345.6;
        // The driver hands doubles over as 15-digit text.
        QTest::newRow("sqlite-odbc") << "sqlite-odbc" << 123456789012346.0;
        QTest::newRow("postgresql") << "postgresql" << 123456789012345.6;
        // The stand-in server's SQLite file, its doubles as TDS floats.
        QTest::newRow("sqlserver") << "sqlserver" << 123456789012345.6;
    }
    void exactNumbers()
    {
        QFETCH(QString, db);
        QFETCH(double, exact);
        QTOOL_REQUIRE_DATABASE(db);
        QVERIFY(connectRow(db));
        // PostgreSQL has no type named plain "double", so its column is declared as float8.
        const QString types
            = TestDatabases::isPostgres(db) ? "(k integer, d float8, b int8)" : "(k integer, d double, b bigint)";
        // The outer two are the limits of a signed 64-bit integer. 9007199254740992 is 2^53, and
        // as doubles it and its successor are the same number, so having both shows any detour
        // through a double.
        const QStringList bigints{"-9223372036854775808", "-9007199254740993", "9007199254740992", "9007199254740993",
                                  "9223372036854775807"};
        QStringList setup{"drop table if exists t_exact", "create table t_exact " + types};
        for (qsizetype i = 0; i < bigints.size(); ++i)
            setup << QString("insert into t_exact values (%1, 123456789012345.6, %2)").arg(i).arg(bigints.at(i));
        TestDatabases::run(*m_c.database, setup);
        openSql("select d, b from t_exact order by k");
        QCOMPARE(m_query->columns().at(1).type, T::LargeInt);
        int row = 0;
        for (const QString& big : bigints) {
            QCOMPARE(ResultCells::floating(*m_query, row, 0), exact);
            QCOMPARE(m_query->cellText(row, 1), big);
            QCOMPARE(ResultCells::integer(*m_query, row, 1), big.toLongLong());
            ++row;
        }
        // One row was read per entry, so the next position has to be the end.
        m_query->seek(row);
        QVERIFY(m_query->eof());
    }

    // Dates and times kept as text: what is no valid date reads as NULL, on
    // both ways to SQLite.
    void sqliteDateTexts_data()
    {
        QTest::addColumn<QString>("db");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("text");
        const QString noon = ValueText::formatDateTime(QDateTime(QDate(2024, 1, 31), QTime(10, 20, 30)));
        for (const QString db : {"sqlite", "sqlite-odbc"}) {
            // Returns a byte array whose data is passed on as a C string. The temporary lives
            // until the end of the full statement, and newRow copies the name, so nothing refers
            // to it afterwards.
            const auto row = [&](const char* what) { return (db + ": " + what).toUtf8(); };
            QTest::newRow(row("date").constData()) << db << "date"
                                                   << "2024-01-31" << ValueText::formatDate(QDate(2024, 1, 31));
            QTest::newRow(row("date-time").constData()) << db << "datetime"
                                                        << "2024-01-31 10:20:30" << noon;
            QTest::newRow(row("timestamp").constData()) << db << "timestamp"
                                                        << "2024-01-31 10:20:30" << noon;
            QTest::newRow(row("time").constData()) << db << "time"
                                                   << "10:20:30" << ValueText::formatTime(QTime(10, 20, 30));
            QTest::newRow(row("30 February").constData()) << db << "date"
                                                          << "2024-02-30"
                                                          << "";
            QTest::newRow(row("month 13").constData()) << db << "datetime"
                                                       << "2024-13-01 10:20:30"
                                                       << "";
            QTest::newRow(row("no date").constData()) << db << "date"
                                                      << "abc"
                                                      << "";
        }
        // Where the ODBC driver makes up a value, the native engine gives
        // NULL: a time alone is no date-time (the driver adds today), and
        // digits are no time (the driver reads "20240131" as 20:24:01).
        const QString today = ValueText::formatDateTime(QDateTime(QDate::currentDate(), QTime(10, 20, 30)));
        QTest::newRow("sqlite: time in a date-time") << "sqlite"
                                                     << "datetime"
                                                     << "10:20:30"
                                                     << "";
        QTest::newRow("sqlite-odbc: time in a date-time") << "sqlite-odbc"
                                                          << "datetime"
                                                          << "10:20:30" << today;
        QTest::newRow("sqlite: digits in a time") << "sqlite"
                                                  << "time"
                                                  << "20240131"
                                                  << "";
        QTest::newRow("sqlite-odbc: digits in a time") << "sqlite-odbc"
                                                       << "time"
                                                       << "20240131" << ValueText::formatTime(QTime(20, 24, 1));
        // The driver keeps the seconds of the value it read before.
        QTest::newRow("sqlite: no seconds")
            << "sqlite"
            << "datetime"
            << "2024-01-31 10:20" << ValueText::formatDateTime(QDateTime(QDate(2024, 1, 31), QTime(10, 20)));
    }
    void sqliteDateTexts()
    {
        QFETCH(QString, db);
        QFETCH(QString, type);
        QFETCH(QString, stored);
        QFETCH(QString, text);
        QTOOL_REQUIRE_DATABASE(db);
        QVERIFY(connectRow(db));
        TestDatabases::run(*m_c.database,
                           {"drop table if exists t_date", "create table t_date (v " + type + ")",
                            "insert into t_date values ('" + stored + "')"});
        openSql("select v from t_date");
        QCOMPARE(m_query->cellText(0, 0), text);
        // An empty expectation stands for NULL in this table, since each readable date or time has
        // a text.
        QCOMPARE(m_query->cellIsNull(0, 0), text.isEmpty());
    }

    // Cancelled from another thread, the running statement stops with
    // CancelledError and the next one runs (SQLCancel reaches
    // sqlite3_interrupt in the SQLite driver and a cancel request to the
    // server in psqlODBC, an attention in FreeTDS, which the stand-in SQL
    // Server turns into an interrupt of its SQLite file).
    void cancel_data()
    {
        QTest::addColumn<QString>("db");
        QTest::addColumn<QString>("sql"); // runs for a minute or more unless stopped; empty: a locked read
        const QString count = "with recursive c(x) as (select 1 union all select x + 1 from c where x < 100000000) "
                              "select count(*) from c";
        QTest::newRow("sqlite") << "sqlite" << count;
        QTest::newRow("sqlite-odbc") << "sqlite-odbc" << count;
        QTest::newRow("sqlserver") << "sqlserver" << count;
        // The wait for another connection's lock (100 s without a timeout).
        // The ODBC driver's own wait does not end on a cancel.
        QTest::newRow("sqlite, lock wait") << "sqlite" << QString();
        QTest::newRow("postgresql") << "postgresql"
                                    << "select pg_sleep(60)";
        QTest::newRow("postgresql-odbc") << "postgresql-odbc"
                                         << "select pg_sleep(60)";
    }
    void cancel()
    {
        QFETCH(QString, db);
        QFETCH(QString, sql);
        QTOOL_REQUIRE_DATABASE(db);
        QVERIFY(connectRow(db));
        TestDatabases::Connection holder;
        if (sql.isEmpty()) {
            TestDatabases::run(*m_c.database,
                               {"drop table if exists t_locked", "create table t_locked (id integer)",
                                "insert into t_locked values (1)"});
            holder = TestDatabases::connection(db);
            TestDatabases::run(*holder.database, {"begin exclusive", "insert into t_locked values (2)"});
            sql = "select id from t_locked";
            // Without the cancel the wait ends in "database is locked".
            ConnectionProfile profile = m_c.database->profile();
            profile.queryTimeout = 20;
            m_c.database->setProfile(profile);
        }
        QVERIFY(connectRow(db));
        // Written by this thread and read by the cancelling one, so it has to be atomic.
        std::atomic<bool> done = false;
        // The thread gets a plain pointer and stays away from the test's members. It is joined
        // before the slot ends, so the database outlives it.
        Database* database = m_c.database.get();
        // cancel() does nothing while nothing runs: keep asking until the
        // statement has been stopped.
        std::thread canceller([&] {
            while (!done) {
                database->cancel();
                std::this_thread::yield();
            }
        });
        // No check macro may stand between the start of the thread and the join: the macros return
        // from the slot on failure, and destroying a thread that is still joinable ends the
        // program. The outcome is therefore kept in these two variables and checked afterwards.
        bool cancelled = false;
        QString said = "not stopped";
        try {
            openSql(sql);
        } catch (const CancelledError& e) {
            cancelled = true;
            said = e.message();
        } catch (const EngineError& e) {
            said = e.message();
        }
        // The flag ends the loop, and the join makes sure that no further cancel is under way when
        // the next statement starts; a late one would stop that statement instead.
        done = true;
        canceller.join();
        holder = {};
        QVERIFY2(cancelled, qPrintable(said));
        // The text means "cancelled". It has to come alone, without the object name in front that
        // other errors of the query carry.
        QCOMPARE(said, QStringLiteral("已取消"));
        QVERIFY(!m_query->isActive());
        database->cancel(); // nothing runs: nothing happens
        openSql("select 42");
        QCOMPARE(ResultCells::integer(*m_query, 0, 0), 42);
    }

    void lazyFetch_data() { addDatabaseRows(); }
    void lazyFetch()
    {
        QFETCH(QString, db);
        QTOOL_REQUIRE_DATABASE(db);
        QVERIFY(connectRow(db));
        // With blocks of 100 rows the opened query may hold only the first 100, which the next
        // checks confirm before anything asks for more.
        m_query->setBlockRows(100);
        const int rows = TestDatabases::bigResultRows(db, 5000);
        openSql(sequenceSql(db, rows));
        QCOMPARE(m_query->fetchedRowCount(), 100);
        QVERIFY(!m_query->allFetched());
        QCOMPARE(m_query->cellText(0, 1), QString("row 1"));
        // Asking for the count has to bring in the remaining rows. The last row can then be read
        // by index, and its label has the number of rows because x counts from 1 while rows count
        // from 0.
        QCOMPARE(m_query->recordCount(), rows);
        QCOMPARE(m_query->cellText(rows - 1, 1), QString("row %1").arg(rows));
        // Neither the count nor reading a distant cell may move the current row.
        QCOMPARE(m_query->recNo(), 0);
    }

    // Straight from the cursor into one reused block, as qtool-export
    // reads a result: every row comes, none is kept.
    void streamed_data() { addDatabaseRows(); }
    void streamed()
    {
        QFETCH(QString, db);
        QTOOL_REQUIRE_DATABASE(db);
        QVERIFY(connectRow(db));
        const int expected = TestDatabases::bigResultRows(db, 5000);
        // Works without the Query, which keeps the rows it has fetched; the cursor only hands them
        // out once, in order.
        const std::unique_ptr<Cursor> cursor = m_c.database->execute(sequenceSql(db, expected));
        RowBlock block;
        qint64 sum = 0;
        int rows = 0;
        for (;;) {
            // The block is emptied and given its column count before every fetch. The comparison
            // of its row count with the fetched number below would fail if rows of the previous
            // round were still in it.
            block.reset(int(cursor->columns().size()));
            const int got = cursor->fetch(block, 100);
            // Zero rows is the sign for the end. A short block is not taken as one, so the loop
            // asks once more after it.
            if (got == 0)
                break;
            QCOMPARE(block.rowCount(), got);
            // As the worksheet reads it: a text (SQLite's ODBC driver gives
            // one for an expression) as a number too.
            for (int r = 0; r < got; ++r)
                sum += CellText::integer(block, r, 0, cursor->columns().at(0).type);
            rows += got;
        }
        QCOMPARE(rows, expected);
        // The sum of 1 to n finds a row that came twice while another was left out, which the
        // count alone would not: for 5,000 rows it is 12,502,500. The cast comes first because n *
        // (n + 1) passes the 32-bit limit from 46,341 rows on.
        QCOMPARE(sum, qint64(expected) * (expected + 1) / 2);
    }
};

// Runs the slots with a QCoreApplication, without a display. The class with its Q_OBJECT macro is
// defined in a source file, so the generated moc code has to be included after it.
QTEST_GUILESS_MAIN(TestBackends)
#include "tst_backends.moc"
