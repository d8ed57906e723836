#include "engine/BackendDatabase.h"

#include "engine/BackendRegistry.h"
#include "engine/Cursor.h"
#include "engine/Session.h"
#include "engine/odbc/OdbcDatabase.h"

std::unique_ptr<Backend> createBackend(const ConnectionProfile& profile)
{
    if (!profile.usesOdbc())
        return BackendRegistry::forKind(profile.kind).createNative(profile);
    return std::make_unique<OdbcDatabase>(profile);
}

BackendDatabase::BackendDatabase(Session& session, QString databaseName, ConnectionProfile profile)
    : m_session(session)
    , m_databaseName(std::move(databaseName))
    , m_profile(std::move(profile))
{
    // Ours alone, so that wiping it never reaches a caller's string.
    m_profile.password = secureCopy(m_profile.password);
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
    m_profile.password = secureCopy(profile.password);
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
    if (m_forgetPassword)
        forgetPassword();
}

void BackendDatabase::forgetPasswordOnceConnected()
{
    m_forgetPassword = true;
    if (connected())
        forgetPassword();
}

void BackendDatabase::forgetPassword()
{
    // The native PostgreSQL backend opens further connections while one is
    // busy and replaces one given up on: it keeps the password, in the one
    // buffer its profile shares with ours. Nothing else connects again
    // unless the database is closed, which only happens before a new
    // profile comes (start-up again) or at the end.
    if (m_backend->reconnects())
        return;
    const std::lock_guard lock(m_lock);
    m_backend->forgetPassword();
    secureWipe(m_profile.password);
}

std::optional<ConnectionProfile> BackendDatabase::backendProfile() const
{
    const std::lock_guard lock(m_lock);
    if (!m_backend)
        return std::nullopt;
    return m_backend->profile();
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

QStringList BackendDatabase::sessionWarnings()
{
    return backend().sessionWarnings();
}

void BackendDatabase::cancel() noexcept
{
    const std::lock_guard lock(m_lock);
    if (m_backend)
        m_backend->cancel();
}
