/*
 * Decides whether a connection goes through ODBC and lists its settings for display.
 */
#include "engine/ConnectionProfile.h"

#include "engine/BackendRegistry.h"
#include "engine/ParamLines.h"

bool ConnectionProfile::usesOdbc() const
{
    // A backend without a native client uses ODBC even when odbcAccess is false.
    return odbcAccess || !BackendRegistry::forKind(kind).createNative;
}

QStringList ConnectionProfile::paramLines() const
{
    QStringList lines;
    ParamLines::set(lines, QStringLiteral("SERVER NAME"), port.isEmpty() ? host : host + QLatin1Char(',') + port);
    ParamLines::set(lines, QStringLiteral("DATABASE NAME"), database);
    ParamLines::set(lines, QStringLiteral("USER NAME"), user);
    ParamLines::set(lines, QStringLiteral("PASSWORD"), password);
    // Zero or less becomes an empty value, so no line is listed for it.
    ParamLines::set(lines, QStringLiteral("QUERY TIMEOUT"),
                    queryTimeout > 0 ? QString::number(queryTimeout) : QString());
    return lines;
}
