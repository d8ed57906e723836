// The CSV writer's quoting: whatever the values, a reader that follows
// RFC 4180 finds the header and every row with as many fields as columns,
// each text cell's bytes as the encoding has them, NULL as nothing; a
// value with a blank at either end is quoted, so that no reader trims it.
#include "FuzzCells.h"

#include "common/Cp950.h"
#include "export/CsvWriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>

namespace {

// RFC 4180 records: fields split at commas, records at CR LF; a quoted
// field runs to its closing quote, "" inside it being one quote. nullopt
// for bytes that are no such file. quoted receives which fields were.
std::optional<QList<QList<QByteArray>>> parseCsv(const QByteArray& s, QList<QList<bool>>& quoted)
{
    QList<QList<QByteArray>> records;
    qsizetype i = 0;
    while (i < s.size()) {
        QList<QByteArray> fields;
        QList<bool> q;
        for (;;) {
            QByteArray field;
            const bool isQuoted = i < s.size() && s.at(i) == '"';
            if (isQuoted) {
                ++i;
                for (;;) {
                    if (i >= s.size())
                        return std::nullopt;
                    if (s.at(i) == '"') {
                        if (i + 1 < s.size() && s.at(i + 1) == '"') {
                            field += '"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    field += s.at(i++);
                }
            } else {
                while (i < s.size() && s.at(i) != ',' && s.at(i) != '\r' && s.at(i) != '"' && s.at(i) != '\n')
                    field += s.at(i++);
                if (i < s.size() && (s.at(i) == '"' || s.at(i) == '\n'))
                    return std::nullopt;
            }
            fields.append(field);
            q.append(isQuoted);
            if (i < s.size() && s.at(i) == ',') {
                ++i;
                continue;
            }
            if (i + 1 < s.size() && s.at(i) == '\r' && s.at(i + 1) == '\n') {
                i += 2;
                break;
            }
            return std::nullopt;
        }
        records.append(fields);
        quoted.append(q);
    }
    return records;
}

const ExportFormat::Encoding kEncodings[] = {ExportFormat::Encoding::Utf8Bom, ExportFormat::Encoding::Utf8,
                                             ExportFormat::Encoding::Cp950, ExportFormat::Encoding::Big5Hkscs};

// The bytes a text has in the file's encoding; nullopt where the check
// takes the converter's word for it (Big5-HKSCS).
std::optional<QByteArray> encoded(const QString& text, ExportFormat::Encoding encoding)
{
    switch (encoding) {
    case ExportFormat::Encoding::Utf8Bom:
    case ExportFormat::Encoding::Utf8:
        return text.toUtf8();
    case ExportFormat::Encoding::Cp950:
        return Cp950::encode(text);
    case ExportFormat::Encoding::Big5Hkscs:
        break;
    }
    return std::nullopt;
}

bool blankAtEnd(const QByteArray& b)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    return !b.isEmpty() && (blank(b.front()) || blank(b.back()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/fuzz_csv-XXXXXX"));
    FuzzCells::Input in = FuzzCells::parse(data, size);
    if (size < 1)
        return 0;
    const ExportFormat::Encoding encoding = kEncodings[(in.options >> 2) & 3];
    const QString path = dir.filePath(QStringLiteral("out.csv"));
    {
        CsvWriter writer(path, encoding);
        writer.begin(in.header);
        for (int r = 0; r < in.block.rowCount(); ++r)
            writer.writeRow(in.block, r);
        const std::atomic<bool> noStop{false};
        writer.prepare(noStop);
        writer.commit();
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        std::abort();
    QByteArray bytes = f.readAll();
    if (encoding == ExportFormat::Encoding::Utf8Bom) {
        FUZZ_CHECK(bytes.startsWith("\xEF\xBB\xBF"));
        bytes.remove(0, 3);
    }
    // Bounded: an input byte of a text gives at most three of UTF-8, twice
    // when quoted; a number, date or time some 30.
    FUZZ_CHECK(bytes.size() <= 6 * qsizetype(size) + 40 * (in.block.cellCount() + in.columns) + 8);

    QList<QList<bool>> quoted;
    const std::optional<QList<QList<QByteArray>>> records = parseCsv(bytes, quoted);
    FUZZ_CHECK(records.has_value());
    FUZZ_CHECK(records->size() == 1 + in.block.rowCount());
    for (qsizetype r = 0; r < records->size(); ++r) {
        FUZZ_CHECK(records->at(r).size() == in.columns);
        for (int c = 0; c < in.columns; ++c) {
            const QByteArray& field = records->at(r).at(c);
            // Excel and others trim unquoted blanks.
            if (blankAtEnd(field))
                FUZZ_CHECK(quoted.at(r).at(c));
            const QString* text = nullptr;
            QString dataText;
            if (r == 0) {
                text = &in.header.at(c).name;
            } else {
                const qsizetype k = (r - 1) * in.columns + c;
                if (in.block.kind(int(r - 1), c) == RowBlock::CellKind::Null) {
                    FUZZ_CHECK(field.isEmpty());
                    continue;
                }
                if (in.texts.at(k).isNull())
                    continue;
                dataText = in.texts.at(k);
                text = &dataText;
            }
            if (const std::optional<QByteArray> want = encoded(*text, encoding))
                FUZZ_CHECK(field == *want);
        }
    }
    return 0;
}
