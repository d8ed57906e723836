#pragma once

#include "engine/Backend.h"
#include "engine/sqlite/SqliteHandles.h"

#include <atomic>
#include <chrono>
#include <mutex>

// The database over the SQLite library itself. open() takes the file the
// profile names, never the one a data source names now. A read-only session opens
// the file read-only (it must exist; nothing is created), guards the
// connection as SqliteReadOnly::guard() says (no ATTACH, no PRAGMA that
// sets a value), and runs every statement in a transaction that is rolled
// back when its result is closed.
class SqliteDatabase : public Backend {
public:
    explicit SqliteDatabase(ConnectionProfile profile);
    ~SqliteDatabase() override;

    bool connected() const override { return m_db != nullptr; }
    // Lives while this connection is open: a cursor holds it weakly and
    // knows from it whether its database is still there to end its
    // statement.
    std::weak_ptr<void> openToken() const { return m_openToken; }
    void open() override;
    void close() noexcept override;

    QList<TableName> tableNames() override;
    IdentifierRules identifierRules() override;
    std::unique_ptr<Cursor> execute(const BoundStatement& statement) override;
    void cancel() noexcept override;

    // For the cursors of this connection: while running, a cancel() from
    // another thread interrupts the statement being stepped.
    void setRunning(bool on);
    // The error the connection reports now, or why a step was interrupted.
    [[noreturn]] void fail();
    // Undoes the statement's transaction in a read-only session.
    void endStatement() noexcept;

private:
    void runDirect(const char* sql);
    // Binds the values to the statement's numbered parameters ("?1" is
    // the first value).
    void bindValues(sqlite3_stmt* statement, const QStringList& values);
    void beginStatement();
    static int progress(void* self);
    // Waits for another connection's lock in short sleeps, so that a
    // cancel ends the wait at once (sqlite3_interrupt does not).
    static int busy(void* self, int count);

    SqliteConnectionHandle m_db;
    std::shared_ptr<void> m_openToken;

    // Guards m_db against cancel() from another thread.
    std::mutex m_cancelLock;
    bool m_running = false;
    bool m_timedOut = false;
    // cancel() came while this statement ran: a lock wait stops too.
    std::atomic<bool> m_cancelRequested{false};
    std::chrono::steady_clock::duration m_busyLimit{};
    std::chrono::steady_clock::time_point m_busySince;
    std::chrono::steady_clock::time_point m_deadline;
};
