#pragma once

#include "common/SecureWipe.h"
#include "engine/BoundStatement.h"
#include "engine/ConnectionProfile.h"
#include "engine/IdentifierRules.h"
#include "engine/TableName.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <memory>

class Cursor;

// One way into a database: its own client library or the ODBC driver
// manager. Made from a profile by createBackend() and used only through
// BackendDatabase, which is what queries find by name.
class Backend {
public:
    explicit Backend(ConnectionProfile profile) : m_profile(std::move(profile))
    {
        setQueryTimeout(m_profile.queryTimeout);
    }
    virtual ~Backend() { secureWipe(m_profile.password); }
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    virtual bool connected() const = 0;
    virtual void open() = 0; // throws EngineError with the driver's diagnostic
    virtual void close() noexcept = 0;

    // See Database: these connect first when needed.
    virtual QList<TableName> tableNames() = 0;
    virtual IdentifierRules identifierRules() = 0;
    virtual std::unique_ptr<Cursor> execute(const BoundStatement& statement) = 0;
    // Any thread; does nothing when nothing runs.
    virtual void cancel() noexcept = 0;
    // See Database.
    virtual QStringList sessionWarnings() { return {}; }

    const ConnectionProfile& profile() const { return m_profile; }
    // Whether the backend logs in again with the profile's password after
    // open() succeeded (more connections, or one in place of a lost one).
    virtual bool reconnects() const { return false; }
    // Once connected, for a backend that does not reconnect.
    void forgetPassword() noexcept { secureWipe(m_profile.password); }
    bool readOnly() const { return m_profile.readOnly; }
    // Seconds the next statement may run; 0: no limit. Unlike the rest of
    // the profile it may change while connected.
    int queryTimeout() const { return m_queryTimeout.load(); }
    void setQueryTimeout(int seconds)
    {
        m_queryTimeout.store(std::clamp(seconds, 0, ConnectionProfile::MaxQueryTimeout));
    }

private:
    ConnectionProfile m_profile;
    std::atomic<int> m_queryTimeout{0};
};

// The one place that chooses how a profile's database is reached.
std::unique_ptr<Backend> createBackend(const ConnectionProfile& profile);
