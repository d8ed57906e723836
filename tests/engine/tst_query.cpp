/*
 * Drives a Query against a scripted in-memory database and checks how it opens, fetches in blocks,
 * moves its cursor, rewrites colons, renders cells as text and reports errors. A typical case
 * registers a result or an error on MemoryDatabase under an exact SQL text, then opens that text
 * through openSql and reads the rows back. Session ties the two together: the database is created
 * on it, and the query finds that database there by name. Scripting has to come before opening,
 * because a text with no script raises an error. Parameter scanning is also tested directly,
 * without a database.
 */
#include "common/AppError.h"
#include "common/Cp950.h"
#include "engine/ParameterScan.h"
#include "engine/Query.h"
#include "engine/RowBlock.h"
#include "engine/Session.h"
#include "engine/ValueText.h"
#include "support/MemoryDatabase.h"
#include "support/ResultCells.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// QTest::addColumn and QFETCH carry DatabaseKind through the meta-type system in
// doubledColonReachesDatabase. The declaration has to stand at global scope, ahead of that use.
Q_DECLARE_METATYPE(DatabaseKind)

using T = FieldType;

// Qt Test calls init and cleanup around each data row, not just around each function, so no script
// or open result carries over from one row to the next.
class TestQuery : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object and is deleted with its contents at the end, so each new
    // session is given the same engine.ini path.
    QTemporaryDir m_dir;
    // Declared ahead of the database and the query, which are built on it, so that default
    // destruction would also release it after them.
    std::unique_ptr<Session> m_session;
    std::unique_ptr<MemoryDatabase> m_db;
    std::unique_ptr<Query> m_query;

    // Closing comes first because open() on an active query does nothing and would keep the old
    // result. Errors from open() pass through to the caller, which the error cases rely on.
    void openSql(const QString& sql)
    {
        m_query->close();
        m_query->setSql(sql);
        m_query->open();
    }

    // A result of n rows: one integer column holding 1..n.
    void addCounting(const QString& sql, int n)
    {
        // With n = 0 the list stays empty, which still registers a result set with column N and no
        // rows, unlike addNoResult.
        QList<QVariantList> rows;
        for (int i = 1; i <= n; ++i)
            rows << QVariantList{i};
        m_db->addResult(sql, {MemoryDatabase::col("N", T::Integer)}, rows);
    }

private slots:
    // Number and date texts depend on the locale, so it is pinned once for the run; otherwise the
    // expected strings in valueTexts would vary with the machine.
    void initTestCase() { ValueText::setLocale(QLocale::c()); }

    void init()
    {
        m_session = std::make_unique<Session>(m_dir.filePath("engine.ini"));
        m_db = std::make_unique<MemoryDatabase>(m_session.get());
        m_query = std::make_unique<Query>(*m_session, "QOVA");
        // Engine errors are prefixed with this name, hence the "MainData: " in the expected
        // messages.
        m_query->setObjectName("MainData");
    }

    // Releases in the reverse order of init: the query and the database both refer to the session,
    // so it must go last.
    void cleanup()
    {
        m_query.reset();
        m_db.reset();
        m_session.reset();
    }

    void walkRows_data()
    {
        // The sizes sit on the block boundaries: 4 rows fill one block with nothing after it, and
        // 10 rows need blocks of 4, 4 and 2.
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("blockRows");
        QTest::newRow("empty") << 0 << 4;
        QTest::newRow("one row") << 1 << 4;
        QTest::newRow("exactly one block") << 4 << 4;
        QTest::newRow("several blocks") << 10 << 4;
    }

    // Walks forward to the end, then jumps back to the start. An empty result is at eof from the
    // start and has recNo -1, which is what rows - 1 gives for 0 rows.
    void walkRows()
    {
        QFETCH(int, rows);
        QFETCH(int, blockRows);
        addCounting("select n from t", rows);
        m_query->setBlockRows(blockRows);
        openSql("select n from t");
        QVERIFY(m_query->isActive());
        QCOMPARE(m_query->isEmpty(), rows == 0);
        QCOMPARE(m_query->eof(), rows == 0);
        QCOMPARE(m_query->fieldCount(), 1);
        QCOMPARE(m_query->columns().at(0).name, QString("N"));

        // Moving the cursor fetches the blocks up to it.
        QStringList seen;
        // The comma operator makes each round seek first and test eof afterwards. With 4 rows,
        // seek(0) to seek(3) find a row, and seek(4) sets eof and ends the loop.
        for (int row = 0; m_query->seek(row), !m_query->eof(); ++row) {
            QCOMPARE(m_query->recNo(), row);
            seen << m_query->cellText(row, 0);
        }
        QStringList expected;
        for (int i = 1; i <= rows; ++i)
            expected << QString::number(i);
        QCOMPARE(seen, expected);
        // Past the end the cursor stays on the last row.
        QCOMPARE(m_query->recNo(), rows - 1);
        QVERIFY(m_query->allFetched());

        // Seeking back to a row that exists clears eof again; with no rows there is nothing to
        // land on and eof stays set.
        m_query->seek(0);
        QCOMPARE(m_query->eof(), rows == 0);
        if (rows > 0)
            QCOMPARE(m_query->cellText(0, 0), QString("1"));
        QCOMPARE(m_query->recordCount(), rows);
    }

    // Opening brings in just the first block, here 100 of 1000 rows. The rowsFetched arguments are
    // the first and last row numbers, counted from 0, so that block reports 0 and 99.
    void lazyFetch()
    {
        addCounting("select n from big", 1000);
        m_query->setBlockRows(100);
        // Attached before opening, since the first block is announced during open().
        QSignalSpy fetched(m_query.get(), &Query::rowsFetched);
        openSql("select n from big");
        QCOMPARE(m_query->fetchedRowCount(), 100);
        QVERIFY(!m_query->allFetched());
        QCOMPARE(fetched.count(), 1);
        QCOMPARE(fetched.at(0).at(0).toInt(), 0);
        QCOMPARE(fetched.at(0).at(1).toInt(), 99);

        // A block at a time, each told as it arrives.
        for (int block = 1; block <= 2; ++block) {
            // Block 1 starts at row 100 and block 2 at row 200. The signal count is one ahead of
            // the block number because open() already sent one.
            const std::shared_ptr<const RowBlock> next = m_query->fetchNextBlock();
            QVERIFY(next);
            QCOMPARE(next->rowCount(), 100);
            QCOMPARE(fetched.count(), block + 1);
            QCOMPARE(fetched.last().at(0).toInt(), block * 100);
        }
        QCOMPARE(m_query->fetchedRowCount(), 300);
        QCOMPARE(m_query->cellText(299, 0), QString("300"));

        // Counting has to fetch the 700 rows still outstanding, yet it must leave the cursor on
        // row 0.
        QCOMPARE(m_query->recordCount(), 1000);
        QVERIFY(m_query->allFetched());
        QCOMPARE(m_query->recNo(), 0);
    }

    void closedDataset_data()
    {
        // The number selects the case in the switch of closedDataset, so a new row here needs a
        // matching case there.
        QTest::addColumn<int>("operation");
        QTest::newRow("isEmpty") << 0;
        QTest::newRow("recordCount") << 1;
        QTest::newRow("seek") << 2;
        QTest::newRow("cell value") << 3;
        QTest::newRow("fetchNextBlock") << 4;
    }

    // The query comes fresh from init and was never opened. Each operation must raise the same
    // error, named after the query.
    void closedDataset()
    {
        QFETCH(int, operation);
        try {
            switch (operation) {
            case 0:
                m_query->isEmpty();
                break;
            case 1:
                m_query->recordCount();
                break;
            case 2:
                m_query->seek(0);
                break;
            case 3:
                m_query->cellText(0, 0);
                break;
            case 4:
                m_query->fetchNextBlock();
                break;
            }
            QFAIL("no error raised");
        } catch (const EngineError& e) {
            QCOMPARE(e.message(), QString("MainData: Cannot perform this operation on a closed dataset"));
        }
        // These three calls answer on a closed query instead of raising, so callers can use them
        // to test its state.
        QVERIFY(!m_query->isActive());
        QVERIFY(m_query->eof());
        QCOMPARE(m_query->fieldCount(), 0);
    }

    // Each row makes open() fail for a different reason. A missing result set gives a message
    // without the query name, while the other three carry it. Text made of blanks counts as no
    // statement.
    void openErrors_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("message");
        QTest::newRow("parameter") << "select * from t where a = :v"
                                   << "MainData: No value for parameter 'v'";
        QTest::newRow("no result set") << "insert into t2 select * from t1"
                                       << "Error creating cursor handle";
        QTest::newRow("engine error") << "select * from nowhere"
                                      << "MainData: Invalid object name 'select * from nowhere'.";
        QTest::newRow("empty text") << "  "
                                    << "MainData: No SQL statement available";
    }

    void openErrors()
    {
        QFETCH(QString, sql);
        QFETCH(QString, message);
        addCounting("select n from t", 3);
        m_db->addNoResult("insert into t2 select * from t1");
        openSql("select n from t");
        // The spy starts after the first open, so the one signal it counts comes from the close()
        // inside openSql. The failed open must not add a second.
        QSignalSpy closedSpy(m_query.get(), &Query::closed);
        try {
            openSql(sql);
            QFAIL("no error raised");
        } catch (const EngineError& e) {
            QCOMPARE(e.message(), message);
        }
        QVERIFY(!m_query->isActive());
        QCOMPARE(m_query->fetchedRowCount(), 0);
        QCOMPARE(closedSpy.count(), 1);
        // A statement without a result set has still been carried out.
        if (sql.startsWith("insert"))
            QCOMPARE(m_db->executed().last(), sql);
    }

    void engineErrorKeepsDriverEvidence()
    {
        // The query puts its name in front of the message but must hand on the SQL state and the
        // native code unchanged.
        m_db->addError("select x", EngineError("Invalid column name 'x'.", "42S22", 207));
        try {
            openSql("select x");
            QFAIL("no error raised");
        } catch (const EngineError& e) {
            QCOMPARE(e.message(), QString("MainData: Invalid column name 'x'."));
            QCOMPARE(e.sqlState(), QString("42S22"));
            QCOMPARE(e.nativeCode(), qint64(207));
        }
    }

    void fetchErrorIsNamed()
    {
        addCounting("select n from t", 10);
        m_db->setFetchErrorAt(2, EngineError("Connection lost", "08S01", 1));
        m_query->setBlockRows(4);
        openSql("select n from t");
        // The open above succeeds with the first block of 4 rows; the error surfaces when
        // recordCount fetches the rest of the 10.
        QVERIFY_THROWS_EXCEPTION(EngineError, m_query->recordCount());
        try {
            m_query->recordCount();
        } catch (const EngineError& e) {
            QCOMPARE(e.message(), QString("MainData: Connection lost"));
        }
    }

    void unknownDatabase()
    {
        // Constructing a query with an unknown database name is accepted; the name is looked up on
        // open(), which raises. Being local, this query is gone before cleanup releases the
        // session.
        Query other(*m_session, "NOWHERE");
        other.setObjectName("Q2");
        other.setSql("select 1");
        QVERIFY_THROWS_EXCEPTION(EngineError, other.open());
        QVERIFY(!other.isActive());
    }

    void findsDatabaseIgnoringCase()
    {
        addCounting("select n from t", 1);
        // Registering a database does not connect it. The first open does, and openCount shows
        // that it happened once.
        QVERIFY(!m_db->connected());
        openSql("select n from t"); // "QOVA" finds "Qova" and connects it
        QVERIFY(m_db->connected());
        QCOMPARE(m_db->openCount(), 1);
    }

    // Each row gives a statement, the parameter names expected in order of appearance, and the
    // text for SQLite. Two adjacent colons count as a pair, not as the start of a name, and for
    // SQLite a pair shrinks to one colon.
    void parameterScan_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("sentToSqlite"); // the other databases get the text itself
        QTest::newRow("none") << "select * from t" << QStringList{} << "select * from t";
        QTest::newRow("one") << "select * from t where a = :v" << QStringList{"v"} << "select * from t where a = :v";
        QTest::newRow("ends at comma, paren, semicolon")
            << "f(:a,:b) ;:c;" << QStringList{"a", "b", "c"} << "f(:a,:b) ;:c;";
        QTest::newRow("ends at line break") << "a = :x\r\nand :y\n" << QStringList{"x", "y"} << "a = :x\r\nand :y\n";
        QTest::newRow("doubled colon") << "select 1::int" << QStringList{} << "select 1:int";
        QTest::newRow("casts") << "select now()::date as d, '12'::int + 1 as n" << QStringList{}
                               << "select now():date as d, '12':int + 1 as n";
        QTest::newRow("scope qualifier") << "select geography::Point(1, 2, 4326)" << QStringList{}
                                         << "select geography:Point(1, 2, 4326)";
        // Colons pair up from the left: in a:::b the first two form a pair and the third starts
        // parameter b. Halving the pair leaves a::b. Four colons make two pairs and no parameter.
        QTest::newRow("pairs: tripled colon then a name") << "select a:::b, c" << QStringList{"b"} << "select a::b, c";
        QTest::newRow("quadrupled colon") << "select a::::b" << QStringList{} << "select a::b";
        QTest::newRow("single quotes") << "where t = '12:30' and s = 'a::b'" << QStringList{}
                                       << "where t = '12:30' and s = 'a::b'";
        QTest::newRow("double quotes") << "select \"a:b\" from t" << QStringList{} << "select \"a:b\" from t";
        QTest::newRow("back quotes") << "select `a:b` from t" << QStringList{} << "select `a:b` from t";
        // The two quotes in the middle stand for one quote inside the string, so :x is still
        // literal text and just :y is a parameter.
        QTest::newRow("doubled quote stays inside") << "'it''s :x' :y" << QStringList{"y"} << "'it''s :x' :y";
        QTest::newRow("name runs over other punctuation") << "a=:v.w+1 " << QStringList{"v.w+1"} << "a=:v.w+1 ";
        // A colon followed by a blank, or by the end of the text as in the next row, starts no
        // name and is passed on as it is.
        QTest::newRow("lone colon is no parameter") << "a : b" << QStringList{} << "a : b";
        QTest::newRow("colon at the end") << "select 1:" << QStringList{} << "select 1:";
        QTest::newRow("Chinese name") << "where 名 = :編號" << QStringList{"編號"} << "where 名 = :編號";
    }

    void parameterScan()
    {
        QFETCH(QString, sql);
        QFETCH(QStringList, names);
        QFETCH(QString, sentToSqlite);
        QCOMPARE(ParameterScan::parameterNames(sql), names);
        for (const DatabaseKind kind :
             {DatabaseKind::Sqlite, DatabaseKind::PostgreSql, DatabaseKind::SqlServer, DatabaseKind::Other}) {
            // doubledColonOf picks the treatment for a database kind and databaseText applies it.
            // For the three kinds other than SQLite the text must come out identical to the input.
            const QString sent = ParameterScan::databaseText(sql, ParameterScan::doubledColonOf(kind));
            QCOMPARE(sent, kind == DatabaseKind::Sqlite ? sentToSqlite : sql);
        }
    }

    void doubledColonReachesDatabase_data()
    {
        QTest::addColumn<DatabaseKind>("kind");
        QTest::addColumn<QString>("sent");
        QTest::newRow("SQLite: an escaped colon") << DatabaseKind::Sqlite << "select a:b from t";
        QTest::newRow("PostgreSQL: a cast") << DatabaseKind::PostgreSql << "select a::b from t";
        QTest::newRow("SQL Server: a scope") << DatabaseKind::SqlServer << "select a::b from t";
        QTest::newRow("other ODBC") << DatabaseKind::Other << "select a::b from t";
    }

    // The query reads the kind from the database it runs on.
    void doubledColonReachesDatabase()
    {
        QFETCH(DatabaseKind, kind);
        QFETCH(QString, sent);
        ConnectionProfile profile;
        profile.kind = kind;
        m_db->setProfile(profile);
        // The result is registered under the text the database should receive, not the one opened.
        // For SQLite, opening "select a::b from t" must look up "select a:b from t"; any other
        // form finds no script and the open raises.
        addCounting(sent, 1);
        openSql("select a::b from t");
        QCOMPARE(m_db->executed().last(), sent);
    }

    // The text column is what cellText must return, and cp950 is that text encoded. The field type
    // travels as an int and is cast back in valueTexts.
    void valueTexts_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("cp950");
        QTest::newRow("null") << int(T::Integer) << QVariant() << "" << QByteArray();
        QTest::newRow("negative integer") << int(T::Integer) << QVariant(-42) << "-42" << QByteArray("-42");
        // This is 2^53 + 1, which a double cannot hold; a detour through floating point would end
        // in 992.
        QTest::newRow("largeint") << int(T::LargeInt) << QVariant(qint64(9007199254740993)) << "9007199254740993"
                                  << QByteArray("9007199254740993");
        QTest::newRow("float exponent") << int(T::Float) << QVariant(1.5e20) << "1.5E20" << QByteArray("1.5E20");
        // Decimals arrive as strings, and trailing zeros after the point are dropped.
        QTest::newRow("bcd") << int(T::Bcd) << QVariant("-123.4500") << "-123.45" << QByteArray("-123.45");
        // With 27 significant digits this exceeds the precision of a double, so it has to stay
        // decimal throughout.
        QTest::newRow("fmtbcd exact") << int(T::FmtBcd) << QVariant("12345678901234567.0123456789")
                                      << "12345678901234567.0123456789" << QByteArray("12345678901234567.0123456789");
        QTest::newRow("bool") << int(T::Boolean) << QVariant(true) << "True" << QByteArray("True");
        QTest::newRow("wide text") << int(T::WideString) << QVariant("陳大文") << "陳大文"
                                   << QByteArray("\xb3\xaf\xa4\x6a\xa4\xe5");
        QTest::newRow("text with colon") << int(T::String) << QVariant("a:b") << "a:b" << QByteArray("a:b");
        // The length is explicit and the bytes are not plain text. Decoding them to a string and
        // encoding that again must give back 01 FF.
        QTest::newRow("bytes unchanged") << int(T::VarBytes) << QVariant(QByteArray("\x01\xff", 2))
                                         << Cp950::decode(QByteArray("\x01\xff", 2)) << QByteArray("\x01\xff", 2);
        QTest::newRow("guid") << int(T::Guid) << QVariant("6F9619FF-8B86-D011-B42D-00C04FC964FF")
                              << "{6F9619FF-8B86-D011-B42D-00C04FC964FF}"
                              << QByteArray("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
        // A time of 00:00 is left out, so the expected text is the date alone, built with the same
        // formatter.
        QTest::newRow("midnight") << int(T::DateTime) << QVariant(QDateTime(QDate(2020, 1, 2), QTime(0, 0)))
                                  << ValueText::formatDate(QDate(2020, 1, 2))
                                  << Cp950::encode(ValueText::formatDate(QDate(2020, 1, 2)));
    }

    void valueTexts()
    {
        QFETCH(int, type);
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        QFETCH(QByteArray, cp950);
        m_db->addResult("select v", {MemoryDatabase::col("V", T(type))}, {QVariantList{value}});
        openSql("select v");
        // An invalid QVariant is the database null. Its text is empty, so cellIsNull is what tells
        // it from an empty string.
        QCOMPARE(m_query->cellIsNull(0, 0), !value.isValid());
        QCOMPARE(m_query->cellText(0, 0), text);
        QCOMPARE(Cp950::encode(m_query->cellText(0, 0)), cp950);
    }

    void numericReaders()
    {
        // One row covers an integer, a decimal held as text, a float and a null. The null must
        // read as 0 through both the integer and the floating reader.
        m_db->addResult("select v",
                        {MemoryDatabase::col("I", T::Integer), MemoryDatabase::col("D", T::Bcd),
                         MemoryDatabase::col("F", T::Float), MemoryDatabase::col("N", T::Integer)},
                        {QVariantList{7, "2.50", 0.25, QVariant()}});
        openSql("select v");
        QCOMPARE(ResultCells::integer(*m_query, 0, 0), 7);
        QCOMPARE(ResultCells::floating(*m_query, 0, 1), 2.5);
        QCOMPARE(ResultCells::floating(*m_query, 0, 2), 0.25);
        QCOMPARE(ResultCells::integer(*m_query, 0, 3), 0);
        QCOMPARE(ResultCells::floating(*m_query, 0, 3), 0.0);
    }

    void openAndCloseSignals()
    {
        addCounting("select n from t", 2);
        QSignalSpy opened(m_query.get(), &Query::opened);
        QSignalSpy closed(m_query.get(), &Query::closed);
        // openSql closes before it opens, but the query was not open yet, so that close() sends no
        // signal. The single closed signal comes from the first of the two calls below.
        openSql("select n from t");
        m_query->open(); // already open: nothing happens
        m_query->close();
        m_query->close();
        QCOMPARE(opened.count(), 1);
        QCOMPARE(closed.count(), 1);
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestQuery)
#include "tst_query.moc"
