/*
 * Writes a connection profile as a user data source into odbc.ini, for unixODBC to find under the
 * profile's alias. The driver kind picks a driver name, whose entry in odbcinst.ini leads to a
 * library file on disk. Only when that file exists are the key and value pairs gathered, adjusted
 * to the driver and written. The result is empty on success and otherwise a short message.
 */
#include "engine/odbc/OdbcSourceRegistrar.h"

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
    // The converted byte arrays are temporaries that live until the call returns, so their
    // constData() pointers stay valid throughout it.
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

// The result doubles as the section name looked up in odbcinst.ini, so for the known kinds it must
// match the name the driver is installed under. For other drivers the profile's own text is used,
// trimmed.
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

// This text is only the value listed beside the alias under "ODBC Data Sources"; lookups go by
// driverName().
QString OdbcSourceRegistrar::driverDescription(const ConnectionSettings& settings)
{
    if (settings.driverKind() == ConnectionSettings::DriverKind::SqlServer)
        return QStringLiteral("SQL Server");
    return driverName(settings);
}

// Used only to name a file in the "Not Found" message when odbcinst.ini gives none; it is never
// searched for.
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

// Returns an empty string both when the driver has no entry and when its file does not exist;
// registerDataSource() treats the two alike.
QString OdbcSourceRegistrar::driverLibraryPath(const QString& driverName) const
{
    char buffer[1024] = {};
    const int n = SQLGetPrivateProfileString(local(driverName).constData(), "Driver", "", buffer, sizeof buffer,
                                             "odbcinst.ini");
    // The returned length is held to 0 to 1023, so neither a negative result nor one beyond the
    // buffer reads outside it.
    const QString file = QString::fromLocal8Bit(buffer, n > 0 ? qMin<int>(n, sizeof buffer - 1) : 0).trimmed();
    if (file.isEmpty())
        return {};
    // An absolute path is taken as it stands or not at all; the search directories serve relative
    // names only.
    if (QDir::isAbsolutePath(file))
        return QFileInfo(file).isFile() ? file : QString();
    // The first directory holding the file wins, so the order of m_libraryDirs decides between
    // several copies.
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
    // Leaves before anything is written, so an earlier registration stays as it was. The entry is
    // read again because the lookup does not tell which file was missing: an entry of
    // "/opt/lib/libtdsodbc.so" without its file gives "Not Found LIBTDSODBC.SO".
    if (library.isEmpty()) {
        char buffer[1024] = {};
        SQLGetPrivateProfileString(local(driver).constData(), "Driver", "", buffer, sizeof buffer, "odbcinst.ini");
        QString file = QFileInfo(QString::fromLocal8Bit(buffer).trimmed()).fileName();
        if (file.isEmpty())
            file = fallbackLibraryName(settings);
        return QStringLiteral("Not Found ") + file.toUpper();
    }

    const QString alias = settings.aliasName;
    // Must live until the last write below, so that they all go to the user's odbc.ini; its
    // destructor covers every return from here on.
    UserDsnMode mode;

    // The five values of the Windows data source, then what the chosen
    // driver reads. A driver key that names one of ours (keys match
    // ignoring case) replaces its value in place: FreeTDS wants the bare
    // host in "Server", the SQLite driver the file's full path in "Database".
    QList<std::pair<QString, QString>> values{
        {QStringLiteral("DataBase"), settings.databaseName},
        {QStringLiteral("Driver"), library},
        {QStringLiteral("LastUser"), settings.userName},
        {QStringLiteral("Server"), settings.serverName},
        {QStringLiteral("Trusted_Connection"), QStringLiteral("No")},
    };
    // A replaced key keeps its first spelling and place: setting "Database" changes the value of
    // "DataBase" and adds no second entry. "Servername" matches none of the five, so for
    // PostgreSQL it is appended and "Server" stays too.
    const auto set = [&values](const QString& key, const QString& value) {
        for (auto& kv : values) {
            if (kv.first.compare(key, Qt::CaseInsensitive) == 0) {
                kv.second = value;
                return;
            }
        }
        values.append({key, value});
    };
    const QString port = settings.port();
    switch (settings.driverKind()) {
    case ConnectionSettings::DriverKind::SqlServer:
        set(QStringLiteral("Server"), settings.host());
        // Without a port the key is left out rather than written empty.
        if (!port.isEmpty())
            set(QStringLiteral("Port"), port);
        set(QStringLiteral("TDS_Version"), QStringLiteral("7.4"));
        break;
    case ConnectionSettings::DriverKind::PostgreSql:
        set(QStringLiteral("Servername"), settings.host());
        if (!port.isEmpty())
            set(QStringLiteral("Port"), port);
        set(QStringLiteral("UseDeclareFetch"), QStringLiteral("1"));
        set(QStringLiteral("Fetch"), QStringLiteral("4096"));
        // Booleans as BIT, not as the text "1"/"0".
        set(QStringLiteral("BoolsAsChar"), QStringLiteral("0"));
        break;
    // A relative name is resolved against programDir, not the working directory: "../data/a.db"
    // under "/opt/app" becomes "/opt/data/a.db". An empty name stays empty, as resolving it would
    // yield the directory itself.
    case ConnectionSettings::DriverKind::Sqlite:
        set(QStringLiteral("Database"),
            settings.databaseName.isEmpty()
                ? QString()
                : QDir::cleanPath(QDir(programDir).absoluteFilePath(settings.databaseName)));
        set(QStringLiteral("StepAPI"), QStringLiteral("1"));
        // The connection cannot create files then: a missing database, an
        // ATTACH of a new file.
        if (settings.readOnly)
            set(QStringLiteral("NoCreat"), QStringLiteral("1"));
        break;
    case ConnectionSettings::DriverKind::Other:
        break;
    }

    // SQLWriteDSNToIni drops the old section first, so nothing of an
    // earlier registration stays behind.
    bool ok = writeValue(QStringLiteral("ODBC Data Sources"), alias, driverDescription(settings))
        && SQLWriteDSNToIni(local(alias).constData(), local(driver).constData());
    // These writes come after SQLWriteDSNToIni, which would otherwise drop them with the old
    // section. The "Driver" value written here is the library's path, in place of the driver name
    // passed there. The first failed write ends the loop.
    for (const auto& [key, value] : std::as_const(values)) {
        if (!ok)
            break;
        ok = writeValue(alias, key, value);
    }
    if (!ok)
        return QStringLiteral("Auto Create ODBC Failure");
    return std::nullopt;
}
