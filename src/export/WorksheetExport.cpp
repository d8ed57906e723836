#include "export/WorksheetExport.h"

#include "common/ProgressSink.h"
#include "engine/Query.h"
#include "export/WorksheetWriter.h"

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

qint64 exportToWorksheet(Query& query, const QString& fileName, ProgressSink& progress, ReplacedCharacters* replaced)
{
    WorksheetWriter writer(fileName);

    const int fieldCount = query.fieldCount();
    if (fieldCount > writer.maxColumns)
        writer.maxColumns = quint16(fieldCount + 1);

    const bool streaming = query.uniDirectional();
    int recordCount = 0;
    if (streaming) {
        if (!query.isActive())
            (void)query.isEmpty(); // raises the closed-dataset error
        progress.setRange(0, 0);
    } else {
        recordCount = query.recordCount();
        progress.setRange(0, recordCount);
    }

    writer.writeBeginRecord();
    writer.writeExtent();
    for (int i = 0; i < fieldCount; ++i)
        writer.writeTextCell(0, quint16(i), query.field(i).fieldName());

    qint64 written = 0;
    {
        ControlsDisabled detached(query);
        if (!streaming)
            query.first();
        quint32 row = 1;
        while (!query.eof() && row <= writer.maxRows) {
            for (int i = 0; i < fieldCount; ++i)
                writer.writeFieldCell(quint16(row), quint16(i), query.field(i));
            ++row;
            progress.step();
            query.next();
        }
        written = row - 1;
    }
    writer.writeEndRecord();

    // What the row limit left out, so the caller can say so.
    qint64 leftOut = 0;
    if (!query.eof()) {
        if (streaming) {
            // Each next() leaves one row that was not written.
            while (!query.eof()) {
                query.next();
                ++leftOut;
            }
        } else {
            leftOut = recordCount - written;
        }
    }
    writer.commit();
    if (replaced)
        *replaced = writer.replaced();
    return leftOut;
}

QString rowsLeftOutMessage(qint64 leftOut)
{
    return QStringLiteral("結果超過 65535 列，已略去 %1 列。").arg(leftOut);
}

} // namespace WorksheetExport
