#include "support/MemoryDatabase.h"

#include "engine/ParamLines.h"

#include "engine/Cursor.h"
#include "engine/RowBlock.h"
#include "engine/Session.h"

#include <QDateTime>
#include <QRegularExpression>

namespace {

class MemoryCursor : public Cursor {
public:
    MemoryCursor(MemoryDatabase::Result result, int fetchErrorAt, std::optional<EngineError> fetchError)
        : m_result(std::move(result)), m_fetchErrorAt(fetchErrorAt), m_fetchError(std::move(fetchError))
    {
    }

    const QList<ColumnInfo>& columns() const override { return m_result.columns; }

    int fetch(RowBlock& block, int maxRows) override
    {
        ++m_fetchCalls;
        if (m_fetchErrorAt > 0 && m_fetchCalls == m_fetchErrorAt && m_fetchError)
            throw *m_fetchError;
        int n = 0;
        while (n < maxRows && m_next < m_result.rows.size()) {
            const QVariantList& row = m_result.rows.at(m_next++);
            for (int c = 0; c < m_result.columns.size(); ++c)
                appendCell(block, m_result.columns.at(c).type, c < row.size() ? row.at(c) : QVariant());
            ++n;
        }
        return n;
    }

private:
    static void appendCell(RowBlock& block, FieldType type, const QVariant& v)
    {
        if (!v.isValid() || v.isNull()) {
            block.appendNull();
            return;
        }
        using T = FieldType;
        switch (type) {
        case T::SmallInt: case T::Integer: case T::Word: case T::AutoInc: case T::LargeInt:
            block.appendInt(v.toLongLong());
            break;
        case T::Float: case T::Currency:
            block.appendDouble(v.toDouble());
            break;
        case T::Bcd: case T::FmtBcd:
            block.appendDecimal(v.toString().toLatin1());
            break;
        case T::Boolean:
            block.appendBool(v.toBool());
            break;
        case T::Date:
            block.appendDate(v.toDate());
            break;
        case T::Time:
            block.appendTime(v.toTime());
            break;
        case T::DateTime: case T::TimeStamp: {
            const QDateTime dt = v.toDateTime();
            block.appendDateTime(dt.date(), dt.time());
            break;
        }
        case T::Bytes: case T::VarBytes: case T::Blob: case T::Graphic: case T::TypedBinary:
            block.appendBytes(v.toByteArray());
            break;
        default:
            block.appendText(v.toString());
            break;
        }
    }

    MemoryDatabase::Result m_result;
    qsizetype m_next = 0;
    int m_fetchCalls = 0;
    int m_fetchErrorAt;
    std::optional<EngineError> m_fetchError;
};

} // namespace

MemoryDatabase::MemoryDatabase(Session* session, QString databaseName, QString aliasName)
    : m_session(session), m_databaseName(std::move(databaseName)), m_aliasName(std::move(aliasName))
{
    if (m_session)
        m_session->registerDatabase(this);
}

MemoryDatabase::~MemoryDatabase()
{
    if (m_session)
        m_session->unregisterDatabase(this);
}

QString MemoryDatabase::normalized(const QString& sql)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return sql.simplified().replace(space, QStringLiteral(" ")).toLower();
}

ColumnInfo MemoryDatabase::col(const QString& name, FieldType type, qint64 size, int scale)
{
    ColumnInfo c;
    c.name = name;
    c.type = type;
    c.size = size;
    c.scale = scale;
    return c;
}

void MemoryDatabase::addResult(const QString& sql, const QList<ColumnInfo>& columns,
                               const QList<QVariantList>& rows)
{
    m_results.insert(normalized(sql), Result{columns, rows});
}

void MemoryDatabase::addNoResult(const QString& sql) { m_noResult << normalized(sql); }

void MemoryDatabase::addError(const QString& sql, const EngineError& error)
{
    m_errors.insert(normalized(sql), error);
}

void MemoryDatabase::setFetchErrorAt(int fetchCall, const EngineError& error)
{
    m_fetchErrorAt = fetchCall;
    m_fetchError = error;
}

void MemoryDatabase::setParam(const QString& name, const QString& value)
{
    ParamLines::set(m_params, name, value);
}

void MemoryDatabase::open()
{
    if (m_openError)
        throw *m_openError;
    m_connected = true;
    ++m_openCount;
}

QStringList MemoryDatabase::tableNames()
{
    if (!m_connected)
        open();
    return m_tableNames;
}

std::unique_ptr<Cursor> MemoryDatabase::execute(const QString& sql)
{
    if (!m_connected)
        open();
    m_executed << sql;
    const QString key = normalized(sql);
    if (auto it = m_errors.constFind(key); it != m_errors.constEnd())
        throw *it;
    if (m_noResult.contains(key))
        throw EngineError(QStringLiteral("Error creating cursor handle"));
    if (auto it = m_results.constFind(key); it != m_results.constEnd())
        return std::make_unique<MemoryCursor>(*it, m_fetchErrorAt, m_fetchError);
    throw EngineError(QStringLiteral("Invalid object name '%1'.").arg(sql.simplified()),
                      QStringLiteral("42S02"), 208);
}
