#include "startup/OdbcSourceRegistrar.h"

#include "common/AppError.h"
#include "startup/SettingsCheck.h"

#include <QDir>
#include <QFileInfo>

#include <odbcinst.h>

#include <utility>

namespace {

// unixODBC's ini functions are byte based; the drivers and the driver
// manager read these files with the process locale, so write that form.
QByteArray local(const QString& s)
{
    return s.toLocal8Bit();
}

bool writeValue(const QString& section, const QString& key, const QString& value)
{
    return SQLWritePrivateProfileString(local(section).constData(), local(key).constData(), local(value).constData(),
                                        "odbc.ini");
}

// Restores the default config mode however the registration ends.
struct UserDsnMode {
    UserDsnMode() { SQLSetConfigMode(ODBC_USER_DSN); }
    ~UserDsnMode() { SQLSetConfigMode(ODBC_BOTH_DSN); }
};

} // namespace

OdbcSourceRegistrar::OdbcSourceRegistrar(QStringList librarySearchDirs) : m_libraryDirs(std::move(librarySearchDirs)) {}

QStringList OdbcSourceRegistrar::defaultLibraryDirs()
{
    return {QStringLiteral("/usr/lib/x86_64-linux-gnu/odbc"),
            QStringLiteral("/usr/lib/aarch64-linux-gnu/odbc"),
            QStringLiteral("/usr/lib/x86_64-linux-gnu"),
            QStringLiteral("/usr/lib/aarch64-linux-gnu"),
            QStringLiteral("/usr/lib/odbc"),
            QStringLiteral("/usr/local/lib"),
            QStringLiteral("/usr/lib")};
}

QString OdbcSourceRegistrar::driverName(const ConnectionSettings& settings)
{
    switch (settings.driverKind()) {
    case ConnectionSettings::DriverKind::SqlServer:
        return QStringLiteral("FreeTDS");
    case ConnectionSettings::DriverKind::PostgreSql:
        return QStringLiteral("PostgreSQL Unicode");
    case ConnectionSettings::DriverKind::Sqlite:
        return QStringLiteral("SQLite3");
    case ConnectionSettings::DriverKind::Other:
        break;
    }
    return settings.driver.trimmed();
}

QString OdbcSourceRegistrar::driverDescription(const ConnectionSettings& settings)
{
    if (settings.driverKind() == ConnectionSettings::DriverKind::SqlServer)
        return QStringLiteral("SQL Server");
    return driverName(settings);
}

QString OdbcSourceRegistrar::fallbackLibraryName(const ConnectionSettings& settings)
{
    switch (settings.driverKind()) {
    case ConnectionSettings::DriverKind::SqlServer:
        return QStringLiteral("libtdsodbc.so");
    case ConnectionSettings::DriverKind::PostgreSql:
        return QStringLiteral("psqlodbcw.so");
    case ConnectionSettings::DriverKind::Sqlite:
        return QStringLiteral("libsqlite3odbc.so");
    case ConnectionSettings::DriverKind::Other:
        break;
    }
    return settings.driver.trimmed();
}

QString OdbcSourceRegistrar::driverLibraryPath(const QString& driverName) const
{
    char buffer[1024] = {};
    const int n = SQLGetPrivateProfileString(local(driverName).constData(), "Driver", "", buffer, sizeof buffer,
                                             "odbcinst.ini");
    const QString file = QString::fromLocal8Bit(buffer, n > 0 ? qMin<int>(n, sizeof buffer - 1) : 0).trimmed();
    if (file.isEmpty())
        return {};
    if (QDir::isAbsolutePath(file))
        return QFileInfo(file).isFile() ? file : QString();
    for (const QString& dir : m_libraryDirs) {
        const QString candidate = QDir(dir).filePath(file);
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return {};
}

std::optional<QString> OdbcSourceRegistrar::registerDataSource(const ConnectionSettings& settings,
                                                               const QString& programDir)
{
    const QString driver = driverName(settings);
    const QString library = driverLibraryPath(driver);
    if (library.isEmpty()) {
        char buffer[1024] = {};
        SQLGetPrivateProfileString(local(driver).constData(), "Driver", "", buffer, sizeof buffer, "odbcinst.ini");
        QString file = QFileInfo(QString::fromLocal8Bit(buffer).trimmed()).fileName();
        if (file.isEmpty())
            file = fallbackLibraryName(settings);
        return QStringLiteral("Not Found ") + file.toUpper();
    }

    const QString alias = settings.aliasName;

    // The five values of the Windows data source, then what the chosen
    // driver reads, each with the setting it comes from. A driver key that
    // names one of ours (keys match ignoring case) replaces its value in
    // place: FreeTDS wants the bare host in "Server", the SQLite driver the
    // file's full path in "Database".
    struct Value {
        QString key;
        QString value;
        QString setting; // "" for a fixed value
    };
    QList<Value> values{
        {QStringLiteral("DataBase"), settings.databaseName, QStringLiteral("DBName")},
        {QStringLiteral("Driver"), library, QStringLiteral("Driver")},
        {QStringLiteral("LastUser"), settings.userName, QStringLiteral("UserName")},
        {QStringLiteral("Server"), settings.serverName, QStringLiteral("ServerName")},
        {QStringLiteral("Trusted_Connection"), QStringLiteral("No"), QString()},
    };
    const auto set = [&values](const QString& key, const QString& value, const QString& setting = QString()) {
        for (Value& v : values) {
            if (v.key.compare(key, Qt::CaseInsensitive) == 0) {
                v.value = value;
                v.setting = setting;
                return;
            }
        }
        values.append({key, value, setting});
    };
    const QString serverName = QStringLiteral("ServerName");
    const QString port = settings.port();
    switch (settings.driverKind()) {
    case ConnectionSettings::DriverKind::SqlServer:
        set(QStringLiteral("Server"), settings.host(), serverName);
        if (!port.isEmpty())
            set(QStringLiteral("Port"), port, serverName);
        set(QStringLiteral("TDS_Version"), QStringLiteral("7.4"));
        break;
    case ConnectionSettings::DriverKind::PostgreSql:
        set(QStringLiteral("Servername"), settings.host(), serverName);
        if (!port.isEmpty())
            set(QStringLiteral("Port"), port, serverName);
        set(QStringLiteral("UseDeclareFetch"), QStringLiteral("1"));
        set(QStringLiteral("Fetch"), QStringLiteral("4096"));
        // Booleans as BIT, not as the text "1"/"0".
        set(QStringLiteral("BoolsAsChar"), QStringLiteral("0"));
        // The driver's own logging may be on in odbcinst.ini; it would
        // leave a log file in /tmp at every connection.
        set(QStringLiteral("Debug"), QStringLiteral("0"));
        set(QStringLiteral("CommLog"), QStringLiteral("0"));
        break;
    case ConnectionSettings::DriverKind::Sqlite:
        set(QStringLiteral("Database"),
            settings.databaseName.isEmpty() ? QString()
                                            : QDir::cleanPath(QDir(programDir).absoluteFilePath(settings.databaseName)),
            QStringLiteral("DBName"));
        set(QStringLiteral("StepAPI"), QStringLiteral("1"));
        // The connection cannot create files then: a missing database, an
        // ATTACH of a new file.
        if (settings.readOnly)
            set(QStringLiteral("NoCreat"), QStringLiteral("1"));
        break;
    case ConnectionSettings::DriverKind::Other:
        break;
    }

    // Values made from the settings (a database file's full path, the
    // driver's library path) are checked here, before anything is written:
    // a value libodbcinst cannot hold would corrupt the file.
    if (std::optional<QString> problem = SettingsCheck::aliasProblem(alias))
        throw AppError(SettingsCheck::refusal(QStringLiteral("AliasName"), *problem));
    for (const Value& v : std::as_const(values)) {
        if (std::optional<QString> problem = SettingsCheck::valueProblem(v.value))
            throw AppError(SettingsCheck::refusal(v.setting.isEmpty() ? v.key : v.setting, *problem));
    }

    UserDsnMode mode;
    // SQLWriteDSNToIni drops the old section first, so nothing of an
    // earlier registration stays behind.
    bool ok = writeValue(QStringLiteral("ODBC Data Sources"), alias, driverDescription(settings))
        && SQLWriteDSNToIni(local(alias).constData(), local(driver).constData());
    for (const Value& v : std::as_const(values)) {
        if (!ok)
            break;
        ok = writeValue(alias, v.key, v.value);
    }
    if (!ok)
        return QStringLiteral("Auto Create ODBC Failure");
    return std::nullopt;
}
