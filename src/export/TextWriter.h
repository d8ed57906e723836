#pragma once

#include "common/ReplacedCharacters.h"
#include "export/Cp950Cells.h"
#include "export/ExportEncoding.h"
#include "export/ExportWriter.h"

#include <QString>

#include <memory>
#include <optional>

class AtomicFile;
class IcuConverter;
class OutBuffer;

// The colon-separated text file: one line a row, values joined by ":",
// CR LF after every line, then the marker line; CP950 throughout (or
// Big5-HKSCS), values in their text forms (see Cp950Cells).
class TextWriter final : public ExportWriter {
public:
    // The file's last line.
    static constexpr char EndMarker[] = "----------:N_Data_END";

    // encoding: Cp950 or Big5Hkscs.
    explicit TextWriter(QString fileName, ExportFormat::Encoding encoding = ExportFormat::Encoding::Cp950,
                        ExportFormat::DateStyle dateStyle = ExportFormat::DateStyle::Default);
    ~TextWriter() override;
    TextWriter(const TextWriter&) = delete;
    TextWriter& operator=(const TextWriter&) = delete;

    void begin(const QList<ColumnInfo>& columns) override;
    bool writeRow(const RowBlock& block, int row) override;
    void prepare(const std::atomic<bool>& stop) override;
    void commit() override;
    QStringList notices() const override;

private:
    // Characters replaced so far, by the table in use.
    quint64 replacedSoFar() const;

    QString m_fileName;
    ExportFormat::Encoding m_encoding;
    ExportFormat::DateStyle m_dateStyle;
    std::unique_ptr<IcuConverter> m_hkscs;
    qint64 m_hkscsCharacters = 0;
    qint64 m_hkscsCells = 0;
    std::unique_ptr<AtomicFile> m_file;
    std::unique_ptr<OutBuffer> m_out;
    std::optional<Cp950Cells> m_cells;
    QList<FieldType> m_types;
    qint64 m_rows = 0;
    ReplacedCharacters m_replaced;
    QByteArray m_scratch;
};
