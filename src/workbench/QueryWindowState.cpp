#include "workbench/QueryWindowState.h"

namespace {

using A = QueryWindowState::Activity;
using C = QueryWindowState::Command;

constexpr int kActivities = 7;
constexpr int kCommands = 12;

// Rows: activities, in their order; columns: commands, in theirs.
// 1 allowed now, 2 allowed and waiting for the activity's end, 0 refused.
// clang-format off
constexpr int kAllowed[kActivities][kCommands] = {
    // Another tab only while idle: the answers awaited are the shown one's.
    //         Run LoadSql Close Count AskExport StartExport FetchRows GoToEnd Copy Sort ShowResult Stop
    /* Idle      */ {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0},
    // A fetch for the grid gives way to a statement and waits for the rest.
    /* Running   */ {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
    /* Fetching  */ {1, 1, 1, 1, 1, 0, 0, 1, 2, 2, 0, 1},
    // A sort waits for the count's rows (past the grid's budget: complete).
    /* Counting  */ {0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1},
    // The export window may open on the result being exported: it says so.
    /* Exporting */ {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1},
    // A copy and a sort read the rows on show: nothing may replace them.
    /* Copying   */ {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
    /* Sorting   */ {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
};
// clang-format on

static_assert(int(A::Sorting) == kActivities - 1, "kAllowed has a row an activity");
static_assert(int(C::Stop) == kCommands - 1, "kAllowed has a column a command");

int cell(A activity, C command)
{
    return kAllowed[int(activity)][int(command)];
}

} // namespace

bool QueryWindowState::setActivity(Activity activity)
{
    if (m_activity == activity)
        return false;
    m_activity = activity;
    return true;
}

bool QueryWindowState::allows(Command command) const
{
    // Esc also drops what waits for an activity already ended.
    if (command == Command::Stop && hasContinuation())
        return true;
    return cell(m_activity, command) != 0;
}

bool QueryWindowState::waitsFor(Command command) const
{
    return cell(m_activity, command) == 2;
}

bool QueryWindowState::stop()
{
    const bool waiting = hasContinuation();
    m_next = std::monostate();
    return waiting;
}

void QueryWindowState::failed()
{
    if (holds<GoToEnd>() || holds<SortRows>() || holds<RunScript>())
        m_next = std::monostate();
}
