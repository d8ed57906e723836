/*
 * Checks how an OutputName pattern becomes a file name and how bad patterns are turned down. A row
 * of the first two tables goes through the same two steps: parse() reads the pattern alone, then
 * name() fills it in from a Run and a part number, and either step may throw AppError. The runs
 * come from run(), whose fixed start and parameters keep the expected names independent of the
 * clock. The queries on a parsed name, the escaping of literal text and the static numbered() are
 * checked apart from those tables.
 */
#include "common/AppError.h"
#include "export/OutputName.h"

#include <QtTest>

// File names from the run: one row a pattern, the run's start fixed at
// 2026-01-02 13:05:09 local time, parameters dept=D01 and 名=陳大文.
class tst_OutputName : public QObject {
    Q_OBJECT
private slots:
    void names_data();
    void names();
    void refused_data();
    void refused();
    void whatItNames();
    void numbered_data();
    void numbered();
};

namespace {

// Some values here, such as a/b, .. and the 300 letters, are refused as part of a name. They are
// present in every run, so the rows that use other parameters also show that a value is judged
// only when the pattern names it. Without a sheet the run counts as one outside a script.
OutputName::Run run(std::optional<QString> sheet = std::nullopt)
{
    OutputName::Run r;
    r.start = QDateTime(QDate(2026, 1, 2), QTime(13, 5, 9));
    r.params
        = {{QStringLiteral("dept"), QStringLiteral("D01")},          {QStringLiteral("名"), QStringLiteral("陳大文")},
           {QStringLiteral("slash"), QStringLiteral("a/b")},         {QStringLiteral("dots"), QStringLiteral("..")},
           {QStringLiteral("long"), QString(300, QLatin1Char('x'))}, {QStringLiteral("empty"), QString()}};
    r.sheet = std::move(sheet);
    return r;
}

} // namespace

void tst_OutputName::names_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("part");
    QTest::addColumn<QString>("sheet"); // empty: no script
    QTest::addColumn<QString>("expected");

    // As today.
    QTest::newRow("plain") << "out.xlsx" << 1 << ""
                           << "out.xlsx";
    QTest::newRow("plain, folder and Chinese") << "reports/遲到.xlsx" << 1 << ""
                                               << "reports/遲到.xlsx";
    // Part 1 leaves a plain name alone; a later part puts its number before the last dot, so
    // out.xlsx becomes out-2.xlsx.
    QTest::newRow("plain, second part") << "out.xlsx" << 2 << ""
                                        << "out-2.xlsx";
    QTest::newRow("plain, no extension, third part") << "out" << 3 << ""
                                                     << "out-3";
    // Neither the dot in the folder dir.d nor the leading dot of .out starts an extension, so -2
    // goes to the very end.
    QTest::newRow("plain, hidden file, second") << "dir.d/.out" << 2 << ""
                                                << "dir.d/.out-2";
    // The fields.
    QTest::newRow("date") << "{date:yyyyMM}.csv" << 1 << ""
                          << "202601.csv";
    QTest::newRow("date, every field") << "{date:yyyy-MM-dd_HH.mm.ss}.csv" << 1 << ""
                                       << "2026-01-02_13.05.09.csv";
    QTest::newRow("date alone") << "{date}.csv" << 1 << ""
                                << "20260102.csv";
    QTest::newRow("time") << "t{time:HHmm}.txt" << 1 << ""
                          << "t1305.txt";
    QTest::newRow("time alone") << "{time}.txt" << 1 << ""
                                << "130509.txt";
    // The ROC year is the Gregorian year less 1911: 2026 - 1911 = 115.
    QTest::newRow("roc") << "{roc:yyy}年{roc:MM}月.xls" << 1 << ""
                         << "115年01月.xls";
    QTest::newRow("roc alone") << "{roc}.txt" << 1 << ""
                               << "1150102.txt";
    QTest::newRow("param") << "遲到_{date:yyyyMM}_{param:dept}.xlsx" << 1 << ""
                           << "遲到_202601_D01.xlsx";
    QTest::newRow("param, Chinese name") << "{param:名}.csv" << 1 << ""
                                         << "陳大文.csv";
    // A parameter given with an empty value is accepted and adds nothing; one not given at all is
    // refused, as refused_data() shows.
    QTest::newRow("param, empty value") << "a{param:empty}b.csv" << 1 << ""
                                        << "ab.csv";
    QTest::newRow("sheet") << "book_{sheet}.xlsx" << 1 << "遲到"
                           << "book_遲到.xlsx";
    // Parts.
    QTest::newRow("n, first part") << "out_{n}.csv" << 1 << ""
                                   << "out_1.csv";
    QTest::newRow("n, tenth part") << "out_{n}.csv" << 10 << ""
                                   << "out_10.csv";
    // With no {n} in the pattern the part number falls back to the same suffix that a plain name
    // gets.
    QTest::newRow("placeholders, second part without n") << "{date:yyyyMM}.xls" << 2 << ""
                                                         << "202601-2.xls";
    // Literal braces.
    QTest::newRow("braces") << "{{x}}_{n}.csv" << 1 << ""
                            << "{x}_1.csv";
    QTest::newRow("braces only") << "a{{b}}.csv" << 2 << ""
                                 << "a{b}-2.csv";
    // Read from the left, {{ is a literal brace and the third { opens the placeholder; after the
    // format the first } closes it and }} is the other literal.
    QTest::newRow("braces around a placeholder") << "{{{date:yyyy}}}.csv" << 1 << ""
                                                 << "{2026}.csv";
}

void tst_OutputName::names()
{
    QFETCH(QString, pattern);
    QFETCH(int, part);
    QFETCH(QString, sheet);
    QFETCH(QString, expected);
    const OutputName name = OutputName::parse(pattern);
    // An empty sheet column becomes nullopt, so this table cannot express a run whose sheet name
    // is empty.
    QCOMPARE(name.name(run(sheet.isEmpty() ? std::nullopt : std::optional(sheet)), part), expected);
}

void tst_OutputName::refused_data()
{
    QTest::addColumn<QString>("pattern");
    // True: parse() itself must throw. False: parse() must accept the pattern and name() must
    // throw, because the fault shows only in the run's values.
    QTest::addColumn<bool>("whenParsed"); // else when named
    QTest::addColumn<QString>("message"); // a part of it

    QTest::newRow("lone open brace") << "out{.csv" << true << "without its \"}\"";
    QTest::newRow("lone close brace") << "out}.csv" << true << "without its \"{\"";
    QTest::newRow("brace inside a placeholder") << "{date:{yyyy}.csv" << true << "without its \"}\"";
    QTest::newRow("unknown placeholder") << "{user}.csv" << true << "unknown placeholder {user}";
    QTest::newRow("unknown field") << "{date:YYYY}.csv" << true << "unknown field \"YYYY\"";
    QTest::newRow("two-digit year") << "{date:yy}.csv" << true << "unknown field \"yy\"";
    // yyyy belongs to date and yyy to roc. Each is refused in the other, so a mixed-up calendar is
    // caught before anything is named.
    QTest::newRow("Gregorian year in roc") << "{roc:yyyy}.csv" << true << "unknown field \"yyyy\"";
    QTest::newRow("roc year in date") << "{date:yyy}.csv" << true << "unknown field \"yyy\"";
    QTest::newRow("slash in a format") << "{date:yyyy/MM}.csv" << true << "\"/\"";
    QTest::newRow("empty format") << "{date:}.csv" << true << "empty format";
    QTest::newRow("param without a name") << "{param}.csv" << true << "names no parameter";
    QTest::newRow("sheet with an argument") << "{sheet:x}.csv" << true << "unknown placeholder";
    QTest::newRow("missing parameter") << "{param:nope}.csv" << false << "without a value (give --param nope=VALUE)";
    QTest::newRow("value with a slash") << "{param:slash}.csv" << false << "holds a \"/\"";
    // With no extension after it, the last part of the path would be just "..".
    QTest::newRow("value naming a folder") << "x/{param:dots}" << false << "names a folder";
    QTest::newRow("value too long") << "{param:long}.csv" << false << "longer than a file name may be";
    QTest::newRow("sheet outside a script") << "{sheet}.csv" << false << "this run has none";
}

void tst_OutputName::refused()
{
    QFETCH(QString, pattern);
    QFETCH(bool, whenParsed);
    QFETCH(QString, message);
    try {
        const OutputName name = OutputName::parse(pattern);
        // Reached only when parse() returned, which is a failure for the rows that had to be
        // refused there.
        QVERIFY2(!whenParsed, "parsed");
        (void)name.name(run());
        QFAIL("named");
    } catch (const AppError& e) {
        QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        QVERIFY2(e.message().startsWith(QLatin1String("-o: ")), qPrintable(e.message()));
    }
}

void tst_OutputName::whatItNames()
{
    const OutputName name = OutputName::parse(QStringLiteral("{param:b}_{param:a}_{param:b}_{n}_{sheet}"));
    // b occurs twice but is listed once, and the order is that of first appearance, not of the
    // alphabet.
    QCOMPARE(name.parameterNames(), QStringList({QStringLiteral("b"), QStringLiteral("a")}));
    QVERIFY(name.numbersParts());
    QVERIFY(name.namesSheet());
    QVERIFY(!name.isPlain());
    const OutputName plain = OutputName::parse(QStringLiteral("a{{b}}.csv"));
    // Doubled braces are literal text, so a pattern with no real placeholder still counts as
    // plain.
    QVERIFY(plain.isPlain());
    QVERIFY(!plain.numbersParts());
    QCOMPARE(OutputName::escaped(QStringLiteral("/tmp/{x}")), QStringLiteral("/tmp/{{x}}"));
    // Escaping and then parsing must give back the same text, braces and closing slash included;
    // otherwise a real path could not serve as a pattern.
    QCOMPARE(OutputName::parse(OutputName::escaped(QStringLiteral("/tmp/{x}/"))).name(run()),
             QStringLiteral("/tmp/{x}/"));
}

void tst_OutputName::numbered_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("part");
    QTest::addColumn<QString>("expected");
    QTest::newRow("first") << "a.xls" << 1 << "a.xls";
    QTest::newRow("second") << "a.xls" << 2 << "a-2.xls";
    // Only the last dot starts the extension: a.b.csv gives a.b-3.csv.
    QTest::newRow("two dots") << "a.b.csv" << 3 << "a.b-3.csv";
    QTest::newRow("dot in the folder") << "r.d/a" << 2 << "r.d/a-2";
    QTest::newRow("hidden") << ".a" << 2 << ".a-2";
}

void tst_OutputName::numbered()
{
    QFETCH(QString, name);
    QFETCH(int, part);
    QFETCH(QString, expected);
    QCOMPARE(OutputName::numbered(name, part), expected);
}

QTEST_APPLESS_MAIN(tst_OutputName)
#include "tst_outputname.moc"
