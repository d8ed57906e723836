/*
 * Finds the settings file that belongs to a program path, reads the connection fields from it and
 * interprets two of them on demand. Driver and ServerName stay as read; driverKind(), host() and
 * port() work on them anew at each call.
 */
#include "connection/ConnectionSettings.h"

#include "connection/ProfileIni.h"

#include <QFileInfo>

QString ConnectionSettings::iniPathFor(const QString& programPath)
{
    const QFileInfo info(programPath);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Cuts at the last dot, so "a.b.exe" gives "a.b.ini". A name whose only dot comes first, such
    // as ".tool", is kept whole instead of leaving an empty stem.
    const QString stem = dot > 0 ? name.left(dot) : name;
    // Taken from the path as given, so a relative path stays relative.
    const QString dir = programPath.left(programPath.size() - name.size());
    return dir + stem + QStringLiteral(".ini");
}

ConnectionSettings ConnectionSettings::read(const QString& iniPath)
{
    const ProfileIni ini = ProfileIni::fromFile(iniPath);
    const QString section = QStringLiteral("db Info");
    ConnectionSettings s;
    s.DBName = ini.readString(section, QStringLiteral("DBName"), s.DBName);
    s.ServerName = ini.readString(section, QStringLiteral("ServerName"), s.ServerName);
    s.UserName = ini.readString(section, QStringLiteral("UserName"), s.UserName);
    s.Pwd = ini.readString(section, QStringLiteral("Pwd"), s.Pwd);
    s.AliasName = ini.readString(section, QStringLiteral("AliasName"), s.AliasName);
    s.Driver = ini.readString(section, QStringLiteral("Driver"), s.Driver);
    return s;
}

ConnectionSettings::DriverKind ConnectionSettings::driverKind() const
{
    const QString d = Driver.trimmed();
    // A blank driver means SQL Server.
    if (d.isEmpty() || d.compare(QLatin1String("SQL Server"), Qt::CaseInsensitive) == 0)
        return DriverKind::SqlServer;
    if (d.compare(QLatin1String("PostgreSQL"), Qt::CaseInsensitive) == 0)
        return DriverKind::PostgreSql;
    if (d.compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0)
        return DriverKind::Sqlite;
    return DriverKind::Other;
}

QString ConnectionSettings::host() const
{
    // Splits at the first comma: "db1, 1433" gives host "db1" and port "1433". Without a comma the
    // whole text is the host and port() is empty.
    const qsizetype comma = ServerName.indexOf(QLatin1Char(','));
    return (comma < 0 ? ServerName : ServerName.left(comma)).trimmed();
}

QString ConnectionSettings::port() const
{
    const qsizetype comma = ServerName.indexOf(QLatin1Char(','));
    return comma < 0 ? QString() : ServerName.mid(comma + 1).trimmed();
}
