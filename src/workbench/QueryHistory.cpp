#include "workbench/QueryHistory.h"

#include "common/AppError.h"
#include "engine/sqlite/SqliteHandles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QSet>
#include <QStandardPaths>

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kBusyMs = 2000;

// The history's own statements take some thousands of steps over their at
// most 1,000 rows. A file whose "history" is something else (a view with
// no end, triggers of its own) is given up on after 20 million, well
// under a second, not waited for.
constexpr int kStepsPerCall = 1000;
constexpr int kMaxCalls = 20000;

int stopRunaway(void* calls)
{
    return ++*static_cast<int*>(calls) > kMaxCalls ? 1 : 0;
}

const char kSchema[] = "CREATE TABLE IF NOT EXISTS history ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " at TEXT NOT NULL,"
                       " sql TEXT NOT NULL,"
                       " outcome TEXT NOT NULL,"
                       " rows INTEGER NOT NULL DEFAULT 0,"
                       " all_rows INTEGER NOT NULL DEFAULT 0,"
                       " message TEXT NOT NULL DEFAULT '')";

QString outcomeName(QueryHistory::Entry::Outcome o)
{
    switch (o) {
    case QueryHistory::Entry::Outcome::Rows:
        return QStringLiteral("rows");
    case QueryHistory::Entry::Outcome::Error:
        return QStringLiteral("error");
    case QueryHistory::Entry::Outcome::Closed:
        break;
    }
    return QStringLiteral("closed");
}

QueryHistory::Entry::Outcome outcomeOf(const QString& name)
{
    if (name == QLatin1String("rows"))
        return QueryHistory::Entry::Outcome::Rows;
    if (name == QLatin1String("error"))
        return QueryHistory::Entry::Outcome::Error;
    return QueryHistory::Entry::Outcome::Closed;
}

QString columnText(sqlite3_stmt* st, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(st, column)) : QString();
}

// The history holds every text run, literals and all: its folder is 0700
// and its files 0600, made so (never a moment readable by others, whatever
// the umask) and tightened where an older run left them open. The folders
// above are the user's and stay as they are.
void tighten(const QByteArray& path, mode_t type, mode_t mode)
{
    struct stat st {};
    if (::stat(path.constData(), &st) == 0 && (st.st_mode & S_IFMT) == type && st.st_uid == ::geteuid()
        && (st.st_mode & 07777) != mode)
        (void)::chmod(path.constData(), mode);
}

void makePrivate(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    const QByteArray folderName = QFile::encodeName(folder);
    if (!QDir().mkpath(QFileInfo(folder).absolutePath())
        || (::mkdir(folderName.constData(), 0700) != 0 && errno != EEXIST))
        throw FileError(QStringLiteral("無法建立查詢歷史的資料夾 %1").arg(folder));
    // Before the file: an old 0755 folder no longer lets anyone in.
    tighten(folderName, S_IFDIR, 0700);
    const QByteArray file = QFile::encodeName(path);
    // Only a file made here is opened here: closing another descriptor of
    // a database this process has open would drop its locks.
    const int fd = ::open(file.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    // SQLite gives its journals the main file's mode; older ones as well.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        tighten(file + suffix, S_IFREG, 0600);
}

} // namespace

// One open history file; every failure becomes a FileError naming it.
class HistoryFile {
public:
    HistoryFile(const QString& path, bool create) : m_path(path)
    {
        if (create)
            makePrivate(path);
        sqlite3* db = nullptr;
        const int flags = create ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
        const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr);
        m_db.reset(db);
        if (rc != SQLITE_OK)
            fail(rc);
        sqlite3_busy_timeout(db, kBusyMs);
        sqlite3_progress_handler(db, kStepsPerCall, stopRunaway, &m_calls);
        if (create) {
            // A history may lose its last entry to a power cut, never its
            // file; a statement must not wait for the disk.
            exec("PRAGMA journal_mode=WAL");
            exec("PRAGMA synchronous=NORMAL");
            exec(kSchema);
        }
    }

    [[noreturn]] void fail(int rc) const
    {
        const QString reason
            = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db.get())) : QString::fromUtf8(sqlite3_errstr(rc));
        throw FileError(QStringLiteral("無法存取查詢歷史 %1：%2").arg(m_path, reason), rc);
    }

    void exec(const char* sql) const
    {
        m_calls = 0;
        const int rc = sqlite3_exec(m_db.get(), sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            fail(rc);
    }

    SqliteStatementHandle prepare(const char* sql) const
    {
        sqlite3_stmt* st = nullptr;
        const int rc = sqlite3_prepare_v2(m_db.get(), sql, -1, &st, nullptr);
        SqliteStatementHandle handle(st);
        if (rc != SQLITE_OK)
            fail(rc);
        return handle;
    }

    void bind(sqlite3_stmt* st, int index, const QString& text) const
    {
        const QByteArray utf8 = text.toUtf8();
        const int rc = sqlite3_bind_text(st, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        if (rc != SQLITE_OK)
            fail(rc);
    }

    // Steps a statement that gives no rows.
    void run(sqlite3_stmt* st) const
    {
        m_calls = 0;
        const int rc = sqlite3_step(st);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW)
            fail(rc);
    }

    // A step that may give a row: true with one, false at the end.
    bool step(sqlite3_stmt* st) const
    {
        m_calls = 0;
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            fail(rc);
        return false;
    }

private:
    QString m_path;
    SqliteConnectionHandle m_db;
    mutable int m_calls = 0; // progress calls of the statement running
};

namespace {

QMutex reportedMutex;
QSet<QString> reportedPaths;

} // namespace

QString QueryHistory::Entry::outcomeText() const
{
    switch (outcome) {
    case Outcome::Rows:
        return allRows ? QStringLiteral("%1 筆").arg(QLocale::system().toString(rows))
                       : QStringLiteral("已取 %1 筆，未取完").arg(QLocale::system().toString(rows));
    case Outcome::Error:
        return QStringLiteral("錯誤：") + message.section(QLatin1Char('\n'), 0, 0);
    case Outcome::Closed:
        break;
    }
    return QStringLiteral("關閉時的內容");
}

QueryHistory::QueryHistory(QString filePath) : m_path(std::move(filePath)) {}
QueryHistory::~QueryHistory() = default;
QueryHistory::QueryHistory(QueryHistory&&) noexcept = default;

HistoryFile& QueryHistory::file() const
{
    if (!m_file)
        m_file = std::make_unique<HistoryFile>(m_path, true);
    return *m_file;
}

QString QueryHistory::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/qtool/history.sqlite3");
}

void QueryHistory::add(const Entry& entry) const
{
    if (entry.outcome == Entry::Outcome::Closed && entry.text.trimmed().isEmpty())
        return;
    try {
        const HistoryFile& file = this->file();
        file.exec("BEGIN IMMEDIATE");
        if (entry.outcome == Entry::Outcome::Closed) {
            // Run, then closed unchanged: once is enough.
            const SqliteStatementHandle last = file.prepare("SELECT sql FROM history ORDER BY id DESC LIMIT 1");
            if (file.step(last.get()) && columnText(last.get(), 0) == entry.text) {
                file.exec("COMMIT");
                return;
            }
        }
        const SqliteStatementHandle insert
            = file.prepare("INSERT INTO history (at, sql, outcome, rows, all_rows, message) VALUES (?, ?, ?, ?, ?, ?)");
        const QDateTime when = entry.when.isValid() ? entry.when : QDateTime::currentDateTime();
        file.bind(insert.get(), 1, when.toUTC().toString(Qt::ISODateWithMs));
        file.bind(insert.get(), 2, entry.text);
        file.bind(insert.get(), 3, outcomeName(entry.outcome));
        sqlite3_bind_int64(insert.get(), 4, entry.rows);
        sqlite3_bind_int(insert.get(), 5, entry.allRows ? 1 : 0);
        file.bind(insert.get(), 6, entry.message);
        file.run(insert.get());
        const SqliteStatementHandle trim
            = file.prepare("DELETE FROM history WHERE id NOT IN (SELECT id FROM history ORDER BY id DESC LIMIT ?)");
        sqlite3_bind_int(trim.get(), 1, kMaxEntries);
        file.run(trim.get());
        file.exec("COMMIT");
    } catch (...) {
        // Closing the file rolls back whatever the failure left open.
        m_file.reset();
        throw;
    }
}

std::optional<QString> QueryHistory::tryAdd(const Entry& entry) const
{
    try {
        add(entry);
        return std::nullopt;
    } catch (const std::exception& e) {
        const QMutexLocker lock(&reportedMutex);
        if (reportedPaths.contains(m_path))
            return std::nullopt;
        reportedPaths.insert(m_path);
        const auto* app = dynamic_cast<const AppError*>(&e);
        return app ? app->message() : QString::fromUtf8(e.what());
    }
}

QList<QueryHistory::Entry> QueryHistory::entries() const
{
    QList<Entry> out;
    if (!m_file && !QFileInfo::exists(m_path))
        return out;
    const HistoryFile& file = this->file();
    const SqliteStatementHandle select = file.prepare("SELECT at, sql, outcome, rows, all_rows, message FROM history "
                                                      "ORDER BY id DESC LIMIT ?");
    sqlite3_bind_int(select.get(), 1, kMaxEntries);
    while (file.step(select.get())) {
        Entry e;
        e.when = QDateTime::fromString(columnText(select.get(), 0), Qt::ISODateWithMs).toLocalTime();
        e.text = columnText(select.get(), 1);
        e.outcome = outcomeOf(columnText(select.get(), 2));
        e.rows = int(sqlite3_column_int64(select.get(), 3));
        e.allRows = sqlite3_column_int(select.get(), 4) != 0;
        e.message = columnText(select.get(), 5);
        out.append(e);
    }
    return out;
}
