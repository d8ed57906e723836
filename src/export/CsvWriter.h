#pragma once

#include "common/ReplacedCharacters.h"
#include "export/ExportEncoding.h"
#include "export/ExportWriter.h"

#include <QByteArray>
#include <QString>

#include <memory>

class AtomicFile;
class IcuConverter;
class OutBuffer;

// Comma-separated values as RFC 4180 has them: a header row of column
// names, CR LF after every row, a value quoted when it holds a comma, a
// quote, CR, LF or a blank at either end, quotes doubled, NULL empty.
// Values in machine-readable form: ISO 8601 dates and times, exact
// decimals and integers, doubles in their shortest exact form,
// true/false, bytes as hexadecimal.
class CsvWriter final : public ExportWriter {
public:
    // With DateStyle::Roc dates read "115/01/02" and date-times
    // "115/01/02 13:05:00" (see CellBytes::putRocDate).
    explicit CsvWriter(QString fileName, ExportFormat::Encoding encoding = ExportFormat::DefaultEncoding,
                       ExportFormat::DateStyle dateStyle = ExportFormat::DateStyle::Default);
    ~CsvWriter() override;
    CsvWriter(const CsvWriter&) = delete;
    CsvWriter& operator=(const CsvWriter&) = delete;

    void begin(const QList<ColumnInfo>& columns) override;
    bool writeRow(const RowBlock& block, int row) override;
    void prepare(const std::atomic<bool>& stop) override;
    void commit() override;
    QStringList notices() const override;

private:
    // Appends text as one field in the file's encoding; record is the
    // file's row (0: the header) for the replaced-character notice.
    void appendText(QAnyStringView text, qint64 record, int column);
    // CP950 or Big5-HKSCS, with the count of what they lack.
    void appendLegacy(QStringView text, qint64 record, int column);
    // UTF-8 with the look for what needs quotes in the same pass.
    void appendUtf8Field(QStringView text);
    // Quotes the field that starts at start when it needs it.
    void quoteFrom(qsizetype start);
    // Puts the field that starts at start between quotes, its quotes
    // doubled (quotes: how many it holds).
    void quoteField(qsizetype start, qsizetype quotes);
    void putDate(qint64 julianDay);

    QString m_fileName;
    ExportFormat::Encoding m_encoding;
    std::unique_ptr<AtomicFile> m_file;
    std::unique_ptr<OutBuffer> m_out;
    std::unique_ptr<IcuConverter> m_legacy; // Big5-HKSCS
    int m_columns = 0;
    qint64 m_records = 0;
    ReplacedCharacters m_replaced; // CP950
    qint64 m_legacyCharacters = 0; // Big5-HKSCS
    qint64 m_legacyCells = 0;
    QByteArray m_scratch; // a text's bytes the fast paths do not take
    // The last date written: rows of one day follow each other.
    qint64 m_lastDay = -1;
    char m_lastDate[32];
    int m_lastDateSize = 0;
    bool m_roc = false;
    bool m_lastBeforeRoc = false;
    qint64 m_beforeRoc = 0; // dates written as Gregorian for want of a year of the Republic
};
