#include "engine/Query.h"

#include "common/AppError.h"
#include "common/Cp950.h"
#include "engine/Cursor.h"
#include "engine/Database.h"
#include "engine/RowCache.h"
#include "engine/Session.h"
#include "engine/ValueText.h"

namespace {

const QString kNoCursor = QStringLiteral("Error creating cursor handle");

bool endsParameterName(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\r') || c == QLatin1Char('\n')
        || c == QLatin1Char(',') || c == QLatin1Char(';') || c == QLatin1Char(')');
}

bool isQuote(QChar c)
{
    return c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`');
}

// Walks the text outside quotes. onColon(i) is called at each colon outside
// quotes and returns how many characters it consumed.
template <typename Visit, typename Colon>
void walk(const QString& sql, Visit&& visit, Colon&& onColon)
{
    QChar quote;
    for (qsizetype i = 0; i < sql.size();) {
        const QChar c = sql.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            visit(i);
            ++i;
        } else if (isQuote(c)) {
            quote = c;
            visit(i);
            ++i;
        } else if (c == QLatin1Char(':')) {
            i += onColon(i);
        } else {
            visit(i);
            ++i;
        }
    }
}

QString decimalText(QByteArrayView ascii)
{
    return QString::fromLatin1(ascii.data(), ascii.size());
}

QString guidText(QStringView text)
{
    if (text.startsWith(QLatin1Char('{')))
        return text.toString();
    return QLatin1Char('{') + text.toString() + QLatin1Char('}');
}

QString textOf(const RowBlock& b, int r, int c, FieldType type)
{
    using K = RowBlock::CellKind;
    switch (b.kind(r, c)) {
    case K::Null: return {};
    case K::Int: return QString::number(b.intValue(r, c));
    case K::Double: return ValueText::formatFloat(b.doubleValue(r, c));
    case K::Bool: return ValueText::formatBool(b.boolValue(r, c));
    case K::Date: return ValueText::formatDate(b.dateValue(r, c));
    case K::Time: return ValueText::formatTime(b.timeValue(r, c));
    case K::DateTime: return ValueText::formatDateTime(b.dateTimeValue(r, c));
    case K::Text:
        return type == FieldType::Guid ? guidText(b.textValue(r, c)) : b.textValue(r, c);
    case K::Decimal: {
        const QString text = decimalText(b.decimalValue(r, c));
        if (type == FieldType::Bcd)
            return ValueText::formatBcd(text);
        return ValueText::formatExactDecimal(text);
    }
    case K::Bytes: return Cp950::decode(b.bytesValue(r, c));
    }
    return {};
}

} // namespace

// --- Field -----------------------------------------------------------------

QString Field::fieldName() const { return m_query->columns().at(m_index).name; }
FieldType Field::dataType() const { return m_query->columns().at(m_index).type; }
bool Field::isNull() const { return m_query->isNull(m_index); }
QString Field::asString() const { return m_query->asString(m_index); }
qint64 Field::asInteger() const { return m_query->asInteger(m_index); }
double Field::asFloat() const { return m_query->asFloat(m_index); }

// --- Query -----------------------------------------------------------------

Query::Query(Session& session, QString databaseName, QObject* parent)
    : QObject(parent), m_session(session), m_databaseName(std::move(databaseName))
{
}

Query::~Query()
{
    // No signals from a half-destroyed object.
    blockSignals(true);
    close();
}

void Query::setSql(const QString& sql) { m_sql = sql; }

QStringList Query::scanParameters(const QString& sql)
{
    QStringList names;
    walk(sql, [](qsizetype) {}, [&](qsizetype i) -> qsizetype {
        if (i + 1 < sql.size() && sql.at(i + 1) == QLatin1Char(':'))
            return 2;
        qsizetype end = i + 1;
        while (end < sql.size() && !endsParameterName(sql.at(end)))
            ++end;
        // A colon with no name after it is left as a plain colon.
        if (end > i + 1)
            names << sql.mid(i + 1, end - i - 1);
        return end - i;
    });
    return names;
}

QString Query::databaseText(const QString& sql)
{
    QString out;
    out.reserve(sql.size());
    walk(sql, [&](qsizetype i) { out += sql.at(i); }, [&](qsizetype i) -> qsizetype {
        out += QLatin1Char(':');
        return i + 1 < sql.size() && sql.at(i + 1) == QLatin1Char(':') ? 2 : 1;
    });
    return out;
}

void Query::rethrow(const EngineError& error) const
{
    // The one engine message that stands without the query's name.
    if (error.message() == kNoCursor)
        throw error;
    throw EngineError(name() + QStringLiteral(": ") + error.message(), error.sqlState(),
                      error.nativeCode());
}

void Query::open()
{
    if (m_active)
        return;
    const QStringList params = scanParameters(m_sql);
    if (!params.isEmpty())
        throw EngineError(name() + QStringLiteral(": No value for parameter '%1'").arg(params.first()));
    if (m_sql.trimmed().isEmpty())
        throw EngineError(name() + QStringLiteral(": No SQL statement available"));
    Database* db = m_session.findDatabase(m_databaseName);
    if (!db)
        throw EngineError(name() + QStringLiteral(": Unknown database '%1'").arg(m_databaseName));

    try {
        if (!db->connected())
            db->open();
        m_cursor = db->execute(databaseText(m_sql));
        m_columns = m_cursor->columns();
    } catch (const EngineError& e) {
        close();
        rethrow(e);
    } catch (...) {
        close();
        throw;
    }
    m_cache = std::make_unique<RowCache>(int(m_columns.size()));
    m_allFetched = false;
    m_active = true;
    try {
        fetchBlock();   // names the query in its own errors
    } catch (...) {
        close();
        throw;
    }
    m_row = m_cache->rowCount() > 0 ? 0 : -1;
    m_eof = m_row < 0;
    emit opened();
    moved();
}

void Query::close() noexcept
{
    const bool wasActive = m_active;
    m_active = false;
    m_cursor.reset();
    m_cache.reset();
    m_columns.clear();
    m_row = -1;
    m_eof = true;
    m_allFetched = false;
    if (wasActive)
        emit closed();
}

bool Query::isActive() const { return m_active; }

void Query::requireActive() const
{
    if (!m_active)
        throw EngineError(name() + QStringLiteral(": Cannot perform this operation on a closed dataset"));
}

int Query::fetchBlock()
{
    if (m_allFetched || !m_cursor)
        return 0;
    auto block = std::make_unique<RowBlock>(int(m_columns.size()));
    int got = 0;
    try {
        got = m_cursor->fetch(*block, m_blockRows);
    } catch (const EngineError& e) {
        rethrow(e);
    }
    if (got <= 0) {
        m_allFetched = true;
        // The statement is done: let the backend free its handle now.
        m_cursor.reset();
        return 0;
    }
    const int first = m_cache->rowCount();
    if (m_uniDirectional)
        m_cache->dropBefore(first);
    m_cache->append(std::move(block));
    emit rowsFetched(first, m_cache->rowCount() - 1);
    return got;
}

bool Query::ensureRow(int row)
{
    while (row >= m_cache->rowCount()) {
        if (fetchBlock() == 0)
            return false;
    }
    return true;
}

void Query::moved()
{
    if (m_disableCount == 0)
        emit cursorMoved(m_row);
}

bool Query::isEmpty()
{
    requireActive();
    return m_cache->rowCount() == 0;
}

int Query::recordCount()
{
    requireActive();
    // Counting a unidirectional result would throw away the rows it counts.
    if (m_uniDirectional && !m_allFetched)
        return -1;
    while (fetchBlock() > 0) {
    }
    return m_cache->rowCount();
}

int Query::fieldCount() const { return int(m_columns.size()); }

const QList<ColumnInfo>& Query::columns() const { return m_columns; }

void Query::first()
{
    requireActive();
    if (m_cache->rowCount() == 0) {
        m_row = -1;
        m_eof = true;
        return;
    }
    if (!m_cache->holds(0))
        throw EngineError(name() + QStringLiteral(": Operation not applicable"));
    m_row = 0;
    m_eof = false;
    moved();
}

void Query::next()
{
    requireActive();
    if (m_eof)
        return;
    if (ensureRow(m_row + 1)) {
        ++m_row;
        moved();
    } else {
        m_eof = true;
    }
}

bool Query::eof() const { return m_eof; }

int Query::recNo() const { return m_active ? m_row : -1; }

const RowBlock& Query::cell(int row, int column, int& rowInBlock) const
{
    requireActive();
    if (column < 0 || column >= m_columns.size())
        throw EngineError(name() + QStringLiteral(": Field index out of range"));
    if (row < 0 || !m_cache->holds(row))
        throw EngineError(name() + QStringLiteral(": No current record"));
    return m_cache->locate(row, rowInBlock);
}

bool Query::isNull(int column) const
{
    int r;
    return cell(m_row, column, r).isNull(r, column);
}

QString Query::asString(int column) const
{
    int r;
    const RowBlock& b = cell(m_row, column, r);
    return textOf(b, r, column, m_columns.at(column).type);
}

qint64 Query::asInteger(int column) const
{
    int r;
    const RowBlock& b = cell(m_row, column, r);
    using K = RowBlock::CellKind;
    switch (b.kind(r, column)) {
    case K::Null: return 0;
    case K::Int: return b.intValue(r, column);
    case K::Bool: return b.boolValue(r, column) ? 1 : 0;
    case K::Double: return qRound64(b.doubleValue(r, column));
    default: break;
    }
    bool ok = false;
    const QString text = textOf(b, r, column, m_columns.at(column).type);
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok)
        throw EngineError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return v;
}

double Query::asFloat(int column) const
{
    int r;
    const RowBlock& b = cell(m_row, column, r);
    using K = RowBlock::CellKind;
    switch (b.kind(r, column)) {
    case K::Null: return 0;
    case K::Int: return double(b.intValue(r, column));
    case K::Double: return b.doubleValue(r, column);
    case K::Bool: return b.boolValue(r, column) ? 1 : 0;
    case K::Decimal: {
        bool ok = false;
        const double v = b.decimalValue(r, column).toByteArray().toDouble(&ok);
        if (ok)
            return v;
        break;
    }
    default: break;
    }
    bool ok = false;
    const QString text = textOf(b, r, column, m_columns.at(column).type);
    const double v = QLocale::system().toDouble(text, &ok);
    if (!ok)
        throw EngineError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return v;
}

QByteArray Query::asBytes(int column) const { return cellBytes(m_row, column); }

QByteArray Query::cellBytes(int row, int column) const
{
    int r;
    const RowBlock& b = cell(row, column, r);
    if (b.kind(r, column) != RowBlock::CellKind::Bytes)
        return {};
    return b.bytesValue(r, column).toByteArray();
}

void Query::appendValueCp950(int column, QByteArray& out) const
{
    int r;
    const RowBlock& b = cell(m_row, column, r);
    using K = RowBlock::CellKind;
    switch (b.kind(r, column)) {
    case K::Null: return;
    case K::Int: {
        char buf[24];
        qint64 v = b.intValue(r, column);
        quint64 u = v < 0 ? 0 - quint64(v) : quint64(v);
        char* p = buf + sizeof buf;
        do {
            *--p = char('0' + u % 10);
            u /= 10;
        } while (u);
        if (v < 0)
            *--p = '-';
        out.append(p, buf + sizeof buf - p);
        return;
    }
    case K::Text:
        if (m_columns.at(column).type != FieldType::Guid) {
            b.appendTextCp950(r, column, out);
            return;
        }
        break;
    case K::Bytes:
        out.append(b.bytesValue(r, column));
        return;
    default: break;
    }
    Cp950::appendEncoded(out, textOf(b, r, column, m_columns.at(column).type));
}

int Query::fetchedRowCount() const { return m_cache ? m_cache->rowCount() : 0; }

bool Query::allFetched() const { return m_active && m_allFetched; }

int Query::fetchMore(int maxRows)
{
    requireActive();
    const int before = m_cache->rowCount();
    while (m_cache->rowCount() - before < maxRows && fetchBlock() > 0) {
    }
    return m_cache->rowCount() - before;
}

bool Query::cellIsNull(int row, int column) const
{
    int r;
    return cell(row, column, r).isNull(r, column);
}

QString Query::cellText(int row, int column) const
{
    int r;
    const RowBlock& b = cell(row, column, r);
    return textOf(b, r, column, m_columns.at(column).type);
}

qsizetype Query::cacheBytes() const { return m_cache ? m_cache->memoryBytes() : 0; }

void Query::disableControls() { ++m_disableCount; }

void Query::enableControls()
{
    if (m_disableCount == 0)
        return;
    if (--m_disableCount == 0 && m_active)
        emit cursorMoved(m_row);
}
