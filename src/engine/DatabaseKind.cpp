#include "engine/DatabaseKind.h"

DatabaseKind databaseKindOf(const QString& driver)
{
    const QString d = driver.trimmed();
    if (d.isEmpty() || d.compare(QLatin1String("SQL Server"), Qt::CaseInsensitive) == 0)
        return DatabaseKind::SqlServer;
    if (d.compare(QLatin1String("PostgreSQL"), Qt::CaseInsensitive) == 0)
        return DatabaseKind::PostgreSql;
    if (d.compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0)
        return DatabaseKind::Sqlite;
    return DatabaseKind::Other;
}

bool odbcAccessOf(const QString& access)
{
    return access.trimmed().compare(QLatin1String("ODBC"), Qt::CaseInsensitive) == 0;
}
