/*
 * Turns the settings' driver and access texts into the values a connection profile holds.
 */
#include "engine/DatabaseKind.h"

#include "engine/BackendRegistry.h"

DatabaseKind databaseKindOf(const QString& driver)
{
    return BackendRegistry::forDriver(driver).kind;
}

bool odbcAccessOf(const QString& access)
{
    return access.trimmed().compare(QLatin1String("ODBC"), Qt::CaseInsensitive) == 0;
}
