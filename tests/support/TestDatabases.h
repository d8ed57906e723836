#pragma once

#include "engine/BackendDatabase.h"
#include "engine/Session.h"

#include <QStringList>
#include <QTest>

#include <memory>

// The real databases the engine tests run against, each through the backend
// the program would use: "sqlite" (a temporary file, native), "sqlite-odbc"
// (the same file through the SQLite ODBC driver, as with Access=ODBC),
// "postgresql" (QTOOL_TEST_PG_HOST/PORT/USER/PASSWORD/DB, native),
// "postgresql-odbc" (the same server through psqlODBC) and "sqlserver"
// (the fake TDS server at QTOOL_TEST_TDS_HOST/PORT); beside them the second
// PostgreSQL of shardMissing().
// A database whose variables are missing is skipped, or fails the test when
// QTOOL_REQUIRE_ALL_DATABASES=1.
class TestDatabases {
public:
    static QStringList names() { return {"sqlite", "sqlite-odbc", "postgresql", "postgresql-odbc", "sqlserver"}; }
    // A data table's column "db", a row a database of names(); without the
    // stand-in SQL Server when a test needs what only the real engines do.
    static void addRows(bool withSqlServer = true)
    {
        QTest::addColumn<QString>("db");
        for (const QString& name : names())
            if (withSqlServer || name != QLatin1String("sqlserver"))
                QTest::newRow(qPrintable(name)) << name;
    }
    static bool isSqlite(const QString& name) { return name.startsWith("sqlite"); }
    // Under ThreadSanitizer the SQLite ODBC driver reads rows thousands of
    // times slower than elsewhere (every one of its many mutex calls goes
    // through the sanitizer's interceptors; nothing hangs): its rows are
    // left out there. Our ODBC code runs there on the other ODBC drivers.
    static bool skippedUnderThreadSanitizer(const QString& name)
    {
        return builtWithThreadSanitizer() && name == QLatin1String("sqlite-odbc");
    }
    // Rows for a test that reads a big result.
    static int bigResultRows(const QString& name, int rows)
    {
        return skippedUnderThreadSanitizer(name) ? qMin(rows, 1500) : rows;
    }
    static constexpr bool builtWithThreadSanitizer()
    {
#if defined(__SANITIZE_THREAD__)
        return true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
        return true;
#else
        return false;
#endif
#else
        return false;
#endif
    }
    static bool isPostgres(const QString& name)
    {
        return name.startsWith("postgresql");
    }
    // The settings' "Driver" and "Access" for the database.
    static QString driver(const QString& name);
    static QString access(const QString& name)
    {
        return name.endsWith("-odbc") ? "ODBC" : "";
    }

    // Once per test program, before any ODBC call: a UTF-8 locale, a
    // temporary odbc.ini with one DSN per available database (ODBCINI),
    // and a temporary XDG_CONFIG_HOME.
    static void prepare();

    // Empty when the database can be used; else why not.
    static QString missing(const QString& name);
    static bool required()
    {
        return qEnvironmentVariableIntValue("QTOOL_REQUIRE_ALL_DATABASES") == 1;
    }

    // A read-only session's SQLite data source opens the file read-only,
    // as the one start-up registers for it.
    static QString dsn(const QString& name, bool readOnly = false)
    {
        return "qtool_test_" + QString(name).remove("-odbc") + (readOnly && isSqlite(name) ? "_ro" : "");
    }
    // The file behind the "sqlite" data source.
    static QString sqliteFile();
    static QString user(const QString& name);
    static QString password(const QString& name);

    struct Connection {
        std::unique_ptr<Session> session;
        std::unique_ptr<BackendDatabase> database;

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
    // The profile start-up would make for the database: its driver and
    // access, data source, server, user and password.
    static ConnectionProfile profile(const QString& name, bool readOnly = false);
    // A session with alias "Qova" on the database's DSN and a database
    // "Qova" with profile() (not yet connected). Writable unless readOnly:
    // tests set their tables up through it.
    static Connection connection(const QString& name, bool readOnly = false);
    // Changes one thing of a database's profile.
    template <typename Change>
    static void change(Database& database, Change change)
    {
        ConnectionProfile p = database.profile();
        change(p);
        database.setProfile(p);
    }

    // A settings file's text for the database, for qtool-export: its
    // driver, access, server and login (another one when given), the
    // session read-only as by default.
    static QString settingsText(const QString& name, const QString& login = {}, const QString& loginPassword = {});

    // The second PostgreSQL scripts/test.sh starts, holding one partition
    // of a partitioned table on the first one: QTOOL_TEST_PG_SHARD_HOST,
    // _PORT, _DB, _USER, _PASSWORD, _TABLE (partitioned, on the first
    // server), _PARTITION (its foreign partition's table on the second) and
    // _WHOLE_TABLE (a plain table of the same rows on the first).
    // Empty when it can be used; else why not.
    static QString shardMissing();
    // QTOOL_TEST_PG_SHARD_<what>.
    static QString shard(const char* what);
    // A native, writable connection straight to the second server.
    static Connection shardConnection();

    // Runs setup statements (no result sets), ignoring "Error creating
    // cursor handle". Throws EngineError on anything else.
    static void run(Database& database, const QStringList& statements);
};

// Skips (or fails, when all databases are required) the current test when
// the named database is not available.
#define QTOOL_REQUIRE_DATABASE(name)                                                                                   \
    do {                                                                                                               \
        if (TestDatabases::skippedUnderThreadSanitizer(name))                                                          \
            QSKIP("the SQLite ODBC driver is too slow under ThreadSanitizer; the ODBC code runs on the others");       \
        const QString why_ = TestDatabases::missing(name);                                                             \
        if (!why_.isEmpty()) {                                                                                         \
            if (TestDatabases::required())                                                                             \
                QFAIL(qPrintable(why_));                                                                               \
            QSKIP(qPrintable(why_));                                                                                   \
        }                                                                                                              \
    } while (false)

// The same for the second PostgreSQL server.
#define QTOOL_REQUIRE_SHARD()                                                                                          \
    do {                                                                                                               \
        const QString why_ = TestDatabases::shardMissing();                                                            \
        if (!why_.isEmpty()) {                                                                                         \
            if (TestDatabases::required())                                                                             \
                QFAIL(qPrintable(why_));                                                                               \
            QSKIP(qPrintable(why_));                                                                                   \
        }                                                                                                              \
    } while (false)
