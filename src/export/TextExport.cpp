/*
 * Runs a statement afresh on a query that is already open and passes its rows through the row loop
 * into a text file.
 */
#include "export/TextExport.h"

#include "common/ProgressSink.h"
#include "engine/Query.h"
#include "export/ExportRowLoop.h"
#include "export/QueryRowSource.h"
#include "export/TextWriter.h"

#include <limits>

namespace TextExport {

qint64 exportToText(Query& query, const QString& sql, const QString& fileName, ProgressSink& progress,
                    ReplacedCharacters* replaced, const std::atomic<bool>* stop)
{
    // The bar's maximum comes from the result shown before the run.
    progress.setRange(0, query.recordCount());
    // The count above belongs to the old result, so it is read before this closes it.
    query.close();
    query.setSql(QString());
    query.setSql(sql);
    query.open();
    // Lent to the row loop when the caller gives no stop flag.
    static const std::atomic<bool> never{false};
    QueryRowSource source(query);
    const qint64 rows = ExportRowLoop::run(query.columns(), source, std::make_unique<TextWriter>(fileName, replaced),
                                           stop ? *stop : never, ExportRowLoop::stepping(progress))
                            .rows;
    query.seek(std::numeric_limits<int>::max());
    return rows;
}

} // namespace TextExport
