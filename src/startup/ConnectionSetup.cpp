#include "startup/ConnectionSetup.h"

#include "common/AppError.h"
#include "common/ErrorText.h"
#include "common/LocaleCompare.h"
#include "engine/Database.h"
#include "engine/Session.h"
#include "startup/OdbcSourceRegistrar.h"
#include "startup/SettingsCheck.h"

#include <algorithm>

ConnectionSetup::ConnectionSetup(Session& session, Database& database, QString settingsPath, QString programDir)
    : m_session(session)
    , m_database(database)
    , m_settingsPath(std::move(settingsPath))
    , m_programDir(std::move(programDir))
{
}

ConnectionSetup::~ConnectionSetup()
{
    shutdown();
}

QString ConnectionSetup::openFailureText(const QString& reason)
{
    return QStringLiteral("打開數據庫出現錯誤，錯誤信息如下") + QStringLiteral("\r\r") + reason;
}

ConnectionSetup::Preparation ConnectionSetup::prepare()
{
    Preparation result;
    try {
        m_aliasNames.clear();
        m_settings = ConnectionSettings::read(m_settingsPath);
        // Before anything is applied or written: a refused value leaves the
        // data source and the alias as they were.
        SettingsCheck::check(m_settings);
        applySettings();
        if (std::optional<QString> notice = registerDataSource())
            result.notices << *notice;
        registerAlias();
    } catch (const std::exception& e) {
        result.failure = errorText(e);
    }
    return result;
}

void ConnectionSetup::open()
{
    try {
        m_database.open();
    } catch (const std::exception& e) {
        m_database.close();
        throw AppError(openFailureText(errorText(e)));
    }
}

void ConnectionSetup::shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    if (m_database.connected())
        m_database.close();
    m_aliasNames.clear();
    m_aliasParams.clear();
}

void ConnectionSetup::applySettings()
{
    if (m_database.connected())
        m_database.close();
    m_database.clearParams();
    m_database.setParam(QStringLiteral("SERVER NAME"), m_settings.serverName);
    m_database.setParam(QStringLiteral("DATABASE NAME"), m_settings.databaseName);
    m_database.setParam(QStringLiteral("USER NAME"), m_settings.userName);
    m_database.setParam(QStringLiteral("PASSWORD"), m_settings.password);
    m_database.setParam(QStringLiteral("QUERY TIMEOUT"),
                        m_settings.queryTimeout > 0 ? QString::number(m_settings.queryTimeout) : QString());
    m_database.setReadOnly(m_settings.readOnly);
    m_database.setDriver(m_settings.driver, m_settings.access);
}

std::optional<QString> ConnectionSetup::registerDataSource()
{
    return OdbcSourceRegistrar().registerDataSource(m_settings, m_programDir);
}

void ConnectionSetup::registerAlias()
{
    m_aliasNames = m_session.aliasNames();
    const QString& alias = m_settings.aliasName;
    m_aliasParams = {
        QStringLiteral("DATABASE NAME=") + m_settings.databaseName,
        QStringLiteral("USER NAME=") + m_settings.userName,
        QStringLiteral("ODBC DSN=") + alias,
    };
    // An alias that differs only in letter case is the same one.
    const bool known = std::any_of(m_aliasNames.cbegin(), m_aliasNames.cend(),
                                   [&](const QString& n) { return LocaleCompare::equal(n, alias); });
    if (known)
        m_session.modifyAlias(alias, m_aliasParams);
    else
        m_session.addAlias(alias, QStringLiteral("SQL SERVER"), m_aliasParams);
    m_session.saveConfigFile();
}
