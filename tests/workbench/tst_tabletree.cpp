#include "common/AppError.h"
#include "common/Cp950.h"
#include "workbench/ObjectDescriptions.h"
#include "workbench/TableTreeBuilder.h"

#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(QList<TableNode>)

namespace {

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

class TestTableTree : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void lookup_data();
    void lookup();
    void nodes_data();
    void nodes();
    void nameFromCaption_data();
    void nameFromCaption();
    void selectAllText_data();
    void selectAllText();
    void missingFile();
    void loadFromFile();
};

void TestTableTree::parse_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("CR LF") << QByteArray("a=1\r\nb=2\r\n") << QStringList{"a=1", "b=2"};
    QTest::newRow("LF") << QByteArray("a=1\nb=2") << QStringList{"a=1", "b=2"};
    QTest::newRow("CR") << QByteArray("a=1\rb=2\r") << QStringList{"a=1", "b=2"};
    QTest::newRow("LF CR is two breaks") << QByteArray("a=1\n\rb=2") << QStringList{"a=1", "", "b=2"};
    QTest::newRow("blank lines kept") << QByteArray("\r\n\r\na=1") << QStringList{"", "", "a=1"};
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
    QTest::addColumn<QStringList>("engineNames");
    QTest::addColumn<QStringList>("file");
    QTest::addColumn<QList<TableNode>>("expected");

    QTest::newRow("schema dropped, description looked up")
        << QStringList{"dbo.T_qj", "dbo.Emp"} << QStringList{"t_qj=leave records"}
        << QList<TableNode>{{"Emp", "Emp"}, {"T_qj", "T_qj<leave records>"}};
    QTest::newRow("full names decide the order") << QStringList{"sys.Alpha", "dbo.Zeta"} << QStringList{}
                                                 << QList<TableNode>{{"Zeta", "Zeta"}, {"Alpha", "Alpha"}};
    QTest::newRow("order ignores case") << QStringList{"b", "A", "c"} << QStringList{}
                                        << QList<TableNode>{{"A", "A"}, {"b", "b"}, {"c", "c"}};
    QTest::newRow("name without schema stays whole") << QStringList{"Employee", "public.emp"} << QStringList{}
                                                     << QList<TableNode>{{"Employee", "Employee"}, {"emp", "emp"}};
    QTest::newRow("only the first dot ends the schema")
        << QStringList{"db.dbo.T"} << QStringList{} << QList<TableNode>{{"dbo.T", "dbo.T"}};
    QTest::newRow("blank description shows the bare name")
        << QStringList{"dbo.T_qj"} << QStringList{"t_qj=   "} << QList<TableNode>{{"T_qj", "T_qj"}};
    QTest::newRow("description shown untrimmed") << QStringList{"dbo.T_qj"} << QStringList{"t_qj= leave records"}
                                                 << QList<TableNode>{{"T_qj", "T_qj< leave records>"}};
    QTest::newRow("spaced = gives no description")
        << QStringList{"dbo.T_qj"} << QStringList{"t_qj = leave records"} << QList<TableNode>{{"T_qj", "T_qj"}};
    QTest::newRow("Chinese description") << QStringList{"main.emp"} << QStringList{QStringLiteral("emp=員工資料")}
                                         << QList<TableNode>{{"emp", QStringLiteral("emp<員工資料>")}};
    QTest::newRow("no tables") << QStringList{} << QStringList{"emp=staff"} << QList<TableNode>{};
}

void TestTableTree::nodes()
{
    QFETCH(QStringList, engineNames);
    QFETCH(QStringList, file);
    QFETCH(QList<TableNode>, expected);
    ObjectDescriptions d;
    d.parse(lines(file));
    const QList<TableNode> got = TableTreeBuilder::build(engineNames, d);
    QCOMPARE(got.size(), expected.size());
    for (qsizetype i = 0; i < got.size(); ++i) {
        QCOMPARE(got[i].tableName, expected[i].tableName);
        QCOMPARE(got[i].caption, expected[i].caption);
    }
}

void TestTableTree::nameFromCaption_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("name");
    QTest::newRow("bare") << "T_qj"
                          << "T_qj";
    QTest::newRow("with description") << "T_qj<leave records>"
                                      << "T_qj";
    QTest::newRow("first < ends the name") << "a<b<c>>"
                                           << "a";
}

void TestTableTree::nameFromCaption()
{
    QFETCH(QString, caption);
    QFETCH(QString, name);
    QCOMPARE(TableTreeBuilder::nameFromCaption(caption), name);
}

void TestTableTree::selectAllText_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("statement");
    QTest::newRow("plain") << "T_qj"
                           << "SELECT  * FROM T_qj";
    QTest::newRow("Chinese name") << QStringLiteral("請假記錄") << QStringLiteral("SELECT  * FROM 請假記錄");
    QTest::newRow("digits and $ after the start") << "t2$x"
                                                  << "SELECT  * FROM t2$x";
    QTest::newRow("space") << "Order Details"
                           << "SELECT  * FROM \"Order Details\"";
    QTest::newRow("crafted name stays one name") << "x; delete from emp"
                                                 << "SELECT  * FROM \"x; delete from emp\"";
    QTest::newRow("inner quote doubled") << "a\"b"
                                         << "SELECT  * FROM \"a\"\"b\"";
    QTest::newRow("hyphens still refused later") << "x--y"
                                                 << "SELECT  * FROM \"x--y\"";
    QTest::newRow("leading digit") << "1t"
                                   << "SELECT  * FROM \"1t\"";
}

void TestTableTree::selectAllText()
{
    QFETCH(QString, name);
    QFETCH(QString, statement);
    QCOMPARE(TableTreeBuilder::selectAllText(name), statement);
}

void TestTableTree::missingFile()
{
    QTemporaryDir dir;
    const QString path = ObjectDescriptions::filePath(dir.path());
    QCOMPARE(path, dir.path() + "/objects.ini");
    ObjectDescriptions d;
    d.parse("stale=1");
    try {
        d.load(path);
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
    QFile f(dir.filePath("objects.ini"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(lines({"[objects]", QStringLiteral("T_qj=請假記錄")}));
    f.close();
    ObjectDescriptions d;
    d.load(ObjectDescriptions::filePath(dir.path() + "/"));
    QCOMPARE(d.description("t_qj"), QStringLiteral("請假記錄"));
}

QTEST_GUILESS_MAIN(TestTableTree)
#include "tst_tabletree.moc"
