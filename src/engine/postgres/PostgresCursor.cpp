/*
 * Turns the running statement's results into cells of a RowBlock, a batch of rows per fetch()
 * call. The constructor takes the columns from the first result, and later rows are read by those
 * types. Rows then come either as libpq results or, for COPY, as text lines that appendLine()
 * splits and unescapes. Both ways end in finish() or an error, which marks the cursor done and
 * frees the connection; a cursor destroyed earlier abandons its statement.
 */
#include "engine/postgres/PostgresCursor.h"

#include "common/AppError.h"
#include "engine/RowBlock.h"

#include <cstring>

PostgresCursor::PostgresCursor(std::shared_ptr<PostgresConnection> connection, PgResult first, bool copy)
    : m_connection(std::move(connection))
    , m_result(std::move(first))
    , m_copy(copy)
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
        info.memo = type.memo;
        m_columns << info;
    }
    if (m_copy)
        m_result.reset(); // a description, no rows
}

PostgresCursor::~PostgresCursor()
{
    // Once done, the connection may already carry another statement, which abandon() would cancel.
    if (!m_done)
        m_connection->abandon();
}

int PostgresCursor::fetch(RowBlock& block, int maxRows)
{
    if (m_copy)
        return fetchCopy(block, maxRows);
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
        // An error can follow rows already delivered; those stay in block when this throws. The
        // result is moved out and the state settled first, since fail() does not return.
        if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK) {
            PgResult failed = std::move(m_result);
            m_connection->drain();
            m_done = true;
            m_connection->setBusy(false);
            m_connection->fail(failed.get());
        }
        const int rows = PQntuples(r);
        for (; m_row < rows && appended < maxRows; ++m_row, ++appended) {
            for (int c = 0; c < columns; ++c) {
                // Only an empty value can be a NULL: one call fewer a cell.
                const int length = PQgetlength(r, m_row, c);
                if (length == 0 && PQgetisnull(r, m_row, c))
                    block.appendNull();
                else
                    PostgresColumnType::appendValue(block, m_types[size_t(c)].read,
                                                    QByteArrayView(PQgetvalue(r, m_row, c), length));
            }
        }
        // The block is full but the result is not used up: it is kept, and m_row marks where the
        // next call resumes. With 10 rows in one result and maxRows 4, calls give 4, 4 and 2.
        if (m_row < rows)
            break;
        m_result.reset();
        if (status == PGRES_TUPLES_OK)
            finish(); // the end of this result set
    }
    return appended;
}

void PostgresCursor::finish()
{
    // Statements after this one (a batch) still run; their errors count.
    PgResult failure;
    // Reading up to the empty result is what ends the statement on the connection, including the
    // rollback of a read-only one. Rows of later statements are dropped and the first failure is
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

int PostgresCursor::fetchCopy(RowBlock& block, int maxRows)
{
    int appended = 0;
    PgCopyRow row;
    while (appended < maxRows && !m_done) {
        const int n = m_connection->copyRow(row);
        if (n > 0) {
            const char* p = row.get();
            const char* end = p + n;
            // Only the line's own newline goes; one inside a value arrives escaped. An empty line
            // is thus a single empty value, not a NULL.
            if (end[-1] == '\n')
                --end;
            appendLine(block, p, end);
            ++appended;
            continue;
        }
        // The end of the data; the COPY's outcome follows.
        PgResult outcome = m_connection->next();
        // The data's end alone does not prove success: the server's verdict comes as this separate
        // result.
        if (outcome) {
            const ExecStatusType status = PQresultStatus(outcome.get());
            if (status != PGRES_COMMAND_OK) {
                m_connection->drain();
                m_done = true;
                m_connection->setBusy(false);
                m_connection->fail(outcome.get());
            }
            finish();
        } else {
            m_done = true;
            m_connection->setBusy(false);
            m_connection->fail(nullptr); // the connection broke
        }
    }
    return appended;
}

void PostgresCursor::appendLine(RowBlock& block, const char* p, const char* end)
{
    const int columns = int(m_types.size());
    for (int c = 0; c < columns; ++c) {
        // A tab within a value arrives escaped, so a raw one separates columns. The last column
        // takes the rest of the line.
        const char* tab = c + 1 < columns ? static_cast<const char*>(memchr(p, '\t', size_t(end - p))) : nullptr;
        const char* cellEnd = tab ? tab : end;
        const qsizetype length = cellEnd - p;
        const PostgresColumnType::Read read = m_types[size_t(c)].read;
        const char* escape = static_cast<const char*>(memchr(p, '\\', size_t(length)));
        if (!escape) {
            PostgresColumnType::appendValue(block, read, QByteArrayView(p, length));
        } else if (length == 2 && p[1] == 'N') {
            // The text \N itself arrives as \\N, three characters, so it cannot be taken for NULL.
            block.appendNull();
        } else {
            // COPY's escapes: the control characters by letter, any other
            // character (a backslash) after one.
            m_unescaped.resize(escape - p);
            memcpy(m_unescaped.data(), p, size_t(escape - p));
            // For C:\\new the prefix C: is copied already; the pair of backslashes gives one, q
            // moves past both, and the n stays a letter: C:\new.
            for (const char* q = escape; q < cellEnd; ++q) {
                char ch = *q;
                if (ch == '\\' && q + 1 < cellEnd) {
                    ch = *++q;
                    switch (ch) {
                    case 'b':
                        ch = '\b';
                        break;
                    case 'f':
                        ch = '\f';
                        break;
                    case 'n':
                        ch = '\n';
                        break;
                    case 'r':
                        ch = '\r';
                        break;
                    case 't':
                        ch = '\t';
                        break;
                    case 'v':
                        ch = '\v';
                        break;
                    default:
                        break;
                    }
                }
                m_unescaped.append(ch);
            }
            PostgresColumnType::appendValue(block, read, QByteArrayView(m_unescaped));
        }
        // Without a tab p stays at end, so a short line gives empty values and the row still gets
        // one cell per column.
        p = tab ? tab + 1 : end;
    }
}
