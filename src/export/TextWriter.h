#pragma once

#include "common/ReplacedCharacters.h"
#include "export/Cp950Cells.h"
#include "export/ExportWriter.h"

#include <QString>

#include <memory>
#include <optional>

class AtomicFile;
class OutBuffer;

// The colon-separated text file: one line a row, values joined by ":",
// CR LF after every line, then the marker line; CP950 throughout, values
// in their text forms (see Cp950Cells).
class TextWriter final : public ExportWriter {
public:
    // The file's last line.
    static constexpr char EndMarker[] = "----------:N_Data_END";

    explicit TextWriter(QString fileName);
    ~TextWriter() override;
    TextWriter(const TextWriter&) = delete;
    TextWriter& operator=(const TextWriter&) = delete;

    void begin(const QList<ColumnInfo>& columns) override;
    bool writeRow(const RowBlock& block, int row) override;
    void prepare(const std::atomic<bool>& stop) override;
    void commit() override;
    QStringList notices() const override;

private:
    QString m_fileName;
    std::unique_ptr<AtomicFile> m_file;
    std::unique_ptr<OutBuffer> m_out;
    std::optional<Cp950Cells> m_cells;
    QList<FieldType> m_types;
    qint64 m_rows = 0;
    ReplacedCharacters m_replaced;
    QByteArray m_scratch;
};
