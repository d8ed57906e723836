#include "engine/BackendDatabase.h"

#include "engine/Cursor.h"
#include "engine/DatabaseKind.h"
#include "engine/ParamLines.h"
#include "engine/Session.h"
#include "engine/odbc/OdbcDatabase.h"
#include "engine/postgres/PostgresDatabase.h"
#include "engine/sqlite/SqliteDatabase.h"

BackendDatabase::BackendDatabase(Session& session, QString databaseName, QString aliasName)
    : NamedDatabase(session, std::move(databaseName), std::move(aliasName))
{
}

BackendDatabase::~BackendDatabase()
{
    close();
}

std::unique_ptr<Database> BackendDatabase::createBackend() const
{
    if (!odbcAccessOf(m_access)) {
        switch (databaseKindOf(m_driver)) {
        case DatabaseKind::Sqlite:
            return std::make_unique<SqliteDatabase>(session(), databaseName(), aliasName());
        case DatabaseKind::PostgreSql:
            return std::make_unique<PostgresDatabase>(session(), databaseName(), aliasName());
        case DatabaseKind::SqlServer:
        case DatabaseKind::Other:
            break;
        }
    }
    return std::make_unique<OdbcDatabase>(session(), databaseName(), aliasName());
}

Database& BackendDatabase::backend()
{
    // A closed backend may no longer be the one the settings call for.
    if (!connected())
        open();
    return *m_backend;
}

void BackendDatabase::setParam(const QString& name, const QString& value)
{
    NamedDatabase::setParam(name, value);
    if (m_backend)
        m_backend->setParam(name, value);
}

void BackendDatabase::clearParams()
{
    NamedDatabase::clearParams();
    if (m_backend)
        m_backend->clearParams();
}

void BackendDatabase::setDriver(const QString& driver, const QString& access)
{
    m_driver = driver;
    m_access = access;
}

void BackendDatabase::setReadOnly(bool on)
{
    NamedDatabase::setReadOnly(on);
    if (m_backend)
        m_backend->setReadOnly(on);
}

bool BackendDatabase::connected() const
{
    return m_backend && m_backend->connected();
}

void BackendDatabase::open()
{
    if (connected())
        return;
    std::unique_ptr<Database> created = createBackend();
    // Found by its name through this object only.
    session().unregisterDatabase(created.get());
    for (const QString& line : params())
        created->setParam(ParamLines::nameOf(line), ParamLines::valueOf(line));
    created->setReadOnly(readOnly());
    std::unique_ptr<Database> old;
    {
        const std::lock_guard lock(m_lock);
        old = std::exchange(m_backend, std::move(created));
    }
    old.reset();
    m_backend->open();
}

void BackendDatabase::close() noexcept
{
    if (m_backend)
        m_backend->close();
}

QList<TableName> BackendDatabase::tableNames()
{
    return backend().tableNames();
}

IdentifierRules BackendDatabase::identifierRules()
{
    return backend().identifierRules();
}

std::unique_ptr<Cursor> BackendDatabase::execute(const QString& sql)
{
    return backend().execute(sql);
}

void BackendDatabase::cancel() noexcept
{
    const std::lock_guard lock(m_lock);
    if (m_backend)
        m_backend->cancel();
}
