// history.sqlite3 is a file on the user's disk like any other: it may hold
// any bytes, or be a database whose "history" holds any rows, columns and
// types, or is no table at all. Reading it and adding to it must end, in
// bounded time, with entries or a FileError, and never stop a statement.
#include "common/AppError.h"
#include "workbench/QueryHistory.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void fail(const char* what, int line)
{
    std::fprintf(stderr, "fuzz_history.cpp:%d: %s\n", line, what);
    std::abort();
}
#define check(ok) ((ok) ? void() : fail(#ok, __LINE__))

// Bounds the set-up's own statements, which the input writes.
int stopSetUp(void* steps)
{
    return ++*static_cast<int*>(steps) > 2000;
}

// A database made by the input: its first part run as SQL (a schema, a
// view, triggers), then rows of values of every storage class.
void makeDatabase(const QString& path, const QByteArray& input)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return;
    }
    int steps = 0;
    sqlite3_progress_handler(db, 1000, stopSetUp, &steps);
    const qsizetype nul = input.indexOf('\0');
    const QByteArray sql = nul < 0 ? input : input.left(nul);
    sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
    const QByteArray values = nul < 0 ? QByteArray() : input.mid(nul + 1);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "INSERT INTO history VALUES (?, ?, ?, ?, ?, ?, ?)", -1, &st, nullptr) == SQLITE_OK) {
        qsizetype at = 0;
        while (at < values.size() && steps <= 2000) {
            for (int column = 1; column <= 7; ++column) {
                const int kind = at < values.size() ? uchar(values.at(at)) % 5 : 4;
                const qsizetype length = at + 1 < values.size() ? uchar(values.at(at + 1)) % 24 : 0;
                const QByteArray bytes = values.mid(at + 2, length);
                at += 2 + length;
                qint64 n = 0;
                std::memcpy(&n, bytes.leftJustified(8, '\0').constData(), 8);
                double d = 0;
                std::memcpy(&d, &n, 8);
                switch (kind) {
                case 0:
                    sqlite3_bind_int64(st, column, n);
                    break;
                case 1:
                    sqlite3_bind_double(st, column, d);
                    break;
                case 2: // any bytes, UTF-8 or not
                    sqlite3_bind_text(st, column, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
                    break;
                case 3:
                    sqlite3_bind_blob(st, column, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
                    break;
                default:
                    sqlite3_bind_null(st, column);
                    break;
                }
            }
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
}

} // namespace

// Input: a byte picking the kind of file, then the file's bytes, or the
// SQL that makes it, NUL, and the rows' values.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/fuzz_history-XXXXXX"));
    if (size < 1)
        return 0;
    const QString path = dir.filePath(QStringLiteral("history.sqlite3"));
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
    const QByteArray input(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    if (data[0] & 1) {
        makeDatabase(path, input);
    } else {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            std::abort();
        f.write(input);
    }

    const auto start = std::chrono::steady_clock::now();
    const QueryHistory history(path);
    try {
        const QList<QueryHistory::Entry> entries = history.entries();
        check(entries.size() <= QueryHistory::kMaxEntries);
        for (const QueryHistory::Entry& e : entries)
            (void)e.outcomeText();
    } catch (const FileError&) {
        // Reported, as a file that cannot be read.
    }
    QueryHistory::Entry entry;
    entry.text = QStringLiteral("select 1");
    entry.rows = 1;
    entry.allRows = true;
    (void)history.tryAdd(entry);
    try {
        check(history.entries().size() <= QueryHistory::kMaxEntries);
    } catch (const FileError&) {
    }
    // However the file is made, it takes no time worth speaking of.
    check(std::chrono::steady_clock::now() - start < std::chrono::seconds(5));
    return 0;
}
