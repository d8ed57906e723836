#pragma once

#include "engine/Session.h"
#include "engine/odbc/OdbcDatabase.h"

#include <QStringList>
#include <QTest>

#include <memory>

// The real databases the engine tests run against: "sqlite" (a temporary
// file), "postgresql" (QTOOL_TEST_PG_HOST/PORT/USER/PASSWORD/DB) and
// "sqlserver" (the fake TDS server at QTOOL_TEST_TDS_HOST/PORT).
// A database whose variables are missing is skipped, or fails the test when
// QTOOL_REQUIRE_ALL_DATABASES=1.
class TestDatabases {
public:
    static QStringList names() { return {"sqlite", "postgresql", "sqlserver"}; }

    // Once per test program, before any ODBC call: a UTF-8 locale, a
    // temporary odbc.ini with one DSN per available database (ODBCINI),
    // and a temporary XDG_CONFIG_HOME.
    static void prepare();

    // Empty when the database can be used; else why not.
    static QString missing(const QString& name);
    static bool required() { return qEnvironmentVariableIntValue("QTOOL_REQUIRE_ALL_DATABASES") == 1; }

    static QString dsn(const QString& name) { return "qtool_test_" + name; }
    // The file behind the "sqlite" data source.
    static QString sqliteFile();
    static QString user(const QString& name);
    static QString password(const QString& name);

    struct Connection {
        std::unique_ptr<Session> session;
        std::unique_ptr<OdbcDatabase> database;

        Connection() = default;
        Connection(Connection&&) = default;
        // The database unregisters from its session: it must go first.
        Connection& operator=(Connection&& other) noexcept
        {
            database.reset();
            session = std::move(other.session);
            database = std::move(other.database);
            return *this;
        }
        ~Connection() { database.reset(); }
    };
    // A session with alias "Qova" on the database's DSN and an OdbcDatabase
    // "Qova" with its user and password (not yet connected). Writable unless
    // readOnly: tests set their tables up through it.
    static Connection connection(const QString& name, bool readOnly = false);

    // Runs setup statements (no result sets), ignoring "Error creating
    // cursor handle". Throws EngineError on anything else.
    static void run(Database& database, const QStringList& statements);
};

// Skips (or fails, when all databases are required) the current test when
// the named database is not available.
#define QTOOL_REQUIRE_DATABASE(name)                                                                                   \
    do {                                                                                                               \
        const QString why_ = TestDatabases::missing(name);                                                             \
        if (!why_.isEmpty()) {                                                                                         \
            if (TestDatabases::required())                                                                             \
                QFAIL(qPrintable(why_));                                                                               \
            QSKIP(qPrintable(why_));                                                                                   \
        }                                                                                                              \
    } while (false)
