/*
 * Sorts row numbers, not rows: order() turns each cell of the column into a key in one pass over
 * the blocks, then stable-sorts a list of row numbers by those keys. A text key holds an index
 * into two parallel lists, so both must grow together. Both passes poll stopped(), and a Stopped
 * exception carries the stop out of the loops to order(), which gives nothing back.
 */
#include "workbench/GridSort.h"

#include "engine/CellText.h"
#include "engine/RowBlock.h"

#include <QCollator>

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace {

// A cell's sort key: its number or time when the column holds those and
// the cell is one, else its text's collation key.
struct SortKey {
    std::uint8_t rank = 0; // 0 NULL, 1 value, 2 text
    double value = 0;
    int text = -1;
};

// Thrown out of the sort when stopped() said so.
struct Stopped {};

bool decimalOf(QByteArrayView digits, double& value)
{
    // from_chars() takes neither spaces nor a leading plus, so both go first, and the whole rest
    // must parse: "+12.50" gives 12.5, while "12a" fails and sorts as text. A failed parse may
    // still have changed value, but text keys never compare it.
    digits = digits.trimmed();
    const char* begin = digits.data();
    const char* end = digits.data() + digits.size();
    if (begin != end && *begin == '+')
        ++begin;
    const auto parsed = std::from_chars(begin, end, value);
    return parsed.ec == std::errc() && parsed.ptr == end;
}

bool numberOf(const RowBlock& block, int r, int c, double& value)
{
    using K = RowBlock::CellKind;
    switch (block.kind(r, c)) {
    case K::Int:
        value = double(block.intValue(r, c));
        return true;
    case K::Double:
        value = block.doubleValue(r, c);
        return true;
    case K::Bool:
        value = block.boolValue(r, c) ? 1 : 0;
        return true;
    case K::Decimal:
        return decimalOf(block.decimalValue(r, c), value);
    default:
        return false;
    }
}

bool timeOf(const RowBlock& block, int r, int c, FieldType type, double& value)
{
    using K = RowBlock::CellKind;
    constexpr double kDay = 86'400'000.0;
    // A Date cell counts in a DateTime column too; a cell kind that does not fit the column's type
    // is refused here and sorts as text.
    const bool dated = type == FieldType::Date || type == FieldType::DateTime;
    switch (block.kind(r, c)) {
    case K::Date:
        if (!dated)
            return false;
        value = double(block.julianDayValue(r, c)) * kDay;
        return true;
    case K::Time:
        if (type != FieldType::Time)
            return false;
        value = block.msecsValue(r, c);
        return true;
    case K::DateTime: {
        if (type != FieldType::DateTime)
            return false;
        qint64 day = 0;
        int msecs = 0;
        block.dateTimeParts(r, c, day, msecs);
        // Day and time on one scale of milliseconds: day 2 at 1,500 ms gives 172,801,500.
        value = double(day) * kDay + msecs;
        return true;
    }
    default:
        return false;
    }
}

bool valueOf(const RowBlock& block, int r, int c, FieldType type, double& value)
{
    // Text columns also come through timeOf(), which refuses their type, so their cells get text
    // keys.
    return GridSort::isNumber(type) ? numberOf(block, r, c, value) : timeOf(block, r, c, type, value);
}

struct Keys {
    std::vector<SortKey> keys;
    std::vector<QCollatorSortKey> collated;
    std::vector<QString> texts;
};

constexpr int kCheckEvery = 4096;

void makeKeys(const GridSort::Request& request, const std::function<bool()>& stopped, Keys& out)
{
    QCollator collator(request.locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const int c = request.column;
    for (const auto& blockPointer : request.blocks) {
        const RowBlock& block = *blockPointer;
        for (int r = 0; r < block.rowCount(); ++r) {
            // Counts keys across all blocks, so stopped() is asked before the first row and then
            // every 4,096 rows.
            if (stopped && out.keys.size() % kCheckEvery == 0 && stopped())
                throw Stopped();
            SortKey& key = out.keys.emplace_back();
            // The default key, rank 0, stands for NULL. It must stay in the list, since a key's
            // index is its row number.
            if (block.isNull(r, c))
                continue;
            if (valueOf(block, r, c, request.type, key.value)) {
                key.rank = 1;
                continue;
            }
            key.rank = 2;
            // Taken before the two appends below, so it is the index both will land on: the first
            // text gets 0 whatever its row.
            key.text = int(out.texts.size());
            out.texts.push_back(CellText::text(block, r, c, request.type));
            out.collated.push_back(collator.sortKey(out.texts.back()));
        }
    }
}

} // namespace

bool GridSort::isNumber(FieldType type)
{
    switch (type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::Float:
    case FieldType::Bcd:
    case FieldType::LargeInt:
    case FieldType::FmtBcd:
        return true;
    default:
        return false;
    }
}

std::optional<std::vector<int>> GridSort::order(const Request& request, const std::function<bool()>& stopped)
{
    try {
        Keys k;
        qsizetype rows = 0;
        for (const auto& b : request.blocks)
            rows += b->rowCount();
        k.keys.reserve(size_t(rows));
        makeKeys(request, stopped, k);
        // Rank decides before content, so in a number column 99 comes before the text "12a", and a
        // value is never compared with a text.
        const auto less = [&k](const SortKey& a, const SortKey& b) {
            if (a.rank != b.rank)
                return a.rank < b.rank;
            if (a.rank == 1)
                return a.value < b.value;
            if (a.rank == 0)
                return false;
            const int r = k.collated[size_t(a.text)].compare(k.collated[size_t(b.text)]);
            if (r != 0)
                return r < 0;
            // What the collator ignores still tells texts apart, as LocaleCompare.
            return QString::compare(k.texts[size_t(a.text)], k.texts[size_t(b.text)], Qt::CaseInsensitive) < 0;
        };
        // Rows are numbered on through the blocks: after a first block of 100 rows, the second
        // starts at 100.
        std::vector<int> order(k.keys.size());
        for (size_t r = 0; r < order.size(); ++r)
            order[r] = int(r);
        const bool descending = request.descending;
        std::uint32_t compared = 0;
        // Equal keys keep the database's order, either way round.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            // 16 times 4,096 is one question every 65,536 comparisons.
            if (stopped && ++compared % (16 * kCheckEvery) == 0 && stopped())
                throw Stopped();
            // Descending swaps the arguments instead of negating the result: negated, two equal
            // rows would each come before the other, which stable_sort() does not allow.
            return descending ? less(k.keys[size_t(b)], k.keys[size_t(a)]) : less(k.keys[size_t(a)], k.keys[size_t(b)]);
        });
        return order;
    } catch (const Stopped&) {
        return std::nullopt;
    }
}
