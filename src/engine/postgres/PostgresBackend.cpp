#include "engine/postgres/PostgresBackend.h"

#include "engine/BackendRegistry.h"
#include "engine/OdbcDialect.h"
#include "engine/postgres/PgQueryText.h"
#include "engine/postgres/PgSessionRisks.h"
#include "engine/postgres/PostgresDatabase.h"

#include <QSet>

#include <utility>

namespace {

QList<OdbcSourceValue> odbcValues(const ConnectionProfile& profile)
{
    const QString serverName = QStringLiteral("ServerName");
    QList<OdbcSourceValue> values{{QStringLiteral("Servername"), profile.host, serverName}};
    if (!profile.port.isEmpty())
        values.append({QStringLiteral("Port"), profile.port, serverName});
    values.append({QStringLiteral("UseDeclareFetch"), QStringLiteral("1"), QString()});
    values.append({QStringLiteral("Fetch"), QStringLiteral("4096"), QString()});
    // Booleans as BIT, not as the text "1"/"0".
    values.append({QStringLiteral("BoolsAsChar"), QStringLiteral("0"), QString()});
    // The driver's own logging may be on in odbcinst.ini; it would leave a
    // log file in /tmp at every connection.
    values.append({QStringLiteral("Debug"), QStringLiteral("0"), QString()});
    values.append({QStringLiteral("CommLog"), QStringLiteral("0"), QString()});
    return values;
}

// psqlODBC sends a text its own reading finds several statements in as one
// batch, and knows no read-only session: one query per run, which the
// server parses first, in a read-only transaction rolled back after it.
class PgOdbcDialect : public OdbcDialect {
public:
    void guard(OdbcChannel& channel, const ConnectionProfile& /*profile*/) override
    {
        // Every transaction refuses to write; the one around each
        // statement is rolled back, so that a changed setting does not
        // outlive it.
        channel.run(QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"),
                    "Cannot make the session read-only");
        m_queriesOnly = true;
    }

    void checkText(const QString& sql, bool readOnly) override
    {
        if (readOnly)
            PgQueryText::checkReadOnly(sql);
    }

    void beforeRun(OdbcChannel& channel, const BoundStatement& statement) override
    {
        // What our own reading of the text counted is not the last word:
        // the driver sends a text its own reading finds several statements
        // in as one simple query, which the server splits by its rules. So
        // the server parses the text first, as one statement that can be
        // opened as a cursor, and runs none of it. The text goes as a bound
        // value, never spliced into SQL. With autocommit off the driver
        // opens the transaction here; its first statement takes the
        // snapshot, after which it cannot be made read-write.
        //
        // OPEN … FOR EXECUTE gives its parameters values of its own types
        // (USING), not the types the server would infer for them, so the
        // check reads each parameter as a NULL of no type yet, which the
        // server types as it types a parameter; the values themselves are
        // bound to the run that follows, never part of any text.
        const QString checked = statement.rendered([](int) { return QStringLiteral("(NULL::pg_catalog.unknown)"); });
        channel.runPart(QStringLiteral("SELECT pg_catalog.set_config('qtool.statement', ?, true)"), checked);
        // OPEN refuses more than one statement ("cannot open multi-query
        // plan as cursor") and any that returns no rows; it plans the query
        // and runs nothing (CLOSE drops it unread).
        channel.runPart(QStringLiteral("DO $qtool$DECLARE c refcursor; BEGIN OPEN c FOR EXECUTE "
                                       "pg_catalog.current_setting('qtool.statement'); CLOSE c; END$qtool$"));
    }

    QString sessionReset() const override
    {
        if (!m_queriesOnly)
            return {};
        // One round trip. With autocommit off the driver opens a
        // transaction for it; the ROLLBACK ends that one (the driver sees
        // it end), and the rest runs in a transaction of its own, read-only
        // like every other. Not DISCARD ALL: it resets the session's
        // settings too (its read-only default, the driver's date style) and
        // drops the driver's own prepared statements; what a run set is
        // undone by the rollback.
        return QStringLiteral("ROLLBACK; CLOSE ALL; UNLISTEN *; SELECT pg_catalog.pg_advisory_unlock_all(); "
                              "DISCARD PLANS; DISCARD SEQUENCES; DISCARD TEMP");
    }

    QStringList sessionWarnings(OdbcChannel& channel) override
    {
        const QList<QStringList> rows = channel.rows(PgSessionRisks::query(), "Cannot read the login's rights");
        if (rows.isEmpty())
            return {};
        const auto on = [&rows](qsizetype column) { return rows.front().value(column) == QLatin1String("1"); };
        PgSessionRisks::Rights rights;
        rights.superuser = on(0);
        rights.replication = on(1);
        rights.writeServerFiles = on(2);
        rights.executeServerPrograms = on(3);
        return PgSessionRisks::warnings(rights);
    }

    void markHidden(OdbcChannel& channel, QList<TableName>& names) override
    {
        const QString sql
            = QStringLiteral("select n.nspname, c.relname from pg_catalog.pg_class c "
                             "join pg_catalog.pg_namespace n on n.oid = c.relnamespace "
                             "where c.relkind in ('r', 'p') and not pg_catalog.pg_table_is_visible(c.oid)");
        QSet<std::pair<QString, QString>> hidden;
        for (const QStringList& row : channel.rows(sql, "Cannot list the tables"))
            hidden.insert({row.value(0), row.value(1)});
        for (TableName& name : names)
            name.qualified = hidden.contains({name.schema, name.table});
    }

private:
    bool m_queriesOnly = false;
};

BackendDescriptor make()
{
    BackendDescriptor d;
    d.kind = DatabaseKind::PostgreSql;
    d.driverNames = {QStringLiteral("PostgreSQL")};
    d.createNative = [](const ConnectionProfile& profile) -> std::unique_ptr<Backend> {
        return std::make_unique<PostgresDatabase>(profile);
    };
    d.odbcDriver = QStringLiteral("PostgreSQL Unicode");
    d.odbcLibrary = QStringLiteral("psqlodbcw.so");
    d.odbcValues = odbcValues;
    d.dbmsName = QStringLiteral("PostgreSQL");
    d.odbcDialect = []() -> std::unique_ptr<OdbcDialect> { return std::make_unique<PgOdbcDialect>(); };
    return d;
}

} // namespace

const BackendDescriptor& postgresBackend()
{
    static const BackendDescriptor d = make();
    return d;
}
