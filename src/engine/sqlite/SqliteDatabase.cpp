#include "engine/sqlite/SqliteDatabase.h"

#include "common/AppError.h"
#include "engine/RowBlock.h"
#include "engine/sqlite/SqliteCursor.h"
#include "engine/sqlite/SqliteReadOnly.h"

#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <limits>
#include <thread>

namespace {

// How long a statement waits for another connection's lock without a
// "QUERY TIMEOUT": the ODBC driver's default.
constexpr std::chrono::milliseconds kDefaultBusy{100000};
// The longest sleep between two looks at the lock and the cancel flag.
constexpr std::chrono::milliseconds kBusySleep{10};
// Virtual machine steps between checks of the deadline.
constexpr int kProgressSteps = 1000;

EngineError errorOf(sqlite3* db, int code)
{
    // SQLite has no SQLSTATE; HY000 is the general one its ODBC driver
    // reports too.
    return EngineError(QString::fromUtf8(sqlite3_errmsg(db)), QStringLiteral("HY000"), code);
}

} // namespace

SqliteDatabase::SqliteDatabase(ConnectionProfile profile) : Backend(std::move(profile)) {}

SqliteDatabase::~SqliteDatabase()
{
    close();
}

void SqliteDatabase::open()
{
    if (connected())
        return;
    const QByteArray file = QFile::encodeName(profile().databaseFile);
    // Read-only: the file as the library itself refuses to write it; a
    // missing file is an error, not a new empty database.
    const int flags
        = (readOnly() ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) | SQLITE_OPEN_NOMUTEX;
    sqlite3* opened = nullptr;
    const int rc = sqlite3_open_v2(file.constData(), &opened, flags, nullptr);
    SqliteConnectionHandle db(opened);
    if (rc != SQLITE_OK)
        throw db ? errorOf(db.get(), sqlite3_extended_errcode(db.get()))
                 : EngineError(QString::fromUtf8(sqlite3_errstr(rc)), QStringLiteral("HY000"), rc);
    sqlite3_extended_result_codes(db.get(), 1);
    {
        const std::lock_guard lock(m_cancelLock);
        m_db = std::move(db);
        m_openToken = std::make_shared<char>();
    }
    try {
        if (readOnly())
            SqliteReadOnly::guard(m_db.get());
    } catch (...) {
        close();
        throw;
    }
}

void SqliteDatabase::close() noexcept
{
    // A cursor left over keeps the connection as a zombie until it goes.
    const std::lock_guard lock(m_cancelLock);
    if (!m_db)
        return;
    m_openToken.reset();
    m_db.reset();
}

void SqliteDatabase::runDirect(const char* sql)
{
    char* message = nullptr;
    const int rc = sqlite3_exec(m_db.get(), sql, nullptr, nullptr, &message);
    sqlite3_free(message);
    if (rc != SQLITE_OK)
        throw errorOf(m_db.get(), sqlite3_extended_errcode(m_db.get()));
}

void SqliteDatabase::cancel() noexcept
{
    const std::lock_guard lock(m_cancelLock);
    if (!m_db || !m_running)
        return;
    m_cancelRequested = true;
    sqlite3_interrupt(m_db.get());
}

void SqliteDatabase::setRunning(bool on)
{
    const std::lock_guard lock(m_cancelLock);
    if (on && !m_running)
        m_cancelRequested = false;
    m_running = on;
}

int SqliteDatabase::busy(void* self, int count)
{
    auto* db = static_cast<SqliteDatabase*>(self);
    const auto now = std::chrono::steady_clock::now();
    if (count == 0)
        db->m_busySince = now;
    if (db->m_cancelRequested)
        return 0;
    const auto left = db->m_busySince + db->m_busyLimit - now;
    if (left <= std::chrono::steady_clock::duration::zero())
        return 0;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, kBusySleep));
    return 1;
}

int SqliteDatabase::progress(void* self)
{
    auto* db = static_cast<SqliteDatabase*>(self);
    if (std::chrono::steady_clock::now() < db->m_deadline)
        return 0;
    db->m_timedOut = true;
    return 1;
}

void SqliteDatabase::fail()
{
    const int code = sqlite3_extended_errcode(m_db.get());
    // A lock wait that a cancel ended.
    if ((code & 0xff) == SQLITE_BUSY && m_cancelRequested)
        throw CancelledError(QString(), code);
    // Only cancel() and the deadline interrupt a statement.
    if (code == SQLITE_INTERRUPT && m_timedOut)
        throw EngineError(QStringLiteral("Timeout expired"), QStringLiteral("HYT00"), code);
    if (code == SQLITE_INTERRUPT)
        throw CancelledError(QString(), code);
    throw errorOf(m_db.get(), code);
}

void SqliteDatabase::beginStatement()
{
    // A transaction nobody commits: what the statement did is undone when
    // its result closes, and VACUUM (which could write a new file) is
    // refused inside it.
    if (readOnly() && sqlite3_get_autocommit(m_db.get()))
        runDirect("BEGIN");
}

void SqliteDatabase::endStatement() noexcept
{
    if (m_db && readOnly() && !sqlite3_get_autocommit(m_db.get()))
        sqlite3_exec(m_db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteDatabase::bindValues(sqlite3_stmt* statement, const QStringList& values)
{
    for (int i = 0; i < int(values.size()); ++i) {
        const QByteArray value = values.at(i).toUtf8();
        if (value.size() > std::numeric_limits<int>::max())
            throw EngineError(QStringLiteral("string or blob too big"), QStringLiteral("HY000"), SQLITE_TOOBIG);
        // Text, which SQLite casts as the column's affinity says. A
        // parameter that stands only where SQLite reads none (a comment)
        // has no number: nothing to bind.
        const int rc = sqlite3_bind_text(statement, i + 1, value.constData(), int(value.size()), SQLITE_TRANSIENT);
        if (rc != SQLITE_OK && rc != SQLITE_RANGE)
            fail();
    }
}

std::unique_ptr<Cursor> SqliteDatabase::execute(const BoundStatement& bound)
{
    if (!connected())
        open();
    // Each parameter as "?N", N its value's number: a name used twice is
    // one parameter.
    const QString sql = bound.rendered(BoundStatement::questionNumber);
    const QByteArray utf8 = sql.toUtf8();
    const int seconds = queryTimeout();
    const bool timed = seconds > 0;
    m_busyLimit = timed ? std::chrono::steady_clock::duration(std::chrono::seconds(seconds))
                        : std::chrono::steady_clock::duration(kDefaultBusy);
    sqlite3_busy_handler(m_db.get(), &SqliteDatabase::busy, this);
    m_timedOut = false;
    if (timed) {
        m_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        sqlite3_progress_handler(m_db.get(), kProgressSteps, &SqliteDatabase::progress, this);
    }
    const auto untimed = qScopeGuard([this, timed] {
        if (timed)
            sqlite3_progress_handler(m_db.get(), 0, nullptr, nullptr);
    });

    beginStatement();
    SqliteStatementHandle statement;
    auto cleanup = qScopeGuard([&statement, this] {
        statement.reset();
        endStatement();
    });
    // Preparing may wait for a lock too (to read the schema): a cancel
    // stops it from here on.
    setRunning(true);
    auto stopped = qScopeGuard([this] { setRunning(false); });
    const char* tail = nullptr;
    sqlite3_stmt* prepared = nullptr;
    const int prepareRc = sqlite3_prepare_v2(m_db.get(), utf8.constData(), int(utf8.size()), &prepared, &tail);
    statement.reset(prepared);
    if (prepareRc != SQLITE_OK)
        fail();
    if (!statement) // nothing but blanks and comments
        throw EngineError(QStringLiteral("Error creating cursor handle"));
    // Like the ODBC driver, one statement at a time: a batch could hide a
    // change behind a query.
    sqlite3_stmt* second = nullptr;
    const int nextRc
        = sqlite3_prepare_v2(m_db.get(), tail, int(utf8.constData() + utf8.size() - tail), &second, nullptr);
    const SqliteStatementHandle next(second);
    // A stop or a lock wait that ended while the rest was read is that, not
    // a second statement.
    if ((nextRc & 0xff) == SQLITE_INTERRUPT || (nextRc & 0xff) == SQLITE_BUSY)
        fail();
    if (nextRc != SQLITE_OK || next)
        throw EngineError(QStringLiteral("only one SQL statement allowed"), QStringLiteral("HY000"), SQLITE_ERROR);
    bindValues(statement.get(), bound.values());

    const int rc = sqlite3_step(statement.get());
    stopped.dismiss();
    setRunning(false);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        fail();
    if (sqlite3_column_count(statement.get()) == 0)
        throw EngineError(QStringLiteral("Error creating cursor handle"));
    cleanup.dismiss();
    return std::make_unique<SqliteCursor>(*this, std::move(statement), rc == SQLITE_ROW);
}

QList<TableName> SqliteDatabase::tableNames()
{
    if (!connected())
        open();
    // The listing's read transaction ends with its cursor.
    const auto cursor = execute(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                                               "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name"));
    RowBlock block(1);
    while (cursor->fetch(block, 1024) > 0) {
    }
    QList<TableName> names;
    for (int row = 0; row < block.rowCount(); ++row)
        names.append({QString(), block.textValue(row, 0)});
    return names;
}

IdentifierRules SqliteDatabase::identifierRules()
{
    if (!connected())
        open();
    IdentifierRules rules;
    rules.quote = QStringLiteral("\"");
    return rules;
}
