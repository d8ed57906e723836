// Fetch speed and peak memory of the engine over ODBC.
//   bench_engine_fetch DSN USER PASSWORD SQL [uni] [touch]
// Reads the whole result block by block into a Query's row cache, as the
// window's exports do; "uni" reads it straight from the cursor into one
// reused block instead, as qtool-export does (no cache); "touch" also
// renders every value as CP950 text, as the text export does.
// ODBCINI must name the DSN. Prints rows, seconds, rows/s and peak RSS.
#include "common/AppError.h"
#include "common/Cp950.h"
#include "engine/BackendDatabase.h"
#include "engine/CellText.h"
#include "engine/Cursor.h"
#include "engine/Query.h"
#include "engine/RowBlock.h"
#include "engine/Session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <clocale>
#include <cstdio>

namespace {

long peakRssKb()
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// The CP950 text bytes of a block's rows, as the text export makes them.
qint64 textBytes(const RowBlock& block, const QList<ColumnInfo>& columns, QByteArray& line)
{
    qint64 bytes = 0;
    const int fields = int(columns.size());
    for (int r = 0; r < block.rowCount(); ++r) {
        line.clear();
        for (int i = 0; i < fields; ++i) {
            Cp950::appendEncoded(line, CellText::text(block, r, i, columns.at(i).type));
            if (i + 1 < fields)
                line += ':';
        }
        bytes += line.size();
    }
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5) {
        std::fprintf(stderr, "usage: %s DSN USER PASSWORD SQL [uni] [touch]\n", argv[0]);
        return 2;
    }
    const bool uni = args.contains("uni");
    const bool touch = args.contains("touch");
    QTemporaryDir dir;
    Session session(dir.filePath("engine.ini"));
    // Through the data source, whatever database it names.
    ConnectionProfile profile;
    profile.kind = DatabaseKind::Other;
    profile.alias = args.at(1);
    profile.user = args.at(2);
    profile.password = args.at(3);
    BackendDatabase db(session, "Qova", profile);
    try {
        db.open();
        QElapsedTimer timer;
        timer.start();
        qint64 openMs = 0;
        qint64 rows = 0;
        qint64 bytes = 0;
        qsizetype cacheBytes = 0;
        QByteArray line;
        if (uni) {
            const std::unique_ptr<Cursor> cursor = db.execute(args.at(4));
            openMs = timer.elapsed();
            RowBlock block;
            for (;;) {
                block.reset(int(cursor->columns().size()));
                if (cursor->fetch(block, 1024) <= 0)
                    break;
                rows += block.rowCount();
                if (touch)
                    bytes += textBytes(block, cursor->columns(), line);
            }
        } else {
            Query q(session, "QOVA");
            q.setObjectName("MainData");
            q.setSql(args.at(4));
            q.open();
            openMs = timer.elapsed();
            std::vector<std::shared_ptr<const RowBlock>> blocks = q.rows().heldBlocks();
            for (;;) {
                for (const auto& block : blocks) {
                    rows += block->rowCount();
                    if (touch)
                        bytes += textBytes(*block, q.columns(), line);
                }
                const std::shared_ptr<const RowBlock> next = q.fetchNextBlock();
                if (!next)
                    break;
                blocks = {next};
            }
            cacheBytes = q.cacheBytes();
        }
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        std::printf("rows=%lld open_ms=%lld seconds=%.3f rows_per_s=%.0f text_bytes=%lld peak_rss_kb=%ld\n", rows,
                    openMs, seconds, double(rows) / seconds, bytes, peakRssKb());
        // The row cache against the text the result makes (the text export's
        // bytes, without separators and line ends counted twice).
        if (!uni && touch)
            std::printf("cache_bytes=%lld cache_per_text=%.2f\n", qint64(cacheBytes),
                        bytes ? double(cacheBytes) / double(bytes) : 0.0);
    } catch (const AppError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
