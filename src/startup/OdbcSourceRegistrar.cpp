#include "startup/OdbcSourceRegistrar.h"

#include "common/AppError.h"
#include "common/ExistingFile.h"
#include "startup/SettingsCheck.h"

#include <QDir>
#include <QFileInfo>

#include <odbcinst.h>

#include <algorithm>
#include <utility>

namespace {

// unixODBC's ini functions are byte based; the drivers and the driver
// manager read these files with the process locale, so write that form.
QByteArray local(const QString& s)
{
    return s.toLocal8Bit();
}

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

QString OdbcSourceRegistrar::readOnlySqliteDatabase(const QString& file)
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
                                                               const QString& programDir, OdbcIniFile::Lock* keepLock)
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

    const ConnectionProfile profile = settings.profile(programDir);
    const QString alias = settings.aliasName;

    // The five values of the Windows data source, then what the chosen
    // driver reads, each with the setting it comes from. A driver key that
    // names one of ours (keys match ignoring case) replaces its value in
    // place: FreeTDS wants the bare host in "Server", the SQLite driver the
    // file's full path in "Database". "Driver" goes first, as unixODBC
    // writes it.
    struct Value {
        QString key;
        QString value;
        QString setting; // "" for a fixed value
    };
    QList<Value> values{
        {QStringLiteral("Driver"), library, QStringLiteral("Driver")},
        {QStringLiteral("DataBase"), settings.databaseName, QStringLiteral("DBName")},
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
    switch (profile.kind) {
    case ConnectionSettings::DriverKind::SqlServer:
        set(QStringLiteral("Server"), profile.host, serverName);
        if (!profile.port.isEmpty())
            set(QStringLiteral("Port"), profile.port, serverName);
        set(QStringLiteral("TDS_Version"), QStringLiteral("7.4"));
        break;
    case ConnectionSettings::DriverKind::PostgreSql:
        set(QStringLiteral("Servername"), profile.host, serverName);
        if (!profile.port.isEmpty())
            set(QStringLiteral("Port"), profile.port, serverName);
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
        // Read-only: the driver has no key of its own for it, but passes a
        // URI on to the library, which then opens the file read-only.
        set(QStringLiteral("Database"),
            profile.readOnly ? readOnlySqliteDatabase(profile.databaseFile) : profile.databaseFile,
            QStringLiteral("DBName"));
        set(QStringLiteral("StepAPI"), QStringLiteral("1"));
        // The connection cannot create files then: a missing database, an
        // ATTACH of a new file.
        if (profile.readOnly)
            set(QStringLiteral("NoCreat"), QStringLiteral("1"));
        break;
    case ConnectionSettings::DriverKind::Other:
        break;
    }

    // Values made from the settings (a database file's full path, the
    // driver's library path) are checked here too, before anything is
    // written: a value the ini readers cannot hold would corrupt the file.
    if (std::optional<QString> problem = SettingsCheck::aliasProblem(alias))
        throw AppError(SettingsCheck::refusal(QStringLiteral("AliasName"), *problem));
    QList<OdbcIniFile::Entry> entries;
    for (const Value& v : std::as_const(values)) {
        if (std::optional<QString> problem = SettingsCheck::valueProblem(v.value))
            throw AppError(SettingsCheck::refusal(v.setting.isEmpty() ? v.key : v.setting, *problem));
        entries.append({v.key, v.value});
    }

    const QString sources = QStringLiteral("ODBC Data Sources");
    const OdbcIniFile::Entry listed{alias, driverDescription(settings)};
    try {
        const QString path = OdbcIniFile::userPath();
        OdbcIniFile::Lock lock(path);
        const QByteArray before = ExistingFile::read(path).value_or(QByteArray());
        const std::optional<QList<OdbcIniFile::Entry>> sourceList = OdbcIniFile::section(before, sources);
        // Most starts find what they would write: the file stays untouched.
        const bool same = OdbcIniFile::section(before, alias) == entries && sourceList
            && std::count(sourceList->cbegin(), sourceList->cend(), listed) == 1;
        if (!same) {
            // The entry is written whole: nothing of an earlier
            // registration stays behind.
            const QByteArray after
                = OdbcIniFile::withValue(OdbcIniFile::withSection(before, alias, entries), sources, listed);
            OdbcIniFile::replace(path, after);
        }
        if (keepLock)
            *keepLock = std::move(lock);
    } catch (const FileError&) {
        return QStringLiteral("Auto Create ODBC Failure");
    }
    return std::nullopt;
}
