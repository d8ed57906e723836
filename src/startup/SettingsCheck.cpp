/*
 * Refuses settings that would not survive being written to configuration files and read back. The
 * tests build on each other: a plain value is tested for length, control characters and outer
 * blanks, a setting also for code page 950, and the alias also as a data source name. Each test
 * returns a reason or nothing; only the final check turns a reason into an exception.
 */
#include "startup/SettingsCheck.h"

#include "common/AppError.h"
#include "common/Cp950.h"

#include <odbcinst.h>
#include <sqlext.h>

namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\v') || c == QLatin1Char('\f');
}

} // namespace

// The limit counts bytes, not characters: in a UTF-8 locale 300 Chinese characters of three bytes
// each make 900 and pass, and 301 are refused.
std::optional<QString> SettingsCheck::valueProblem(const QString& value)
{
    // libodbcinst gets the bytes of the process locale.
    if (value.toLocal8Bit().size() > MaxValueBytes)
        return QStringLiteral("longer than %1 bytes").arg(MaxValueBytes);
    for (const QChar c : value) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return QStringLiteral("line break or control character");
    }
    // The emptiness test must come first, because front() and back() need at least one character.
    // An empty value passes.
    if (!value.isEmpty() && (isBlank(value.front()) || isBlank(value.back())))
        return QStringLiteral("blanks at the start or end");
    return std::nullopt;
}

std::optional<QString> SettingsCheck::settingProblem(const QString& value)
{
    // Tested first, so an overlong value is reported as such even if it also holds characters
    // outside the code page.
    if (std::optional<QString> problem = valueProblem(value))
        return problem;
    // Invalid bytes in the settings file read as U+FFFD, which CP950 lacks.
    if (Cp950::decode(Cp950::encode(value)) != value)
        return QStringLiteral("characters outside code page 950");
    return std::nullopt;
}

std::optional<QString> SettingsCheck::aliasProblem(const QString& name)
{
    // The other settings may be empty; the alias may not, as it has to name a section.
    if (name.isEmpty())
        return QStringLiteral("empty");
    if (std::optional<QString> problem = settingProblem(name))
        return problem;
    // Compared without regard to case, so "odbc" is refused as well.
    if (name.compare(QLatin1String("ODBC"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("ODBC Data Sources"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("reserved data source name");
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
    // Holds pointers to avoid copying the strings; they stay valid because settings outlives the
    // loop. The names end up in the message, as in "Invalid DBName in settings: longer than 900
    // bytes".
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
    // Runs after the loop, so a bad driver is reported before a bad alias.
    if (std::optional<QString> problem = aliasProblem(settings.aliasName))
        throw AppError(refusal(QStringLiteral("AliasName"), *problem));
}
