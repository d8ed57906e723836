#pragma once

#include "engine/Backend.h"
#include "engine/Database.h"

#include <atomic>
#include <mutex>
#include <optional>

class Session;

// The database the program works with, whatever reaches it: open() creates
// the backend its profile calls for (createBackend()) and forwards
// everything to it. Until the first open() it only keeps its profile.
// Registered in the session under its name from construction to
// destruction.
class BackendDatabase : public Database {
public:
    BackendDatabase(Session& session, QString databaseName, ConnectionProfile profile = {});
    ~BackendDatabase() override;
    BackendDatabase(const BackendDatabase&) = delete;
    BackendDatabase& operator=(const BackendDatabase&) = delete;

    QString databaseName() const override { return m_databaseName; }
    ConnectionProfile profile() const override;
    void setProfile(const ConnectionProfile& profile) override;

    bool connected() const override;
    void open() override;
    void close() noexcept override;
    void forgetPasswordOnceConnected() override;

    QList<TableName> tableNames() override;
    IdentifierRules identifierRules() override;
    std::unique_ptr<Cursor> execute(const BoundStatement& statement) override;
    void cancel() noexcept override;
    QStringList sessionWarnings() override;

    // The profile the backend in use was made from (tests); none before
    // the first open().
    std::optional<ConnectionProfile> backendProfile() const;

    // How many times a statement or listing on the calling thread found
    // its connection lost and connected again (FetchRunner tells its owner).
    static quint64 reconnectionsOnThisThread() noexcept;

private:
    Backend& backend();
    // Runs call on the backend; when it finds the connection gone before
    // anything ran, connects once more with the same profile and runs it
    // again, once.
    template <class Call>
    auto reconnecting(Call call);
    void forgetPassword();

    Session& m_session;
    const QString m_databaseName;
    // Guards the profile and the backend's swap, so that cancel() and
    // profile() from another thread never meet a half-made or destroyed one.
    mutable std::mutex m_lock;
    ConnectionProfile m_profile;
    std::unique_ptr<Backend> m_backend;
    std::atomic<bool> m_forgetPassword{false};
    // The connection was lost and no new one made since: a failing open()
    // says so.
    bool m_lost = false;
};
