#include "startup/ConnectionSetup.h"

#include "common/AppError.h"
#include "common/ErrorText.h"
#include "common/LocaleCompare.h"
#include "common/SecureWipe.h"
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
        // Before anything is applied, written or opened: a refused value
        // leaves the data source and the alias as they were.
        ConnectionProfile profile = SettingsCheck::checkedProfile(m_settings, m_programDir);
        applyProfile(profile);
        // The database keeps a copy of its own; the data source and the
        // alias are written without one.
        secureWipe(profile.password);
        secureWipe(m_settings.password);
        m_database.forgetPasswordOnceConnected();
        if (std::optional<QString> notice = registerDataSource(profile.usesOdbc()))
            result.notices << *notice;
        registerAlias();
    } catch (const std::exception& e) {
        m_sourceLock.release();
        secureWipe(m_settings.password);
        result.failure = errorText(e);
    }
    return result;
}

void ConnectionSetup::open()
{
    try {
        m_database.open();
    } catch (const std::exception& e) {
        m_sourceLock.release();
        m_database.close();
        throw AppError(openFailureText(errorText(e)));
    }
    m_sourceLock.release();
}

void ConnectionSetup::shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    m_sourceLock.release();
    if (m_database.connected())
        m_database.close();
    m_aliasNames.clear();
    m_aliasParams.clear();
}

void ConnectionSetup::applyProfile(const ConnectionProfile& profile)
{
    if (m_database.connected())
        m_database.close();
    m_database.setProfile(profile);
}

std::optional<QString> ConnectionSetup::registerDataSource(bool keepLock)
{
    m_sourceLock.release();
    std::optional<QString> notice
        = OdbcSourceRegistrar().registerDataSource(m_settings, m_programDir, keepLock ? &m_sourceLock : nullptr);
    // A notice means the entry is not what the settings name; the operator
    // reads it while other starts go on.
    if (notice)
        m_sourceLock.release();
    return notice;
}

void ConnectionSetup::registerAlias()
{
    m_aliasNames = m_session.aliasNames();
    const QString& alias = m_settings.aliasName;
    // "ODBC DSN" ties the engine alias to the data source of the same name.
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
    // Saved last, so that the file receives the alias just changed or added.
    m_session.saveConfigFile();
}
