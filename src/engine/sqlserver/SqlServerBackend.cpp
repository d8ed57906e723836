#include "engine/sqlserver/SqlServerBackend.h"

#include "engine/BackendRegistry.h"

namespace {

QList<OdbcSourceValue> odbcValues(const ConnectionProfile& profile)
{
    // FreeTDS wants the bare host in "Server", the port apart.
    const QString serverName = QStringLiteral("ServerName");
    QList<OdbcSourceValue> values{{QStringLiteral("Server"), profile.host, serverName}};
    if (!profile.port.isEmpty())
        values.append({QStringLiteral("Port"), profile.port, serverName});
    values.append({QStringLiteral("TDS_Version"), QStringLiteral("7.4"), QString()});
    return values;
}

BackendDescriptor make()
{
    BackendDescriptor d;
    d.kind = DatabaseKind::SqlServer;
    d.driverNames = {QStringLiteral("SQL Server"), QString()};
    d.odbcDriver = QStringLiteral("FreeTDS");
    d.odbcDescription = QStringLiteral("SQL Server");
    d.odbcLibrary = QStringLiteral("libtdsodbc.so");
    d.odbcValues = odbcValues;
    // No read-only session exists: the ODBC backend's rollback of every
    // statement is all there is.
    return d;
}

} // namespace

const BackendDescriptor& sqlServerBackend()
{
    static const BackendDescriptor d = make();
    return d;
}
