#pragma once

#include "engine/Backend.h"
#include "engine/postgres/PostgresConnection.h"

#include <memory>
#include <mutex>
#include <vector>

// The database over libpq. open() connects to the profile's host, port,
// database, user and password; its query timeout limits each statement. A
// read-only session refuses writes in the server.
//
// Rows stream in single-row mode, which holds a connection until they are
// read. A statement that comes while another result is still being read
// (a second window's) runs on one more connection to the same database.
class PostgresDatabase : public Backend {
public:
    explicit PostgresDatabase(ConnectionProfile profile);
    ~PostgresDatabase() override;

    bool connected() const override { return !m_connections.empty(); }
    // A statement while another's rows are read gets a connection of its
    // own, and a connection given up on is replaced: both log in again.
    bool reconnects() const override { return true; }
    void open() override;
    void close() noexcept override;

    QList<TableName> tableNames() override;
    IdentifierRules identifierRules() override;
    std::unique_ptr<Cursor> execute(const BoundStatement& statement) override;
    void cancel() noexcept override;
    QStringList sessionWarnings() override;

private:
    PostgresConnection::Settings settings() const;
    // execute() of the statement as the server gets it: sql with "$N"
    // for each parameter, values their texts in order of N.
    std::unique_ptr<Cursor> run(const QString& sql, const QList<QByteArray>& values);
    // A connection with no result being read, connecting when needed.
    // Throws ConnectionLostError when the one it would use is gone.
    std::shared_ptr<PostgresConnection> idleConnection();

    // Guards m_connections against cancel() from another thread.
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<PostgresConnection>> m_connections;
};
