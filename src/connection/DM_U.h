#pragma once

#include "connection/ConnectionSettings.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class Database;
class Session;
class UiServices;

// The data module: owns the set-up of the one connection DB1. Creating it
// (DataModuleCreate) reads the settings, applies them to DB1, registers the
// ODBC data source and the engine alias, and opens DB1.
class TFrm_DM : public QObject {
    Q_OBJECT
public:
    // DB1 and the session are owned by the caller and must outlive this.
    TFrm_DM(Session& session, Database& db1, UiServices& ui, QString programPath, QObject* parent = nullptr);
    ~TFrm_DM() override;

    void DataModuleCreate();
    void DataModuleDestroy();

    void PrepareConnection();
    void ReadSettings();
    void ApplyConnectionParams();
    void RegisterOdbcSource();
    void BuildAliasParams();
    void CreateAlias();
    void UpdateAlias();

    Database& DB1() const { return m_db1; }
    const ConnectionSettings& settings() const { return m_settings; }
    const QStringList& AliasNames() const { return m_aliasNames; }
    const QStringList& AliasParams() const { return m_aliasParams; }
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
    Database& m_db1;
    UiServices& m_ui;
    QString m_programPath;
    ConnectionSettings m_settings;
    QStringList m_aliasNames;
    QStringList m_aliasParams;
    bool m_terminated = false;
    bool m_destroyed = false;
    std::function<void()> m_terminate;
};
