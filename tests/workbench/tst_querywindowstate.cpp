/*
 * Checks which commands a query window accepts in a given activity, and what becomes of the one
 * continuation that may be waiting, using a plain state object. The accepted commands are
 * table-driven: expected() gives a string of answers for an activity and allows_data() spreads it
 * over kCommands, so the two orders have to agree. Further tests set a continuation and then
 * replace it, take it, stop, report a failure or announce a new result. Test functions build their
 * own QueryWindowState, so none depends on what another left behind.
 */
#include "workbench/QueryWindowState.h"

#include <QTest>

#include <vector>

using A = QueryWindowState::Activity;
using C = QueryWindowState::Command;

// QTest's data tables handle cells by meta type, so both enums are declared before addColumn and
// QFETCH name them.
Q_DECLARE_METATYPE(QueryWindowState::Activity)
Q_DECLARE_METATYPE(QueryWindowState::Command)

// The query window's rules, with no window: what each activity lets start
// and what waits for it.
class TestQueryWindowState : public QObject {
    Q_OBJECT
private slots:
    void allows_data();
    void allows();
    void stopAllowedWhileSomethingWaits();
    void continuationReplaced();
    void takeLeavesOtherKinds();
    void stopDropsContinuation_data();
    void stopDropsContinuation();
    void errorDropsWhatNeedsEveryRow_data();
    void errorDropsWhatNeedsEveryRow();
    void newResultDropsContinuation();
    void setActivityTellsChange();
};

namespace {

const std::vector<std::pair<A, const char*>> kActivities{
    {A::Idle, "Idle"},           {A::Running, "Running"}, {A::Fetching, "Fetching"}, {A::Counting, "Counting"},
    {A::Exporting, "Exporting"}, {A::Copying, "Copying"}, {A::Sorting, "Sorting"}};
// A command's position here picks its character in expected()'s strings: Sort is at index 9, so
// its answer is the tenth character. Inserting a command means inserting a character at the same
// place in each string.
const std::vector<std::pair<C, const char*>> kCommands{{C::Run, "Run"},
                                                       {C::LoadSql, "LoadSql"},
                                                       {C::Close, "Close"},
                                                       {C::Count, "Count"},
                                                       {C::AskExport, "AskExport"},
                                                       {C::StartExport, "StartExport"},
                                                       {C::FetchRows, "FetchRows"},
                                                       {C::GoToEnd, "GoToEnd"},
                                                       {C::Copy, "Copy"},
                                                       {C::Sort, "Sort"},
                                                       {C::ShowResult, "ShowResult"},
                                                       {C::Stop, "Stop"}};

// '-' refused, 'y' at once, 'w' waits for the activity's end; commands in
// kCommands' order.
const char* expected(A activity)
{
    switch (activity) {
    case A::Idle:
        return "yyyyyyyyyyy-"; // nothing to stop
    case A::Running:
        return "-----------y";
    case A::Fetching:
        // Read against kCommands: Run to AskExport start at once, StartExport and FetchRows are
        // refused, GoToEnd starts at once, Copy and Sort wait, ShowResult is refused and Stop is
        // allowed.
        return "yyyyy--yww"
               "-y";
    case A::Counting:
        return "---------w-y";
    case A::Exporting:
        return "----y------y";
    case A::Copying:
        return "-----------y";
    case A::Sorting:
        return "-----------y";
    }
    // Reached by an activity with no case above; the empty string then fails the length check in
    // allows_data().
    return "";
}

} // namespace

void TestQueryWindowState::allows_data()
{
    QTest::addColumn<A>("activity");
    QTest::addColumn<C>("command");
    QTest::addColumn<char>("answer");
    for (const auto& [activity, aName] : kActivities) {
        const char* row = expected(activity);
        // Guards row[c] below: a string shorter than kCommands would be read past its end. A
        // mismatch fails here and returns before that activity's rows are added.
        QCOMPARE(qstrlen(row), uint(kCommands.size()));
        for (size_t c = 0; c < kCommands.size(); ++c)
            QTest::addRow("%s %s", aName, kCommands[c].second) << activity << kCommands[c].first << row[c];
    }
}

void TestQueryWindowState::allows()
{
    QFETCH(A, activity);
    QFETCH(C, command);
    QFETCH(char, answer);
    QueryWindowState state;
    state.setActivity(activity);
    // A waiting command counts as allowed, so 'w' needs true from both calls, 'y' true then false,
    // and '-' false from both.
    QCOMPARE(state.allows(command), answer != '-');
    QCOMPARE(state.waitsFor(command), answer == 'w');
}

void TestQueryWindowState::stopAllowedWhileSomethingWaits()
{
    // A fetch ended and a sort still waits (none has started yet): Esc drops it.
    QueryWindowState state;
    // The state is Idle throughout, so the waiting sort alone makes Stop available. The first
    // stop() returns true and drops it; the second finds nothing and returns false.
    QVERIFY(!state.allows(C::Stop));
    state.setContinuation(QueryWindowState::SortRows{1, false});
    QVERIFY(state.allows(C::Stop));
    QVERIFY(state.stop());
    QVERIFY(!state.allows(C::Stop));
    QVERIFY(!state.stop());
}

void TestQueryWindowState::continuationReplaced()
{
    QueryWindowState state;
    state.setActivity(A::Fetching);
    QVERIFY(!state.hasContinuation());
    state.setContinuation(QueryWindowState::GoToEnd{QueryWindowState::GoToEnd::Target::Bottom});
    QVERIFY(state.holds<QueryWindowState::GoToEnd>());
    // The last asked for wins: one continuation at a time.
    state.setContinuation(QueryWindowState::RunTable{QStringLiteral("emp")});
    QVERIFY(!state.holds<QueryWindowState::GoToEnd>());
    state.setContinuation(QueryWindowState::SortRows{2, true});
    // Taking hands the continuation over and leaves none behind, so the same take repeated below
    // comes back empty.
    const auto sort = state.take<QueryWindowState::SortRows>();
    QVERIFY(sort);
    QCOMPARE(sort->column, 2);
    QVERIFY(sort->descending);
    QVERIFY(!state.hasContinuation());
    QVERIFY(!state.take<QueryWindowState::SortRows>());
}

void TestQueryWindowState::takeLeavesOtherKinds()
{
    QueryWindowState state;
    state.setContinuation(QueryWindowState::RunTable{QStringLiteral("emp")});
    // Asking for the wrong kind returns nothing and must not clear what is waiting; the table is
    // still there to be taken afterwards.
    QVERIFY(!state.take<QueryWindowState::CopyRows>());
    QVERIFY(!state.take<QueryWindowState::GoToEnd>());
    QVERIFY(state.holds<QueryWindowState::RunTable>());
    const auto table = state.take<QueryWindowState::RunTable>();
    QVERIFY(table);
    QCOMPARE(table->name, QStringLiteral("emp"));
    QVERIFY(std::holds_alternative<std::monostate>(state.takeContinuation()));
}

namespace {

// Maps the "kind" numbers of addKinds() to continuations; 3, the sort, is served by the default
// case. These numbers are the test's own and not the variant's indexes.
QueryWindowState::Continuation continuationOf(int kind)
{
    switch (kind) {
    case 0:
        return QueryWindowState::GoToEnd{};
    case 1:
        return QueryWindowState::RunTable{QStringLiteral("t")};
    case 2:
        return QueryWindowState::CopyRows{};
    case 4:
        return QueryWindowState::RunScript{};
    default:
        return QueryWindowState::SortRows{0, false};
    }
}

// Rows shared by the stop and error tests. A stop drops all five kinds, so that test ignores
// keptOnError; after an error the table and the copy stay, while go to end, sort and script are
// dropped.
void addKinds()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("keptOnError");
    QTest::newRow("go to end") << 0 << false;
    QTest::newRow("table") << 1 << true;
    QTest::newRow("copy") << 2 << true;
    QTest::newRow("sort") << 3 << false;
    QTest::newRow("script") << 4 << false;
}

} // namespace

void TestQueryWindowState::stopDropsContinuation_data()
{
    addKinds();
}

void TestQueryWindowState::stopDropsContinuation()
{
    QFETCH(int, kind);
    QueryWindowState state;
    state.setActivity(A::Fetching);
    state.setContinuation(continuationOf(kind));
    QVERIFY(state.stop());
    QVERIFY(!state.hasContinuation());
    QCOMPARE(state.activity(), A::Fetching); // the answer to the stop ends it
}

void TestQueryWindowState::errorDropsWhatNeedsEveryRow_data()
{
    addKinds();
}

void TestQueryWindowState::errorDropsWhatNeedsEveryRow()
{
    QFETCH(int, kind);
    QFETCH(bool, keptOnError);
    QueryWindowState state;
    state.setActivity(A::Fetching);
    state.setContinuation(continuationOf(kind));
    state.failed();
    QCOMPARE(state.hasContinuation(), keptOnError);
    // Index 0 is the empty alternative. For a kept continuation this compares the kind, not the
    // fields inside it.
    QCOMPARE(state.continuation().index(), keptOnError ? continuationOf(kind).index() : 0);
}

void TestQueryWindowState::newResultDropsContinuation()
{
    QueryWindowState state;
    // A copy survives failed(), so this shows that a new result clears more than an error does.
    state.setContinuation(QueryWindowState::CopyRows{});
    state.newResult();
    QVERIFY(!state.hasContinuation());
}

void TestQueryWindowState::setActivityTellsChange()
{
    QueryWindowState state;
    // A fresh state is already Idle, so setting Idle reports no change.
    QVERIFY(!state.setActivity(A::Idle));
    QVERIFY(state.setActivity(A::Sorting));
    QCOMPARE(state.activity(), A::Sorting);
    QVERIFY(!state.setActivity(A::Sorting));
}

// No application object is created, as nothing here needs one. The .moc include is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_APPLESS_MAIN(TestQueryWindowState)
#include "tst_querywindowstate.moc"
