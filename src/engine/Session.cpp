#include "engine/Session.h"

#include "common/AppError.h"
#include "common/AtomicFile.h"
#include "common/Cp950.h"
#include "common/LocaleCompare.h"
#include "engine/Database.h"
#include "engine/ParamLines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// The configuration file, in CP950:
//   [alias name]
//   TYPE=driver name
//   PARAM NAME=value
// One section per alias, in the order they were added.

namespace {

const QString kTypeKey = QStringLiteral("TYPE");

} // namespace

QString Session::defaultConfigPath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/qtool/engine.ini");
}

Session::Session(QString configPath) : m_configPath(std::move(configPath)) {}

void Session::load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    QFile file(m_configPath);
    if (!file.open(QIODevice::ReadOnly))
        return; // no configuration yet: no aliases
    const QString text = Cp950::decode(file.readAll());
    AliasInfo* current = nullptr;
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            m_aliases.append(AliasInfo{line.mid(1, line.size() - 2), {}, {}});
            current = &m_aliases.last();
            continue;
        }
        if (!current)
            continue;
        if (ParamLines::nameOf(line) == kTypeKey && current->driver.isEmpty() && current->params.isEmpty())
            current->driver = ParamLines::valueOf(line);
        else
            current->params << line;
    }
}

QStringList Session::aliasNames()
{
    load();
    QStringList names;
    for (const AliasInfo& a : std::as_const(m_aliases))
        names << a.name;
    return names;
}

std::optional<AliasInfo> Session::findAlias(const QString& name)
{
    load();
    for (const AliasInfo& a : std::as_const(m_aliases))
        if (LocaleCompare::equal(a.name, name))
            return a;
    return std::nullopt;
}

void Session::addAlias(const QString& name, const QString& driver, const QStringList& params)
{
    load();
    for (const AliasInfo& a : std::as_const(m_aliases))
        if (LocaleCompare::equal(a.name, name))
            throw EngineError(QStringLiteral("Alias already exists: %1").arg(name));
    m_aliases.append(AliasInfo{name, driver, params});
}

void Session::modifyAlias(const QString& name, const QStringList& params)
{
    load();
    for (AliasInfo& a : m_aliases) {
        if (LocaleCompare::equal(a.name, name)) {
            ParamLines::setExisting(a.params, params);
            return;
        }
    }
    throw EngineError(QStringLiteral("Unknown alias: %1").arg(name));
}

void Session::saveConfigFile()
{
    load();
    QDir().mkpath(QFileInfo(m_configPath).absolutePath());
    AtomicFile file(m_configPath, AtomicFile::Style::Document);
    QByteArray& bytes = file.buffer();
    for (const AliasInfo& a : std::as_const(m_aliases)) {
        Cp950::appendEncoded(bytes, QLatin1Char('[') + a.name + QStringLiteral("]\r\n"));
        Cp950::appendEncoded(bytes, kTypeKey + QLatin1Char('=') + a.driver + QStringLiteral("\r\n"));
        for (const QString& line : a.params)
            Cp950::appendEncoded(bytes, line + QStringLiteral("\r\n"));
        bytes += "\r\n";
    }
    file.commit();
}

void Session::registerDatabase(Database* database)
{
    if (database && !m_databases.contains(database))
        m_databases.append(database);
}

void Session::unregisterDatabase(Database* database)
{
    m_databases.removeAll(database);
}

Database* Session::findDatabase(const QString& databaseName) const
{
    for (Database* db : m_databases)
        if (LocaleCompare::equal(db->databaseName(), databaseName))
            return db;
    return nullptr;
}
