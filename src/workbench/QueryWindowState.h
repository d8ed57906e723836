#pragma once

#include "workbench/GridCopy.h"

#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>
#include <variant>

// What one result of the query window is doing, and the one thing waiting
// for it to end: no widgets, so that the rules are a table (see allows()),
// tested on their own. Every guard of the window asks allows().
class QueryWindowState {
public:
    enum class Activity {
        Idle,
        Running,  // a statement is being executed
        Fetching, // rows for the grid
        Counting, // every row, for the record count
        Exporting,
        Copying, // a large copy from the grid, built in steps
        Sorting  // the grid's rows ordered by a column, off the GUI thread
    };

    // What the operator (or the grid) asks for.
    enum class Command {
        Run,         // a statement: F5, Ctrl+Enter, a table from the tree
        LoadSql,     // a .SQL file into the editor
        Close,       // the window goes
        Count,       // the record count
        AskExport,   // the Export button: the export window opens
        StartExport, // an export of the result on show begins
        FetchRows,   // the grid's next block as it scrolls
        GoToEnd,     // Ctrl+End and the scroll thumb at the bottom
        Copy,        // a copy built in steps (a small one copies at once)
        Sort,        // a click on a column's title
        ShowResult,  // another result tab
        Stop         // Esc and 停止
    };

    // Continuations: what runs once the activity ends.
    struct GoToEnd {
        enum class Target { LastRow, Bottom } target = Target::LastRow;
    };
    // A table from the tree, run once the grid's fetch stopped.
    struct RunTable {
        QString name;
    };
    // A large copy of the rows on show, once the grid's fetch ended.
    struct CopyRows {
        std::unique_ptr<GridCopy::Builder> copy;
    };
    // A sort, once every row is in.
    struct SortRows {
        int column = -1;
        bool descending = false;
    };
    // A script's next statement (執行全部), once this one's rows are in.
    struct RunScript {};
    using Continuation = std::variant<std::monostate, GoToEnd, RunTable, CopyRows, SortRows, RunScript>;

    Activity activity() const { return m_activity; }
    // False when the activity did not change.
    bool setActivity(Activity activity);

    // Whether the command may be taken now: done at once, or (waitsFor())
    // kept as the continuation until the activity ends.
    bool allows(Command command) const;
    // The command is allowed and waits for the activity to end (a copy,
    // a sort or a table asked for during a fetch).
    bool waitsFor(Command command) const;

    // The continuation; a new one replaces the one before.
    const Continuation& continuation() const { return m_next; }
    bool hasContinuation() const { return !std::holds_alternative<std::monostate>(m_next); }
    void setContinuation(Continuation next) { m_next = std::move(next); }
    template <class T>
    bool holds() const
    {
        return std::holds_alternative<T>(m_next);
    }
    // Takes the continuation when it is a T; leaves any other.
    template <class T>
    std::optional<T> take()
    {
        if (!holds<T>())
            return std::nullopt;
        T taken = std::move(std::get<T>(m_next));
        m_next = std::monostate();
        return taken;
    }
    Continuation takeContinuation() { return std::exchange(m_next, std::monostate()); }

    // Esc: nothing waits any more. True when something did.
    bool stop();
    // The activity failed: what needs every row (Ctrl+End, a sort) and a
    // script's next statement are dropped; a table or a copy of the rows
    // so far goes on.
    void failed();
    // A new result replaces the one on show: nothing of the old waits.
    void newResult() { m_next = std::monostate(); }

private:
    Activity m_activity = Activity::Idle;
    Continuation m_next;
};
