/*
 * Tells whether settings can be stored, giving a short reason for the first rule broken, or
 * nullopt. The tests build on each other: the alias test runs the setting test, which runs the
 * value test. check() applies them in a fixed order and throws the first reason as an AppError;
 * checkedProfile() calls it before building a profile, then tests the path that the profile adds.
 */
#include "startup/SettingsCheck.h"

#include "common/AppError.h"
#include "common/Cp950.h"
#include "common/SecureWipe.h"

#include <odbcinst.h>
#include <sqlext.h>

namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\v') || c == QLatin1Char('\f');
}

} // namespace

// The limit counts bytes in the locale's encoding, not characters: under UTF-8, 300 characters of
// three bytes make 900 and pass, 301 make 903 and do not. An empty value passes.
std::optional<QString> SettingsCheck::valueProblem(const QString& value)
{
    // libodbcinst gets the bytes of the process locale.
    if (value.toLocal8Bit().size() > MaxValueBytes)
        return QStringLiteral("longer than %1 bytes").arg(MaxValueBytes);
    for (const QChar c : value) {
        // C0, DEL and C1 (CP950 byte 0x80 reads as U+0080).
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
            return QStringLiteral("line break or control character");
    }
    // Tabs, vertical tabs and form feeds were refused above as control characters, so what is left
    // to find here is a space. front() and back() need a value that is not empty.
    if (!value.isEmpty() && (isBlank(value.front()) || isBlank(value.back())))
        return QStringLiteral("blanks at the start or end");
    return std::nullopt;
}

std::optional<QString> SettingsCheck::settingProblem(const QString& value)
{
    if (std::optional<QString> problem = valueProblem(value))
        return problem;
    // Invalid bytes in the settings file read as U+FFFD, which CP950 lacks.
    if (Cp950::decode(Cp950::encode(value)) != value)
        return QStringLiteral("characters outside code page 950");
    return std::nullopt;
}

std::optional<QString> SettingsCheck::aliasProblem(const QString& name)
{
    // Tested first, because settingProblem() accepts an empty value.
    if (name.isEmpty())
        return QStringLiteral("empty");
    if (std::optional<QString> problem = settingProblem(name))
        return problem;
    if (name.compare(QLatin1String("ODBC"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("ODBC Data Sources"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("reserved data source name");
    // The temporary byte array behind constData() lives until the whole condition is evaluated, so
    // the pointer holds for the call.
    if (name.startsWith(QLatin1Char('#')) || !SQLValidDSN(name.toLocal8Bit().constData()))
        return QStringLiteral("not a data source name (at most %1 bytes, none of []{}(),;?*=!@\\ or a leading #)")
            .arg(SQL_MAX_DSN_LENGTH);
    return std::nullopt;
}

QString SettingsCheck::refusal(const QString& setting, const QString& reason)
{
    return QStringLiteral("Invalid %1 in settings: %2").arg(setting, reason);
}

void SettingsCheck::check(const ConnectionSettings& settings)
{
    // The order decides which setting is named when several are bad: a bad DBName hides a bad
    // Driver. The pointers refer into settings, which outlives the table.
    const std::pair<const char*, const QString*> values[] = {
        {"DBName", &settings.databaseName},
        {"ServerName", &settings.serverName},
        {"UserName", &settings.userName},
        {"Driver", &settings.driver},
    };
    for (const auto& [key, value] : values) {
        if (std::optional<QString> problem = settingProblem(*value))
            throw AppError(refusal(QLatin1String(key), *problem));
    }
    if (std::optional<QString> problem = aliasProblem(settings.aliasName))
        throw AppError(refusal(QStringLiteral("AliasName"), *problem));
    if (std::optional<QString> problem = timeoutProblem(settings.queryTimeout))
        throw AppError(refusal(QStringLiteral("QueryTimeout"), *problem));
}

std::optional<QString> SettingsCheck::timeoutProblem(qint64 seconds)
{
    // The maximum itself passes; one second more is refused.
    if (seconds > ConnectionProfile::MaxQueryTimeout)
        return QStringLiteral("more than %1 seconds").arg(ConnectionProfile::MaxQueryTimeout);
    return std::nullopt;
}

ConnectionProfile SettingsCheck::checkedProfile(const ConnectionSettings& settings, const QString& programDir)
{
    check(settings);
    ConnectionProfile profile = settings.profile(programDir);
    // The registered file is the full path, which may be far longer than
    // DBName itself.
    if (std::optional<QString> problem = valueProblem(profile.databaseFile)) {
        // The throw ends this profile before a caller could wipe it, so its copy of the password
        // is wiped here.
        secureWipe(profile.password);
        throw AppError(refusal(QStringLiteral("DBName"), *problem));
    }
    return profile;
}
