#include "export/WorksheetExport.h"

#include "common/ProgressSink.h"
#include "engine/Query.h"
#include "export/ExportRowLoop.h"
#include "export/QueryRowSource.h"
#include "export/WorksheetRowWriter.h"

#include <limits>

namespace {

// Reattaches the grid however the export ends.
class ControlsDisabled {
public:
    explicit ControlsDisabled(Query& q) : m_query(q) { m_query.disableControls(); }
    ~ControlsDisabled() { m_query.enableControls(); }
    ControlsDisabled(const ControlsDisabled&) = delete;
    ControlsDisabled& operator=(const ControlsDisabled&) = delete;

private:
    Query& m_query;
};

} // namespace

namespace WorksheetExport {

qint64 exportToWorksheet(Query& query, const QString& fileName, ProgressSink& progress, ReplacedCharacters* replaced,
                         const std::atomic<bool>* stop)
{
    // The file comes first: one that cannot be made ends it before the
    // query is looked at.
    qint64 leftOut = 0;
    auto writer = std::make_unique<WorksheetRowWriter>(fileName, replaced, &leftOut);
    if (query.uniDirectional()) {
        if (!query.isActive())
            (void)query.isEmpty(); // raises the closed-dataset error
        progress.setRange(0, 0);
    } else {
        progress.setRange(0, query.recordCount());
    }
    ControlsDisabled detached(query);
    static const std::atomic<bool> never{false};
    QueryRowSource source(query);
    const ExportRowLoop::Result result = ExportRowLoop::run(query.columns(), source, std::move(writer),
                                                            stop ? *stop : never, ExportRowLoop::stepping(progress));
    // A cached result stands on its first row not written; a streamed one
    // was read to its end.
    query.seek(query.uniDirectional() || leftOut == 0 ? std::numeric_limits<int>::max() : int(result.rows));
    return leftOut;
}

QString rowsLeftOutMessage(qint64 leftOut)
{
    // The figure 65535 is fixed text and has to agree with the writer's default maxRows.
    return QStringLiteral("結果超過 65535 列，已略去 %1 列。").arg(leftOut);
}

} // namespace WorksheetExport
