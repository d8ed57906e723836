#pragma once

#include "engine/AliasInfo.h"
#include "engine/Database.h"

class Session;

// What every backend keeps alike: its names, its entry in the session (from
// construction to destruction), the parameter lines and the read-only
// switch.
class NamedDatabase : public Database {
public:
    NamedDatabase(Session& session, QString databaseName, QString aliasName);
    ~NamedDatabase() override;
    NamedDatabase(const NamedDatabase&) = delete;
    NamedDatabase& operator=(const NamedDatabase&) = delete;

    QString databaseName() const override { return m_databaseName; }
    QString aliasName() const override { return m_aliasName; }
    QStringList params() const override { return m_params; }
    void setParam(const QString& name, const QString& value) override;
    void clearParams() override { m_params.clear(); }
    void setReadOnly(bool on) override { m_readOnly = on; }
    bool readOnly() const override { return m_readOnly; }

protected:
    QString param(const QString& name) const;
    // The session's alias this database opens; throws EngineError
    // "Unknown alias: <name>" when there is none.
    AliasInfo alias() const;
    Session& session() const { return m_session; }

private:
    Session& m_session;
    QString m_databaseName;
    QString m_aliasName;
    QStringList m_params;
    bool m_readOnly = true;
};
