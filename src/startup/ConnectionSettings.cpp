/*
 * Turns the settings file into typed connection data. read() fills the struct from the ini text,
 * falling back to each field's default, and wipes the raw text afterwards. profile() then derives
 * the connection's form from those fields, splitting the server name and resolving a file
 * database's path. Values are not rejected here: an odd timeout or read-only flag is mapped to a
 * defined value.
 */
#include "startup/ConnectionSettings.h"

#include "common/ExistingFile.h"
#include "common/SecureWipe.h"
#include "engine/BackendRegistry.h"
#include "startup/ProfileIni.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>
#include <climits>

QString ConnectionSettings::iniPathFor(const QString& programPath)
{
    const QFileInfo info(programPath);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot is no extension: "/opt/qtool.bin" gives "/opt/qtool.ini", but "/opt/.qtool"
    // gives "/opt/.qtool.ini".
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString dir = programPath.left(programPath.size() - name.size());
    return dir + stem + QStringLiteral(".ini");
}

namespace {

int secondsOf(const QString& text)
{
    const QString t = text.trimmed();
    bool ok = false;
    const qlonglong n = t.toLongLong(&ok);
    // Clamped before the cast, which could not hold it: "5000000000" gives INT_MAX, "-5" gives 0.
    if (ok)
        return n <= 0 ? 0 : int(std::min<qlonglong>(n, INT_MAX));
    // Digits too many for any number are a limit too large, not none.
    static const QRegularExpression digits(QStringLiteral("^\\+?[0-9]+$"));
    // Reached when toLongLong() fails: twenty nines give INT_MAX, while "abc", an empty text or
    // twenty nines after a minus give 0.
    return digits.match(t).hasMatch() ? INT_MAX : 0;
}

} // namespace

ConnectionSettings ConnectionSettings::read(const QString& iniPath)
{
    std::optional<QByteArray> content = ExistingFile::read(iniPath);
    ProfileIni ini = content ? ProfileIni::fromBytes(*content) : ProfileIni();
    // The file holds the password: neither its bytes nor the values read
    // stay behind in freed memory.
    const auto wipe = qScopeGuard([&] {
        // Runs on return and on a throw from the reads below. Declared after content and ini, the
        // guard acts while both still exist.
        if (content)
            secureWipe(*content);
        ini.wipe();
    });
    const QString section = QStringLiteral("db Info");
    ConnectionSettings s;
    s.databaseName = ini.readString(section, QStringLiteral("DBName"), s.databaseName);
    s.serverName = ini.readString(section, QStringLiteral("ServerName"), s.serverName);
    s.userName = ini.readString(section, QStringLiteral("UserName"), s.userName);
    s.password = ini.readString(section, QStringLiteral("Pwd"), s.password);
    s.aliasName = ini.readString(section, QStringLiteral("AliasName"), s.aliasName);
    s.driver = ini.readString(section, QStringLiteral("Driver"), s.driver);
    // A missing key reads as an empty text, which differs from "0" and so keeps the session
    // read-only.
    s.readOnly = ini.readString(section, QStringLiteral("ReadOnly"), QString()) != QLatin1String("0");
    s.access = ini.readString(section, QStringLiteral("Access"), s.access);
    s.queryTimeout = secondsOf(ini.readString(section, QStringLiteral("QueryTimeout"), QString()));
    return s;
}

ConnectionSettings::DriverKind ConnectionSettings::driverKind() const
{
    return databaseKindOf(driver);
}

bool ConnectionSettings::odbcAccess() const
{
    return odbcAccessOf(access);
}

QString ConnectionSettings::host() const
{
    const qsizetype comma = serverName.indexOf(QLatin1Char(','));
    return (comma < 0 ? serverName : serverName.left(comma)).trimmed();
}

QString ConnectionSettings::port() const
{
    const qsizetype comma = serverName.indexOf(QLatin1Char(','));
    return comma < 0 ? QString() : serverName.mid(comma + 1).trimmed();
}

ConnectionProfile ConnectionSettings::profile(const QString& programDir) const
{
    ConnectionProfile p;
    p.kind = driverKind();
    p.odbcAccess = odbcAccess();
    p.alias = aliasName;
    p.host = host();
    p.port = port();
    p.database = databaseName;
    // "data/a.db" with the folder "/etc/qtool" gives "/etc/qtool/data/a.db"; an absolute name
    // ignores the folder. An empty name is skipped, as it would resolve to the folder itself.
    if (BackendRegistry::forKind(p.kind).databaseIsFile && !databaseName.isEmpty())
        p.databaseFile = QDir::cleanPath(QDir(programDir).absoluteFilePath(databaseName));
    p.user = userName;
    // A buffer of its own: the settings' copy is wiped once applied, while
    // this one stays until connected.
    p.password = secureCopy(password);
    p.queryTimeout = queryTimeout;
    p.readOnly = readOnly;
    return p;
}
