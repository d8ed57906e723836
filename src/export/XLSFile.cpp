/*
 * Builds a one-sheet binary worksheet from little-endian 16-bit words and hands the bytes to an
 * AtomicFile. Each cell method appends one record, then lets the file drain its buffer once that
 * is full. ExportQueryToXls() keeps the order of the format: begin record, extent, header row,
 * data rows, end record, then commit(). An exception on the way leaves before commit(), so a file
 * already under the target name is not replaced.
 */
#include "export/XLSFile.h"

#include "common/AppError.h"
#include "common/Cp950.h"
#include "common/ProgressSink.h"
#include "connection/Query.h"

#include <cstring>

TXLSWriter::TXLSWriter(const QString& fileName)
    : m_file(fileName, AtomicFile::CreateErrorStyle::NamedReason)
{
    // More than the 255 bytes a text cell may hold, so that cells share one allocation.
    m_text.reserve(512);
}

TXLSWriter::~TXLSWriter() = default;

void TXLSWriter::commit()
{
    m_file.commit();
}

// length counts the bytes after the length word: row, column and attributes take 7, the value the
// rest. An integer gives 7 + 2 = 9, a double 7 + 8 = 15.
void TXLSWriter::putCellHead(quint16 type, quint16 length, quint16 row, quint16 col)
{
    PutWord(type);
    PutWord(length);
    PutWord(row);
    PutWord(col);
    QByteArray& out = m_file.buffer();
    out.append(3, '\0');   // cell attributes
}

void TXLSWriter::PutBeginRecord()
{
    PutWord(0x0809);
    PutWord(6);
    PutWord(0x0000);
    PutWord(0x0010);
    PutWord(0x0000);
}

// The extent comes from the two limits, not from the cells that follow, so MaxCols has to be final
// before this call.
void TXLSWriter::PutExtent()
{
    PutWord(0x0000);
    PutWord(8);
    PutWord(0);
    PutWord(MaxRows);
    PutWord(0);
    PutWord(MaxCols);
}

// The body is row, column, attributes, a count byte and the text, hence 8 + n: "AB" gives 10. The
// single count byte is why 255 is the limit. After a RangeError the buffer ends in a begun record,
// so the writer must be dropped without commit().
void TXLSWriter::PutTextCell(quint16 row, quint16 col, QByteArrayView bytes)
{
    PutWord(0x0004);
    if (bytes.size() > 255)
        throw RangeError();
    const auto n = quint16(bytes.size());
    PutWord(quint16(8 + n));
    PutWord(row);
    PutWord(col);
    QByteArray& out = m_file.buffer();
    out.append(3, '\0');
    out.append(char(n));
    out.append(bytes.data(), n);
    flushIfFull();
}

void TXLSWriter::PutTextCell(quint16 row, quint16 col, const QString& text)
{
    // Emptied without giving up its memory. The 255 limit applies to the encoded bytes: 128
    // two-byte characters make 256 and are refused.
    m_text.resize(0);
    Cp950::appendEncoded(m_text, text);
    PutTextCell(row, col, QByteArrayView(m_text));
}

void TXLSWriter::PutIntegerCell(quint16 row, quint16 col, quint16 value)
{
    putCellHead(0x0002, 9, row, col);
    PutWord(value);
    flushIfFull();
}

void TXLSWriter::PutNumberCell(quint16 row, quint16 col, double value)
{
    putCellHead(0x0003, 15, row, col);
    static_assert(sizeof(double) == 8);
    quint64 bits;
    std::memcpy(&bits, &value, 8);
    char le[8];
    // Lowest byte first whatever the host's byte order: 1.0 is 0x3FF0000000000000 and ends in F0
    // 3F.
    for (int i = 0; i < 8; ++i)
        le[i] = char((bits >> (8 * i)) & 0xFF);
    m_file.buffer().append(le, 8);
    flushIfFull();
}

void TXLSWriter::PutEndRecord()
{
    PutWord(0x000A);
    PutWord(0);
}

void TXLSWriter::PutFieldCell(quint16 row, quint16 col, const Field& field)
{
    // A NULL is an empty cell whatever its type: a number cell would turn a
    // missing value into a real-looking 0.
    if (field.isNull()) {
        PutTextCell(row, col, QByteArrayView());
        return;
    }
    switch (field.dataType()) {
    case TFieldType::ftString:
    case TFieldType::ftBoolean:
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
    case TFieldType::ftWideString:
    // These used to come out empty, losing the data without a word.
    case TFieldType::ftFixedChar:
    case TFieldType::ftMemo:
    case TFieldType::ftGuid:
        PutTextCell(row, col, field.asString());
        return;
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftAutoInc: {
        // The integer record holds 0..65535 only; anything else still fits a
        // number record exactly (|v| < 2^53 for these types).
        const qint64 v = field.asInteger();
        // So 65535 becomes an integer record, while -1 and 65536 go out as doubles.
        if (v >= 0 && v <= 65535)
            PutIntegerCell(row, col, quint16(v));
        else
            PutNumberCell(row, col, double(v));
        return;
    }
    case TFieldType::ftFloat:
    case TFieldType::ftBCD:
    case TFieldType::ftLargeint:
    case TFieldType::ftCurrency:
    case TFieldType::ftFMTBcd:
        PutNumberCell(row, col, field.asFloat());
        return;
    default:
        PutTextCell(row, col, QByteArrayView());
        return;
    }
}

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

qint64 ExportQueryToXls(Query& query, const QString& fileName, ProgressSink& progress)
{
    TXLSWriter writer(fileName);

    const int fieldCount = query.fieldCount();
    // Has to happen before PutExtent(), which writes MaxCols.
    if (fieldCount > writer.MaxCols)
        writer.MaxCols = quint16(fieldCount + 1);

    const bool streaming = query.uniDirectional();
    int recordCount = 0;
    if (streaming) {
        if (!query.isActive())
            (void)query.isEmpty();   // raises the closed-dataset error
        progress.setRange(0, 0);
    } else {
        recordCount = query.recordCount();
        progress.setRange(0, recordCount);
    }

    writer.PutBeginRecord();
    writer.PutExtent();
    for (int i = 0; i < fieldCount; ++i)
        writer.PutTextCell(0, quint16(i), query.field(i).fieldName());

    qint64 written = 0;
    {
        ControlsDisabled detached(query);
        // A streamed query cannot go back, so it is read from where it stands.
        if (!streaming)
            query.first();
        // Wider than the 16-bit row of the file: a quint16 would wrap from 65535 to 0 and the loop
        // condition would stay true.
        quint32 row = 1;
        while (!query.eof() && row <= writer.MaxRows) {
            for (int i = 0; i < fieldCount; ++i)
                writer.PutFieldCell(quint16(row), quint16(i), query.field(i));
            ++row;
            progress.step();
            // May throw to stop the export, as ConsoleProgress does; the grid is then reattached
            // and nothing is committed.
            progress.idle(true);
            query.next();
        }
        // row is already the next free one: after three records it is 4.
        written = row - 1;
    }
    writer.PutEndRecord();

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
            // 70000 records with 65535 written leave 4465.
            leftOut = recordCount - written;
        }
    }
    writer.commit();
    return leftOut;
}

QString rowsLeftOutMessage(qint64 leftOut)
{
    return QStringLiteral("結果超過 65535 列，已略去 %1 列。").arg(leftOut);
}
