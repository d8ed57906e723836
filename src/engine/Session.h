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

    // Reads the configuration file on first use. A file that exists but
    // cannot be read throws a FileError naming it, at every use, so that
    // it is never replaced.
    QStringList aliasNames();
    std::optional<AliasInfo> findAlias(const QString& name); // case-insensitive
    void addAlias(const QString& name, const QString& driver, const QStringList& params);
    // Changes only the listed parameters the alias already has.
    void modifyAlias(const QString& name, const QStringList& params);
    // Makes added and modified aliases permanent. Lines it does not manage
    // (comments, lines before the first alias, blank lines) and unchanged
    // lines stay byte for byte; new aliases go at the end. Throws FileError.
    void saveConfigFile();

    void registerDatabase(Database* database);
    void unregisterDatabase(Database* database);
    // By database name, ignoring letter case; nullptr when none.
    Database* findDatabase(const QString& databaseName) const;

private:
    // One line of the file as read, with its line end.
    struct StoredLine {
        QByteArray bytes;
        qsizetype alias = -1; // the alias whose parameter it holds, or -1
        qsizetype param = -1; // which of its parameters
        QString text;         // that parameter line as read
    };

    void load();

    QString m_configPath;
    bool m_loaded = false;
    QList<AliasInfo> m_aliases; // those read from the file first
    QList<StoredLine> m_stored;
    qsizetype m_storedAliases = 0;
    QList<Database*> m_databases;
};
