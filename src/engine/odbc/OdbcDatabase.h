#pragma once

#include "engine/Backend.h"
#include "engine/OdbcDialect.h"
#include "engine/odbc/OdbcHandle.h"
#include "engine/odbc/OdbcRunningStatement.h"

#include <QStringList>

#include <optional>

// The database over ODBC. open() connects to the data source the profile's
// alias names, with its user and password passed to the driver as they
// are. The query timeout limits each statement where the driver can.
// A read-only session is set up right after connecting, as the DBMS that
// the driver names (SQL_DBMS_NAME) allows: its backend's OdbcDialect.
class OdbcDatabase : public Backend {
public:
    explicit OdbcDatabase(ConnectionProfile profile);
    ~OdbcDatabase() override;

    bool connected() const override { return m_connection && m_connection->dbc.connected(); }
    void open() override;
    void close() noexcept override;

    QList<TableName> tableNames() override;
    IdentifierRules identifierRules() override;
    std::unique_ptr<Cursor> execute(const BoundStatement& statement) override;
    void cancel() noexcept override { m_running.cancel(); }
    QStringList sessionWarnings() override;

private:
    class Channel;

    // Makes the new connection read-only as its DBMS allows.
    void guardSession(OdbcHandle& dbc);
    // Runs sql, its "?" bound to values (one a "?", in order).
    std::unique_ptr<Cursor> run(const QString& sql, const QStringList& values);
    // execute() once connected and the text checked.
    std::unique_ptr<Cursor> runGuarded(const BoundStatement& statement, const QString& sql);
    QList<TableName> listTables();
    void applyTimeout(OdbcHandle& stmt);

    // Shared with the cursors made on it: closing drops this hold, and the
    // connection ends with the last cursor.
    std::shared_ptr<OdbcConnection> m_connection;
    SQLUINTEGER m_getDataExtensions = 0;
    static constexpr int kRowsetSize = 512; // rows a fetch call brings
    // Each statement runs in a transaction that is rolled back when its
    // result is closed or it fails.
    bool m_rollbackEach = false;
    // What the connected DBMS's backend does on ODBC; the generic
    // defaults when it has no dialect.
    std::unique_ptr<OdbcDialect> m_dialect;
    // The lock wait last given to the dialect, in seconds; 0: the driver's own.
    int m_lockTimeout = 0;
    // What sessionWarnings() found on this connection.
    std::optional<QStringList> m_sessionWarnings;
    OdbcRunningStatement m_running;
};
