#pragma once

#include "engine/Database.h"

#include <mutex>

class Session;

// The database the program works with, whatever reaches it: open() creates
// the backend that the settings' driver and "Access" call for (see
// createBackend(), the one place that chooses) and forwards everything to
// it. Until the first open() it only keeps what it is told.
class BackendDatabase : public Database {
public:
    BackendDatabase(Session& session, QString databaseName, QString aliasName);
    ~BackendDatabase() override;

    BackendDatabase(const BackendDatabase&) = delete;
    BackendDatabase& operator=(const BackendDatabase&) = delete;

    QString databaseName() const override { return m_databaseName; }
    QString aliasName() const override { return m_aliasName; }
    QStringList params() const override { return m_params; }
    void setParam(const QString& name, const QString& value) override;
    void clearParams() override;

    void setDriver(const QString& driver, const QString& access) override;
    void setReadOnly(bool on) override;
    bool readOnly() const override { return m_readOnly; }
    bool connected() const override;
    void open() override;
    void close() noexcept override;

    QList<TableName> tableNames() override;
    IdentifierRules identifierRules() override;
    std::unique_ptr<Cursor> execute(const QString& sql) override;
    void cancel() noexcept override;

private:
    std::unique_ptr<Database> createBackend() const;
    Database& backend();

    Session& m_session;
    QString m_databaseName;
    QString m_aliasName;
    QStringList m_params;
    QString m_driver;
    QString m_access;
    bool m_readOnly = true;
    // Swapped only under the lock, so that cancel() from another thread
    // never meets a half-made or destroyed backend.
    mutable std::mutex m_lock;
    std::unique_ptr<Database> m_backend;
};
