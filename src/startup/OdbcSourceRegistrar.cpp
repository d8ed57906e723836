#include "startup/OdbcSourceRegistrar.h"

#include "common/AppError.h"
#include "common/ExistingFile.h"
#include "engine/BackendRegistry.h"
#include "engine/sqlite/SqliteBackend.h"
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
    const QString& name = BackendRegistry::forKind(settings.driverKind()).odbcDriver;
    return name.isEmpty() ? settings.driver.trimmed() : name;
}

QString OdbcSourceRegistrar::driverDescription(const ConnectionSettings& settings)
{
    const QString& description = BackendRegistry::forKind(settings.driverKind()).odbcDescription;
    return description.isEmpty() ? driverName(settings) : description;
}

QString OdbcSourceRegistrar::fallbackLibraryName(const ConnectionSettings& settings)
{
    const QString& library = BackendRegistry::forKind(settings.driverKind()).odbcLibrary;
    return library.isEmpty() ? settings.driver.trimmed() : library;
}

QString OdbcSourceRegistrar::readOnlySqliteDatabase(const QString& file)
{
    return SqliteBackend::readOnlyUri(file);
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
    // driver reads (its backend's odbcValues), each with the setting it
    // comes from. A driver key that names one of ours (keys match ignoring
    // case) replaces its value in place: FreeTDS wants the bare host in
    // "Server", the SQLite driver the file's full path in "Database".
    // "Driver" goes first, as unixODBC writes it.
    using Value = OdbcSourceValue;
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
    if (const auto driverValues = BackendRegistry::forKind(profile.kind).odbcValues) {
        for (const OdbcSourceValue& v : driverValues(profile))
            set(v.key, v.value, v.setting);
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
