#include "export/TextExport.h"

#include "common/AtomicFile.h"
#include "common/ProgressSink.h"
#include "engine/Query.h"

namespace TextExport {

void exportToText(Query& query, const QString& sql, const QString& fileName, ProgressSink& progress)
{
    // The bar's maximum comes from the result shown before the run.
    progress.setRange(0, query.recordCount());
    query.close();
    query.setSql(QString());
    query.setSql(sql);
    query.open();
    writeRows(query, fileName, progress);
}

qint64 writeRows(Query& query, const QString& fileName, ProgressSink& progress)
{
    AtomicFile file(fileName, AtomicFile::Style::ClassicErrors);
    QByteArray& out = file.buffer();
    const int fieldCount = query.fieldCount();
    qint64 rows = 0;
    while (!query.eof()) {
        for (int i = 0; i < fieldCount; ++i) {
            if (i > 0)
                out.append(':');
            query.appendValueCp950(i, out);
        }
        out.append("\r\n", 2);
        file.flushIfFull();
        ++rows;
        progress.step();
        progress.idle(false);
        query.next();
    }
    out.append(EndMarker);
    out.append("\r\n", 2);
    file.commit();
    return rows;
}

} // namespace TextExport
