#include "engine/odbc/OdbcCursor.h"

#include "common/AppError.h"
#include "engine/CivilDate.h"
#include "engine/RowBlock.h"
#include "engine/odbc/OdbcRunningStatement.h"

#include <QDate>
#include <QTime>

#include <algorithm>
#include <cstring>

namespace {

// The name up to its terminating NUL. Some drivers (SQLite's) report the
// length in bytes of their own encoding, not in characters.
QString describeName(const std::vector<SQLWCHAR>& name)
{
    const auto end = std::find(name.begin(), name.end() - 1, SQLWCHAR(0));
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(name.data()), qsizetype(end - name.begin()));
}

// A field the driver's structure holds that is no date or time (none of
// the drivers gives one) stays as before: QDate's and QTime's invalid value.
QDate dateOf(int y, int m, int d)
{
    return CivilDate::date(y, m, d).value_or(QDate());
}

QTime timeOf(int h, int m, int s, SQLUINTEGER fractionNs = 0)
{
    return CivilDate::time(h, m, s, int(fractionNs / 1000000)).value_or(QTime());
}

// Text such as "13:05:00.1234567" (SQL Server time(n)).
QTime parseTime(QStringView text)
{
    qsizetype pos = 0;
    return CivilDate::isoTime(text.utf16(), text.size(), pos).value_or(QTime());
}

void appendValue(RowBlock& block, const OdbcColumnType& type, const char* p, SQLLEN length)
{
    using F = OdbcColumnType::Fetch;
    switch (type.fetch) {
    case F::Text:
        block.appendText(reinterpret_cast<const char16_t*>(p), qsizetype(length / 2));
        return;
    case F::TimeText:
        block.appendTime(parseTime(QStringView(reinterpret_cast<const char16_t*>(p), qsizetype(length / 2))));
        return;
    case F::Integer: {
        SQLBIGINT v;
        std::memcpy(&v, p, sizeof v);
        block.appendInt(v);
        return;
    }
    case F::Double: {
        double v;
        std::memcpy(&v, p, sizeof v);
        block.appendDouble(v);
        return;
    }
    case F::Bit:
        block.appendBool(*p != 0);
        return;
    case F::Decimal:
        block.appendDecimal(QByteArrayView(p, length));
        return;
    case F::Date: {
        SQL_DATE_STRUCT d;
        std::memcpy(&d, p, sizeof d);
        block.appendDate(dateOf(d.year, d.month, d.day));
        return;
    }
    case F::Time: {
        SQL_TIME_STRUCT t;
        std::memcpy(&t, p, sizeof t);
        block.appendTime(timeOf(t.hour, t.minute, t.second));
        return;
    }
    case F::Timestamp: {
        SQL_TIMESTAMP_STRUCT t;
        std::memcpy(&t, p, sizeof t);
        block.appendDateTime(dateOf(t.year, t.month, t.day), timeOf(t.hour, t.minute, t.second, t.fraction));
        return;
    }
    case F::Binary:
        block.appendBytes(QByteArrayView(p, length));
        return;
    }
}

SQLLEN terminatorSize(SQLSMALLINT cType)
{
    return cType == SQL_C_WCHAR ? SQLLEN(sizeof(SQLWCHAR)) : cType == SQL_C_CHAR ? 1 : 0;
}

bool isVariable(SQLSMALLINT cType)
{
    return cType == SQL_C_WCHAR || cType == SQL_C_CHAR || cType == SQL_C_BINARY;
}

// In characters; the call takes its size as a SQLSMALLINT.
constexpr size_t kMaxNameBuffer = 32767;

} // namespace

OdbcCursor::OdbcCursor(std::shared_ptr<OdbcConnection> connection, OdbcHandle statement, SQLUINTEGER getDataExtensions,
                       int rowsetSize, const OdbcRunningStatement* running)
    : m_connection(std::move(connection))
    , m_stmt(std::move(statement))
    , m_registry(running ? std::optional<OdbcRunningStatement>(*running) : std::nullopt)
    , m_running(m_registry ? &*m_registry : nullptr)
{
    SQLHSTMT h = m_stmt.get();
    SQLSMALLINT count = 0;
    m_stmt.check(SQLNumResultCols(h, &count), "Cannot describe the result");

    bool anyLong = false;
    m_cols.resize(size_t(count));
    for (SQLUSMALLINT i = 0; i < SQLUSMALLINT(count); ++i) {
        std::vector<SQLWCHAR> name(256);
        SQLSMALLINT nameLength = 0, sqlType = 0, digits = 0, nullable = SQL_NULLABLE_UNKNOWN;
        SQLULEN size = 0;
        // A name that fills the buffer may have been cut: ask again with more
        // room. Not every driver counts the length in characters, nor tells
        // of the cut (SQLite's counts its bytes and cuts silently).
        SQLRETURN rc = SQL_ERROR;
        for (;;) {
            rc = SQLDescribeColW(h, i + 1, name.data(), SQLSMALLINT(name.size()), &nameLength, &sqlType, &size, &digits,
                                 &nullable);
            if (!SQL_SUCCEEDED(rc) || nameLength < SQLSMALLINT(name.size() - 1) || name.size() >= kMaxNameBuffer)
                break;
            name.assign(std::min(kMaxNameBuffer, std::max(size_t(nameLength) + 1, name.size() * 2)), 0);
        }
        m_stmt.check(rc, "Cannot describe the result");
        Column& col = m_cols[i];
        col.type = OdbcColumnType::map(sqlType, size, digits);
        anyLong = anyLong || col.type.isLong;
        ColumnInfo info;
        info.name = describeName(name);
        info.type = col.type.fieldType;
        info.size = qint64(size);
        info.scale = digits;
        info.nullable = nullable != SQL_NO_NULLS;
        info.memo = col.type.memo;
        m_columns << info;
    }

    // A value longer than its buffer has to be read again with SQLGetData.
    // Within a rowset that takes SQLSetPos plus SQLGetData on bound columns
    // in a block (psqlODBC). With SQLGetData on bound columns only, rows come
    // one at a time (the SQLite driver, which also keeps values longer than
    // their declared size). With neither, the columns from the first long
    // one on are left unbound and read in column order, which every driver
    // supports (FreeTDS); its bound columns cannot overflow.
    bool anyVariable = false;
    for (const Column& col : m_cols)
        anyVariable = anyVariable || isVariable(col.type.cType);
    const bool gdBound = (getDataExtensions & SQL_GD_BOUND) != 0;
    const bool gdBlock = (getDataExtensions & SQL_GD_BLOCK) != 0;
    bool bindAll = true;
    if (gdBound && gdBlock) {
        m_rowsetSize = std::max(1, rowsetSize);
    } else if (gdBound) {
        m_rowsetSize = anyVariable ? 1 : std::max(1, rowsetSize);
    } else if (anyLong) {
        m_rowsetSize = 1;
        bindAll = false;
    } else {
        m_rowsetSize = std::max(1, rowsetSize);
    }

    bool binding = true;
    for (size_t i = 0; i < m_cols.size(); ++i) {
        Column& col = m_cols[i];
        if (col.type.isLong && !bindAll)
            binding = false;
        col.bound = binding;
        if (!binding)
            continue;
        col.data.assign(size_t(col.type.width) * size_t(m_rowsetSize), 0);
        col.indicators.assign(size_t(m_rowsetSize), 0);
    }

    m_status.assign(size_t(m_rowsetSize), 0);
    m_stmt.check(SQLSetStmtAttr(h, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0),
                 "Cannot set up the fetch");
    if (m_rowsetSize > 1) {
        // Drivers that refuse a rowset quietly fall back to one row.
        if (!SQL_SUCCEEDED(
                SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN(m_rowsetSize)), 0))) {
            m_rowsetSize = 1;
        } else {
            SQLULEN actual = 0;
            if (SQL_SUCCEEDED(SQLGetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, &actual, 0, nullptr)) && actual > 0
                && actual < SQLULEN(m_rowsetSize))
                m_rowsetSize = int(actual);
        }
    }
    m_stmt.check(SQLSetStmtAttr(h, SQL_ATTR_ROWS_FETCHED_PTR, &m_fetched, 0), "Cannot set up the fetch");
    m_stmt.check(SQLSetStmtAttr(h, SQL_ATTR_ROW_STATUS_PTR, m_status.data(), 0), "Cannot set up the fetch");
    for (size_t i = 0; i < m_cols.size(); ++i) {
        Column& col = m_cols[i];
        if (!col.bound)
            continue;
        m_stmt.check(
            SQLBindCol(h, SQLUSMALLINT(i + 1), col.type.cType, col.data.data(), col.type.width, col.indicators.data()),
            "Cannot bind a result column");
    }
}

void OdbcCursor::fail(const char* what) const
{
    if (m_running)
        m_running->checkCancelled(m_stmt);
    throw m_stmt.error(QString::fromLatin1(what));
}

bool OdbcCursor::fetchRowset()
{
    m_fetched = 0;
    m_next = 0;
    const SQLRETURN rc = SQLFetch(m_stmt.get());
    if (rc == SQL_NO_DATA) {
        m_done = true;
        return false;
    }
    // SQL_SUCCESS_WITH_INFO is mostly truncation, handled per cell.
    if (!SQL_SUCCEEDED(rc))
        fail("Cannot fetch rows");
    if (m_rowsetSize == 1 && m_fetched == 0)
        m_fetched = 1; // some drivers leave the count alone for one row
    return m_fetched > 0;
}

int OdbcCursor::fetch(RowBlock& block, int maxRows)
{
    const OdbcRunningStatement::Scope running(m_running, m_stmt.get());
    int appended = 0;
    while (appended < maxRows) {
        if (SQLULEN(m_next) >= m_fetched) {
            if (m_done || !fetchRowset())
                break;
        }
        const int row = m_next++;
        const SQLUSMALLINT status = m_status[size_t(row)];
        if (status == SQL_ROW_NOROW)
            continue;
        if (status == SQL_ROW_ERROR)
            fail("Cannot fetch a row");
        appendRow(block, row);
        ++appended;
    }
    // A cancel between driver calls stops the fetch all the same.
    if (m_running)
        m_running->checkCancelled(m_stmt);
    return appended;
}

void OdbcCursor::appendRow(RowBlock& block, int row)
{
    for (size_t c = 0; c < m_cols.size(); ++c) {
        if (m_cols[c].bound)
            appendBound(block, int(c), row);
        else
            appendFetched(block, int(c));
    }
}

void OdbcCursor::appendBound(RowBlock& block, int column, int row)
{
    const Column& col = m_cols[size_t(column)];
    const SQLLEN ind = col.indicators[size_t(row)];
    if (ind == SQL_NULL_DATA) {
        block.appendNull();
        return;
    }
    const char* p = col.data.data() + size_t(row) * size_t(col.type.width);
    if (isVariable(col.type.cType)) {
        const SQLLEN room = col.type.width - terminatorSize(col.type.cType);
        if (ind == SQL_NO_TOTAL || ind > room) {
            // Longer than the buffer: position on the row and read it whole.
            if (m_rowsetSize > 1
                && !SQL_SUCCEEDED(SQLSetPos(m_stmt.get(), SQLSETPOSIROW(row + 1), SQL_POSITION, SQL_LOCK_NO_CHANGE)))
                fail("Cannot read a long value");
            appendFetched(block, column);
            return;
        }
    }
    appendValue(block, col.type, p, ind);
}

void OdbcCursor::appendFetched(RowBlock& block, int column)
{
    const OdbcColumnType& type = m_cols[size_t(column)].type;
    const SQLLEN terminator = terminatorSize(type.cType);
    // Every piece lands after the last in one buffer that grows to what is
    // left (when the driver tells) or at least doubles: few calls, as a
    // driver may convert all that is left of the value at each call.
    constexpr size_t firstPiece = 32768;
    m_scratch.resize(std::max(firstPiece, size_t(type.width)));
    size_t used = 0;
    for (;;) {
        SQLLEN ind = 0;
        const SQLLEN room = SQLLEN(m_scratch.size() - used);
        const SQLRETURN rc
            = SQLGetData(m_stmt.get(), SQLUSMALLINT(column + 1), type.cType, m_scratch.data() + used, room, &ind);
        if (rc == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(rc))
            fail("Cannot read a value");
        if (ind == SQL_NULL_DATA) {
            block.appendNull();
            return;
        }
        if (!isVariable(type.cType)) {
            appendValue(block, type, m_scratch.data(), ind);
            return;
        }
        const SQLLEN usable = room - terminator;
        const bool more = ind == SQL_NO_TOTAL || ind > usable;
        used += size_t(more ? usable : ind);
        if (!more)
            break;
        const size_t left = ind == SQL_NO_TOTAL ? 0 : size_t(ind - usable);
        // Even, so that wide characters stay whole.
        const size_t wanted = (used + left + size_t(terminator) + 1) & ~size_t(1);
        m_scratch.resize(std::max(wanted, m_scratch.size() * 2));
    }
    appendValue(block, type, m_scratch.data(), SQLLEN(used));
}
