/*
 * Finds the descriptor for a database by driver name, by kind or by reported DBMS name. Each
 * lookup walks all() in order, returns the first match and otherwise falls back to the generic
 * ODBC descriptor, so callers need no check for a failed search.
 */
#include "engine/BackendRegistry.h"

#include "engine/odbc/OdbcBackend.h"
#include "engine/postgres/PostgresBackend.h"
#include "engine/sqlite/SqliteBackend.h"
#include "engine/sqlserver/SqlServerBackend.h"

namespace BackendRegistry {

const QList<const BackendDescriptor*>& all()
{
    static const QList<const BackendDescriptor*> list{&sqlServerBackend(), &postgresBackend(), &sqliteBackend(),
                                                      &genericOdbcBackend()};
    return list;
}

const BackendDescriptor& forDriver(const QString& driver)
{
    const QString d = driver.trimmed();
    for (const BackendDescriptor* b : all()) {
        for (const QString& name : b->driverNames) {
            if (d.compare(name, Qt::CaseInsensitive) == 0)
                return *b;
        }
    }
    return genericOdbcBackend();
}

const BackendDescriptor& forKind(DatabaseKind kind)
{
    for (const BackendDescriptor* b : all()) {
        if (b->kind == kind)
            return *b;
    }
    return genericOdbcBackend();
}

const BackendDescriptor& forDbms(const QString& dbmsName)
{
    for (const BackendDescriptor* b : all()) {
        // Without the isEmpty() test, an empty reported name would match the first descriptor that
        // has no DBMS name.
        if (!b->dbmsName.isEmpty() && dbmsName.compare(b->dbmsName, Qt::CaseInsensitive) == 0)
            return *b;
    }
    return genericOdbcBackend();
}

} // namespace BackendRegistry
