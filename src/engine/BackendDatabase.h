#pragma once

#include "engine/NamedDatabase.h"

#include <mutex>

class Session;

// The database the program works with, whatever reaches it: open() creates
// the backend that the settings' driver and "Access" call for (see
// createBackend(), the one place that chooses) and forwards everything to
// it. Until the first open() it only keeps what it is told.
class BackendDatabase : public NamedDatabase {
public:
    BackendDatabase(Session& session, QString databaseName, QString aliasName);
    ~BackendDatabase() override;

    void setParam(const QString& name, const QString& value) override;
    void clearParams() override;

    void setDriver(const QString& driver, const QString& access) override;
    void setReadOnly(bool on) override;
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

    QString m_driver;
    QString m_access;
    // Swapped only under the lock, so that cancel() from another thread
    // never meets a half-made or destroyed backend.
    mutable std::mutex m_lock;
    std::unique_ptr<Database> m_backend;
};
