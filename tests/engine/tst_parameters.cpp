// Parameters (":name") get values: the scan binds each to the value given
// for its name, and every engine hands the values to the database apart
// from the text, which casts them as it needs.
#include "common/AppError.h"
#include "engine/BoundStatement.h"
#include "engine/CellText.h"
#include "engine/Cursor.h"
#include "engine/ParameterScan.h"
#include "engine/Query.h"
#include "engine/RowBlock.h"
#include "engine/ValueText.h"
#include "support/TestDatabases.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Follows a parameter from the scan of the statement text, through its rendering in each
// placeholder style, to live databases and the exporter program. The first tests call
// ParameterScan and Query::statementFor alone and compare texts, placeholder numbers and values;
// the later ones run statements through rowsOf, Query or a qtool-export process. Each database
// test makes its table first and only then opens the connection it tests, because that one may be
// read-only. The slots ending in _data supply the rows for the test of the same name, and
// DatabaseKind is declared as a metatype here so that it can be a column in them.
Q_DECLARE_METATYPE(DatabaseKind)

namespace {

// Names go in as written, in the order given. The tests rely on the lookup ignoring letter case:
// "B" given here serves ":b" in a statement.
ParameterValues valuesOf(const QList<std::pair<QString, QString>>& given)
{
    ParameterValues values;
    for (const auto& [name, value] : given)
        values.set(name, value);
    return values;
}

// The table the statements read: rows (1, 陳大文), (2, abc), (3, NULL).
// The stand-in SQL Server has them in its file as "staff".
QString table(const QString& db)
{
    return db == "sqlserver" ? "staff" : "prm_t";
}

void makeTable(const QString& db)
{
    if (db == "sqlserver")
        return;
    // The connection is local, so it is gone before a test opens its own. Dropping the table first
    // lets every data row of a test call this again and start from the same three rows.
    TestDatabases::Connection c = TestDatabases::connection(db);
    TestDatabases::run(*c.database,
                       {"drop table if exists prm_t", "create table prm_t (id int, name varchar(20))",
                        "insert into prm_t values (1, '陳大文')", "insert into prm_t values (2, 'abc')",
                        "insert into prm_t values (3, null)"});
}

// Every row of sql run with values, its cells joined by "|", NULL as
// "NULL"; or the error's message.
QStringList rowsOf(Database& database, const QString& sql, const ParameterValues& values)
{
    try {
        // Throws before the database is touched when a value is missing or the text is blank; the
        // outer catch turns that into the returned message.
        const BoundStatement statement = Query::statementFor("MainData", sql, database.profile().kind, values);
        std::unique_ptr<Cursor> cursor;
        try {
            cursor = database.execute(statement);
        } catch (const EngineError& e) {
            // Rethrows a database error under the query's name, so that it reads like the errors
            // statementFor raises itself.
            Query::throwNamed("MainData", e);
        }
        // The block needs the column count, which is known only once the statement has run.
        RowBlock block(int(cursor->columns().size()));
        // Each call adds up to 100 rows to the same block and 0 means the end, so the empty body
        // is enough to gather the whole result.
        while (cursor->fetch(block, 100) > 0) {
        }
        QStringList rows;
        for (int r = 0; r < block.rowCount(); ++r) {
            QStringList cells;
            // NULL is asked for first, so that it shows as a word of its own and not as the cell's
            // text.
            for (int c = 0; c < block.columnCount(); ++c)
                cells << (block.isNull(r, c) ? QString("NULL")
                                             : CellText::text(block, r, c, cursor->columns().at(c).type));
            rows << cells.join('|');
        }
        return rows;
    } catch (const EngineError& e) {
        // An error comes back as a list of one entry, so a test compares rows and failures in the
        // same way. An empty list therefore means that the statement ran and matched nothing.
        return {e.message()};
    }
}

// Put between quotes in the text, this would give name = 'x' or '1'='1', which is true for every
// row. Bound as a value it is only an odd name that no row has.
const QString kInjection = QStringLiteral("x' or '1'='1");

} // namespace

// Keeps no state between tests: each one makes its table where it can and connects for itself, so
// a single test or data row can be run alone.
class TestParameters : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TestDatabases::prepare();
        // The locale is set for the whole process, so that the expected cell texts do not depend
        // on the machine's settings.
        ValueText::setLocale(QLocale::c());
    }

    void bind_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<DatabaseKind>("kind");
        QTest::addColumn<QString>("text");             // what the database gets, each parameter as ":name"
        QTest::addColumn<QStringList>("placeholders"); // the parameters as "?N", N their value's number
        QTest::addColumn<QStringList>("values");
        QTest::newRow("none") << "select 1" << DatabaseKind::PostgreSql << "select 1" << QStringList{} << QStringList{};
        // Three values are on offer in every row, but only those the text names end up in the
        // statement: here just "1".
        QTest::newRow("one") << "select * from t where x = :a" << DatabaseKind::SqlServer
                             << "select * from t where x = :a" << QStringList{"?1"} << QStringList{"1"};
        QTest::newRow("a name used twice, letter case aside, takes one value")
            << "select :a, :b, :A, :b" << DatabaseKind::Other << "select :a, :b, :A, :b"
            << QStringList{"?1", "?2", "?1", "?2"} << QStringList{"1", "two"};
        // "1::x" is no parameter named x. Its two colons shrink to one, which moves all that
        // follows one place to the left.
        QTest::newRow("SQLite: the escaped colon goes as one")
            << "select 1::x, :a from t" << DatabaseKind::Sqlite << "select 1:x, :a from t" << QStringList{"?1"}
            << QStringList{"1"};
        QTest::newRow("PostgreSQL: the cast stays")
            << "select :a, x::int from t" << DatabaseKind::PostgreSql << "select :a, x::int from t" << QStringList{"?1"}
            << QStringList{"1"};
        // Neither the single-quoted nor the double-quoted name counts, so the one parameter left
        // gets number 1 although it stands third.
        QTest::newRow("quotes hide it") << "select ':a', \":b\", :編號" << DatabaseKind::Other
                                        << "select ':a', \":b\", :編號" << QStringList{"?1"} << QStringList{"三"};
    }

    // The text keeps its parameters where they stand; each takes the value
    // its name has, a name used twice the same.
    void bind()
    {
        QFETCH(QString, sql);
        QFETCH(DatabaseKind, kind);
        QFETCH(QString, text);
        QFETCH(QStringList, placeholders);
        QFETCH(QStringList, values);
        const ParameterScan::Binding bound = ParameterScan::bind(sql, ParameterScan::doubledColonOf(kind),
                                                                 valuesOf({{"a", "1"}, {"B", "two"}, {"編號", "三"}}));
        // An empty name here means that no parameter was left without a value.
        QCOMPARE(bound.missing, QString());
        QCOMPARE(bound.statement.text(), text);
        // The text must come out the same whether or not values are bound to it.
        QCOMPARE(bound.statement.text(), ParameterScan::databaseText(sql, ParameterScan::doubledColonOf(kind)));
        QStringList got;
        for (const BoundStatement::Parameter& p : bound.statement.parameters()) {
            // The start counts in the text the database gets, not in the one given. In the SQLite
            // row the colon of :a stands at 13 in the given text but at 12 after the doubled colon
            // has shrunk.
            QCOMPARE(text.at(p.start), QChar(':'));
            got << BoundStatement::questionNumber(p.value);
        }
        QCOMPARE(got, placeholders);
        QCOMPARE(bound.statement.values(), values);
    }

    void distinctNames()
    {
        // Names come in the order of their first use and in the spelling used there: :B adds
        // nothing after :b, and the quoted ':c' is not a parameter.
        QCOMPARE(ParameterScan::distinctNames("select :b, :a, :B, ':c', :a"), (QStringList{"b", "a"}));
    }

    void rendered_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("odbc");
        QTest::addColumn<QString>("postgres");
        QTest::addColumn<QString>("sqlite");
        QTest::addColumn<QStringList>("inTextOrder");
        QTest::newRow("none") << "select 1"
                              << "select 1"
                              << "select 1"
                              << "select 1" << QStringList{};
        // A numbered placeholder can point at the same value twice, a plain "?" cannot. So :x is
        // $1 both times, while the question marks need its value sent again as the third.
        QTest::newRow("two names, one twice") << "where a = :x and b in (:y,:x)"
                                              << "where a = ? and b in (?,?)"
                                              << "where a = $1 and b in ($2,$1)"
                                              << "where a = ?1 and b in (?2,?1)" << QStringList{"vx", "vy", "vx"};
        // "$1" after a word would be part of its name in PostgreSQL.
        QTest::newRow("set apart from the word before") << "select:x,名:y"
                                                        << "select ?,名 ?"
                                                        << "select $1,名 $2"
                                                        << "select ?1,名 ?2" << QStringList{"vx", "vy"};
    }

    // The style comes from the function handed to rendered(), not from the database kind, so one
    // statement serves all three comparisons.
    void rendered()
    {
        QFETCH(QString, sql);
        QFETCH(QString, odbc);
        QFETCH(QString, postgres);
        QFETCH(QString, sqlite);
        QFETCH(QStringList, inTextOrder);
        const BoundStatement s
            = Query::statementFor("MainData", sql, DatabaseKind::Other, valuesOf({{"x", "vx"}, {"y", "vy"}}));
        QCOMPARE(s.rendered(BoundStatement::questionMark), odbc);
        QCOMPARE(s.rendered(BoundStatement::dollarNumber), postgres);
        QCOMPARE(s.rendered(BoundStatement::questionNumber), sqlite);
        // Has one entry for each placeholder, repeats included, as "?" is filled purely by
        // position.
        QCOMPARE(s.valuesInTextOrder(), inTextOrder);
    }

    // PostgreSQL's place of an error, in the text with "$N", is the same
    // place in the statement as given; a placeholder's is its colon.
    void textPosition_data()
    {
        // Both places count from 1, and 0 stands for no place at all.
        QTest::addColumn<int>("sent");
        QTest::addColumn<int>("given");
        // "select $1, 名 $2, nosuch" from "select :long, 名:b, nosuch".
        QTest::newRow("before the first") << 3 << 3;
        // Place 9 is the digit of "$1", which has no counterpart in ":long"; it goes back to the
        // colon at 8.
        QTest::newRow("the first placeholder") << 9 << 8;
        // ":long" is three characters longer than "$1", so the comma at 10 was at 13.
        QTest::newRow("after it") << 10 << 13;
        // This space was put in by the rendering and is not in the given text, so it counts as
        // part of the placeholder and maps to the colon at 16.
        QTest::newRow("the space before the second") << 13 << 16;
        QTest::newRow("the second") << 15 << 16;
        // Both placeholders count now: three more for ":long", one less because " $2" is longer
        // than ":b". So 18 becomes 20.
        QTest::newRow("after the second") << 18 << 20;
        // Beyond the text the last shift of two still applies, with no clamping to the length.
        QTest::newRow("past the end") << 40 << 42;
        QTest::newRow("none") << 0 << 0;
    }

    void textPosition()
    {
        QFETCH(int, sent);
        QFETCH(int, given);
        const QString sql = QStringLiteral("select :long, 名:b, nosuch");
        const BoundStatement s
            = Query::statementFor("MainData", sql, DatabaseKind::PostgreSql, valuesOf({{"long", "1"}, {"b", "2"}}));
        // Pins the text that the places in the data rows are counted in; if the rendering changes,
        // those numbers must too.
        QCOMPARE(s.rendered(BoundStatement::dollarNumber), QStringLiteral("select $1, 名 $2, nosuch"));
        QCOMPARE(s.textPosition(sent, BoundStatement::dollarNumber), given);
    }

    void missingValue_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("given"); // "name=value" or empty
        QTest::addColumn<QString>("error");
        QTest::newRow("none given") << "select :a, :b"
                                    << ""
                                    << "MainData: No value for parameter 'a'";
        // The names are checked in text order and the first one lacking a value is told: b, though
        // c lacks one as well.
        QTest::newRow("the first without one") << "select :a, :b, :c"
                                               << "a=1"
                                               << "MainData: No value for parameter 'b'";
        QTest::newRow("an empty text is a value") << "select :a"
                                                  << "a="
                                                  << "";
        QTest::newRow("no text") << "  "
                                 << ""
                                 << "MainData: No SQL statement available";
    }

    void missingValue()
    {
        QFETCH(QString, sql);
        QFETCH(QString, given);
        QFETCH(QString, error);
        ParameterValues values;
        // Everything after the first "=" is the value, so "a=" sets an empty text, while an empty
        // string sets nothing.
        if (!given.isEmpty())
            values.set(given.section('=', 0, 0), given.section('=', 1));
        // Stays empty when nothing is thrown, which is what the row with an empty value expects.
        QString said;
        try {
            (void)Query::statementFor("MainData", sql, DatabaseKind::Other, values);
        } catch (const EngineError& e) {
            said = e.message();
        }
        QCOMPARE(said, error);
    }

    void boundOnEveryEngine_data()
    {
        QTest::addColumn<QString>("db");
        QTest::addColumn<bool>("readOnly");
        for (const QString& name : TestDatabases::names()) {
            QTest::newRow(qPrintable(name + ", read-only")) << name << true;
            QTest::newRow(qPrintable(name + ", writable")) << name << false;
        }
    }

    // The values reach each database bound, as text it casts to what the
    // statement compares them with; a value is never SQL.
    void boundOnEveryEngine()
    {
        QFETCH(QString, db);
        QFETCH(bool, readOnly);
        QTOOL_REQUIRE_DATABASE(db);
        makeTable(db);
        // The Database reference below points into this connection, so it has to live to the end
        // of the test.
        TestDatabases::Connection c = TestDatabases::connection(db, readOnly);
        Database& d = *c.database;
        const QString t = table(db);

        // An integer column compared with the text '2' finds row 2.
        QCOMPARE(rowsOf(d, "select id, name from " + t + " where id = :id", valuesOf({{"id", "2"}})),
                 QStringList{"2|abc"});
        // A name used twice (letter case aside) takes one value.
        QCOMPARE(
            rowsOf(d, "select name from " + t + " where id = :n or id = :N + 1 order by id", valuesOf({{"n", "1"}})),
            (QStringList{"陳大文", "abc"}));
        // The text itself comes back as it was given.
        QCOMPARE(rowsOf(d, "select :v as v, name from " + t + " where id = :id",
                        valuesOf({{"v", kInjection + "；中文"}, {"id", "1"}})),
                 QStringList{kInjection + "；中文|陳大文"});
        // A long text goes as long text.
        const QString longText = QString(5000, QChar(u'長')) + "x";
        // The text is 5001 characters long, and the "x" at its end would be missing if the value
        // were cut anywhere.
        QCOMPARE(rowsOf(d, "select :v as v from " + t + " where id = 1", valuesOf({{"v", longText}})),
                 QStringList{longText});
        // Spliced in, it would match every row.
        QCOMPARE(rowsOf(d, "select id from " + t + " where name = :name", valuesOf({{"name", kInjection}})),
                 QStringList{});
        // The same statement with an ordinary value finds its row, so the empty result above comes
        // from the value and not from the statement.
        QCOMPARE(rowsOf(d, "select id from " + t + " where name = :name", valuesOf({{"name", "abc"}})),
                 QStringList{"2"});
        // A parameter without a value fails before the database, naming it.
        QCOMPARE(rowsOf(d, "select id from " + t + " where id = :id and name = :name", valuesOf({{"id", "1"}})),
                 QStringList{"MainData: No value for parameter 'name'"});
        // The connection goes on as before.
        QCOMPARE(rowsOf(d, "select id from " + t + " where id = 3", {}), QStringList{"3"});
    }

    // The query carries the values to its open(), and keeps them for a new
    // text (an export run again).
    void queryOpensWithValues()
    {
        QTOOL_REQUIRE_DATABASE("sqlite");
        makeTable("sqlite");
        TestDatabases::Connection c = TestDatabases::connection("sqlite", true);
        Query q(*c.session, "QOVA");
        q.setObjectName("MainData");
        q.setSql("select name from prm_t where id = :id");
        // No values are set yet, so open() must throw; the same object has to open properly
        // afterwards.
        QVERIFY_THROWS_EXCEPTION(EngineError, q.open());
        // Given as "ID" for the statement's ":id": letter case does not matter here either.
        q.setParameterValues(valuesOf({{"ID", "2"}}));
        q.open();
        QCOMPARE(q.fetchedRowCount(), 1);
        QCOMPARE(q.cellText(0, 0), QString("abc"));
        q.close();
        // No values are set again. The kept "2" makes this id > 2, which leaves row 3 alone.
        q.setSql("select id from prm_t where id > :id order by id");
        q.open();
        QCOMPARE(q.fetchedRowCount(), 1);
        QCOMPARE(q.cellText(0, 0), QString("3"));
    }

    // Where PostgreSQL finds an error is told in the statement as given,
    // not in the text with "$N".
    void postgresErrorPlace()
    {
        QTOOL_REQUIRE_DATABASE("postgresql");
        makeTable("postgresql");
        TestDatabases::Connection c = TestDatabases::connection("postgresql", true);
        const QString sql = "select :longname, nosuch from prm_t";
        const BoundStatement s
            = Query::statementFor("MainData", sql, DatabaseKind::PostgreSql, valuesOf({{"longname", "1"}}));
        // Remains 0 if the statement does not fail, and then the comparison at the end fails.
        int position = 0;
        try {
            c.database->execute(s);
        } catch (const EngineError& e) {
            position = e.position();
        }
        // indexOf counts from 0 and error places from 1, so 19 is expected. In the text with "$1"
        // the same word starts at 12, which is what an untranslated place would give.
        QCOMPARE(position, int(sql.indexOf("nosuch")) + 1);
    }

    void exporterParam_data()
    {
        QTest::addColumn<QString>("db");
        for (const QString& name : TestDatabases::names())
            QTest::newRow(qPrintable(name)) << name;
    }

    // qtool-export --param NAME=VALUE, on every engine.
    void exporterParam()
    {
#if !defined(QTOOL_EXPORT_EXE)
        QSKIP("built without qtool-export");
#else
        QFETCH(QString, db);
        QTOOL_REQUIRE_DATABASE(db);
        makeTable(db);
        QTemporaryDir dir;
        const QString settings = dir.filePath("qtool.ini");
        QVERIFY(TestFiles::writeFile(settings, TestDatabases::settingsText(db).toUtf8()));
        const QString out = dir.filePath("out.csv");
        // Runs the exporter with a fixed query and the extra arguments, and returns its exit code
        // and what it wrote to standard error.
        const auto run = [&](const QStringList& args) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // Points the configuration directory into the temporary one, so that the user's own
            // settings stay out of the test.
            env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
            p.setProcessEnvironment(env);
            // The query spells the parameter ":Name" while the arguments say "name" or "NAME"; the
            // error for a missing value uses the query's spelling.
            p.start(QStringLiteral(QTOOL_EXPORT_EXE),
                    QStringList{"--settings", settings, "--query",
                                "select id, name from " + table(db) + " where id = :id or name = :Name order by id",
                                "--encoding", "utf-8", "-o", out}
                        + args);
            // -1 tells a run that did not finish within two minutes from the exit codes expected
            // below.
            if (!p.waitForFinished(120000))
                return std::make_pair(-1, QString("did not finish"));
            return std::make_pair(p.exitCode(), QString::fromUtf8(p.readAllStandardError()));
        };
        const auto read = [&] {
            QFile f(out);
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString("<none>");
        };

        // Only id = 2 matches. Had the name been taken as SQL, the other rows would be in the file
        // as well.
        auto [code, said] = run({"--param", "id=2", "--param", "name=" + kInjection});
        QVERIFY2(code == 0, qPrintable(said));
        QCOMPARE(read(), QString("id,name\r\n2,abc\r\n"));
        // The last value given for a name counts, letter case aside.
        std::tie(code, said)
            = run({"--param", "ID=5", "--param", "name=x", "--param", "NAME=陳大文", "--param", "id=1"});
        // With the first values, ID=5 and name=x, no row would match; with the last ones row 1
        // does.
        QVERIFY2(code == 0, qPrintable(said));
        QCOMPARE(read(), QString("id,name\r\n1,陳大文\r\n"));

        // The earlier runs left a file here. It has to go, or the check that a failed run writes
        // none would prove nothing.
        QFile::remove(out);
        std::tie(code, said) = run({"--param", "id=2"});
        // A statement that cannot run ends with 2, a malformed argument with 1.
        QCOMPARE(code, 2);
        QCOMPARE(said, QString("qtool-export: MainData: No value for parameter 'Name'\n"));
        QVERIFY(!QFile::exists(out));
        std::tie(code, said) = run({"--param", "id"});
        QCOMPARE(code, 1);
        // Only the start is compared, so more text may follow the message.
        QVERIFY2(said.startsWith("qtool-export: --param must be NAME=VALUE, not id\n"), qPrintable(said));
#endif
    }

    // --help tells of it; the bash completion offers it, and no word for
    // its value.
    void exporterParamOffered()
    {
#if !defined(QTOOL_EXPORT_EXE) || !defined(QTOOL_EXPORT_COMPLETION)
        QSKIP("built without qtool-export");
#else
        QProcess help;
        help.start(QStringLiteral(QTOOL_EXPORT_EXE), {"--help"});
        QVERIFY(help.waitForFinished());
        QVERIFY(QString::fromUtf8(help.readAllStandardOutput()).contains("--param <NAME=VALUE>"));
        // Plays the shell's part in completion. The script's path is $1 and is shifted away, the
        // words typed so far become COMP_WORDS after the program's name, and COMP_CWORD is the
        // index of the last one: 1 for a single word.
        const auto complete = [](const QStringList& words) {
            QProcess bash;
            bash.start("bash",
                       QStringList{"-c",
                                   "source \"$1\"; shift; COMP_WORDS=(qtool-export \"$@\"); "
                                   "COMP_CWORD=$#; _qtool_export; printf '%s\\n' \"${COMPREPLY[@]}\"",
                                   "bash", QTOOL_EXPORT_COMPLETION}
                           + words);
            bash.waitForFinished();
            // With no offers printf still prints one empty line; skipping empty parts turns that
            // into an empty list.
            return QString::fromUtf8(bash.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        };
        // Also shows that the script loads and answers, without which the empty list expected next
        // would mean little.
        QCOMPARE(complete({"--pa"}), QStringList{"--param"});
        // The empty last word is the value about to be typed after --param.
        QCOMPARE(complete({"--param", ""}), QStringList{});
#endif
    }
};

// A core application without a GUI is enough, so the tests need no display.
QTEST_GUILESS_MAIN(TestParameters)
#include "tst_parameters.moc"
