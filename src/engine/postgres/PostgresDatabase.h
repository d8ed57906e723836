#pragma once

#include "engine/Database.h"
#include "engine/postgres/PostgresConnection.h"

#include <memory>
#include <mutex>
#include <vector>

class Session;

// The database over libpq. open() connects to "SERVER NAME" (host, or
// host,port as the data source registration reads it), "DATABASE NAME"
// (else the alias's), "USER NAME" and "PASSWORD"; "QUERY TIMEOUT" (seconds)
// limits each statement. A read-only session refuses writes in the server.
//
// Rows stream in single-row mode, which holds a connection until they are
// read. A statement that comes while another result is still being read
// (a second window's) runs on one more connection to the same database.
class PostgresDatabase : public Database {
public:
    PostgresDatabase(Session& session, QString databaseName, QString aliasName);
    ~PostgresDatabase() override;

    PostgresDatabase(const PostgresDatabase&) = delete;
    PostgresDatabase& operator=(const PostgresDatabase&) = delete;

    QString databaseName() const override { return m_databaseName; }
    QString aliasName() const override { return m_aliasName; }
    QStringList params() const override { return m_params; }
    void setParam(const QString& name, const QString& value) override;
    void clearParams() override { m_params.clear(); }

    void setReadOnly(bool on) override { m_readOnly = on; }
    bool readOnly() const override { return m_readOnly; }
    bool connected() const override { return !m_connections.empty(); }
    void open() override;
    void close() noexcept override;

    QList<TableName> tableNames() override;
    IdentifierRules identifierRules() override;
    std::unique_ptr<Cursor> execute(const QString& sql) override;
    void cancel() noexcept override;

private:
    QString param(const QString& name) const;
    PostgresConnection::Settings settings() const;
    // "QUERY TIMEOUT" in seconds; 0: none.
    int queryTimeout() const;
    // A connection with no result being read, connecting when needed.
    std::shared_ptr<PostgresConnection> idleConnection();

    Session& m_session;
    QString m_databaseName;
    QString m_aliasName;
    QStringList m_params;
    bool m_readOnly = true;
    // Guards m_connections against cancel() from another thread.
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<PostgresConnection>> m_connections;
};
