#pragma once

#include "startup/ConnectionSettings.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class Database;
class Session;
class UiServices;

// The start-up connection: start() reads the settings, applies them to the
// database, registers the ODBC data source and the engine alias, and opens
// the database.
class ConnectionSetup : public QObject {
    Q_OBJECT
public:
    // The database and the session are owned by the caller and must outlive this.
    ConnectionSetup(Session& session, Database& database, UiServices& ui, QString programPath, QObject* parent = nullptr);
    ~ConnectionSetup() override;

    void start();
    void shutdown();

    void prepare();
    void readSettings();
    void applyConnectionParams();
    void registerDataSource();
    void buildAliasParams();
    void createAlias();
    void updateAlias();

    Database& database() const { return m_database; }
    const ConnectionSettings& settings() const { return m_settings; }
    const QStringList& aliasNames() const { return m_aliasNames; }
    const QStringList& aliasParams() const { return m_aliasParams; }
    QString settingsPath() const;

    // True once a failed opening has asked the application to end.
    bool applicationTerminated() const { return m_terminated; }
    // How the application is ended; by default the event loop is told to
    // exit as soon as it runs (no window is asked to close).
    void setTerminateHandler(std::function<void()> handler) { m_terminate = std::move(handler); }

signals:
    void terminateRequested();

private:
    Session& m_session;
    Database& m_database;
    UiServices& m_ui;
    QString m_programPath;
    ConnectionSettings m_settings;
    QStringList m_aliasNames;
    QStringList m_aliasParams;
    bool m_terminated = false;
    bool m_destroyed = false;
    std::function<void()> m_terminate;
};
