/*
 * Ties a database object's lifetime to its entry in the session and keeps its parameters as
 * name=value lines. The session is held by reference and used again in the destructor, so it must
 * outlive the object.
 */
#include "engine/NamedDatabase.h"

#include "common/AppError.h"
#include "engine/ParamLines.h"
#include "engine/Session.h"

NamedDatabase::NamedDatabase(Session& session, QString databaseName, QString aliasName)
    : m_session(session)
    , m_databaseName(std::move(databaseName))
    , m_aliasName(std::move(aliasName))
{
    m_session.registerDatabase(this);
}

NamedDatabase::~NamedDatabase()
{
    m_session.unregisterDatabase(this);
}

void NamedDatabase::setParam(const QString& name, const QString& value)
{
    ParamLines::set(m_params, name, value);
}

QString NamedDatabase::param(const QString& name) const
{
    return ParamLines::value(m_params, name);
}

AliasInfo NamedDatabase::alias() const
{
    // Looked up on each call, so a changed alias is seen the next time.
    auto found = m_session.findAlias(m_aliasName);
    if (!found)
        throw EngineError(QStringLiteral("Unknown alias: %1").arg(m_aliasName));
    return *found;
}
