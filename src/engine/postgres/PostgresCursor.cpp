/*
 * Streams a statement's rows into row blocks, decoding each text value by its column's Read kind.
 * The constructor takes the first result, works out the columns and marks the connection busy.
 * fetch() uses up the result in hand, asks the connection for the next one and passes non-null
 * values to appendValue(); at the end of the result set finish() reads the rest of the batch.
 * m_done means that the connection has been released, and it is set before an error is thrown so
 * that the destructor does not abandon a connection which may already serve another statement.
 */
#include "engine/postgres/PostgresCursor.h"

#include "common/AppError.h"
#include "engine/RowBlock.h"

#include <QDate>
#include <QTime>

#include <charconv>
#include <cstring>

namespace {

// Reads exactly count characters without a bounds check; the caller has to make sure they exist.
bool digits(const char* p, int count, int& value)
{
    value = 0;
    for (int i = 0; i < count; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return false;
        value = value * 10 + (p[i] - '0');
    }
    return true;
}

// "YYYY-MM-DD", years 1 to 9999 only: the range a date field holds.
bool parseDate(const char* p, int length, QDate& date)
{
    int y, m, d;
    // The length is tested first, which keeps the fixed offsets up to p[9] within the text;
    // "infinity", with 8 characters, already fails there.
    if (length < 10 || p[4] != '-' || p[7] != '-' || !digits(p, 4, y) || !digits(p + 5, 2, m) || !digits(p + 8, 2, d)
        || y < 1)
        return false;
    date = QDate(y, m, d);
    return date.isValid();
}

// "HH:MM:SS[.ffffff][+zone]"; the zone is dropped (the value reads as the
// server shows it), the fraction kept to milliseconds when withFraction.
bool parseTime(const char* p, int length, bool withFraction, QTime& time)
{
    int h, m, s;
    if (length < 8 || p[2] != ':' || p[5] != ':' || !digits(p, 2, h) || !digits(p + 3, 2, m) || !digits(p + 6, 2, s))
        return false;
    int i = 8;
    int ms = 0;
    if (i < length && p[i] == '.') {
        // The digits weigh 100, 10, 1 and then 0, so ".5" gives 500 and ".123456" gives 123.
        int scale = 100;
        for (++i; i < length && p[i] >= '0' && p[i] <= '9'; ++i, scale /= 10)
            ms += (p[i] - '0') * scale;
    }
    // After the fraction only a zone or the end may follow. This turns away "10:00:00 BC", whose
    // date would otherwise be read as a year AD.
    if (i < length && p[i] != '+' && p[i] != '-')
        return false;
    time = QTime(h, m, s, withFraction ? ms : 0);
    // QTime rejects hour 24, so "24:00:00" fails here and the caller keeps the text.
    return time.isValid();
}

// The whole text as a number.
template <typename Number>
bool parseNumber(const char* p, int length, Number& value)
{
    // from_chars ignores the locale and skips no blanks; comparing the end pointer rejects
    // trailing characters, as in "12abc".
    const auto res = std::from_chars(p, p + length, value);
    return length > 0 && res.ec == std::errc() && res.ptr == p + length;
}

// Looks at the characters only and leaves their order to the server's output. "NaN" fails at its
// first letter, and an empty text fails too.
bool isDecimal(const char* p, int length)
{
    for (int i = 0; i < length; ++i) {
        const char c = p[i];
        if ((c < '0' || c > '9') && c != '-' && c != '.')
            return false;
    }
    return length > 0;
}

void appendServerText(RowBlock& block, const char* p, int length)
{
    block.appendText(QString::fromUtf8(p, length));
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void appendBytea(RowBlock& block, const char* p, int length)
{
    // The hex form is "\x" and two digits per byte: "\x4869" has 6 characters and gives 2 bytes. A
    // bare "\x" is an empty value and is appended as such, not as null.
    if (length >= 2 && p[0] == '\\' && p[1] == 'x' && length % 2 == 0) {
        QByteArray bytes(qsizetype((length - 2) / 2), Qt::Uninitialized);
        bool ok = true;
        for (qsizetype i = 0; i < bytes.size() && ok; ++i) {
            const int hi = hexDigit(p[2 + 2 * i]);
            const int lo = hexDigit(p[3 + 2 * i]);
            // A character that is no hex digit ends the loop, and the text is then decoded as the
            // escape form instead.
            ok = hi >= 0 && lo >= 0;
            bytes[i] = char(hi * 16 + lo);
        }
        if (ok) {
            block.appendBytes(bytes);
            return;
        }
    }
    // bytea_output = escape
    size_t size = 0;
    // Needs zero-terminated input, which PQgetvalue provides. The buffer it returns is allocated
    // by libpq, so it is copied into the block and released with PQfreemem.
    unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(p), &size);
    if (!raw) {
        block.appendNull();
        return;
    }
    block.appendBytes(QByteArrayView(reinterpret_cast<const char*>(raw), qsizetype(size)));
    PQfreemem(raw);
}

// Each branch appends exactly one value, which keeps the row in step with the columns. Where a
// number, date or time does not parse, the server's text takes its place.
void appendValue(RowBlock& block, PostgresColumnType::Read read, const char* p, int length)
{
    using R = PostgresColumnType::Read;
    switch (read) {
    case R::Text:
        appendServerText(block, p, length);
        return;
    case R::Integer: {
        qint64 v = 0;
        if (parseNumber(p, length, v))
            block.appendInt(v);
        else
            appendServerText(block, p, length);
        return;
    }
    case R::Float: {
        // The server's shortest exact form: the same double comes back.
        double v = 0;
        if (parseNumber(p, length, v))
            block.appendDouble(v);
        else
            appendServerText(block, p, length);
        return;
    }
    case R::Money: {
        // "-$1,234.56" under the server's money locale
        char buf[64];
        int n = 0;
        // Currency signs and grouping commas are left out, so the example becomes "-1234.56"; the
        // size check keeps a long text within buf.
        for (int i = 0; i < length && n < int(sizeof buf); ++i)
            if ((p[i] >= '0' && p[i] <= '9') || p[i] == '.' || p[i] == '-')
                buf[n++] = p[i];
        double v = 0;
        if (parseNumber(buf, n, v))
            block.appendDouble(v);
        else
            appendServerText(block, p, length);
        return;
    }
    case R::Decimal:
        // NaN and Infinity are no decimal numbers.
        if (isDecimal(p, length))
            block.appendDecimal(QByteArrayView(p, length));
        else
            appendServerText(block, p, length);
        return;
    case R::Bool:
        block.appendBool(length > 0 && p[0] == 't');
        return;
    case R::Date: {
        QDate d;
        // Exactly ten characters: "0044-03-15 BC" would otherwise pass as the year 44 AD, since
        // parseDate() looks no further than the tenth.
        if (length == 10 && parseDate(p, length, d))
            block.appendDate(d);
        else
            appendServerText(block, p, length);
        return;
    }
    case R::Time: {
        // As the ODBC time structure: whole seconds.
        QTime t;
        if (parseTime(p, length, false, t))
            block.appendTime(t);
        else
            appendServerText(block, p, length);
        return;
    }
    case R::DateTime: {
        QDate d;
        QTime t;
        // 19 is ten characters of date, a blank and eight of time. Tested first, it makes p[10]
        // and p + 11 valid.
        if (length >= 19 && p[10] == ' ' && parseDate(p, 10, d) && parseTime(p + 11, length - 11, true, t))
            block.appendDateTime(d, t);
        else
            appendServerText(block, p, length);
        return;
    }
    case R::Bytes:
        appendBytea(block, p, length);
        return;
    case R::Guid:
        block.appendText(QString::fromLatin1(p, length).toUpper());
        return;
    }
}

} // namespace

// Being busy makes PostgresDatabase::idleConnection() pass this connection over. m_types and
// m_columns are filled together and share their index; fetch() takes the Read kind from m_types.
PostgresCursor::PostgresCursor(std::shared_ptr<PostgresConnection> connection, PgResult first)
    : m_connection(std::move(connection))
    , m_result(std::move(first))
{
    m_connection->setBusy(true);
    const PGresult* r = m_result.get();
    const int count = PQnfields(r);
    m_types.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const PostgresColumnType type = PostgresColumnType::map(PQftype(r, i), PQfmod(r, i));
        m_types.push_back(type);
        ColumnInfo info;
        info.name = QString::fromUtf8(PQfname(r, i));
        info.type = type.fieldType;
        info.size = type.size;
        info.scale = type.scale;
        m_columns << info;
    }
}

PostgresCursor::~PostgresCursor()
{
    // Results may still be on their way here, and the connection could not take another statement
    // until they are read.
    if (!m_done)
        m_connection->abandon();
}

int PostgresCursor::fetch(RowBlock& block, int maxRows)
{
    int appended = 0;
    const int columns = int(m_types.size());
    while (appended < maxRows && !m_done) {
        if (!m_result) {
            m_result = m_connection->next();
            m_row = 0;
            if (!m_result) {
                m_done = true;
                m_connection->setBusy(false);
                break;
            }
        }
        const PGresult* r = m_result.get();
        const ExecStatusType status = PQresultStatus(r);
        if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK) {
            // Moved out so that the error outlives the draining. As fail() throws, the connection
            // has to be drained and released before it.
            PgResult failed = std::move(m_result);
            m_connection->drain();
            m_done = true;
            m_connection->setBusy(false);
            m_connection->fail(failed.get());
        }
        const int rows = PQntuples(r);
        for (; m_row < rows && appended < maxRows; ++m_row, ++appended) {
            for (int c = 0; c < columns; ++c) {
                if (PQgetisnull(r, m_row, c))
                    block.appendNull();
                else
                    appendValue(block, m_types[size_t(c)].read, PQgetvalue(r, m_row, c), PQgetlength(r, m_row, c));
            }
        }
        // The block is full in the middle of a result: m_result and m_row stay as they are, and
        // the next call resumes there.
        if (m_row < rows)
            break;
        m_result.reset();
        // In single-row mode the set closes with a PGRES_TUPLES_OK result without rows. If the
        // block fills on the last row, that result is only read by the next fetch(), and the
        // connection stays busy until then.
        if (status == PGRES_TUPLES_OK)
            finish(); // the end of this result set
    }
    return appended;
}

void PostgresCursor::finish()
{
    // Statements after this one (a batch) still run; their errors count.
    PgResult failure;
    // Results of later statements are read and dropped, rows included; only the first error is
    // kept.
    while (PgResult r = m_connection->next()) {
        const ExecStatusType status = PQresultStatus(r.get());
        if (!failure && (status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE))
            failure = std::move(r);
    }
    m_done = true;
    m_connection->setBusy(false);
    if (failure)
        m_connection->fail(failure.get());
}
