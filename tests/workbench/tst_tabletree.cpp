/*
 * Checks the path from a table list to a query in data-driven Qt tests: description bytes become
 * lines, lines answer name lookups, lookups give the captions of sorted tree nodes, and a node's
 * tableName becomes a SELECT statement. Each stage has a table of rows and a small method that
 * runs one row, so most new cases need only a new row. The last two tests go through real files in
 * a temporary directory. Every test builds its own ObjectDescriptions, so no state passes between
 * rows.
 */
#include "common/AppError.h"
#include "common/Cp950.h"
#include "support/TestFiles.h"
#include "workbench/ObjectDescriptions.h"
#include "workbench/TableTreeBuilder.h"

#include <QTemporaryDir>
#include <QtTest>

// Test columns hold their values through Qt's meta-type system, so these types are registered for
// addColumn and QFETCH in nodes and selectAllText.
Q_DECLARE_METATYPE(QList<TableNode>)
Q_DECLARE_METATYPE(QList<TableName>)
Q_DECLARE_METATYPE(IdentifierRules)

namespace {

// Builds the bytes of a description file. Every entry gets a line end, the last one too, and an
// empty list gives empty bytes. Encoding to CP950 is what lets rows with Chinese text pass through
// the same parse as a file on disk.
QByteArray lines(const QStringList& list, const char* eol = "\r\n")
{
    QByteArray out;
    for (const QString& l : list) {
        out += Cp950::encode(l);
        out += eol;
    }
    return out;
}

} // namespace

// QtTest runs the private slots as tests. A slot ending in _data is not a test itself: it fills
// the table for the slot of the same name without the suffix, which then runs once per row.
// Renaming one of a pair without the other breaks that link.
class TestTableTree : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void lookup_data();
    void lookup();
    void nodes_data();
    void nodes();
    void selectAllText_data();
    void selectAllText();
    void missingFile();
    void loadFromFile();
};

void TestTableTree::parse_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("expected");

    // A break ends a line rather than starting a new one, so the final CR LF adds no empty third
    // entry.
    QTest::newRow("CR LF") << QByteArray("a=1\r\nb=2\r\n") << QStringList{"a=1", "b=2"};
    QTest::newRow("LF") << QByteArray("a=1\nb=2") << QStringList{"a=1", "b=2"};
    QTest::newRow("CR") << QByteArray("a=1\rb=2\r") << QStringList{"a=1", "b=2"};
    // Only CR followed by LF counts as one break. Here LF ends "a=1", then CR ends an empty line,
    // which gives three entries.
    QTest::newRow("LF CR is two breaks") << QByteArray("a=1\n\rb=2") << QStringList{"a=1", "", "b=2"};
    QTest::newRow("blank lines kept") << QByteArray("\r\n\r\na=1") << QStringList{"", "", "a=1"};
    // The explicit length is needed because QByteArray would otherwise stop at the zero itself and
    // the parser would never see it. The 14 bytes are 5 for the first line, 3 for "b=2", the zero,
    // and 5 that must be ignored.
    QTest::newRow("stops at zero byte") << QByteArray("a=1\r\nb=2\0c=3\r\n", 14) << QStringList{"a=1", "b=2"};
    QTest::newRow("empty") << QByteArray() << QStringList{};
    QTest::newRow("CP950 text") << lines({QStringLiteral("emp=員工資料")})
                                << QStringList{QStringLiteral("emp=員工資料")};
}

void TestTableTree::parse()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, expected);
    ObjectDescriptions d;
    d.parse(bytes);
    QCOMPARE(d.lines(), expected);
}

void TestTableTree::lookup_data()
{
    QTest::addColumn<QStringList>("file");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    QTest::newRow("exact") << QStringList{"T_qj=leave records"} << "T_qj"
                           << "leave records";
    QTest::newRow("ignores case") << QStringList{"t_qj=leave records"} << "T_QJ"
                                  << "leave records";
    QTest::newRow("first line wins") << QStringList{"emp=first", "EMP=second"} << "Emp"
                                     << "first";
    // The key is everything before the equals sign, here "t_qj" plus a space, so it does not equal
    // "T_qj".
    QTest::newRow("space before = belongs to the name") << QStringList{"t_qj = leave records"} << "T_qj"
                                                        << "";
    QTest::newRow("space after = belongs to the description") << QStringList{"t_qj= leave records"} << "T_qj"
                                                              << " leave records";
    QTest::newRow("first = splits") << QStringList{"a=b=c"} << "a"
                                    << "b=c";
    QTest::newRow("sections play no role") << QStringList{"[tables]", "emp=staff"} << "emp"
                                           << "staff";
    QTest::newRow("line without =") << QStringList{"emp"} << "emp"
                                    << "";
    QTest::newRow("no match") << QStringList{"emp=staff"} << "dept"
                              << "";
    QTest::newRow("Chinese description") << QStringList{QStringLiteral("emp=員工資料")} << "EMP"
                                         << QStringLiteral("員工資料");
}

// Goes through parse instead of setting entries directly, so each row covers line splitting,
// decoding and matching together.
void TestTableTree::lookup()
{
    QFETCH(QStringList, file);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    ObjectDescriptions d;
    d.parse(lines(file));
    QCOMPARE(d.description(name), expected);
}

void TestTableTree::nodes_data()
{
    QTest::addColumn<QList<TableName>>("tables");
    QTest::addColumn<QStringList>("file");
    QTest::addColumn<QList<TableNode>>("expected");

    QTest::newRow("schema dropped, description looked up")
        << QList<TableName>{{"dbo", "T_qj"}, {"dbo", "Emp"}} << QStringList{"t_qj=leave records"}
        << QList<TableNode>{{"Emp", "Emp"}, {"T_qj", "T_qj<leave records>"}};
    // "dbo" sorts before "sys", so Zeta comes ahead of Alpha although the captions no longer show
    // the schema that explains it.
    QTest::newRow("schema decides the order first")
        << QList<TableName>{{"sys", "Alpha"}, {"dbo", "Zeta"}} << QStringList{}
        << QList<TableNode>{{"Zeta", "Zeta"}, {"Alpha", "Alpha"}};
    QTest::newRow("order ignores case") << QList<TableName>{{"", "b"}, {"", "A"}, {"", "c"}} << QStringList{}
                                        << QList<TableNode>{{"A", "A"}, {"b", "b"}, {"c", "c"}};
    QTest::newRow("name without schema stays whole")
        << QList<TableName>{{"", "Employee"}, {"public", "emp"}} << QStringList{}
        << QList<TableNode>{{"Employee", "Employee"}, {"emp", "emp"}};
    // Cutting at the dot would turn "a.b" into "b" and wrongly give it the description of the
    // other table.
    QTest::newRow("a dot in a name without schema is the name's")
        << QList<TableName>{{"", "a.b"}, {"", "b"}} << QStringList{"b=the other one"}
        << QList<TableNode>{{"a.b", "a.b"}, {"b", "b<the other one>"}};
    QTest::newRow("a dot in a name with schema is the name's")
        << QList<TableName>{{"dbo", "a.b"}} << QStringList{"a.b=dotted"} << QList<TableNode>{{"a.b", "a.b<dotted>"}};
    // The caption "Emp<x<odd>" cannot be cut at its first "<" to get the name back, so code that
    // needs the table must use tableName.
    QTest::newRow("name with < keeps it, caption too")
        << QList<TableName>{{"", "Emp<x"}} << QStringList{"emp<x=odd"} << QList<TableNode>{{"Emp<x", "Emp<x<odd>"}};
    QTest::newRow("blank description shows the bare name")
        << QList<TableName>{{"dbo", "T_qj"}} << QStringList{"t_qj=   "} << QList<TableNode>{{"T_qj", "T_qj"}};
    QTest::newRow("description shown untrimmed")
        << QList<TableName>{{"dbo", "T_qj"}} << QStringList{"t_qj= leave records"}
        << QList<TableNode>{{"T_qj", "T_qj< leave records>"}};
    QTest::newRow("spaced = gives no description")
        << QList<TableName>{{"dbo", "T_qj"}} << QStringList{"t_qj = leave records"}
        << QList<TableNode>{{"T_qj", "T_qj"}};
    QTest::newRow("Chinese description") << QList<TableName>{{"main", "emp"}}
                                         << QStringList{QStringLiteral("emp=員工資料")}
                                         << QList<TableNode>{{"emp", QStringLiteral("emp<員工資料>")}};
    QTest::newRow("no tables") << QList<TableName>{} << QStringList{"emp=staff"} << QList<TableNode>{};
    // The third field marks tables that need their schema. Their tableName joins schema and name
    // with a zero character, as a dot may be part of a name, while the caption and the description
    // key use a dot. So "zz.w" finds "the other w" and the plain w of "public" keeps "the first
    // w".
    QTest::newRow("a table found only with its schema shows it")
        << QList<TableName>{{"public", "w"}, {"zz", "w", true}, {"zz", "only_zz", true}}
        << QStringList{"zz.w=the other w", "w=the first w"}
        << QList<TableNode>{{"w", "w<the first w>"},
                            {QString("zz") + QChar(0) + "only_zz", "zz.only_zz"},
                            {QString("zz") + QChar(0) + "w", "zz.w<the other w>"}};
}

void TestTableTree::nodes()
{
    QFETCH(QList<TableName>, tables);
    QFETCH(QStringList, file);
    QFETCH(QList<TableNode>, expected);
    ObjectDescriptions d;
    d.parse(lines(file));
    const QList<TableNode> got = TableTreeBuilder::build(tables, d);
    // A failed QCOMPARE leaves the method, so the loop below never reads past the end of the
    // shorter list.
    QCOMPARE(got.size(), expected.size());
    for (qsizetype i = 0; i < got.size(); ++i) {
        QCOMPARE(got[i].tableName, expected[i].tableName);
        QCOMPARE(got[i].caption, expected[i].caption);
    }
}

void TestTableTree::selectAllText_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<IdentifierRules>("rules");
    QTest::addColumn<QString>("statement");
    // The rows below rely on the defaults: double quotes and no case folding, so "T_qj" stays bare
    // despite its capital.
    const IdentifierRules quotes;                                    // SQLite, SQL Server
    // An unquoted name is folded to lower case by the database, so "Emp" would be looked up as
    // "emp" unless quoted, while "wb_leave" is unchanged by folding and can stay bare.
    const IdentifierRules lower{"\"", IdentifierRules::Fold::Lower}; // PostgreSQL
    QTest::newRow("plain") << "T_qj" << quotes << "SELECT  * FROM T_qj";
    QTest::newRow("Chinese name") << QStringLiteral("請假記錄") << quotes << QStringLiteral("SELECT  * FROM 請假記錄");
    QTest::newRow("digits and $ after the start") << "t2$x" << quotes << "SELECT  * FROM t2$x";
    QTest::newRow("space") << "Order Details" << quotes << "SELECT  * FROM \"Order Details\"";
    // The semicolon and spaces force quoting, so the whole text is a single identifier and not a
    // second statement.
    QTest::newRow("crafted name stays one name")
        << "x; delete from emp" << quotes << "SELECT  * FROM \"x; delete from emp\"";
    QTest::newRow("inner quote doubled") << "a\"b" << quotes << "SELECT  * FROM \"a\"\"b\"";
    QTest::newRow("hyphens still refused later") << "x--y" << quotes << "SELECT  * FROM \"x--y\"";
    QTest::newRow("leading digit") << "1t" << quotes << "SELECT  * FROM \"1t\"";
    QTest::newRow("dot") << "a.b" << quotes << "SELECT  * FROM \"a.b\"";
    QTest::newRow("less-than") << "Emp<x" << quotes << "SELECT  * FROM \"Emp<x\"";
    QTest::newRow("@ and #") << "x@y#z" << quotes << "SELECT  * FROM \"x@y#z\"";
    QTest::newRow("leading #") << "#tmp" << quotes << "SELECT  * FROM \"#tmp\"";
    QTest::newRow("leading @") << "@t" << quotes << "SELECT  * FROM \"@t\"";
    QTest::newRow("reserved word") << "order" << quotes << "SELECT  * FROM \"order\"";
    QTest::newRow("reserved word, any case") << "Select" << quotes << "SELECT  * FROM \"Select\"";
    QTest::newRow("reserved in one database") << "limit" << quotes << "SELECT  * FROM \"limit\"";
    // Reserved words are matched against the whole name, so "orders" stays bare although it begins
    // with "order".
    QTest::newRow("reserved word inside a name") << "orders" << quotes << "SELECT  * FROM orders";
    QTest::newRow("lower case where names fold to it") << "wb_leave" << lower << "SELECT  * FROM wb_leave";
    QTest::newRow("capitals where names fold to lower") << "Emp" << lower << "SELECT  * FROM \"Emp\"";
    QTest::newRow("capitals where names fold to upper")
        << "EMP" << IdentifierRules{"\"", IdentifierRules::Fold::Upper} << "SELECT  * FROM EMP";
    QTest::newRow("lower case where names fold to upper")
        << "emp" << IdentifierRules{"\"", IdentifierRules::Fold::Upper} << "SELECT  * FROM \"emp\"";
    QTest::newRow("the database's own quote, doubled")
        << "a`b c" << IdentifierRules{"`", IdentifierRules::Fold::None} << "SELECT  * FROM `a``b c`";
    // The zero character marks where the schema ends, the same form the nodes test expects in
    // tableName. Both parts are quoted even though each would pass bare under these rules, as
    // "wb_leave" does.
    QTest::newRow("with its schema, both quoted")
        << QString("zz") + QChar(0) + "only_zz" << lower << "SELECT  * FROM \"zz\".\"only_zz\"";
    // Each part is quoted on its own: a"b becomes "a""b", and the dot in "c.d" stays inside the
    // second pair of quotes instead of adding a third part.
    QTest::newRow("with its schema, inner quotes doubled")
        << QString("a\"b") + QChar(0) + "c.d" << lower << "SELECT  * FROM \"a\"\"b\".\"c.d\"";
    QTest::newRow("a database without quotes")
        << "a b" << IdentifierRules{"", IdentifierRules::Fold::None} << "SELECT  * FROM a b";
}

void TestTableTree::selectAllText()
{
    QFETCH(QString, name);
    QFETCH(IdentifierRules, rules);
    QFETCH(QString, statement);
    QCOMPARE(TableTreeBuilder::selectAllText(name, rules), statement);
}

void TestTableTree::missingFile()
{
    QTemporaryDir dir;
    const QString path = ObjectDescriptions::filePath(dir.path());
    QCOMPARE(path, dir.path() + "/objects.ini");
    ObjectDescriptions d;
    // Puts an entry in place first, so the final check shows that a failed load also clears what
    // was there before.
    d.parse("stale=1");
    try {
        d.load(path);
        // Reached only if load returns normally, so a load that fails silently does not pass.
        QFAIL("no error");
    } catch (const FileError& e) {
        QVERIFY2(e.message().startsWith("Cannot open file \"" + path + "\". "), qPrintable(e.message()));
        QVERIFY(e.message().size() > path.size() + 20);
    }
    QVERIFY(d.lines().isEmpty());
}

void TestTableTree::loadFromFile()
{
    QTemporaryDir dir;
    QVERIFY(TestFiles::writeFile(dir.filePath("objects.ini"), lines({"[objects]", QStringLiteral("T_qj=請假記錄")})));
    ObjectDescriptions d;
    // The trailing slash covers the other form of directory that filePath must accept; missingFile
    // passes one without it.
    d.load(ObjectDescriptions::filePath(dir.path() + "/"));
    QCOMPARE(d.description("t_qj"), QStringLiteral("請假記錄"));
}

// Creates a main with no GUI application, so the tests run without a display. The moc include
// after it is needed because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestTableTree)
#include "tst_tabletree.moc"
