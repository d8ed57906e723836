/*
 * Runs the PostgreSQL engine against a live test server: connecting, column types and texts,
 * read-only refusals, errors, streaming, cancels and timeouts. Before each test or data row init()
 * makes a fresh session and database in m_n, and cleanup() drops them; tests that need a read-only
 * session or other credentials make a Native of their own. Most tests then go through openQuery(),
 * which finds the database by name in the session, and look at cells or at the error thrown. After
 * a failure or a stop, many run one more small query to show that the database still serves.
 */
#include "common/AppError.h"
#include "common/Cp950.h"
#include "engine/BackendDatabase.h"
#include "engine/Cursor.h"
#include "engine/Query.h"
#include "engine/RowBlock.h"
#include "engine/ValueText.h"
#include "engine/postgres/PostgresDatabase.h"
#include "support/ResultCells.h"
#include "support/StalledServer.h"
#include "support/TestDatabases.h"

#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <charconv>
#include <chrono>
#include <thread>

using T = FieldType;

namespace {

// A session and a native database "Qova" on the test server, not yet
// connected.
struct Native {
    // Declared before the database, which is built with a reference to it, so that the session is
    // also the last to be destroyed.
    std::unique_ptr<Session> session;
    std::unique_ptr<BackendDatabase> database;

    Native() = default;
    // Named because the destructor below keeps the compiler from supplying a move. The objects
    // stay where they are on the heap, so the database's reference to its session survives a move.
    Native(Native&&) = default;
    // Not defaulted: a memberwise move would replace the session first and destroy the old one
    // while the old database still refers to it.
    Native& operator=(Native&& other) noexcept
    {
        database.reset();
        session = std::move(other.session);
        database = std::move(other.database);
        return *this;
    }
    // Says outright what the member order gives as well: the database goes before its session.
    ~Native() { database.reset(); }
};

QTemporaryDir& configDir()
{
    // Made at the first call and kept until the program ends, when the directory is removed. The
    // sessions of all tests share the one engine.ini path in it.
    static QTemporaryDir dir;
    return dir;
}

// The default arguments are worked out at each call. Nothing connects here; that happens at open()
// or with the first query.
Native native(bool readOnly = false, const QString& user = TestDatabases::user("postgresql"),
              const QString& password = TestDatabases::password("postgresql"))
{
    Native n;
    n.session = std::make_unique<Session>(configDir().path() + "/engine.ini");
    ConnectionProfile profile = TestDatabases::profile("postgresql", readOnly);
    profile.user = user;
    profile.password = password;
    n.database = std::make_unique<BackendDatabase>(*n.session, "Qova", profile);
    return n;
}

// Throws what open() throws, and the half-made query is freed on the way. A small blockRows makes
// a result take several blocks, which the streaming tests depend on.
std::unique_ptr<Query> openQuery(Session& session, const QString& sql, int blockRows = 1024)
{
    // The database was made as "Qova", so the lookup has to ignore case.
    auto q = std::make_unique<Query>(session, "QOVA");
    // This name is the "MainData: " that the tests expect in front of many error messages.
    q->setObjectName("MainData");
    q->setBlockRows(blockRows);
    q->setSql(sql);
    q->open();
    return q;
}

// Doubles the quotes in its own copy of the text: c'd becomes 'c''d'.
QString sqlLiteral(QString text)
{
    return "'" + text.replace("'", "''") + "'";
}

} // namespace

class TestPostgres : public QObject {
    Q_OBJECT

private:
    // Replaced before each data row too, so a profile changed by one row does not reach the next.
    Native m_n;

private slots:
    void initTestCase()
    {
        TestDatabases::prepare();
        // The expected texts are written for the C locale; the machine's own could bring other
        // separators.
        ValueText::setLocale(QLocale::c());
    }

    void init()
    {
        QTOOL_REQUIRE_DATABASE("postgresql");
        m_n = native();
    }

    // Runs after a failed check as well. Assigning an empty Native closes the database first and
    // then drops the session.
    void cleanup() { m_n = {}; }

    void connects()
    {
        m_n.database->open();
        QVERIFY(m_n.database->connected());
        m_n.database->close();
        QVERIFY(!m_n.database->connected());
    }

    // The values go to libpq one by one: nothing in them is read as
    // connection syntax.
    void passwordWithSyntax_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("separators") << QString("a;b}c'd e");
        // Pasted into a key=value connection string, this would close the password early and name
        // another host.
        QTest::newRow("key=value") << QString("x' host=nowhere password='y");
        QTest::newRow("braces") << QString("{pw} ;'");
    }
    void passwordWithSyntax()
    {
        QFETCH(QString, password);
        const QString role = "qtool_pw_role";
        // The role outlives the test, so it is dropped before it is made again with this row's
        // password. This goes through the writable m_n, as the session under test is read-only.
        TestDatabases::run(
            *m_n.database,
            {"drop role if exists " + role, "create role " + role + " login password " + sqlLiteral(password)});
        Native other = native(true, role, password);
        auto q = openQuery(*other.session, "select current_user");
        QCOMPARE(q->cellText(0, 0), role);
        // One letter too many must fail. Otherwise the login above would prove nothing, since a
        // server that asks for no password would have let it in too.
        other = native(true, role, password + "x");
        QVERIFY_THROWS_EXCEPTION(EngineError, other.database->open());
    }

    void badPassword()
    {
        TestDatabases::change(*m_n.database, [](ConnectionProfile& p) { p.password = "wrong;}' x"; });
        try {
            m_n.database->open();
            // QFAIL returns from the test function and does not throw, so the catch below does not
            // see it.
            QFAIL("connected with a wrong password");
        } catch (const EngineError& e) {
            QVERIFY2(e.message().contains("password authentication failed"), qPrintable(e.message()));
            QCOMPARE(e.sqlState(), QString("08001"));
        }
        QVERIFY(!m_n.database->connected());
    }

    void missingDatabase()
    {
        // Works on a copy of the profile and a second database in the same session; m_n keeps its
        // own.
        ConnectionProfile profile = m_n.database->profile();
        profile.database = "qtool_no_such_database";
        BackendDatabase other(*m_n.session, "Other", profile);
        QVERIFY_THROWS_EXCEPTION(EngineError, other.open());
    }

    // One column per row, natively and through psqlODBC: the same field
    // type, and the same text unless odbcText says how the ODBC driver
    // differs ("*": a value it makes up, such as today's date).
    void columnTypes_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("odbcText"); // null: the same
        // Leaving out odbcText gives a null string, which columnTypes() tells apart from an empty
        // one by isNull().
        const auto row = [](const char* name, const QString& expression, T type, const QString& text,
                            const QString& odbcText = QString()) {
            QTest::newRow(name) << expression << int(type) << text << odbcText;
        };
        const QString born = ValueText::formatDateTime(QDateTime(QDate(2026, 12, 15), QTime(13, 5)));
        row("int2", "cast(7 as int2)", T::SmallInt, "7");
        row("int4", "cast(-5 as int4)", T::Integer, "-5");
        // Above 2147483647, the largest signed 32-bit number, although the field type is Integer.
        row("oid", "cast(4000000000 as oid)", T::Integer, "4000000000");
        // A double cannot hold 2^53 + 1 and would give ...992, so this catches a detour through
        // floating point.
        row("int8 2^53+1", "cast(9007199254740993 as int8)", T::LargeInt, "9007199254740993");
        row("int8 max", "cast(9223372036854775807 as int8)", T::LargeInt, "9223372036854775807");
        row("int8 min", "cast(-9223372036854775807 - 1 as int8)", T::LargeInt, "-9223372036854775808");
        row("bool", "true", T::Boolean, "True");
        row("float8", "cast(1.5E20 as float8)", T::Float, "1.5E20");
        row("float4", "cast(0.25 as float4)", T::Float, "0.25");
        row("numeric(10,2)", "cast(-123.45 as numeric(10,2))", T::Bcd, "-123.45");
        // The last row that is still Bcd. One more digit of precision, (19,4), or one more of
        // scale, (18,5), gives FmtBcd in the next two rows.
        row("numeric(18,4)", "cast(12345678901234.5678 as numeric(18,4))", T::Bcd, "12345678901234.5678");
        row("numeric(19,4)", "cast(1.5 as numeric(19,4))", T::FmtBcd, "1.5");
        row("numeric(18,5)", "cast(1.5 as numeric(18,5))", T::FmtBcd, "1.5");
        row("numeric(28,10)", "cast(12345678901234567.0123456789 as numeric(28,10))", T::FmtBcd,
            "12345678901234567.0123456789");
        // Uses all 38 digits, 28 before the point and 10 after it, far more than a double carries.
        row("numeric(38,10)", "cast(1234567890123456789012345678.0123456789 as numeric(38,10))", T::FmtBcd,
            "1234567890123456789012345678.0123456789");
        row("numeric", "cast(1.000000000000000000001 as numeric)", T::FmtBcd, "1.000000000000000000001");
        row("varchar", "cast('abc' as varchar(20))", T::WideString, "abc");
        row("text", "cast('中文字' as text)", T::WideString, "中文字");
        // The server pads char(3) with blanks, and the blank stays in the text.
        row("char(3)", "cast('ab' as char(3))", T::WideString, "ab ");
        row("date", "date '2020-01-02'", T::Date, ValueText::formatDate(QDate(2020, 1, 2)));
        row("timestamp", "timestamp '2026-12-15 13:05:00'", T::DateTime, born);
        row("timestamp ms", "timestamp '2026-12-15 13:05:01.25'", T::DateTime,
            ValueText::formatDateTime(QDateTime(QDate(2026, 12, 15), QTime(13, 5, 1, 250))));
        // The literal names no zone, so the server reads it and writes it in the session's zone.
        // The clock time comes back as it went in, whatever that zone is.
        row("timestamptz", "timestamptz '2026-12-15 13:05:00'", T::DateTime, born);
        row("time", "time '13:05:00'", T::Time, ValueText::formatTime(QTime(13, 5)));
        // The expected text has no fraction: a time field shows whole seconds here, while the
        // timestamp row above keeps its milliseconds.
        row("time fraction", "time '13:05:00.75'", T::Time, ValueText::formatTime(QTime(13, 5)));
        // Goes as text, which keeps the offset that a plain time field has no place for.
        row("timetz", "timetz '12:34:56-03:30'", T::WideString, "12:34:56-03:30");
        row("timetz fraction", "timetz '12:34:56.5+08'", T::WideString, "12:34:56.5+08");
        row("money", "cast(12.34 as money)", T::Float, "12.34");
        // The SQL is '\x0102', two bytes in hex. The cell's text has one character for each byte.
        row("bytea", "cast('\\x0102' as bytea)", T::Blob, QString::fromLatin1("\x01\x02"));
        row("uuid", "cast('6f9619ff-8b86-d011-b42d-00c04fc964ff' as uuid)", T::Guid,
            "{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
        row("interval", "interval '1 day 02:00:00'", T::WideString, "1 day 02:00:00");
        row("json", "cast('{\"a\": 1}' as json)", T::WideString, "{\"a\": 1}");
        // Dates a date field cannot hold keep the server's text; the ODBC
        // driver gives another date for them.
        row("timestamp infinity", "timestamp 'infinity'", T::DateTime, "infinity", "*");
        row("timestamp -infinity", "timestamp '-infinity'", T::DateTime, "-infinity", "*");
        row("date infinity", "date 'infinity'", T::Date, "infinity", "*");
        row("date year 20000", "date '20000-01-02'", T::Date, "20000-01-02", "*");
        row("timestamp BC", "timestamp '0044-03-15 12:00:00 BC'", T::DateTime, "0044-03-15 12:00:00 BC", "*");
        // The server takes 24:00:00 as the end of the day, but a QTime stops before it, so the
        // text is kept.
        row("time 24:00", "time '24:00:00'", T::Time, "24:00:00", "*");
    }
    void columnTypes()
    {
        QFETCH(QString, expression);
        QFETCH(int, type);
        QFETCH(QString, text);
        QFETCH(QString, odbcText);
        const QString sql = "select " + expression + " as v";
        m_n.database->open();
        auto q = openQuery(*m_n.session, sql);
        // Compares the names of the types and not their numbers, so that a failure can be read.
        QCOMPARE(fieldTypeName(q->columns().at(0).type), fieldTypeName(T(type)));
        QCOMPARE(q->cellText(0, 0), text);
        q.reset();

        // Stands after the native checks, so those have run even where no ODBC database is set up.
        QTOOL_REQUIRE_DATABASE("postgresql-odbc");
        TestDatabases::Connection odbc = TestDatabases::connection("postgresql-odbc", true);
        odbc.database->open();
        auto o = openQuery(*odbc.session, sql);
        QCOMPARE(fieldTypeName(o->columns().at(0).type), fieldTypeName(T(type)));
        // With "*" the type above is all that is compared for ODBC.
        if (odbcText != "*")
            QCOMPARE(o->cellText(0, 0), odbcText.isNull() ? text : odbcText);
    }

    // Values whose text COPY escapes, in both sessions: the very text the
    // server's output function gave, NULL apart from the text \N.
    void escapedValues_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("null");
        const auto row = [](const char* name, const QString& expression, const QString& text, bool null = false) {
            QTest::newRow(name) << expression << text << null;
        };
        // Four backslashes in C++ are two in the E string and one in the value. COPY doubles it
        // again on the way, and the reader has to undo exactly that.
        row("backslash", "E'a\\\\b'", "a\\b");
        row("backslash last", "E'ab\\\\'", "ab\\");
        row("backslashes only", "E'\\\\\\\\'", "\\\\");
        row("tab", "E'a\\tb'", "a\tb");
        row("newline", "E'a\\nb\\n'", "a\nb\n");
        row("carriage return", "E'\\r\\n'", "\r\n");
        row("backspace, form feed, vertical tab", "E'\\b\\f\\x0b'", "\b\f\v");
        // COPY sends this text as \\N and a null as \N, so the test for null has to come before
        // the escapes are undone.
        row("\\N as text", "'\\N'", "\\N");
        row("\\N inside a text", "'a\\Nb'", "a\\Nb");
        // The value is two backslashes and an N, sent as four and an N. Undoing the pairs from the
        // left must not leave a \N that looks like a null.
        row("N after a backslash", "E'\\\\\\\\N'", "\\\\N");
        row("empty text", "''", "");
        // The text is empty just as in the row above; the flag is what tells the two apart.
        row("null text", "cast(null as text)", "", true);
        // The bytes are a backslash, tab, newline, carriage return and N: characters that mean
        // something in COPY's format, here as binary data.
        row("bytea with escapes", "cast(E'\\\\x5c090a0d4e' as bytea)", QString::fromLatin1("\\\t\n\rN"));
        row("text array", "array[E'a\\tb', null, 'c\"d', E'e\\\\f']", "{\"a\tb\",NULL,\"c\\\"d\",\"e\\\\f\"}");
        row("composite", "row(E'x\\\\y', null, 1, E'\\n')", "(\"x\\\\y\",,1,\"\n\")");
        row("json with escapes", "cast('{\"a\": \"b\\\\c\\td\"}' as json)", "{\"a\": \"b\\\\c\\td\"}");
        row("chinese after an escape", "E'\\t中文'", "\t中文");
    }
    void escapedValues()
    {
        QFETCH(QString, expression);
        QFETCH(QString, text);
        QFETCH(bool, null);
        for (const bool readOnly : {false, true}) {
            Native n = native(readOnly);
            // Columns around it show that the tabs split no cell.
            auto q = openQuery(*n.session, "select 1 as a, " + expression + " as v, 'z' as b");
            QCOMPARE(ResultCells::integer(*q, 0, 0), 1);
            QCOMPARE(q->cellIsNull(0, 1), null);
            QCOMPARE(q->cellText(0, 1), text);
            QCOMPARE(q->cellText(0, 2), QString("z"));
        }
    }

    // Queries come by COPY, unless QTOOL_PG_SINGLE_ROW is set; what COPY
    // cannot run goes row by row and gives what it always gave.
    void rowPath_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("text"); // the first cell, or the error
        QTest::addColumn<bool>("copy");
        QTest::addColumn<QString>("readOnlyText"); // null: the same
        // Returns the text of the very statement the server is running, so the cell itself shows
        // whether the query was wrapped in COPY.
        const QString self = "select query from pg_stat_activity where pid = pg_backend_pid()";
        QTest::newRow("select") << self << QString() << true << QString();
        // A semicolon within COPY ( ... ) would be a syntax error, so the one at the end has to go
        // before wrapping.
        QTest::newRow("ending in a semicolon") << self + " ; /* c */ " << QString() << true << QString();
        QTest::newRow("with") << "with a as (" + self + ") select * from a" << QString() << true << QString();
        QTest::newRow("in parentheses") << "(" + self + ")" << QString() << true << QString();
        // COPY takes no SHOW, so this goes row by row. The value itself is the date style the
        // session is expected to have.
        QTest::newRow("show") << "show DateStyle"
                              << "ISO, YMD" << false << QString();
        QTest::newRow("explain") << "explain select 1"
                                 << "Result  (cost=0.00..0.01 rows=1 width=4)" << false << QString();
        // The two messages show two protocols. "bind message" belongs to the extended one, which
        // the read-only session uses; the other wording comes from a plain query.
        QTest::newRow("parameter") << "select $1::int"
                                   << "there is no parameter $1" << false
                                   << "bind message supplies 0 parameters, but prepared statement \"\" requires 1";
        QTest::newRow("syntax error") << "select 1 +"
                                      << "syntax error at end of input" << false << QString();
    }
    void rowPath()
    {
        QFETCH(QString, sql);
        QFETCH(QString, text);
        QFETCH(bool, copy);
        QFETCH(QString, readOnlyText);
        // With the variable set, the same rows must show that COPY was not used.
        copy = copy && qEnvironmentVariableIsEmpty("QTOOL_PG_SINGLE_ROW");
        for (const bool readOnly : {false, true}) {
            Native n = native(readOnly);
            QString cell;
            try {
                cell = openQuery(*n.session, sql)->cellText(0, 0);
            } catch (const EngineError& e) {
                // An error's message takes the place of the cell, so rows that expect a value and
                // rows that expect an error share the check below.
                cell = e.message();
            }
            if (text.isNull())
                QCOMPARE(cell.startsWith("COPY (\n"), copy);
            else
                QVERIFY2(cell.contains(readOnly && !readOnlyText.isNull() ? readOnlyText : text), qPrintable(cell));
        }
    }

    void nullsOfEveryType()
    {
        const QStringList types{"int2",    "int4", "int8", "bool",      "float8", "float4", "numeric(10,2)",
                                "numeric", "text", "date", "timestamp", "time",   "bytea",  "uuid"};
        QStringList columns;
        for (const QString& type : types)
            columns << "cast(null as " + type + ")";
        auto q = openQuery(*m_n.session, "select " + columns.join(", "));
        QCOMPARE(q->fieldCount(), types.size());
        for (int i = 0; i < types.size(); ++i) {
            QVERIFY2(q->cellIsNull(0, i), qPrintable(types.at(i)));
            // An empty text would pass here too, which is why cellIsNull() is checked first.
            QCOMPARE(q->cellText(0, i), QString());
        }
    }

    // The server's shortest text reads back as the very same double.
    void exactDoubles_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("16 digits") << "123456789012345.6";
        // What 0.1 + 0.2 gives in doubles; cut to 15 digits it would read back as 0.3.
        QTest::newRow("17 digits") << "0.30000000000000004";
        QTest::newRow("tiny") << "4.9406564584124654e-324";
        QTest::newRow("huge") << "1.7976931348623157e308";
        // 2^53 + 2 is even and so still fits a double exactly, which 2^53 + 1 does not.
        QTest::newRow("2^53+2") << "9007199254740994";
    }
    void exactDoubles()
    {
        QFETCH(QString, text);
        auto q = openQuery(*m_n.session, "select cast(" + text + " as float8)");
        double expected = 0;
        const QByteArray ascii = text.toLatin1();
        // Does not depend on the locale, and leaves expected at 0 if the text cannot be read.
        std::from_chars(ascii.constData(), ascii.constData() + ascii.size(), expected);
        QCOMPARE(ResultCells::floating(*q, 0, 0), expected);
    }

    void chineseNamesAndValues()
    {
        auto q = openQuery(*m_n.session, "select '陳大文' as \"員工姓名\", 1 as \"欄位\"");
        QCOMPARE(q->columns().at(0).name, QString("員工姓名"));
        QCOMPARE(q->columns().at(1).name, QString("欄位"));
        QCOMPARE(q->cellText(0, 0), QString("陳大文"));
        // The same three characters in code page 950, two bytes each, so the cell holds real
        // characters and not bytes passed through.
        QCOMPARE(Cp950::encode(q->cellText(0, 0)), QByteArray("\xb3\xaf\xa4\x6a\xa4\xe5"));
    }

    void noResultSet()
    {
        TestDatabases::run(*m_n.database, {"drop table if exists t_pg_ins", "create table t_pg_ins (a int)"});
        // One statement that changes a row and one that finds none to change; both must end in the
        // same error.
        for (const QString& sql :
             QStringList{"insert into t_pg_ins values (1)", "update t_pg_ins set a = 2 where a = 99"}) {
            try {
                openQuery(*m_n.session, sql);
                QFAIL("opened a statement without a result set");
            } catch (const EngineError& e) {
                // Compared whole: this message comes without the "MainData: " prefix.
                QCOMPARE(e.message(), QString("Error creating cursor handle"));
            }
        }
        auto q = openQuery(*m_n.session, "select count(*) from t_pg_ins");
        QCOMPARE(ResultCells::integer(*q, 0, 0), 1); // the insert was carried out
    }

    void readOnlySession()
    {
        TestDatabases::run(*m_n.database, {"drop table if exists t_pg_ro", "create table t_pg_ro (a int)"});
        Native ro = native(true);
        const QString noQuery = "only a query";
        // The first two fall to their first word and the third to its semicolon. The last starts
        // with an allowed WITH, so it gets past the check of the text and it is the server's
        // read-only transaction that stops the insert.
        const std::pair<QString, QString> refused[] = {
            {"insert into t_pg_ro values (1)", noQuery},
            {"update t_pg_ro set a = 1 returning a", noQuery},
            {"select 1; insert into t_pg_ro values (1)", "only one SQL statement allowed"},
            {"with w as (insert into t_pg_ro values (1) returning a) select a from w", "read-only transaction"},
        };
        for (const auto& [sql, text] : refused) {
            try {
                auto q = openQuery(*ro.session, sql);
                // Reads to the end, in case the server's refusal comes with the rows and not at
                // open().
                q->recordCount();
                QFAIL(qPrintable("wrote in a read-only session: " + sql));
            } catch (const EngineError& e) {
                QVERIFY2(e.message().contains(text), qPrintable(e.message()));
                // The batch gets the syntax error state 42601. The other three share 25006,
                // whether the engine refused them or the server did.
                QCOMPARE(e.sqlState(),
                         text == noQuery || text.contains("read-only") ? QString("25006") : QString("42601"));
            }
        }
        // Shows that nothing was written, whatever the errors said.
        auto q = openQuery(*ro.session, "select count(*) from t_pg_ro");
        QCOMPARE(ResultCells::integer(*q, 0, 0), 0);
    }

    // A server that stops answering altogether (the relay in front of it
    // stopped): the statement ends after its timeout and a few seconds
    // more, or a few seconds after a cancel, whose request itself gets no
    // answer either; a new connection serves the next statement.
    void stalledServer_data()
    {
        QTest::addColumn<int>("timeout"); // seconds; 0: stopped by a cancel instead
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("error");
        QTest::newRow("timeout") << 1 << false << "MainData: timed out";
        QTest::newRow("timeout, read-only") << 1 << true << "MainData: timed out";
        QTest::newRow("cancel") << 0 << false << "已取消";
        QTest::newRow("cancel, read-only") << 0 << true << "已取消";
    }
    void stalledServer()
    {
        QFETCH(int, timeout);
        QFETCH(bool, readOnly);
        QFETCH(QString, error);
        StalledServer relay;
        QVERIFY(relay.port() > 0);
        Native n = native(readOnly);
        ConnectionProfile profile = n.database->profile();
        // Sends the connection through the relay on this machine, which can be made to stop
        // answering.
        profile.host = QStringLiteral("127.0.0.1");
        profile.port = QString::number(relay.port());
        profile.queryTimeout = timeout;
        n.database->setProfile(profile);
        n.database->open();
        // After open(), so that the connection stands and it is the statement that meets the
        // silence.
        relay.stop();
        // Read by the canceller and written by this thread, hence atomic.
        std::atomic<bool> done = false;
        std::thread canceller([&] {
            if (timeout > 0)
                return;
            // Asks again and again, because a cancel that comes before the statement has started
            // does nothing.
            while (!done) {
                n.database->cancel(); // returns at once, answered or not
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        });
        QString said;
        bool cancelled = false;
        try {
            openQuery(*n.session, "select pg_sleep(30)");
        } catch (const CancelledError& e) {
            cancelled = true;
            said = e.message();
        } catch (const EngineError& e) {
            said = e.message();
        }
        // Set before the join, or the canceller would loop for ever. The join also keeps the
        // thread from touching n after the test, and a std::thread destroyed unjoined would end
        // the program.
        done = true;
        canceller.join();
        QCOMPARE(said, error);
        QCOMPARE(cancelled, timeout == 0);
        // The next query goes to the same host and port, so the relay has to pass data again
        // before it can connect.
        relay.resume();
        auto q = openQuery(*n.session, "select 42");
        QCOMPARE(ResultCells::integer(*q, 0, 0), 42);
    }

    void batchGivesFirstResultSet()
    {
        // SET gives no rows and is passed over; the column "a" shows that the first SELECT counts
        // and not the last. A read-only session would refuse this text as a batch.
        auto q = openQuery(*m_n.session, "set search_path = public; select 1 as a; select 2 as b");
        QCOMPARE(q->columns().at(0).name, QString("a"));
        QCOMPARE(q->recordCount(), 1);
    }

    void syntaxError()
    {
        try {
            openQuery(*m_n.session, "selec x frm nowhere");
            QFAIL("no error");
        } catch (const EngineError& e) {
            QVERIFY2(e.message().startsWith("MainData: ERROR: syntax error"), qPrintable(e.message()));
            QCOMPARE(e.sqlState(), QString("42601"));
            // Places count from 1, and the fault is the very first word.
            QCOMPARE(e.position(), 1);
        }
        // The place counts characters, CR LF as two, Chinese as one each.
        try {
            // "select " takes 1 to 7, the quoted name 8 to 11, the comma 12, CR and LF 13 and 14,
            // and two blanks 15 and 16, so "from" starts at 17. Counting UTF-8 bytes would give
            // 21.
            openQuery(*m_n.session, QStringLiteral("select '姓名',\r\n  from t"));
            QFAIL("no error");
        } catch (const EngineError& e) {
            QCOMPARE(e.position(), 17);
        }
        auto q = openQuery(*m_n.session, "select 1");
        QCOMPARE(ResultCells::integer(*q, 0, 0), 1);
    }

    // The server's DETAIL, HINT and CONTEXT come with the error, as psql
    // prints them; a read-only session through either engine. psqlODBC
    // gives only DETAIL, inside its message, where it stays.
    void serverWordsKept_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("message"); // what it contains
        QTest::addColumn<QString>("detail");
        const QString raised
            = "DETAIL:  the detail\nHINT:  the hint\nCONTEXT:  PL/pgSQL function qt_fail() line 1 at RAISE";
        QTest::newRow("native, no detail") << "postgresql"
                                           << "select 1/0" << QStringList{"division by zero"} << "";
        QTest::newRow("native, detail, hint and context") << "postgresql"
                                                          << "select qt_fail()" << QStringList{"ERROR: boom"} << raised;
        QTest::newRow("psqlODBC, no detail") << "postgresql-odbc"
                                             << "select 1/0" << QStringList{"division by zero"} << "";
        QTest::newRow("psqlODBC, detail in the message")
            << "postgresql-odbc"
            << "select qt_fail()" << QStringList{"ERROR: boom", "DETAIL: the detail"} << "";
    }

    void serverWordsKept()
    {
        QFETCH(QString, database);
        QFETCH(QString, sql);
        QFETCH(QStringList, message);
        QFETCH(QString, detail);
        QTOOL_REQUIRE_DATABASE(database);
        {
            // Creating the function needs a writable session. The block closes it before the
            // read-only one is opened.
            TestDatabases::Connection writable = TestDatabases::connection(database);
            TestDatabases::run(*writable.database,
                               {"create or replace function qt_fail() returns int language plpgsql as $$ begin "
                                "raise exception 'boom' using detail = 'the detail', hint = 'the hint'; end $$"});
        }
        TestDatabases::Connection c = TestDatabases::connection(database, true);
        try {
            openQuery(*c.session, sql);
            QFAIL("no error");
        } catch (const EngineError& e) {
            QVERIFY2(e.message().startsWith("MainData: "), qPrintable(e.message()));
            for (const QString& part : message)
                QVERIFY2(e.message().contains(part), qPrintable(e.message()));
            QCOMPARE(e.detail(), detail);
        }
    }

    void errorWhileStreaming()
    {
        // Row 3000 divides by zero, far behind the first block of 100, so open() succeeds. The
        // first value is 10 / 2999, which is 0 in whole numbers.
        auto q = openQuery(*m_n.session, "select 10 / (3000 - x) from generate_series(1, 5000) as g(x)", 100);
        QCOMPARE(ResultCells::integer(*q, 0, 0), 0);
        try {
            q->recordCount();
            QFAIL("no error");
        } catch (const EngineError& e) {
            QVERIFY2(e.message().startsWith("MainData: ERROR: division by zero"), qPrintable(e.message()));
            QCOMPARE(e.sqlState(), QString("22012"));
        }
        // The new query runs before the failed one is freed, as the right side is worked out
        // first.
        q = openQuery(*m_n.session, "select 2");
        QCOMPARE(ResultCells::integer(*q, 0, 0), 2);
    }

    // The first block is there before the rest is read; a result left
    // half read is stopped, and the connection goes on.
    void lazyFetch()
    {
        auto q = openQuery(*m_n.session, "select x, 'row ' || x from generate_series(1, 1000000) as g(x)", 100);
        QCOMPARE(q->fetchedRowCount(), 100);
        QVERIFY(!q->allFetched());
        QCOMPARE(q->cellText(0, 1), QString("row 1"));
        // Drops the query with 999,900 rows unread; the next one has to work without waiting for
        // them.
        q.reset();
        q = openQuery(*m_n.session, "select x, 'row ' || x from generate_series(1, 5000) as g(x)", 100);
        QCOMPARE(q->recordCount(), 5000);
        QCOMPARE(q->cellText(4999, 1), QString("row 5000"));
    }

    // Straight from the cursor into one reused block, as qtool-export
    // reads it: the memory stays flat however many rows stream.
    void streamedFlatMemory()
    {
        // Needed here because no Query stands in between to open the database.
        m_n.database->open();
        const std::unique_ptr<Cursor> cursor
            = m_n.database->execute("select x, repeat('x', 100) from generate_series(1, 200000) as g(x)");
        RowBlock block;
        qint64 sum = 0;
        int rows = 0;
        qsizetype peak = 0;
        for (;;) {
            // Empties the block for the next batch; the row numbers below start at 0 again each
            // time.
            block.reset(int(cursor->columns().size()));
            const int got = cursor->fetch(block, 1024);
            if (got == 0)
                break;
            for (int r = 0; r < got; ++r)
                sum += block.intValue(r, 0);
            rows += got;
            peak = std::max(peak, block.memoryBytes());
        }
        QCOMPARE(rows, 200000);
        // The sum of 1 to 200000 is 20000100000, beyond 32 bits, and shows that no row was lost or
        // came twice.
        QCOMPARE(sum, qint64(200000) * 200001 / 2);
        // The repeated texts alone come to 20 million characters, so a block that kept old rows
        // would go far over 1 MiB.
        QVERIFY(peak < 1024 * 1024);
    }

    // Two windows' results open at once on one database.
    void twoResultsAtOnce()
    {
        const QString sql = "select x from generate_series(1, 3000) as g(x)";
        auto first = openQuery(*m_n.session, sql, 100);
        auto second = openQuery(*m_n.session, sql, 100);
        QVERIFY(!first->allFetched() && !second->allFetched());
        m_n.database->tableNames(); // a third use while both are being read
        // The second result is finished before the first, so neither may depend on the other being
        // read out.
        QCOMPARE(second->recordCount(), 3000);
        QCOMPARE(first->recordCount(), 3000);
        QCOMPARE(first->cellText(2999, 0), QString("3000"));
    }

    // An error on row 5000: the rows before it come, then the error; the
    // connection serves the next statement.
    void errorAfterRows()
    {
        for (const bool readOnly : {false, true}) {
            Native n = native(readOnly);
            auto q = openQuery(*n.session, "select x, 1 / (5000 - x) from generate_series(1, 10000) as g(x)", 100);
            int last = 0;
            try {
                // Has no end of its own: the error on row 5000 is what leaves the loop.
                for (int row = 0;; ++row) {
                    q->seek(row);
                    last = int(ResultCells::integer(*q, row, 0));
                }
            } catch (const EngineError& e) {
                QVERIFY2(e.message().startsWith("MainData: ERROR: division by zero"), qPrintable(e.message()));
                QCOMPARE(e.sqlState(), QString("22012"));
            }
            // Blocks hold 100 rows, and the one with rows 4901 to 5000 fails as a whole, so 4900
            // is the last value seen.
            QCOMPARE(last, 4900); // the whole blocks before the error's
            QCOMPARE(ResultCells::integer(*openQuery(*n.session, "select 2"), 0, 0), 2);
        }
    }

    // Stopped while the rows stream, by a cancel or the statement timeout.
    void stopWhileStreaming_data()
    {
        QTest::addColumn<bool>("timeout");
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("cancel") << false << false;
        QTest::newRow("cancel, read-only") << false << true;
        QTest::newRow("timeout") << true << false;
        QTest::newRow("timeout, read-only") << true << true;
    }
    void stopWhileStreaming()
    {
        QFETCH(bool, timeout);
        QFETCH(bool, readOnly);
        Native n = native(readOnly);
        if (timeout)
            TestDatabases::change(*n.database, [](ConnectionProfile& p) { p.queryTimeout = 1; });
        // Rows at once, then a long pause on row 50000.
        auto q = openQuery(*n.session,
                           "select x, pg_sleep(case when x = 50000 then 20 else 0 end) "
                           "from generate_series(1, 100000) as g(x)",
                           100);
        // Read before the canceller starts, so the stop meets a result that is already streaming.
        QCOMPARE(ResultCells::integer(*q, 0, 0), 1);
        // Declared after n and q, so it is destroyed first: if a check returns early, the thread
        // is stopped and joined while the database still exists.
        std::jthread canceller;
        if (!timeout)
            canceller = std::jthread([&n](std::stop_token stop) {
                while (!stop.stop_requested()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    n.database->cancel();
                }
            });
        const auto start = std::chrono::steady_clock::now();
        try {
            // Reads on towards row 50000, where the server sleeps, and so has to be stopped from
            // outside.
            q->recordCount();
            QFAIL("not stopped");
        } catch (const CancelledError&) {
            QVERIFY(!timeout);
        } catch (const EngineError& e) {
            QVERIFY2(timeout && e.message().contains("statement timeout"), qPrintable(e.message()));
            QCOMPARE(e.sqlState(), QString("57014"));
        }
        // Row 50000 alone sleeps 20 seconds, so ending within 10 shows that the statement was cut
        // short.
        QVERIFY(std::chrono::steady_clock::now() - start < std::chrono::seconds(10));
        if (canceller.joinable()) {
            // The canceller must be gone before the next query, or it would cancel that one too.
            canceller.request_stop();
            canceller.join();
        }
        QCOMPARE(ResultCells::integer(*openQuery(*n.session, "select 3"), 0, 0), 3);
    }

    void cancelStopsStatement()
    {
        // Opened before the canceller starts, so that its requests meet a connection and not one
        // in the making.
        m_n.database->open();
        // Asks again until the statement has ended: a cancel before it
        // starts does nothing.
        std::jthread canceller([this](std::stop_token stop) {
            while (!stop.stop_requested()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                m_n.database->cancel();
            }
        });
        QVERIFY_THROWS_EXCEPTION(CancelledError, openQuery(*m_n.session, "select pg_sleep(10)"));
        canceller.request_stop();
        // Waits for the thread to end, so that no late cancel hits the query below.
        canceller.join();
        auto q = openQuery(*m_n.session, "select 3");
        QCOMPARE(ResultCells::integer(*q, 0, 0), 3);
    }

    void queryTimeout()
    {
        TestDatabases::change(*m_n.database, [](ConnectionProfile& p) { p.queryTimeout = 1; });
        try {
            openQuery(*m_n.session, "select pg_sleep(5)");
            QFAIL("no timeout");
        } catch (const CancelledError&) {
            QFAIL("a timeout is no cancel");
        } catch (const EngineError& e) {
            QVERIFY2(e.message().contains("statement timeout"), qPrintable(e.message()));
            // PostgreSQL gives 57014 for a cancel and for a timeout alike, so the message has to
            // show which it was.
            QCOMPARE(e.sqlState(), QString("57014"));
        }
        auto q = openQuery(*m_n.session, "select 4");
        QCOMPARE(ResultCells::integer(*q, 0, 0), 4);
    }

    void tableNames()
    {
        // The second table has a dot in its own name. Split at the dot, it would turn into a table
        // "x" in a schema "t_names"; the list must give it whole, under "public".
        TestDatabases::run(*m_n.database,
                           {"drop table if exists t_names", "create table t_names (a int)",
                            "drop table if exists \"t_names.x\"", "create table \"t_names.x\" (a int)",
                            "create or replace view v_names as select 1 as a"});
        const QList<TableName> names = m_n.database->tableNames();
        QVERIFY(names.contains(TableName{"public", "t_names"}));
        QVERIFY(names.contains(TableName{"public", "t_names.x"}));
        // The view was made just above, so its absence shows that views are left out.
        QVERIFY(!names.contains(TableName{"public", "v_names"}));
        for (const TableName& name : names)
            QVERIFY2(name.schema != "pg_catalog" && name.schema != "information_schema", qPrintable(name.schema));
    }

    void identifierRules()
    {
        const IdentifierRules rules = m_n.database->identifierRules();
        // Nothing opened the database before this, so asking for the rules has to connect by
        // itself.
        QVERIFY(m_n.database->connected());
        QCOMPARE(rules.quote, QString("\""));
        // PostgreSQL folds unquoted names to lower case. The casts let a failure print the two
        // values.
        QCOMPARE(int(rules.fold), int(IdentifierRules::Fold::Lower));
    }
};

QTEST_GUILESS_MAIN(TestPostgres)
#include "tst_postgres.moc"
