#include "export/TextExport.h"

#include "common/AtomicFile.h"
#include "common/Cp950.h"
#include "common/ProgressSink.h"
#include "common/ReplacedCharacters.h"
#include "engine/Query.h"

namespace TextExport {

qint64 exportToText(Query& query, const QString& sql, const QString& fileName, ProgressSink& progress,
                    ReplacedCharacters* replaced)
{
    // The bar's maximum comes from the result shown before the run.
    progress.setRange(0, query.recordCount());
    query.close();
    query.setSql(QString());
    query.setSql(sql);
    query.open();
    return writeRows(query, fileName, progress, replaced);
}

qint64 writeRows(Query& query, const QString& fileName, ProgressSink& progress, ReplacedCharacters* replaced)
{
    AtomicFile file(fileName, AtomicFile::Style::ClassicErrors);
    QByteArray& out = file.buffer();
    const int fieldCount = query.fieldCount();
    qint64 rows = 0;
    QByteArray scratch;
    while (!query.eof()) {
        // One look at the converter's count a row; the cells are looked at
        // only in the rare row that lost characters.
        const quint64 replacedBefore = Cp950::replacedCount();
        for (int i = 0; i < fieldCount; ++i) {
            if (i > 0)
                out.append(':');
            query.appendValueCp950(i, out);
        }
        if (replaced && Cp950::replacedCount() != replacedBefore) {
            for (int i = 0; i < fieldCount; ++i) {
                const quint64 cellBefore = Cp950::replacedCount();
                scratch.resize(0);
                query.appendValueCp950(i, scratch);
                if (Cp950::replacedCount() != cellBefore)
                    replaced->addCell(rows + 1, i + 1, query.asString(i));
            }
        }
        out.append("\r\n", 2);
        file.flushIfFull();
        ++rows;
        progress.step();
        query.next();
    }
    out.append(EndMarker);
    out.append("\r\n", 2);
    file.commit();
    return rows;
}

} // namespace TextExport
