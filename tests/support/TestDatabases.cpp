/*
 * Supplies test databases by name, with server addresses taken from environment variables.
 * missing() and shardMissing() tell whether the settings are there; connection() then pairs a
 * Session with a BackendDatabase. Before that, prepare() writes an odbc.ini into a temporary
 * folder and points the process's environment at it. The folder is shared by the whole process, so
 * connections to the SQLite file see each other's data.
 */
#include "support/TestDatabases.h"

#include "support/TestFiles.h"

#include "common/AppError.h"
#include "engine/Cursor.h"
#include "startup/OdbcSourceRegistrar.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <clocale>

namespace {

QTemporaryDir& tempDir()
{
    // Made at the first call and removed when the process exits normally, so paths inside it stay
    // valid between tests.
    static QTemporaryDir dir;
    return dir;
}

QString env(const char* name)
{
    return qEnvironmentVariable(name);
}

} // namespace

// Returns an empty string when the database can be tried, otherwise the reason it cannot. Only
// settings are checked, not whether a server answers. The first unset variable is the one named,
// as in "postgresql: QTOOL_TEST_PG_DB is not set".
QString TestDatabases::missing(const QString& name)
{
    if (name == "sqlite")
        return {};
    if (name == "sqlite-odbc") {
        if (!QFile::exists("/etc/odbcinst.ini"))
            return "sqlite-odbc: no /etc/odbcinst.ini with the SQLite3 driver";
        return {};
    }
    if (isPostgres(name)) {
        for (const char* var : {"QTOOL_TEST_PG_HOST", "QTOOL_TEST_PG_PORT", "QTOOL_TEST_PG_USER",
                                "QTOOL_TEST_PG_PASSWORD", "QTOOL_TEST_PG_DB"})
            if (env(var).isEmpty())
                return QString("%1: %2 is not set").arg(name, var);
        return {};
    }
    if (name == "sqlserver") {
        // Host and port are enough here, because user() and password() hold fixed values for this
        // server.
        for (const char* var : {"QTOOL_TEST_TDS_HOST", "QTOOL_TEST_TDS_PORT"})
            if (env(var).isEmpty())
                return QString("sqlserver: %1 is not set (start tests/fixtures/tds_server.py)").arg(var);
        return {};
    }
    // A misspelt name also gives a reason, so it does not pass as available.
    return "unknown test database " + name;
}

QString TestDatabases::shardMissing()
{
    for (const char* what : {"HOST", "PORT", "DB", "USER", "PASSWORD", "TABLE", "PARTITION", "WHOLE_TABLE"})
        if (shard(what).isEmpty())
            return QString("the second PostgreSQL: QTOOL_TEST_PG_SHARD_%1 is not set (scripts/test.sh starts it)")
                .arg(what);
    return {};
}

QString TestDatabases::shard(const char* what)
{
    // shard("HOST") reads QTOOL_TEST_PG_SHARD_HOST. The temporary byte array lives until env() has
    // returned its own string.
    return env(QByteArray("QTOOL_TEST_PG_SHARD_").append(what).constData());
}

TestDatabases::Connection TestDatabases::shardConnection()
{
    // Starts from the ordinary PostgreSQL connection and overwrites just the five fields below;
    // the alias, for one, stays as it was.
    Connection c = connection("postgresql");
    change(*c.database, [](ConnectionProfile& p) {
        p.host = shard("HOST");
        p.port = shard("PORT");
        p.database = shard("DB");
        p.user = shard("USER");
        p.password = shard("PASSWORD");
    });
    return c;
}

QString TestDatabases::driver(const QString& name)
{
    if (isSqlite(name))
        return "SQLite";
    if (isPostgres(name))
        return "PostgreSQL";
    // Every name that is neither SQLite nor PostgreSQL ends up here, unknown ones included.
    return "SQL Server";
}

QString TestDatabases::user(const QString& name)
{
    if (isPostgres(name))
        return env("QTOOL_TEST_PG_USER");
    if (name == "sqlserver")
        return "qtool";
    return {};
}

QString TestDatabases::password(const QString& name)
{
    if (isPostgres(name))
        return env("QTOOL_TEST_PG_PASSWORD");
    if (name == "sqlserver")
        return "tds;pw}1";
    return {};
}

QString TestDatabases::sqliteFile()
{
    return tempDir().path() + "/sqlite.db";
}

// Runs once per process, called by both connection() and profile(). The server variables must be
// set before the first call, as later changes do not reach odbc.ini.
void TestDatabases::prepare()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // The SQLite driver is ANSI only; the driver manager converts the wide
    // calls with the process locale, which must be UTF-8.
    if (!std::setlocale(LC_ALL, "") || !QByteArray(std::setlocale(LC_CTYPE, nullptr)).toUpper().contains("UTF")) {
        // LC_ALL overrides the other locale variables, so a later setlocale(LC_ALL, "") and any
        // child process get UTF-8 as well.
        qputenv("LC_ALL", "C.UTF-8");
        std::setlocale(LC_ALL, "C.UTF-8");
    }

    const QString dir = tempDir().path();
    QString ini;
    // NoCreat, as registered for a read-only session; an empty file is an
    // empty database.
    QFile empty(sqliteFile());
    // Append creates a missing file but does not truncate an existing one.
    if (empty.open(QIODevice::WriteOnly | QIODevice::Append))
        empty.close();
    ini += QString("[%1]\nDriver=SQLite3\nDatabase=%2\nStepAPI=1\nNoCreat=1\n\n").arg(dsn("sqlite"), sqliteFile());
    // A second source for the same file, used when dsn() is asked for the read-only one.
    ini += QString("[%1]\nDriver=SQLite3\nDatabase=%2\nStepAPI=1\nNoCreat=1\n\n")
               .arg(dsn("sqlite", true), OdbcSourceRegistrar::readOnlySqliteDatabase(sqliteFile()));
    // A server's section is written only when its settings are complete, so no source has an empty
    // host or port.
    if (missing("postgresql").isEmpty())
        ini += QString("[%1]\nDriver=PostgreSQL Unicode\nServername=%2\nPort=%3\nDatabase=%4\n"
                       "UseDeclareFetch=1\nFetch=4096\nBoolsAsChar=0\n\n")
                   .arg(dsn("postgresql"), env("QTOOL_TEST_PG_HOST"), env("QTOOL_TEST_PG_PORT"),
                        env("QTOOL_TEST_PG_DB"));
    if (missing("sqlserver").isEmpty())
        ini += QString("[%1]\nDriver=FreeTDS\nServer=%2\nPort=%3\nTDS_Version=7.4\nDatabase=qova\n"
                       "ClientCharset=UTF-8\n\n")
                   .arg(dsn("sqlserver"), env("QTOOL_TEST_TDS_HOST"), env("QTOOL_TEST_TDS_PORT"));
    const QString odbcIni = dir + "/odbc.ini";
    TestFiles::writeFile(odbcIni, ini.toUtf8());
    // The ODBC driver manager finds its user sources through this variable, so it has to be set
    // before the first ODBC connection.
    qputenv("ODBCINI", QFile::encodeName(odbcIni));
    QDir().mkpath(dir + "/config");
    // Settings stored by the XDG rules now land in the temporary folder, not in the home of
    // whoever runs the tests.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir + "/config"));
}

TestDatabases::Connection TestDatabases::connection(const QString& name, bool readOnly)
{
    prepare();
    Connection c;
    // Each name has its own engine.ini, so the alias "Qova" of one database does not overwrite
    // that of another.
    c.session = std::make_unique<Session>(tempDir().path() + "/config/" + name + "/engine.ini");
    c.session->addAlias("Qova", "SQL SERVER",
                        {"DATABASE NAME=qova", "USER NAME=" + user(name), "ODBC DSN=" + dsn(name, readOnly)});
    // Made last, because it is constructed from the session and the alias should be in place by
    // then.
    c.database = std::make_unique<BackendDatabase>(*c.session, "Qova", profile(name, readOnly));
    return c;
}

ConnectionProfile TestDatabases::profile(const QString& name, bool readOnly)
{
    prepare();
    ConnectionProfile p;
    p.kind = databaseKindOf(driver(name));
    p.odbcAccess = !access(name).isEmpty();
    p.alias = dsn(name, readOnly);
    if (isPostgres(name)) {
        p.host = env("QTOOL_TEST_PG_HOST");
        p.port = env("QTOOL_TEST_PG_PORT");
        p.database = env("QTOOL_TEST_PG_DB");
    }
    // SQLite gets a file and no host, port or database; those fields keep their defaults.
    if (isSqlite(name))
        p.databaseFile = sqliteFile();
    p.user = user(name);
    p.password = password(name);
    p.readOnly = readOnly;
    return p;
}

void TestDatabases::run(Database& database, const QStringList& statements)
{
    for (const QString& sql : statements) {
        try {
            // The returned cursor is dropped at once, so a query is executed but its rows are not
            // read.
            database.execute(sql);
        } catch (const EngineError& e) {
            // This message only says that the statement had no result set, as with CREATE TABLE,
            // so the loop goes on. Any other error is rethrown unchanged and the remaining
            // statements do not run.
            if (e.message() != "Error creating cursor handle")
                throw;
        }
    }
}

QString TestDatabases::settingsText(const QString& name, const QString& login, const QString& loginPassword)
{
    const QString head = "[db Info]\r\nAliasName=QOVA\r\n";
    // SQLite needs no login, so login and loginPassword are ignored here.
    if (isSqlite(name))
        return head + "Driver=SQLite\r\nAccess=" + access(name) + "\r\nDBName=" + sqliteFile() + "\r\n";
    // An empty login means the default user and password. With a login given, loginPassword is
    // used even when empty: "bob" and "" give "UserName=bob" and "Pwd=". The text starts with a
    // line break because it is joined to an unfinished DBName line.
    const QString who = "\r\nUserName=" + (login.isEmpty() ? user(name) : login)
        + "\r\nPwd=" + (login.isEmpty() ? password(name) : loginPassword) + "\r\n";
    if (isPostgres(name))
        return head + "Driver=PostgreSQL\r\nAccess=" + access(name) + "\r\nServerName=" + env("QTOOL_TEST_PG_HOST")
            + "," + env("QTOOL_TEST_PG_PORT") + "\r\nDBName=" + env("QTOOL_TEST_PG_DB") + who;
    return head + "Driver=SQL Server\r\nServerName=" + env("QTOOL_TEST_TDS_HOST") + "," + env("QTOOL_TEST_TDS_PORT")
        + "\r\nDBName=qova" + who;
}
