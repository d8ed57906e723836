#pragma once

#include "engine/Backend.h"
#include "engine/odbc/OdbcHandle.h"
#include "engine/odbc/OdbcRunningStatement.h"

#include <QStringList>

#include <optional>

struct sqlite3;

// The database over ODBC. open() connects to the data source the profile's
// alias names, with its user and password passed to the driver as they
// are. The query timeout limits each statement where the driver can.
// A read-only session is set up right after connecting, as the DBMS that
// the driver names (SQL_DBMS_NAME) allows: see guardSession().
class OdbcDatabase : public Backend {
public:
    explicit OdbcDatabase(ConnectionProfile profile);
    ~OdbcDatabase() override;

    bool connected() const override { return m_connection && m_connection->dbc.connected(); }
    void open() override;
    void close() noexcept override;

    QList<TableName> tableNames() override;
    IdentifierRules identifierRules() override;
    std::unique_ptr<Cursor> execute(const QString& sql) override;
    void cancel() noexcept override { m_running.cancel(); }
    QStringList sessionWarnings() override;

    // Rows per rowset for new cursors (benchmarks and tests).

private:
    // Makes the new connection read-only as its DBMS allows; for SQLite,
    // sqliteConnection is the library connection the driver opened.
    void guardSession(OdbcHandle& dbc, sqlite3* sqliteConnection);
    std::unique_ptr<Cursor> run(const QString& sql);
    // PostgreSQL in a read-only session: the server parses sql as one
    // query before it runs. Throws the server's refusal.
    void checkOnServer(const QString& sql);
    // PostgreSQL: marks the tables their bare name does not find.
    void markHidden(QList<TableName>& names);
    void applyTimeout(OdbcHandle& stmt);

    // Shared with the cursors made on it: closing drops this hold, and the
    // connection ends with the last cursor.
    std::shared_ptr<OdbcConnection> m_connection;
    SQLUINTEGER m_getDataExtensions = 0;
    static constexpr int kRowsetSize = 512; // rows a fetch call brings
    // Each statement runs in a transaction that is rolled back when its
    // result is closed or it fails.
    bool m_rollbackEach = false;
    bool m_sqlite = false;
    bool m_postgres = false;
    // PostgreSQL in a read-only session: one query per execution, in a
    // read-only transaction that has its snapshot before the query runs.
    bool m_pgQueriesOnly = false;
    // The lock wait last given to SQLite, in seconds; 0: the driver's own.
    int m_busyTimeout = 0;
    // The SQLite driver's own library connection in a read-only session,
    // guarded (SqliteReadOnly::guard); it lives while m_connection does.
    sqlite3* m_guardedSqlite = nullptr;
    // What sessionWarnings() found on this connection.
    std::optional<QStringList> m_sessionWarnings;
    OdbcRunningStatement m_running;
};
