// The native PostgreSQL backend reads every value from the server's text
// form, by the column's type OID: whatever the server (or something posing
// as one) sends must give one cell, a value the field holds or the text
// itself.
#include "engine/RowBlock.h"
#include "engine/postgres/PostgresColumnType.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The OIDs with a reading of their own, and a few that have none.
constexpr unsigned int kOids[]
    = {16,   17,   18,   19,   20,   21,   23,   25,   26,   28,   114,  700, 701,        790,
       1042, 1043, 1082, 1083, 1114, 1184, 1186, 1266, 1700, 2950, 3802, 0,   4294967295u};

void check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    const unsigned int oid = kOids[data[0] % std::size(kOids)];
    int modifier = 0;
    std::memcpy(&modifier, data + 1, sizeof modifier);
    // As PQgetvalue gives it: the bytes, then a NUL.
    const QByteArray text(reinterpret_cast<const char*>(data + 5), qsizetype(size - 5));

    const PostgresColumnType type = PostgresColumnType::map(oid, modifier);
    check(type.size >= 0 && type.scale >= 0);
    RowBlock block(1);
    PostgresColumnType::appendValue(block, type.read, QByteArrayView(text.constData(), text.size()));
    check(block.rowCount() == 1);

    using K = RowBlock::CellKind;
    switch (block.kind(0, 0)) {
    case K::Date: {
        // Only the exact ISO form, and only the years a date field holds.
        const QDate d = block.dateValue(0, 0);
        check(d.isValid() && d.year() >= 1 && d.year() <= 9999);
        check(d.toString(Qt::ISODate).toLatin1() == text);
        break;
    }
    case K::Time:
        check(block.timeValue(0, 0).isValid());
        check(block.timeValue(0, 0).toString(Qt::ISODate).toLatin1() == text.left(8));
        break;
    case K::DateTime: {
        const QDateTime dt = block.dateTimeValue(0, 0);
        check(dt.isValid() && dt.date().year() >= 1 && dt.date().year() <= 9999);
        check(dt.date().toString(Qt::ISODate).toLatin1() == text.left(10));
        break;
    }
    case K::Int:
        check(QByteArray::number(block.intValue(0, 0)) == text || text.startsWith('0') || text.startsWith("-0"));
        break;
    case K::Decimal:
        check(block.decimalValue(0, 0) == text);
        break;
    case K::Text: {
        // A U+FEFF in front is the value's own; QString::fromUtf8 drops it.
        QString expected = QString::fromUtf8(text);
        if (text.startsWith("\xEF\xBB\xBF"))
            expected.prepend(QChar(0xFEFF));
        check(block.textValue(0, 0) == expected || type.read == PostgresColumnType::Read::Guid);
        break;
    }
    case K::Bytes:
        // Hex: two digits a byte after "\x"; the escape form is never longer.
        check(block.bytesValue(0, 0).size() <= text.size());
        break;
    default:
        break;
    }
    return 0;
}
