#include "engine/BackendDatabase.h"

#include "common/AppError.h"
#include "engine/BackendRegistry.h"
#include "engine/Cursor.h"
#include "engine/Session.h"
#include "engine/odbc/OdbcDatabase.h"

namespace {
thread_local quint64 t_reconnections = 0;
} // namespace

quint64 BackendDatabase::reconnectionsOnThisThread() noexcept
{
    return t_reconnections;
}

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
    secureWipe(m_profile.password);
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
    if (!connected()) {
        const bool lost = m_lost;
        open();
        if (lost)
            ++t_reconnections;
    }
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
    ConnectionProfile made = profile();
    // Its own, so that it can wipe it while ours stays for connecting again.
    made.password = secureCopy(made.password);
    std::unique_ptr<Backend> created = createBackend(made);
    std::unique_ptr<Backend> old;
    {
        const std::lock_guard lock(m_lock);
        // A timeout set while this was being made.
        created->setQueryTimeout(m_profile.queryTimeout);
        old = std::exchange(m_backend, std::move(created));
    }
    old.reset();
    try {
        m_backend->open();
    } catch (const CancelledError&) {
        throw;
    } catch (const EngineError& e) {
        if (!m_lost)
            throw;
        throw EngineError(QStringLiteral("連線已中斷，重新連線失敗：") + e.message(), e.sqlState(), e.nativeCode(),
                          e.position(), e.detail());
    }
    m_lost = false;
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
    // Ours stays, for connecting again once the connection is lost; it goes
    // with the database. The native PostgreSQL backend opens further
    // connections while one is busy and replaces one given up on: it keeps
    // its copy too.
    if (m_backend->reconnects())
        return;
    const std::lock_guard lock(m_lock);
    m_backend->forgetPassword();
}

template <class Call>
auto BackendDatabase::reconnecting(Call call)
{
    try {
        return call(backend());
    } catch (const ConnectionLostError&) {
        m_lost = true;
        // Cursors still reading keep what they hold; the rest is let go.
        m_backend->close();
        return call(backend());
    }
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
    const bool wasConnected = connected();
    if (m_backend)
        m_backend->close();
    // Nothing connects again until a new profile comes; a failed open()
    // leaves it for the next try.
    if (wasConnected && m_forgetPassword) {
        const std::lock_guard lock(m_lock);
        secureWipe(m_profile.password);
    }
}

QList<TableName> BackendDatabase::tableNames()
{
    return reconnecting([](Backend& b) { return b.tableNames(); });
}

IdentifierRules BackendDatabase::identifierRules()
{
    return backend().identifierRules();
}

std::unique_ptr<Cursor> BackendDatabase::execute(const BoundStatement& statement)
{
    return reconnecting([&statement](Backend& b) { return b.execute(statement); });
}

QStringList BackendDatabase::sessionWarnings()
{
    return backend().sessionWarnings();
}

void BackendDatabase::cancel() noexcept
{
    // Held through the whole call, so open() cannot swap out and destroy the backend meanwhile.
    const std::lock_guard lock(m_lock);
    if (m_backend)
        m_backend->cancel();
}
