/*
 * Reads the rows of an already stepped SQLite statement into a RowBlock. The constructor fixes one
 * type per column from its declaration and the first row's storage class, and fetch() then copies
 * cells by that type, falling back to the stored form for many values that do not fit it. The
 * statement stands on an unread row while m_hasRow is true, so fetch() copies first and steps
 * afterwards. finish() ends the statement and is reached from the end of the data, an error, a
 * closed connection and the destructor.
 */
#include "engine/sqlite/SqliteCursor.h"

#include "common/AppError.h"
#include "engine/RowBlock.h"
#include "engine/Utf8Text.h"
#include "engine/ValueText.h"
#include "engine/sqlite/SqliteDatabase.h"

#include <QScopeGuard>

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// The text is asked for before its length: sqlite3_value_text may convert the value, and
// sqlite3_value_bytes then counts the converted bytes. The view points into SQLite's memory, so it
// must be used before the next step.
QByteArrayView textOf(sqlite3_value* value)
{
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return QByteArrayView(p, sqlite3_value_bytes(value));
}

// The column size a declared type such as "varchar(20)" or
// "decimal(10,2)" names, and its scale.
void declaredSize(const char* declared, ColumnInfo& info)
{
    const QByteArray name(declared);
    const qsizetype open = name.indexOf('(');
    const qsizetype close = name.indexOf(')', open);
    if (open < 0 || close < 0)
        return;
    // "decimal(10,2)" gives size 10 and scale 2; "varchar(20)" has no second part, so its scale
    // becomes 0. A part that is no number also gives 0.
    const QList<QByteArray> parts = name.mid(open + 1, close - open - 1).split(',');
    info.size = parts.value(0).trimmed().toLongLong();
    info.scale = parts.value(1).trimmed().toInt();
}

// QString::number(value, 'g', shortest) where it has at most 15 digits and
// Qt writes it in plain
// decimal for sure (the decimal exponent from -2 to below the digit count:
// shorter than the exponent form), in ASCII at out (room for 48); 0 for the
// other values.
int plainShortest(double value, char* out)
{
    char digits[16];
    int n = 0;
    int exponent = 0;
    if (!ValueText::shortDigits(value, digits, n, exponent))
        return 0;
    const bool negative = value < 0;
    // The value is d.ddd times ten to the exponent. One digit with exponent 2 would need padding
    // zeros, so it is left to the caller's fallback.
    if (exponent < -2 || exponent >= n)
        return 0;
    char* o = out;
    if (negative)
        *o++ = '-';
    if (exponent < 0) {
        *o++ = '0';
        *o++ = '.';
        // Writes the zeros between the point and the first digit: digit 5 with exponent -2 gets
        // one, giving 0.05.
        for (int i = -1; i > exponent; --i)
            *o++ = '0';
        std::memcpy(o, digits, size_t(n));
        o += n;
    } else {
        // Digits 125 with exponent 1 put 12 before the point and 5 after it. With no digits left
        // over, no point is written.
        std::memcpy(o, digits, size_t(exponent + 1));
        o += exponent + 1;
        if (n > exponent + 1) {
            *o++ = '.';
            std::memcpy(o, digits + exponent + 1, size_t(n - exponent - 1));
            o += n - exponent - 1;
        }
    }
    return int(o - out);
}

} // namespace

SqliteCursor::SqliteCursor(SqliteDatabase& database, SqliteStatementHandle statement, bool hasRow)
    : m_database(database)
    , m_databaseOpen(database.openToken())
    , m_statement(std::move(statement))
    , m_stmt(m_statement.get())
    , m_hasRow(hasRow)
{
    const int count = sqlite3_column_count(m_stmt);
    m_types.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const char* declared = sqlite3_column_decltype(m_stmt, i);
        // Without a row there is no value to ask for a storage class, so NULL stands in.
        const int storage = m_hasRow ? sqlite3_column_type(m_stmt, i) : SQLITE_NULL;
        const SqliteColumnType type = SqliteColumnType::map(declared, storage);
        m_types.push_back(type);
        ColumnInfo info;
        info.name = QString::fromUtf8(sqlite3_column_name(m_stmt, i));
        info.type = type.fieldType;
        if (declared)
            declaredSize(declared, info);
        // Needs the size that declaredSize() has just filled in.
        info.memo
            = type.memo || (type.fetch == SqliteColumnType::Fetch::Text && SqliteColumnType::isMemoSize(info.size));
        m_columns << info;
    }
    if (!m_hasRow)
        finish();
}

SqliteCursor::~SqliteCursor()
{
    finish();
}

void SqliteCursor::finish() noexcept
{
    // An empty handle marks a finished cursor, so repeated calls do nothing.
    if (!m_statement)
        return;
    // Finalized before endStatement(), so that its rollback does not meet this statement still
    // pending.
    m_statement.reset();
    m_stmt = nullptr;
    m_hasRow = false;
    // m_database may be gone by now; the token is checked before the reference is touched.
    if (databaseOpen())
        m_database.endStatement();
}

int SqliteCursor::fetch(RowBlock& block, int maxRows)
{
    if (!m_hasRow)
        return 0;
    if (!databaseOpen()) {
        finish();
        throw EngineError(QStringLiteral("The connection of this result has been closed"), QStringLiteral("08003"));
    }
    m_database.setRunning(true);
    const auto stopped = qScopeGuard([this] { m_database.setRunning(false); });
    const int columns = int(m_types.size());
    int appended = 0;
    // With three rows and maxRows 2, the first call returns 2 and leaves the third row stepped to;
    // the second returns 1 and finishes.
    while (m_hasRow && appended < maxRows) {
        for (int c = 0; c < columns; ++c)
            appendCell(block, c);
        ++appended;
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            continue;
        if (rc == SQLITE_DONE) {
            finish();
            break;
        }
        // fail() reads the connection's current error, so it must run before finish() finalizes
        // the statement and perhaps rolls back. Rows copied before the error stay in the block.
        try {
            m_database.fail();
        } catch (...) {
            finish();
            throw;
        }
    }
    return appended;
}

void SqliteCursor::appendStored(RowBlock& block, sqlite3_value* value, int storage)
{
    switch (storage) {
    case SQLITE_INTEGER:
        block.appendInt(sqlite3_value_int64(value));
        return;
    case SQLITE_BLOB: {
        const auto* p = static_cast<const char*>(sqlite3_value_blob(value));
        block.appendBytes(QByteArrayView(p, sqlite3_value_bytes(value)));
        return;
    }
    default:
        appendText(block, value, storage);
        return;
    }
}

void SqliteCursor::appendCell(RowBlock& block, int column)
{
    using F = SqliteColumnType::Fetch;
    using V = SqliteColumnType::Value;
    // One look-up of the column's value, then its readers without the
    // statement's checks each call; the connection is opened without a
    // mutex and used by one thread at a time.
    sqlite3_value* value = sqlite3_column_value(m_stmt, column);
    // Taken before any reader converts the value, since SQLite leaves the type undefined after a
    // conversion; appendStored() gets it passed for that reason.
    const int storage = sqlite3_value_type(value);
    if (storage == SQLITE_NULL) {
        block.appendNull();
        return;
    }
    // A value of another kind than the column's is read only where it
    // converts exactly; otherwise it is shown as stored.
    switch (m_types[size_t(column)].fetch) {
    case F::Integer:
        if (storage == SQLITE_INTEGER) {
            block.appendInt(sqlite3_value_int64(value));
        } else if (storage == SQLITE_BLOB) {
            appendStored(block, value, storage);
        } else {
            const V v = storage == SQLITE_FLOAT ? SqliteColumnType::integerOf(sqlite3_value_double(value))
                                                : SqliteColumnType::integerOf(textOf(value));
            if (v.kind == V::Kind::Integer)
                block.appendInt(v.integer);
            else
                appendStored(block, value, storage);
        }
        return;
    case F::Double:
        if (storage == SQLITE_FLOAT) {
            block.appendDouble(sqlite3_value_double(value));
        } else if (storage == SQLITE_INTEGER) {
            const qint64 i = sqlite3_value_int64(value);
            // Past 2^53 a double would round it.
            constexpr qint64 limit = qint64(1) << 53;
            // 9007199254740993 would turn into 9007199254740992 as a double, so it goes in as an
            // integer.
            if (i >= -limit && i <= limit)
                block.appendDouble(double(i));
            else
                block.appendInt(i);
        } else if (storage == SQLITE_TEXT) {
            const V v = SqliteColumnType::doubleOf(textOf(value));
            if (v.kind == V::Kind::Double)
                block.appendDouble(v.real);
            else
                appendStored(block, value, storage);
        } else {
            appendStored(block, value, storage);
        }
        return;
    case F::Bool: {
        // Kept away from textOf(), which would take the raw bytes for text.
        if (storage == SQLITE_BLOB) {
            appendStored(block, value, storage);
            return;
        }
        const V v = SqliteColumnType::truthOf(textOf(value));
        if (v.kind == V::Kind::Bool)
            block.appendBool(v.truth);
        else
            appendStored(block, value, storage);
        return;
    }
    case F::Text:
        appendStored(block, value, storage);
        return;
    case F::Date:
        // Text that does not parse becomes null here, not its stored form. m_lastDate is shared
        // with the date-time columns and kept across rows.
        if (const auto date = SqliteColumnType::parseDate(textOf(value), &m_lastDate))
            block.appendDate(*date);
        else
            block.appendNull();
        return;
    case F::Time:
        if (const auto time = SqliteColumnType::parseTime(textOf(value)))
            block.appendTime(*time);
        else
            block.appendNull();
        return;
    case F::DateTime:
        if (const auto both = SqliteColumnType::parseDateTime(textOf(value), &m_lastDate))
            block.appendDateTime(both->first, both->second);
        else
            block.appendNull();
        return;
    case F::Binary: {
        // A text value gives its own bytes, and a number is first turned into text by SQLite.
        const auto* p = static_cast<const char*>(sqlite3_value_blob(value));
        block.appendBytes(QByteArrayView(p, sqlite3_value_bytes(value)));
        return;
    }
    }
}

void SqliteCursor::appendText(RowBlock& block, sqlite3_value* value, int storage)
{
    if (storage == SQLITE_FLOAT) {
        // Exact: the shortest text that reads back as the same double.
        const double real = sqlite3_value_double(value);
        char buf[48];
        if (const int n = plainShortest(real, buf); n > 0)
            block.appendAscii(QByteArrayView(buf, n));
        else
            block.appendText(QString::number(real, 'g', QLocale::FloatingPointShortest));
        return;
    }
    Utf8Text::append(block, textOf(value));
}
