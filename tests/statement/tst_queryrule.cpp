/*
 * Checks which text of an editor is run and whether it may run at all. A selection that is not
 * blank is taken instead of the whole text, and the chosen statement passes if its bytes, with
 * ASCII letters lowered, hold "select" and no "--". The same rule is asked for in three ways: as a
 * yes or no, as an optional statement, and as a message for the user, and the tables hold the
 * three to the same outcome.
 */
#include "statement/QueryRule.h"

#include <QtTest>

class TestQueryRule : public QObject {
    Q_OBJECT
private slots:
    void statementChoice_data();
    void statementChoice();
    void check_data();
    void check();
    void refusalReason_data();
    void refusalReason();
};

void TestQueryRule::statementChoice_data()
{
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("whole");
    QTest::addColumn<QString>("expected");

    const QString whole = QStringLiteral("delete from t\r\nselect * from a\r\n");
    QTest::newRow("nothing selected") << QString() << whole << whole;
    QTest::newRow("blank selection is ignored") << QStringLiteral(" \r\n\t ") << whole << whole;
    // Control characters count as blank just as spaces do, so this selection gives way to the
    // whole text.
    QTest::newRow("control bytes only") << QStringLiteral("\x01\x1f ") << whole << whole;
    QTest::newRow("selection kept untrimmed")
        << QStringLiteral("  select * from a\r\n") << whole << QStringLiteral("  select * from a\r\n");
    // A single visible character is enough to make the selection count, and its surrounding blanks
    // are kept.
    QTest::newRow("one Chinese character") << QStringLiteral(" 表 ") << whole << QStringLiteral(" 表 ");
}

void TestQueryRule::statementChoice()
{
    QFETCH(QString, selected);
    QFETCH(QString, whole);
    QFETCH(QString, expected);
    QCOMPARE(QueryRule::chooseStatement(selected, whole), expected);
}

void TestQueryRule::check_data()
{
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("whole");
    QTest::addColumn<bool>("passes");

    QTest::newRow("upper case select") << QString() << QStringLiteral("SELECT * FROM T_A") << true;
    QTest::newRow("mixed case select") << QString() << QStringLiteral("sElEcT 1") << true;
    QTest::newRow("update") << QString() << QStringLiteral("update t set a = 1") << false;
    QTest::newRow("trailing comment") << QString() << QStringLiteral("select a -- note") << false;
    // The rule looks for text and does not parse SQL: this statement and the two after it pass
    // because "select" occurs somewhere, even inside 'selection'. For the same reason the hyphens
    // in 'a--b' refuse a plain query.
    QTest::newRow("insert with select") << QString() << QStringLiteral("insert into x select * from y") << true;
    QTest::newRow("delete with nested select")
        << QString() << QStringLiteral("delete from t where a in (select a from u)") << true;
    QTest::newRow("select only in a literal") << QString() << QStringLiteral("update t set a = 'selection'") << true;
    QTest::newRow("hyphens in a literal") << QString() << QStringLiteral("select 'a--b' from t") << false;
    QTest::newRow("empty editor") << QString() << QString() << false;
    QTest::newRow("blank selection tests the whole text")
        << QStringLiteral("  \r\n") << QStringLiteral("select * from a") << true;
    QTest::newRow("selection alone is tested")
        << QStringLiteral("select * from a") << QStringLiteral("delete from b\r\nselect * from a") << true;
    // The whole text holds a select, but only the selection is judged, so the answer is no.
    QTest::newRow("selection without select fails")
        << QStringLiteral("delete from b") << QStringLiteral("delete from b\r\nselect * from a") << false;
    QTest::newRow("full-width letters are not lowered") << QString() << QStringLiteral("ＳＥＬＥＣＴ 1") << false;
    // 又 is A4 53 in CP950: its second byte is "S", lowered to "s", so the
    // bytes then read "select".
    QTest::newRow("Big5 second byte lowered") << QString() << QStringLiteral("又elect 1") << true;
    QTest::newRow("Big5 second byte upper case") << QString() << QStringLiteral("又ELECT 1") << true;
    QTest::newRow("Chinese text with select") << QString() << QStringLiteral("select 姓名 from 員工") << true;
}

void TestQueryRule::check()
{
    QFETCH(QString, selected);
    QFETCH(QString, whole);
    QFETCH(bool, passes);

    const std::optional<QString> statement = QueryRule::runnableStatement(selected, whole);
    QCOMPARE(statement.has_value(), passes);
    // The yes-or-no test must agree with the optional result for the same input.
    QCOMPARE(QueryRule::isQueryOnly(QueryRule::chooseStatement(selected, whole)), passes);
    // Dereferencing is sound here, because the first comparison has already returned if the
    // optional were empty. The statement comes back exactly as chosen, not lowered or trimmed.
    if (passes)
        QCOMPARE(*statement, QueryRule::chooseStatement(selected, whole));
}

void TestQueryRule::refusalReason_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("reason");

    const QString noSelect = QStringLiteral("語句中沒有 select");
    // Builds the expected message for a "--" on the given line, counted from 1.
    const auto dashAt = [](int line) { return QStringLiteral("第 %1 行有 \"--\"（不可含註解）").arg(line); };
    QTest::newRow("runs: no reason") << QStringLiteral("select 1") << QString();
    QTest::newRow("no select") << QStringLiteral("update t set a = 1") << noSelect;
    QTest::newRow("dash on line 1") << QStringLiteral("select a -- note") << dashAt(1);
    QTest::newRow("dash on line 3, CR LF lines")
        << QStringLiteral("select a\r\nfrom t\r\nwhere b = 1 -- x\r\n") << dashAt(3);
    QTest::newRow("lone CR and LF end lines too") << QStringLiteral("select a\rfrom t\n--x") << dashAt(3);
    QTest::newRow("first dash counts") << QStringLiteral("select\r\n--a\r\n--b") << dashAt(2);
    // Both reasons are given, the missing select first, joined by a line feed.
    QTest::newRow("both") << QStringLiteral("update t\r\n-- x") << noSelect + QLatin1Char('\n') + dashAt(2);
    // The bytes decide: 又 ends in "S", so "又elect" holds "select".
    QTest::newRow("Big5 second byte completes select") << QStringLiteral("又elect 1\n--") << dashAt(2);
}

void TestQueryRule::refusalReason()
{
    QFETCH(QString, statement);
    QFETCH(QString, reason);
    QCOMPARE(QueryRule::refusalReason(statement), reason);
}

QTEST_GUILESS_MAIN(TestQueryRule)
#include "tst_queryrule.moc"
