#include "engine/sqlite/SqliteBackend.h"

#include "common/AppError.h"
#include "engine/BackendRegistry.h"
#include "engine/OdbcDialect.h"
#include "engine/sqlite/SqliteDatabase.h"
#include "engine/sqlite/SqliteReadOnly.h"

#include <QFileInfo>

#include <optional>

namespace {

QList<OdbcSourceValue> odbcValues(const ConnectionProfile& profile)
{
    // Read-only: the driver has no key of its own for it, but passes a URI
    // on to the library, which then opens the file read-only.
    QList<OdbcSourceValue> values{
        {QStringLiteral("Database"),
         profile.readOnly ? SqliteBackend::readOnlyUri(profile.databaseFile) : profile.databaseFile,
         QStringLiteral("DBName")},
        {QStringLiteral("StepAPI"), QStringLiteral("1"), QString()},
    };
    // The connection cannot create files then: a missing database, an
    // ATTACH of a new file.
    if (profile.readOnly)
        values.append({QStringLiteral("NoCreat"), QStringLiteral("1"), QString()});
    return values;
}

class SqliteOdbcDialect : public OdbcDialect {
public:
    void beforeConnect(bool readOnly) override
    {
        // The SQLite driver opens its connection through the library this
        // program links: a read-only session guards that connection itself.
        if (readOnly)
            m_watch.emplace();
    }
    void afterConnect() override
    {
        m_opened = m_watch ? m_watch->opened() : nullptr;
        m_watch.reset();
    }

    void guard(OdbcChannel& /*channel*/, const ConnectionProfile& profile) override
    {
        // The data source names the file as "file:…?mode=ro"; the driver
        // has no read-only key of its own. Without its connection in hand,
        // or with the file writable, the session is not read-only: no
        // connection then.
        if (!m_opened)
            throw EngineError(QStringLiteral("Cannot make the session read-only: the SQLite ODBC driver does not "
                                             "use this program's SQLite library"));
        if (sqlite3_db_readonly(m_opened, "main") != 1)
            throw EngineError(QStringLiteral("Cannot make the session read-only: the ODBC data source %1 does not "
                                             "open its file read-only")
                                  .arg(profile.alias));
        // query_only and the authorizer: no text changes the connection
        // for later statements; inside a transaction VACUUM is refused at
        // once.
        SqliteReadOnly::guard(m_opened);
        m_guarded = m_opened;
    }

    void checkText(const QString& sql, bool /*readOnly*/) override
    {
        // The SQLite driver lets SQL load shared libraries, which the
        // library itself refuses; SQL cannot spell the function's name any
        // other way.
        if (sql.contains(QLatin1String("load_extension"), Qt::CaseInsensitive))
            throw EngineError(QStringLiteral("not authorized"), QStringLiteral("HY000"));
    }

    void setLockTimeout(OdbcChannel& channel, int seconds) override
    {
        // The driver ignores the statement timeout; its own wait for a lock
        // held by another connection (over a minute and a half) is the
        // library's to shorten. The guard refuses the pragma; the library
        // call is the same.
        if (m_guarded)
            sqlite3_busy_timeout(m_guarded, seconds * 1000);
        else
            channel.run(QStringLiteral("PRAGMA busy_timeout = %1").arg(qint64(seconds) * 1000),
                        "Cannot set the statement timeout");
    }

private:
    std::optional<SqliteReadOnly::OpenWatch> m_watch;
    sqlite3* m_opened = nullptr;
    // The driver's own connection once guarded; it lives while the ODBC
    // connection does, which outlives this dialect.
    sqlite3* m_guarded = nullptr;
};

BackendDescriptor make()
{
    BackendDescriptor d;
    d.kind = DatabaseKind::Sqlite;
    d.driverNames = {QStringLiteral("SQLite")};
    d.createNative = [](const ConnectionProfile& profile) -> std::unique_ptr<Backend> {
        return std::make_unique<SqliteDatabase>(profile);
    };
    d.databaseIsFile = true;
    d.odbcDriver = QStringLiteral("SQLite3");
    d.odbcLibrary = QStringLiteral("libsqlite3odbc.so");
    d.odbcValues = odbcValues;
    d.dbmsName = QStringLiteral("SQLite");
    d.odbcDialect = []() -> std::unique_ptr<OdbcDialect> { return std::make_unique<SqliteOdbcDialect>(); };
    return d;
}

} // namespace

const BackendDescriptor& sqliteBackend()
{
    static const BackendDescriptor d = make();
    return d;
}

QString SqliteBackend::readOnlyUri(const QString& file)
{
    // An empty authority, then the absolute path: a path that starts with
    // "//" is not taken for a host. SQLite decodes %HH escapes; "?" and "#"
    // would end the path, "%" start an escape.
    QString path = QFileInfo(file).absoluteFilePath();
    path.replace(QLatin1Char('%'), QLatin1String("%25"))
        .replace(QLatin1Char('?'), QLatin1String("%3F"))
        .replace(QLatin1Char('#'), QLatin1String("%23"));
    return QStringLiteral("file://") + path + QStringLiteral("?mode=ro");
}
