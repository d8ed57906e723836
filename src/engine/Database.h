#pragma once

#include "engine/IdentifierRules.h"
#include "engine/TableName.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class Cursor;

// A named connection. Connects on demand. Backends implement it.
class Database {
public:
    virtual ~Database() = default;

    // DatabaseName::value(): the name queries find the database by (case-insensitively).
    virtual QString databaseName() const = 0;
    // The engine alias the connection opens.
    virtual QString aliasName() const = 0;

    // name=value lines: SERVER NAME, DATABASE NAME, USER NAME, PASSWORD.
    virtual QStringList params() const = 0;
    // Setting a parameter to an empty value removes it.
    virtual void setParam(const QString& name, const QString& value) = 0;
    virtual void clearParams() = 0;

    // The settings' "Driver" and "Access" values: which database this is,
    // and whether to reach it through its ODBC data source even where the
    // engine has a client of its own. Applies from the next open();
    // a database with one way in ignores it.
    virtual void setDriver(const QString& /*driver*/, const QString& /*access*/) {}

    // A read-only session (the default): a statement that would change data
    // fails in the database, or is undone when its result is closed. A guard
    // against accidents, not a security boundary. Applies from the next
    // open().
    virtual void setReadOnly(bool on) = 0;
    virtual bool readOnly() const = 0;

    virtual bool connected() const = 0;
    virtual void open() = 0; // throws EngineError with the driver's diagnostic
    virtual void close() noexcept = 0;

    // The tables without system tables, with their schema where the
    // database has schemas. Connects first when needed.
    virtual QList<TableName> tableNames() = 0;
    // How a name goes into a statement. Connects first when needed.
    virtual IdentifierRules identifierRules() = 0;

    // Runs a statement (connecting first when needed). Throws EngineError; a
    // statement that yields no result set is carried out and then raises
    // "Error creating cursor handle" (in a read-only session, what it did is
    // undone).
    virtual std::unique_ptr<Cursor> execute(const QString& sql) = 0;

    // Asks the statement this connection is executing or fetching (on
    // another thread) to stop; that call then throws CancelledError and the
    // connection stays usable. Safe from any thread; does nothing when
    // nothing runs.
    virtual void cancel() noexcept = 0;
};
