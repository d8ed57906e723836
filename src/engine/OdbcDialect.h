#pragma once

#include "engine/BoundStatement.h"
#include "engine/ConnectionProfile.h"
#include "engine/TableName.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What a dialect may do on an ODBC connection. The ODBC backend gives it;
// the backend folders use it without knowing ODBC. Each call throws
// EngineError with the driver's diagnostics, or with failure when the
// driver gives none.
class OdbcChannel {
public:
    // Runs sql, which yields nothing to read.
    virtual void run(const QString& sql, const char* failure) = 0;
    // Runs sql and reads all its rows, each column as text (NULL as "").
    virtual QList<QStringList> rows(const QString& sql, const char* failure) = 0;
    // Runs sql as part of a statement's run: under its timeout, stopped by
    // a cancel (CancelledError); the one "?" bound to parameter as a value.
    virtual void runPart(const QString& sql, const std::optional<QString>& parameter = std::nullopt) = 0;

protected:
    ~OdbcChannel() = default;
};

// What the ODBC backend does differently for one DBMS, found by the name
// its driver reports (BackendDescriptor::odbcDialect). One per connection
// attempt; the defaults are what a DBMS without one gets.
class OdbcDialect {
public:
    virtual ~OdbcDialect() = default;

    // Around SQLConnect, for every dialect: the DBMS is not known yet.
    virtual void beforeConnect(bool /*readOnly*/) {}
    virtual void afterConnect() {}
    // A read-only session, right after connecting and before autocommit
    // goes off: makes the session refuse writes as far as the DBMS can.
    // Throws EngineError when it cannot, so that no unguarded session runs.
    virtual void guard(OdbcChannel& /*channel*/, const ConnectionProfile& /*profile*/) {}
    // Every text before it runs, as the driver gets it (each parameter a
    // "?"); throws EngineError to refuse it.
    virtual void checkText(const QString& /*sql*/, bool /*readOnly*/) {}
    // A read-only session: in the statement's transaction, before it runs.
    virtual void beforeRun(OdbcChannel& /*channel*/, const BoundStatement& /*statement*/) {}
    // A read-only session: one batch that puts the session back after each
    // rollback; "" when the rollback is enough.
    virtual QString sessionReset() const { return {}; }
    // See Database::sessionWarnings().
    virtual QStringList sessionWarnings(OdbcChannel& /*channel*/) { return {}; }
    // Marks the tables their bare name does not find.
    virtual void markHidden(OdbcChannel& /*channel*/, QList<TableName>& /*names*/) {}
    // The statement timeout changed to seconds (> 0): a DBMS that bounds
    // lock waits apart from statements follows it.
    virtual void setLockTimeout(OdbcChannel& /*channel*/, int /*seconds*/) {}
};
