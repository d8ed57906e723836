#pragma once

#include "engine/BoundStatement.h"
#include "engine/ConnectionProfile.h"
#include "engine/IdentifierRules.h"
#include "engine/TableName.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class Cursor;

// A named connection. Connects on demand.
class Database {
public:
    virtual ~Database() = default;

    // DatabaseName::value(): the name queries find the database by (case-insensitively).
    virtual QString databaseName() const = 0;

    // What the connection is made from. Applies from the next open(),
    // except the query timeout, which applies from the next statement. The
    // database keeps the password in a buffer of its own: the caller may
    // wipe its copy.
    virtual ConnectionProfile profile() const = 0;
    virtual void setProfile(const ConnectionProfile& profile) = 0;

    // The settings' AliasName: the data source the ODBC path opens.
    QString aliasName() const { return profile().alias; }
    // name=value lines: SERVER NAME, DATABASE NAME, USER NAME, PASSWORD,
    // QUERY TIMEOUT; a view of the profile for windows and messages.
    QStringList params() const { return profile().paramLines(); }
    // A read-only session (the default): a statement that would change data
    // fails in the database, or is undone when its result is closed. A guard
    // against accidents, not a security boundary.
    bool readOnly() const { return profile().readOnly; }

    virtual bool connected() const = 0;
    virtual void open() = 0; // throws EngineError with the driver's diagnostic
    // From now on each successful open() wipes the password from the
    // connection's copy of the profile, unless it needs it to connect again
    // itself. The database's own copy stays, to connect again after a lost
    // connection; close() and the destructor wipe it.
    virtual void forgetPasswordOnceConnected() {}
    virtual void close() noexcept = 0;

    // The tables without system tables, with their schema where the
    // database has schemas. Connects first when needed.
    virtual QList<TableName> tableNames() = 0;
    // How a name goes into a statement. Connects first when needed.
    virtual IdentifierRules identifierRules() = 0;

    // Runs a statement (connecting first when needed), its parameters bound
    // to their values. Throws EngineError; a statement that yields no result
    // set is carried out and then raises "Error creating cursor handle" (in
    // a read-only session, what it did is undone).
    virtual std::unique_ptr<Cursor> execute(const BoundStatement& statement) = 0;

    // Asks the statement this connection is executing or fetching (on
    // another thread) to stop; that call then throws CancelledError and the
    // connection stays usable. Safe from any thread; does nothing when
    // nothing runs.
    virtual void cancel() noexcept = 0;

    // What the operator should know about this login once connected: one
    // line each, in the window's language, none when there is nothing to
    // say (connecting first when needed). On PostgreSQL: a superuser, or a
    // login that may write server files, run server programs or create
    // replication slots, can do things a read-only session cannot stop.
    // A server that cannot tell gives none.
    virtual QStringList sessionWarnings() { return {}; }
};
