/*
 * Checks how a script is cut into statements at semicolons, and on SQL Server at GO lines, without
 * cutting inside strings, quoted names or comments. One table holds scripts that must split alike
 * on four dialects, and the rows after it show where the dialects part. Expected statements are
 * written as line and text, while split() also checks their running number and position. A second
 * pair of slots covers the sheet name read from a comment at the start of a statement.
 */
#include "statement/ScriptSplitter.h"

#include <QtTest>

using ScriptSplitter::Dialect;

// Lets a Dialect be stored in a test table; it has to stand before the first addColumn or QFETCH
// that uses the type.
Q_DECLARE_METATYPE(ScriptSplitter::Dialect)

class tst_ScriptSplitter : public QObject {
    Q_OBJECT
private slots:
    void split_data();
    void split();
    void sheetComment_data();
    void sheetComment();
};

// Each statement as "LINE:TEXT".
void tst_ScriptSplitter::split_data()
{
    QTest::addColumn<Dialect>("dialect");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    const auto all = {Dialect::Standard, Dialect::Sqlite, Dialect::PostgreSql, Dialect::SqlServer};
    // Runs parallel to the list of dialects above, so a new dialect needs an entry in both, at the
    // same place.
    const char* names[] = {"standard", "sqlite", "postgresql", "sqlserver"};
    // The same on every dialect.
    const struct {
        const char* name;
        QString text;
        QStringList expected;
    } common[] = {
        {"two statements, CR LF", "select 1;\r\nselect 2;", {"1:select 1", "2:select 2"}},
        {"empty statements left out", ";;  ;\nselect 1;;", {"2:select 1"}},
        {"a comment after the last one is none", "select 1; -- end\n/* done */\n", {"1:select 1"}},
        {"semicolon in a string", "select 'a;b'; select 2", {"1:select 'a;b'", "1:select 2"}},
        {"doubled quote in a string", "select 'it''s;'; select 2", {"1:select 'it''s;'", "1:select 2"}},
        {"semicolon in a quoted name",
         "select \"a;\"\"b\" from t; select 2",
         {"1:select \"a;\"\"b\" from t", "1:select 2"}},
        {"semicolon in a line comment", "select 1 -- a;b\n; select 2", {"1:select 1 -- a;b", "2:select 2"}},
        {"semicolon in a block comment", "select /* ; */ 1; select 2", {"1:select /* ; */ 1", "1:select 2"}},
        {"a comment before a statement stays with it",
         "select 1;\n/* sheet: 遲到名單 */\nselect 2",
         {"1:select 1", "2:/* sheet: 遲到名單 */\nselect 2"}},
        {"lines end in CR, LF and CR LF",
         "select 1;\rselect 2;\nselect 3;\r\n\r\n  select 4  ",
         {"1:select 1", "2:select 2", "3:select 3", "5:select 4"}},
        {"an open string runs to the end", "select 'a; select 2", {"1:select 'a; select 2"}},
        {"an ideographic space is no blank", "select 1;\u3000;", {"1:select 1", "1:\u3000"}},
    };
    // Every common case becomes one row per dialect, with the dialect's name in the row's title to
    // keep the titles distinct.
    for (const auto& c : common) {
        int d = 0;
        for (const Dialect dialect : all)
            QTest::addRow("%s (%s)", c.name, names[d++]) << dialect << c.text << c.expected;
    }
    // Where the dialects differ.
    const QString nested = "select /* /* */ 1; select 2 */; select 3";
    QTest::newRow("comments do not nest on SQLite")
        << Dialect::Sqlite << nested << QStringList{"1:select /* /* */ 1", "1:select 2 */", "1:select 3"};
    QTest::newRow("comments nest on SQL Server")
        << Dialect::SqlServer << nested << QStringList{"1:select /* /* */ 1; select 2 */", "1:select 3"};
    QTest::newRow("comments nest on PostgreSQL")
        << Dialect::PostgreSql << nested << QStringList{"1:select /* /* */ 1; select 2 */", "1:select 3"};
    QTest::newRow("bracketed name on SQLite")
        << Dialect::Sqlite << "select [a;b] from t; select 2" << QStringList{"1:select [a;b] from t", "1:select 2"};
    // The bracket is an ordinary character here, so the semicolon inside it splits the text into
    // "select [a" and "b] from t".
    QTest::newRow("no bracketed names elsewhere")
        << Dialect::Standard << "select [a;b] from t" << QStringList{"1:select [a", "1:b] from t"};
    // The doubled ]] stands for one bracket within the name, which therefore goes on to the single
    // ] after b.
    QTest::newRow("]] doubled on SQL Server") << Dialect::SqlServer << "select [a]];b] from t; select 2"
                                              << QStringList{"1:select [a]];b] from t", "1:select 2"};
    QTest::newRow("backquoted name") << Dialect::Sqlite << "select `a;b`; select 2"
                                     << QStringList{"1:select `a;b`", "1:select 2"};
    QTest::newRow("dollar quotes on PostgreSQL") << Dialect::PostgreSql << "select $$a;b$$, $t$;$t$; select 2"
                                                 << QStringList{"1:select $$a;b$$, $t$;$t$", "1:select 2"};
    // If the $b$ inside a$b$ opened a quote, it would run to the second $b$ and swallow the
    // semicolon.
    QTest::newRow("a name with dollars is no dollar quote")
        << Dialect::PostgreSql << "select a$b$; select $b$" << QStringList{"1:select a$b$", "1:select $b$"};
    // The C++ literal holds one backslash. It escapes the quote after it, so the string ends only
    // after b.
    QTest::newRow("E string with a backslashed quote on PostgreSQL")
        << Dialect::PostgreSql << "select E'a\\';b'; select 2" << QStringList{"1:select E'a\\';b'", "1:select 2"};
    // Here the backslash is plain text and the quote after it closes the string. The quote after b
    // then opens a new string that is never closed, which is why "; select 2" stays in the second
    // statement.
    QTest::newRow("no backslash escapes elsewhere")
        << Dialect::SqlServer << "select E'a\\';b'; select 2" << QStringList{"1:select E'a\\'", "1:b'; select 2"};
    QTest::newRow("GO lines on SQL Server")
        << Dialect::SqlServer << "select 1\r\nGO\r\nselect 2\r\n  go  \r\nselect 3\nGo"
        << QStringList{"1:select 1", "3:select 2", "5:select 3"};
    QTest::newRow("GO after text is no GO line")
        << Dialect::SqlServer << "select 1 go\nselect 2" << QStringList{"1:select 1 go\nselect 2"};
    QTest::newRow("GOTO is no GO line") << Dialect::SqlServer << "select 1\ngoto\nselect 2"
                                        << QStringList{"1:select 1\ngoto\nselect 2"};
    QTest::newRow("GO in a string") << Dialect::SqlServer << "select 'a\nGO\nb'; select 2"
                                    << QStringList{"1:select 'a\nGO\nb'", "3:select 2"};
    QTest::newRow("GO in a comment") << Dialect::SqlServer << "select 1 /*\nGO\n*/\nGO\nselect 2"
                                     << QStringList{"1:select 1 /*\nGO\n*/", "5:select 2"};
    QTest::newRow("GO lines only on SQL Server")
        << Dialect::PostgreSql << "select 1\nGO\nselect 2" << QStringList{"1:select 1\nGO\nselect 2"};
}

void tst_ScriptSplitter::split()
{
    QFETCH(Dialect, dialect);
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    QStringList found;
    int number = 0;
    for (const ScriptSplitter::Statement& s : ScriptSplitter::split(text, dialect)) {
        // Numbers run from 1 without gaps, so empty statements that are left out use up no number.
        QCOMPARE(s.number, ++number);
        // The position is an offset into the script as passed in, and the text is an exact slice
        // of it, line ends included. Any normalising of the text would break this.
        QCOMPARE(text.mid(s.position, s.text.size()), s.text);
        found << QString::number(s.line) + QLatin1Char(':') + s.text;
    }
    QCOMPARE(found, expected);
}

// The name is what follows the colon, with outer blanks removed. An empty result stands both for
// an empty name and for no sheet comment at all.
void tst_ScriptSplitter::sheetComment_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("sheet");
    QTest::newRow("named") << "/* sheet: 遲到名單 */\nselect 1"
                           << "遲到名單";
    QTest::newRow("any case, no blanks") << "/*SHEET:a b*/select 1"
                                         << "a b";
    QTest::newRow("blanks around the colon") << "/*  Sheet  :  x  */ select 1"
                                             << "x";
    QTest::newRow("no colon") << "/* sheet 名單 */ select 1"
                              << "";
    QTest::newRow("empty name") << "/* sheet: */ select 1"
                                << "";
    QTest::newRow("not at the start") << "select /* sheet: x */ 1"
                                      << "";
    QTest::newRow("another comment") << "/* sheets: x */ select 1"
                                     << "";
    QTest::newRow("a line comment is none") << "-- sheet: x\nselect 1"
                                            << "";
    QTest::newRow("open comment") << "/* sheet: x"
                                  << "";
}

void tst_ScriptSplitter::sheetComment()
{
    QFETCH(QString, statement);
    QFETCH(QString, sheet);
    QCOMPARE(ScriptSplitter::sheetComment(statement), sheet);
    // split() must report the same sheet with the statement. value(0) gives a default Statement if
    // the text yields none, where indexing would fail.
    QCOMPARE(ScriptSplitter::split(statement, Dialect::Standard).value(0).sheet, sheet);
}

QTEST_GUILESS_MAIN(tst_ScriptSplitter)
#include "tst_scriptsplitter.moc"
