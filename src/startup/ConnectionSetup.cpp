#include "startup/ConnectionSetup.h"

#include "common/AppError.h"
#include "common/ErrorReporter.h"
#include "common/ErrorText.h"
#include "common/LocaleCompare.h"
#include "common/UiServices.h"
#include "engine/Database.h"
#include "engine/odbc/OdbcSourceRegistrar.h"
#include "engine/Session.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>

ConnectionSetup::ConnectionSetup(Session& session, Database& database, UiServices& ui, QString programPath, QObject* parent)
    : QObject(parent), m_session(session), m_database(database), m_ui(ui), m_programPath(std::move(programPath))
{
    setObjectName(QStringLiteral("ConnectionSetup"));
    m_terminate = [] {
        // Posted, so it takes effect once the loop runs; exit() rather than
        // quit(): quit() would ask the main window to close first.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    };
}

ConnectionSetup::~ConnectionSetup()
{
    shutdown();
}

QString ConnectionSetup::settingsPath() const
{
    return ConnectionSettings::iniPathFor(m_programPath);
}

void ConnectionSetup::start()
{
    try {
        prepare();
    } catch (const std::exception& e) {
        // The set-up stops here; the database connects on demand later with whatever
        // was applied so far.
        ErrorReporter(m_ui).report(e);
        return;
    }

    try {
        m_database.open();
    } catch (const std::exception& e) {
        m_database.close();
        const QString message = errorText(e);
        m_ui.showMessage(QStringLiteral("打開數據庫出現錯誤，錯誤信息如下") + QStringLiteral("\r\r") + message);
        m_terminated = true;
        emit terminateRequested();
        if (m_terminate)
            m_terminate();
    }
}

void ConnectionSetup::shutdown()
{
    if (m_destroyed)
        return;
    m_destroyed = true;
    if (m_database.connected())
        m_database.close();
    m_aliasNames.clear();
    m_aliasParams.clear();
}

void ConnectionSetup::prepare()
{
    m_aliasNames.clear();
    readSettings();
    applyConnectionParams();
    registerDataSource();
    m_aliasNames = m_session.aliasNames();
    const QString& alias = m_settings.aliasName;
    const bool known = std::any_of(m_aliasNames.cbegin(), m_aliasNames.cend(),
                                   [&](const QString& n) { return LocaleCompare::equal(n, alias); });
    if (known)
        updateAlias();
    else
        createAlias();
}

void ConnectionSetup::readSettings()
{
    m_settings = ConnectionSettings::read(settingsPath());
}

void ConnectionSetup::applyConnectionParams()
{
    if (m_database.connected())
        m_database.close();
    m_database.clearParams();
    m_database.setParam(QStringLiteral("SERVER NAME"), m_settings.serverName);
    m_database.setParam(QStringLiteral("DATABASE NAME"), m_settings.databaseName);
    m_database.setParam(QStringLiteral("USER NAME"), m_settings.userName);
    m_database.setParam(QStringLiteral("PASSWORD"), m_settings.password);
}

void ConnectionSetup::registerDataSource()
{
    OdbcSourceRegistrar(m_ui).registerDataSource(m_settings, QFileInfo(m_programPath).absolutePath());
}

void ConnectionSetup::buildAliasParams()
{
    m_aliasParams = {
        QStringLiteral("DATABASE NAME=") + m_settings.databaseName,
        QStringLiteral("USER NAME=") + m_settings.userName,
        QStringLiteral("ODBC DSN=") + m_settings.aliasName,
    };
}

void ConnectionSetup::createAlias()
{
    buildAliasParams();
    m_session.addAlias(m_settings.aliasName, QStringLiteral("SQL SERVER"), m_aliasParams);
    m_session.saveConfigFile();
}

void ConnectionSetup::updateAlias()
{
    buildAliasParams();
    m_session.modifyAlias(m_settings.aliasName, m_aliasParams);
    m_session.saveConfigFile();
}
