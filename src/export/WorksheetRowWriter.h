#pragma once

#include "common/ReplacedCharacters.h"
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
    // Creates the file (throws FileError). replaced and leftOut, when given, receive the characters written as
    // "?" and the rows left out once the file is in place.
    explicit WorksheetRowWriter(QString fileName, ReplacedCharacters* replaced = nullptr, qint64* leftOut = nullptr);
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

private:
    QString m_fileName;
    ReplacedCharacters* m_replacedOut;
    qint64* m_leftOutOut;
    std::unique_ptr<WorksheetWriter> m_sheet;
    QList<FieldType> m_types;
    quint32 m_row = 1; // the sheet's next row; 0 holds the names
    qint64 m_leftOut = 0;
    ReplacedCharacters m_replaced;
};
