/*
 * Keeps the aliases of the configuration file and a list of registered databases, both searched by
 * name through LocaleCompare. The alias methods call load() first, so the file is read on first
 * use. load() fills two views of it: the parsed aliases and the raw lines, linked by alias and
 * parameter index. Changes touch the aliases in memory alone until saveConfigFile() merges both
 * views into a new file content.
 */
#include "engine/Session.h"

#include "common/AppError.h"
#include "common/AtomicFile.h"
#include "common/Cp950.h"
#include "common/ExistingFile.h"
#include "common/LocaleCompare.h"
#include "engine/Database.h"
#include "engine/ParamLines.h"

#include <QDir>
#include <QFileInfo>

// The configuration file, in CP950:
//   [alias name]
//   TYPE=driver name
//   PARAM NAME=value
// One section per alias, in the order they were added. The file may also be
// edited by hand: what the program does not change is written back as read.

namespace {

const QString kTypeKey = QStringLiteral("TYPE");

} // namespace

QString Session::defaultConfigPath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An unset variable and an empty one both read as empty here, and both fall back to the home
    // directory.
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/qtool/engine.ini");
}

Session::Session(QString configPath) : m_configPath(std::move(configPath)) {}

void Session::load()
{
    if (m_loaded)
        return;
    const std::optional<QByteArray> content = ExistingFile::read(m_configPath);
    // Set after the read, so an exception from it leaves the session unloaded and the next call
    // tries again. A file that does not exist counts as loaded.
    m_loaded = true;
    if (!content)
        return; // no configuration yet: no aliases
    // LF and CR never occur inside a CP950 character: the bytes can be split
    // before they are decoded.
    const QByteArray& bytes = *content;
    AliasInfo* current = nullptr;
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        qsizetype next = bytes.indexOf('\n', pos);
        next = next < 0 ? bytes.size() : next + 1;
        // The bytes keep their line ending. Indexes of -1 mark a line that stands for no
        // parameter, such as a comment, a section header or text before the first section; saving
        // copies it unchanged.
        StoredLine stored{bytes.sliced(pos, next - pos), -1, -1, {}};
        pos = next;
        QByteArrayView raw(stored.bytes);
        if (raw.endsWith('\n'))
            raw.chop(1);
        if (raw.endsWith('\r'))
            raw.chop(1);
        const QString line = Cp950::decode(raw);
        if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) {
            // kept as it is
        } else if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            m_aliases.append(AliasInfo{line.mid(1, line.size() - 2), {}, {}});
            // Appending may move the list's elements, so the pointer is taken anew after each
            // append.
            current = &m_aliases.last();
        } else if (current) {
            // TYPE names the driver only ahead of the section's parameters. Once a driver or a
            // parameter has been read, a further TYPE line is kept as an ordinary parameter.
            if (ParamLines::nameOf(line) == kTypeKey && current->driver.isEmpty() && current->params.isEmpty()) {
                current->driver = ParamLines::valueOf(line);
            } else {
                // These indexes let saveConfigFile() compare the line with the parameter's current
                // value.
                stored.alias = m_aliases.size() - 1;
                stored.param = current->params.size();
                stored.text = line;
                current->params << line;
            }
        }
        m_stored.append(std::move(stored));
    }
    m_storedAliases = m_aliases.size();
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
    // Added past m_storedAliases, which is how saving recognises it as new.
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
    // Aliases are only ever added and their parameters only changed in
    // place, so each line read still stands for the same parameter.
    for (const StoredLine& line : std::as_const(m_stored)) {
        if (line.param >= 0) {
            const QString& now = m_aliases.at(line.alias).params.at(line.param);
            // An unchanged parameter falls through to the raw copy below, so its bytes are not
            // encoded again. A changed one is encoded but keeps the line's own ending, or none if
            // it was the last line without one.
            if (now != line.text) {
                Cp950::appendEncoded(bytes, now);
                bytes += line.bytes.endsWith("\r\n") ? "\r\n" : line.bytes.endsWith('\n') ? "\n" : "";
                continue;
            }
        }
        bytes += line.bytes;
    }
    // Without this break, the first new section header would be glued to an unterminated last
    // line.
    if (!bytes.isEmpty() && !bytes.endsWith('\n') && m_aliases.size() > m_storedAliases)
        bytes += "\r\n";
    // Saving leaves m_stored and m_storedAliases as they were, so a second save writes the lines
    // read and the added aliases afresh rather than duplicating them.
    for (qsizetype i = m_storedAliases; i < m_aliases.size(); ++i) {
        const AliasInfo& a = m_aliases.at(i);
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
    // Null and repeated registrations are ignored. The list holds plain pointers, and
    // unregistering removes one without deleting the database.
    if (database && !m_databases.contains(database))
        m_databases.append(database);
}

void Session::unregisterDatabase(Database* database)
{
    m_databases.removeAll(database);
}

Database* Session::findDatabase(const QString& databaseName) const
{
    // Registration order decides between databases of equal name: the earliest is returned.
    for (Database* db : m_databases)
        if (LocaleCompare::equal(db->databaseName(), databaseName))
            return db;
    return nullptr;
}
