#pragma once

#include "engine/NamedDatabase.h"
#include "engine/odbc/OdbcHandle.h"
#include "engine/odbc/OdbcRunningStatement.h"

class Session;

// The database over ODBC. open() looks the alias up in the session, takes
// the data source from its "ODBC DSN" parameter and connects with the
// "USER NAME" and "PASSWORD" parameters, passed to the driver as they are.
// "QUERY TIMEOUT" (seconds) limits each statement where the driver can.
// A read-only session is set up right after connecting, as the DBMS that
// the driver names (SQL_DBMS_NAME) allows: see guardSession().
class OdbcDatabase : public NamedDatabase {
public:
    OdbcDatabase(Session& session, QString databaseName, QString aliasName);
    ~OdbcDatabase() override;

    bool connected() const override { return m_dbc.connected(); }
    void open() override;
    void close() noexcept override;

    QList<TableName> tableNames() override;
    IdentifierRules identifierRules() override;
    std::unique_ptr<Cursor> execute(const QString& sql) override;
    void cancel() noexcept override { m_running.cancel(); }

    // Rows per rowset for new cursors (benchmarks and tests).

private:
    // Makes the new connection read-only as its DBMS allows.
    void guardSession(OdbcHandle& dbc);
    std::unique_ptr<Cursor> run(const QString& sql);
    // "QUERY TIMEOUT" in seconds; 0: none.
    int queryTimeout() const;
    void applyTimeout(OdbcHandle& stmt);

    OdbcHandle m_env;
    OdbcHandle m_dbc;
    SQLUINTEGER m_getDataExtensions = 0;
    static constexpr int kRowsetSize = 512; // rows a fetch call brings
    // Each statement runs in a transaction that is rolled back when its
    // result is closed or it fails.
    bool m_rollbackEach = false;
    bool m_sqlite = false;
    // The lock wait last given to SQLite, in seconds; 0: the driver's own.
    int m_busyTimeout = 0;
    OdbcRunningStatement m_running;
};
