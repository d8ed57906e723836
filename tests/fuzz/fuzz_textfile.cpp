// The CP950 text cells of the colon text file and of the early-Excel
// worksheet, as a reader of either finds them: the text file is each row's
// values (CellText's texts in CP950) joined by ":", CR LF after each row,
// then the marker line; a worksheet text cell is a record of at most 255
// bytes holding the same bytes, and a longer text stops the export with a
// range error naming the cell.
#include "FuzzCells.h"

#include "common/AppError.h"
#include "common/Cp950.h"
#include "engine/CellText.h"
#include "export/TextWriter.h"
#include "export/WorksheetWriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        std::abort();
    return f.readAll();
}

quint16 word(const QByteArray& b, qsizetype at)
{
    return quint16(uchar(b.at(at)) | (uchar(b.at(at + 1)) << 8));
}

// The worksheet's text records for these types; the others are numbers
// or empty.
bool textRecord(FieldType type)
{
    switch (type) {
    case FieldType::String:
    case FieldType::WideString:
    case FieldType::Boolean:
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime:
        return true;
    default:
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/fuzz_textfile-XXXXXX"));
    if (size < 1)
        return 0;
    FuzzCells::Input in = FuzzCells::parse(data, size);
    const int rows = in.block.rowCount();
    QList<QList<QByteArray>> expected;
    for (int r = 0; r < rows; ++r) {
        QList<QByteArray> cells;
        for (int c = 0; c < in.columns; ++c) {
            // Bytes go out as they are.
            if (in.block.kind(r, c) == RowBlock::CellKind::Bytes)
                cells.append(in.block.bytesValue(r, c).toByteArray());
            else
                cells.append(Cp950::encode(CellText::text(in.block, r, c, in.header.at(c).type)));
        }
        expected.append(cells);
    }

    // The text file.
    const QString textPath = dir.filePath(QStringLiteral("out.txt"));
    {
        TextWriter writer(textPath);
        writer.begin(in.header);
        for (int r = 0; r < rows; ++r)
            writer.writeRow(in.block, r);
        const std::atomic<bool> noStop{false};
        writer.prepare(noStop);
        writer.commit();
    }
    QByteArray want;
    for (const QList<QByteArray>& cells : std::as_const(expected))
        want += cells.join(':') + "\r\n";
    want += QByteArray(TextWriter::EndMarker) + "\r\n";
    FUZZ_CHECK(readAll(textPath) == want);

    // The worksheet: a begin record, then the cells' records.
    const QString sheetPath = dir.filePath(QStringLiteral("out.xls"));
    int stoppedAt = -1; // the cell a range error stopped at
    {
        WorksheetWriter writer(sheetPath);
        writer.writeBeginRecord();
        try {
            for (int r = 0; r < rows && stoppedAt < 0; ++r) {
                for (int c = 0; c < in.columns; ++c) {
                    try {
                        writer.writeCell(quint16(r + 1), quint16(c), in.block, r, in.header.at(c).type);
                    } catch (const RangeError&) {
                        stoppedAt = r * in.columns + c;
                        break;
                    }
                }
            }
            if (stoppedAt < 0) {
                writer.writeEndRecord();
                writer.commit();
            }
        } catch (const EngineError&) {
            return 0;
        }
    }
    for (int k = 0; k < (stoppedAt < 0 ? rows * in.columns : stoppedAt + 1); ++k) {
        const int r = k / in.columns;
        const int c = k % in.columns;
        const bool isNull = in.block.kind(r, c) == RowBlock::CellKind::Null;
        if (!isNull && textRecord(in.header.at(c).type))
            FUZZ_CHECK((expected.at(r).at(c).size() > 255) == (k == stoppedAt));
        else
            FUZZ_CHECK(k != stoppedAt || in.header.at(c).type == FieldType::LargeInt);
    }
    if (stoppedAt >= 0)
        return 0;
    const QByteArray sheet = readAll(sheetPath);
    qsizetype at = 10; // the begin record
    for (int k = 0; k < rows * in.columns; ++k) {
        const int r = k / in.columns;
        const int c = k % in.columns;
        FUZZ_CHECK(at + 4 <= sheet.size());
        const quint16 type = word(sheet, at);
        const quint16 length = word(sheet, at + 2);
        FUZZ_CHECK(at + 4 + length <= sheet.size());
        FUZZ_CHECK(word(sheet, at + 4) == r + 1 && word(sheet, at + 6) == c);
        const bool isNull = in.block.kind(r, c) == RowBlock::CellKind::Null;
        if (isNull || textRecord(in.header.at(c).type)) {
            FUZZ_CHECK(type == 0x0004);
            const int n = uchar(sheet.at(at + 11));
            FUZZ_CHECK(length == 8 + n);
            FUZZ_CHECK(sheet.mid(at + 12, n) == (isNull ? QByteArray() : expected.at(r).at(c)));
        }
        at += 4 + length;
    }
    FUZZ_CHECK(sheet.mid(at) == QByteArray("\x0A\x00\x00\x00", 4));
    return 0;
}
