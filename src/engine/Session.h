#pragma once

#include "engine/AliasInfo.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class Database;

// The engine's one default session: the alias configuration (a CP950 ini
// file under the user's configuration folder) and the open databases, which
// queries find by name.
class Session {
public:
    // $XDG_CONFIG_HOME/qtool/engine.ini, or ~/.config/qtool/engine.ini.
    static QString defaultConfigPath();

    explicit Session(QString configPath = defaultConfigPath());

    const QString& configPath() const { return m_configPath; }

    // Reads the configuration file on first use.
    QStringList aliasNames();
    std::optional<AliasInfo> findAlias(const QString& name); // case-insensitive
    void addAlias(const QString& name, const QString& driver, const QStringList& params);
    // Changes only the listed parameters the alias already has.
    void modifyAlias(const QString& name, const QStringList& params);
    // Makes added and modified aliases permanent. Throws FileError.
    void saveConfigFile();

    void registerDatabase(Database* database);
    void unregisterDatabase(Database* database);
    // By database name, ignoring letter case; nullptr when none.
    Database* findDatabase(const QString& databaseName) const;

private:
    void load();

    QString m_configPath;
    bool m_loaded = false;
    QList<AliasInfo> m_aliases;
    QList<Database*> m_databases;
};
