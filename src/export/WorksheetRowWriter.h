#pragma once

#include "common/ReplacedCharacters.h"
#include "export/ExportEncoding.h"
#include "export/ExportWriter.h"

#include <QString>

#include <memory>

class WorksheetWriter;

// The worksheet export for the row loop: a header row of column names,
// then one sheet row a row, at most 65,535 of them. Rows past that are
// counted (the loop reads on), so that the operator hears how many the
// sheet has not. A long text (memo) column's cells are empty.
class WorksheetRowWriter final : public ExportWriter {
public:
    // Creates the file (throws FileError).
    explicit WorksheetRowWriter(QString fileName, ExportFormat::DateStyle dateStyle = ExportFormat::DateStyle::Default);
    ~WorksheetRowWriter() override;
    WorksheetRowWriter(const WorksheetRowWriter&) = delete;
    WorksheetRowWriter& operator=(const WorksheetRowWriter&) = delete;

    void begin(const QList<ColumnInfo>& columns) override;
    bool writeRow(const RowBlock& block, int row) override;
    bool countsRowsLeftOut() const override { return true; }
    void rowsLeftOut(qint64 rows) override { m_leftOut += rows; }
    void prepare(const std::atomic<bool>& stop) override;
    void commit() override;
    // Rows left out, then characters replaced.
    QStringList notices() const override;

    // What the operator is told when the row limit cut the result.
    static QString rowsLeftOutMessage(qint64 leftOut);

private:
    QString m_fileName;
    std::unique_ptr<WorksheetWriter> m_sheet;
    QList<FieldType> m_types;
    quint32 m_row = 1; // the sheet's next row; 0 holds the names
    qint64 m_leftOut = 0;
    ReplacedCharacters m_replaced;
    qint64 m_beforeRoc = 0;
};
