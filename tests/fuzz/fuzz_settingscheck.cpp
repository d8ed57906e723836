// The settings file is the operator's: any bytes at all. What the start-up
// accepts from it (SettingsCheck) it writes to the data-source file
// (odbc.ini, read back by libodbcinst) and the engine's alias file
// (engine.ini, CP950); both must give every value back as it was. What it
// refuses, it refuses with a message naming the setting.
#include "common/AppError.h"
#include "common/Cp950.h"
#include "engine/Session.h"
#include "startup/ConnectionSettings.h"
#include "startup/OdbcIniFile.h"
#include "startup/SettingsCheck.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <odbcinst.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char* what, int line)
{
    std::fprintf(stderr, "fuzz_settingscheck.cpp:%d: %s\n", line, what);
    std::abort();
}
#define check(ok) ((ok) ? void() : fail(#ok, __LINE__))

QTemporaryDir* dir;

QString path(const char* name)
{
    return dir->filePath(QLatin1String(name));
}

void write(const QString& file, const QByteArray& bytes)
{
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    f.write(bytes);
}

QString libodbcinstValue(const QString& section, const QString& key)
{
    char buffer[2048] = {};
    const int n = SQLGetPrivateProfileString(section.toLocal8Bit().constData(), key.toLocal8Bit().constData(),
                                             "\x01none", buffer, sizeof buffer, "odbc.ini");
    return QString::fromLocal8Bit(buffer, qMax(n, 0));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    dir = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/fuzz_settingscheck-XXXXXX"));
    qputenv("ODBCINI", path("odbc.ini").toLocal8Bit());
    SQLSetConfigMode(ODBC_USER_DSN);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    write(path("qtool.ini"), QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    const ConnectionSettings settings = ConnectionSettings::read(path("qtool.ini"));
    check(settings.queryTimeout >= 0);
    const QString programDir = QStringLiteral("/opt/qtool");
    ConnectionProfile profile;
    try {
        profile = SettingsCheck::checkedProfile(settings, programDir);
    } catch (const AppError& e) {
        check(e.message().startsWith(QLatin1String("Invalid ")));
        return 0;
    }
    check(profile.queryTimeout <= ConnectionProfile::MaxQueryTimeout);

    // The alias file: CP950, read back by the session's own reader.
    write(path("engine.ini"), QByteArray());
    {
        Session session(path("engine.ini"));
        session.addAlias(settings.aliasName, QStringLiteral("SQL SERVER"),
                         {QStringLiteral("DATABASE NAME=") + settings.databaseName,
                          QStringLiteral("USER NAME=") + settings.userName,
                          QStringLiteral("ODBC DSN=") + settings.aliasName});
        session.saveConfigFile();
    }
    {
        Session session(path("engine.ini"));
        check(session.aliasNames() == QStringList{settings.aliasName});
        const std::optional<AliasInfo> alias = session.findAlias(settings.aliasName);
        check(alias.has_value());
        check(alias->param(QStringLiteral("DATABASE NAME")) == settings.databaseName);
        check(alias->param(QStringLiteral("USER NAME")) == settings.userName);
        check(alias->param(QStringLiteral("ODBC DSN")) == settings.aliasName);
    }

    // The data source, as the registrar writes it, read by the driver
    // manager's reader.
    const QList<OdbcIniFile::Entry> entries{
        {QStringLiteral("Driver"), settings.driver},          {QStringLiteral("DataBase"), settings.databaseName},
        {QStringLiteral("LastUser"), settings.userName},      {QStringLiteral("Server"), settings.serverName},
        {QStringLiteral("Servername"), profile.host},         {QStringLiteral("Port"), profile.port},
        {QStringLiteral("SQLiteFile"), profile.databaseFile},
    };
    QByteArray content = OdbcIniFile::withSection(QByteArray(), settings.aliasName, entries);
    content = OdbcIniFile::withValue(content, QStringLiteral("ODBC Data Sources"),
                                     {settings.aliasName, QStringLiteral("SQL Server")});
    OdbcIniFile::replace(path("odbc.ini"), content);
    for (const OdbcIniFile::Entry& e : entries)
        check(libodbcinstValue(settings.aliasName, e.key) == e.value);
    check(libodbcinstValue(QStringLiteral("ODBC Data Sources"), settings.aliasName) == QLatin1String("SQL Server"));
    return 0;
}
