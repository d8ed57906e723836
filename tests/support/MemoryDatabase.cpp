/*
 * Answers statements by their normalized text: the add methods store under that key and execute()
 * looks under it, errors first, then statements without a result, then results. Each successful
 * execute() gives a new cursor its own copy of the result, plus the fetch error and hook set at
 * that moment. The session given must outlive this object, since the destructor unregisters from
 * it.
 */
#include "support/MemoryDatabase.h"

#include "engine/Session.h"
#include "support/MemoryCursor.h"

#include <QRegularExpression>

MemoryDatabase::MemoryDatabase(Session* session, QString databaseName)
    : m_session(session)
    , m_databaseName(std::move(databaseName))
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
    // "SELECT *\n  FROM T" becomes "select * from t". Quoted values are folded too, so statements
    // that differ only in the case of a literal share one key.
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

void MemoryDatabase::addResult(const QString& sql, const QList<ColumnInfo>& columns, const QList<QVariantList>& rows)
{
    // A second result for the same key replaces the first, but an error or no-result entry for it
    // still wins in execute().
    m_results.insert(normalized(sql), Result{columns, rows, {}});
}

void MemoryDatabase::addEndlessResult(const QString& sql, const QList<ColumnInfo>& columns,
                                      std::function<QVariantList(qint64)> row)
{
    m_results.insert(normalized(sql), Result{columns, {}, std::move(row)});
}

void MemoryDatabase::addNoResult(const QString& sql)
{
    m_noResult << normalized(sql);
}

void MemoryDatabase::addError(const QString& sql, const EngineError& error)
{
    m_errors.insert(normalized(sql), error);
}

void MemoryDatabase::setFetchErrorAt(int fetchCall, const EngineError& error)
{
    m_fetchErrorAt = fetchCall;
    m_fetchError = error;
}

void MemoryDatabase::open()
{
    // Throwing before the state changes leaves the database disconnected and the open uncounted.
    if (m_openError)
        throw *m_openError;
    m_connected = true;
    ++m_openCount;
}

QList<TableName> MemoryDatabase::tableNames()
{
    if (!m_connected)
        open();
    return m_tableNames;
}

std::unique_ptr<Cursor> MemoryDatabase::execute(const BoundStatement& statement)
{
    if (!m_connected)
        open();
    const QString& sql = statement.text();
    // Logged before the outcome is known, so failing statements appear in executed() too; one
    // whose open() failed does not.
    m_executed << sql;
    m_executedValues << statement.values();
    const QString key = normalized(sql);
    if (auto it = m_errors.constFind(key); it != m_errors.constEnd())
        throw *it;
    // TestDatabases::run() recognises this exact message as a statement without a result set.
    if (m_noResult.contains(key))
        throw EngineError(QStringLiteral("Error creating cursor handle"));
    if (auto it = m_results.constFind(key); it != m_results.constEnd())
        return std::make_unique<MemoryCursor>(*it, m_fetchErrorAt, m_fetchError, m_beforeFetch);
    throw EngineError(QStringLiteral("Invalid object name '%1'.").arg(sql.simplified()), QStringLiteral("42S02"), 208);
}
