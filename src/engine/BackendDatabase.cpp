#include "engine/BackendDatabase.h"

#include "engine/Cursor.h"
#include "engine/Session.h"
#include "engine/odbc/OdbcDatabase.h"
#include "engine/postgres/PostgresDatabase.h"
#include "engine/sqlite/SqliteDatabase.h"

std::unique_ptr<Backend> createBackend(const ConnectionProfile& profile)
{
    if (!profile.usesOdbc()) {
        if (profile.kind == DatabaseKind::Sqlite)
            return std::make_unique<SqliteDatabase>(profile);
        if (profile.kind == DatabaseKind::PostgreSql)
            return std::make_unique<PostgresDatabase>(profile);
    }
    return std::make_unique<OdbcDatabase>(profile);
}

BackendDatabase::BackendDatabase(Session& session, QString databaseName, ConnectionProfile profile)
    : m_session(session)
    , m_databaseName(std::move(databaseName))
    , m_profile(std::move(profile))
{
    m_session.registerDatabase(this);
}

BackendDatabase::~BackendDatabase()
{
    close();
    m_session.unregisterDatabase(this);
}

ConnectionProfile BackendDatabase::profile() const
{
    const std::lock_guard lock(m_lock);
    return m_profile;
}

void BackendDatabase::setProfile(const ConnectionProfile& profile)
{
    const std::lock_guard lock(m_lock);
    m_profile = profile;
    // The live connection keeps the rest until it is opened again.
    if (m_backend)
        m_backend->setQueryTimeout(profile.queryTimeout);
}

Backend& BackendDatabase::backend()
{
    // A closed backend may no longer be the one the profile calls for.
    if (!connected())
        open();
    return *m_backend;
}

bool BackendDatabase::connected() const
{
    return m_backend && m_backend->connected();
}

void BackendDatabase::open()
{
    if (connected())
        return;
    std::unique_ptr<Backend> created = createBackend(profile());
    std::unique_ptr<Backend> old;
    {
        const std::lock_guard lock(m_lock);
        // A timeout set while this was being made.
        created->setQueryTimeout(m_profile.queryTimeout);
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
