/*
 * Brings up the connection DB1 in two stages: preparation, which reads the settings, loads them
 * into DB1 and registers the ODBC source and the engine alias, and then the opening itself. The
 * stages fail differently: an error in preparation is reported and DB1 stays unopened, while an
 * error in opening ends the application. The settings are read first because the later steps of
 * the preparation all draw on them.
 */
#include "connection/DM_U.h"

#include "common/AppError.h"
#include "common/ErrorReporter.h"
#include "common/LocaleCompare.h"
#include "common/UiServices.h"
#include "connection/Database.h"
#include "connection/OdbcSourceRegistrar.h"
#include "connection/Session.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>

TFrm_DM::TFrm_DM(Session& session, Database& db1, UiServices& ui, QString programPath, QObject* parent)
    : QObject(parent), m_session(session), m_db1(db1), m_ui(ui), m_programPath(std::move(programPath))
{
    setObjectName(QStringLiteral("Frm_DM"));
    m_terminate = [] {
        // Posted, so it takes effect once the loop runs; exit() rather than
        // quit(): quit() would ask the main window to close first.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    };
}

TFrm_DM::~TFrm_DM()
{
    // Does nothing after an explicit DataModuleDestroy(), since m_destroyed is then already set.
    DataModuleDestroy();
}

QString TFrm_DM::settingsPath() const
{
    return ConnectionSettings::iniPathFor(m_programPath);
}

void TFrm_DM::DataModuleCreate()
{
    try {
        PrepareConnection();
    } catch (const std::exception& e) {
        // The set-up stops here; DB1 connects on demand later with whatever
        // was applied so far.
        ErrorReporter(m_ui).report(e);
        return;
    }

    try {
        m_db1.open();
    } catch (const std::exception& e) {
        m_db1.close();
        // AppError carries its text as a QString; other exceptions offer only what(), read here as
        // UTF-8.
        const QString message = dynamic_cast<const AppError*>(&e)
                                    ? static_cast<const AppError&>(e).message()
                                    : QString::fromUtf8(e.what());
        m_ui.showMessage(QStringLiteral("打開數據庫出現錯誤，錯誤信息如下") + QStringLiteral("\r\r") + message);
        // Set before the signal and the handler, so that either can already see
        // applicationTerminated() as true.
        m_terminated = true;
        emit terminateRequested();
        if (m_terminate)
            m_terminate();
    }
}

void TFrm_DM::DataModuleDestroy()
{
    if (m_destroyed)
        return;
    m_destroyed = true;
    if (m_db1.connected())
        m_db1.close();
    m_aliasNames.clear();
    m_aliasParams.clear();
}

void TFrm_DM::PrepareConnection()
{
    // Emptied first, so a failure in the steps below does not leave the names of an earlier run.
    m_aliasNames.clear();
    ReadSettings();
    ApplyConnectionParams();
    RegisterOdbcSource();
    m_aliasNames = m_session.aliasNames();
    const QString& alias = m_settings.AliasName;
    const bool known = std::any_of(m_aliasNames.cbegin(), m_aliasNames.cend(),
                                   [&](const QString& n) { return LocaleCompare::equal(n, alias); });
    if (known)
        UpdateAlias();
    else
        CreateAlias();
}

void TFrm_DM::ReadSettings()
{
    m_settings = ConnectionSettings::read(settingsPath());
}

void TFrm_DM::ApplyConnectionParams()
{
    // Closed before the parameters change, so the next opening is the one that uses them.
    if (m_db1.connected())
        m_db1.close();
    m_db1.clearParams();
    m_db1.setParam(QStringLiteral("SERVER NAME"), m_settings.ServerName);
    m_db1.setParam(QStringLiteral("DATABASE NAME"), m_settings.DBName);
    m_db1.setParam(QStringLiteral("USER NAME"), m_settings.UserName);
    m_db1.setParam(QStringLiteral("PASSWORD"), m_settings.Pwd);
}

void TFrm_DM::RegisterOdbcSource()
{
    OdbcSourceRegistrar(m_ui).RegisterOdbcSource(m_settings, QFileInfo(m_programPath).absolutePath());
}

void TFrm_DM::BuildAliasParams()
{
    // The password is not among these lines; ApplyConnectionParams() gives it to DB1 instead.
    m_aliasParams = {
        QStringLiteral("DATABASE NAME=") + m_settings.DBName,
        QStringLiteral("USER NAME=") + m_settings.UserName,
        QStringLiteral("ODBC DSN=") + m_settings.AliasName,
    };
}

void TFrm_DM::CreateAlias()
{
    BuildAliasParams();
    m_session.addAlias(m_settings.AliasName, QStringLiteral("SQL SERVER"), m_aliasParams);
    m_session.saveConfigFile();
}

// Runs at each preparation that finds the alias, so a changed database or user in the settings
// reaches it. The driver name is passed only by CreateAlias().
void TFrm_DM::UpdateAlias()
{
    BuildAliasParams();
    m_session.modifyAlias(m_settings.AliasName, m_aliasParams);
    m_session.saveConfigFile();
}
