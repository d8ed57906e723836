#pragma once

#include "startup/ConnectionSettings.h"
#include "startup/OdbcIniFile.h"

#include <QString>
#include <QStringList>

#include <optional>

class Database;
class Session;

// The start-up connection. prepare() reads the settings file, checks it,
// gives the database the profile derived from it and registers the ODBC
// data source and the engine alias; open() then opens the database. Nothing
// here talks to the operator: the caller shows what prepare() returns and
// what open() throws.
class ConnectionSetup {
public:
    // What prepare() leaves for the operator, in the order it arose.
    struct Preparation {
        QStringList notices;            // the set-up went on after each
        std::optional<QString> failure; // the error that stopped the set-up
    };

    // The database and the session are owned by the caller and must outlive
    // this. A relative SQLite database file is taken from programDir.
    ConnectionSetup(Session& session, Database& database, QString settingsPath, QString programDir);
    ~ConnectionSetup();
    ConnectionSetup(const ConnectionSetup&) = delete;
    ConnectionSetup& operator=(const ConnectionSetup&) = delete;

    // After a failure the database connects on demand later, with whatever
    // was applied so far. When the database is reached through the data
    // source just registered, the data-source file stays locked until
    // open() (or shutdown()), so that a start with other settings cannot
    // change the entry in between.
    Preparation prepare();
    // Throws an AppError whose message is openFailureText() of the reason,
    // with the database closed again.
    void open();
    // Closes the database; the destructor does it too.
    void shutdown();

    static QString openFailureText(const QString& reason);

    Database& database() const { return m_database; }
    const ConnectionSettings& settings() const { return m_settings; }
    const QString& settingsPath() const { return m_settingsPath; }
    const QString& programDir() const { return m_programDir; }
    const QStringList& aliasNames() const { return m_aliasNames; }
    const QStringList& aliasParams() const { return m_aliasParams; }

private:
    void applyProfile(const ConnectionProfile& profile);
    std::optional<QString> registerDataSource(bool keepLock);
    void registerAlias();

    Session& m_session;
    Database& m_database;
    QString m_settingsPath;
    QString m_programDir;
    ConnectionSettings m_settings;
    QStringList m_aliasNames;
    QStringList m_aliasParams;
    OdbcIniFile::Lock m_sourceLock;
    bool m_shutDown = false;
};
