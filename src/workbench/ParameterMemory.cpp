/*
 * Keeps parameter values in a JSON file, with a copy in memory to fall back on. valuesFor() and
 * remember() read the file anew through current(), so they see what another running program has
 * written to it; m_entries serves only when readFile() gives nothing. remember() puts the new
 * values before the kept ones, updates the memory and then has writeFile() write the whole list.
 */
#include "workbench/ParameterMemory.h"

#include "common/AppError.h"
#include "common/AtomicFile.h"
#include "common/ErrorText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSet>
#include <QStandardPaths>

#include <cerrno>

#include <sys/stat.h>

namespace {

// A file larger than this is no file of ours.
constexpr qint64 kMaxFileBytes = 4 << 20;

const QString kParameters = QStringLiteral("parameters");
const QString kName = QStringLiteral("name");
const QString kValue = QStringLiteral("value");

} // namespace

ParameterMemory::ParameterMemory(QString filePath) : m_path(std::move(filePath)) {}

QString ParameterMemory::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/qtool/parameters.json");
}

std::optional<ParameterMemory::Entries> ParameterMemory::readFile() const
{
    if (m_path.isEmpty())
        return std::nullopt;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes)
        return std::nullopt;
    // The read is capped too, as the file may have grown since size() was asked.
    const QJsonDocument document = QJsonDocument::fromJson(file.read(kMaxFileBytes));
    if (!document.isObject())
        return std::nullopt;
    Entries entries;
    // A missing or mistyped list reads as an empty array, so such a file gives no entries rather
    // than nullopt, and current() does not turn to the memory.
    for (const QJsonValue& item : document.object().value(kParameters).toArray()) {
        const QJsonObject entry = item.toObject();
        const QString name = entry.value(kName).toString();
        if (name.isEmpty() || !entry.value(kValue).isString())
            continue;
        entries.append({name, entry.value(kValue).toString()});
    }
    return entries;
}

ParameterMemory::Entries ParameterMemory::current() const
{
    return readFile().value_or(m_entries);
}

ParameterValues ParameterMemory::valuesFor(const QStringList& names) const
{
    const Entries entries = current();
    ParameterValues values;
    for (const QString& name : names) {
        for (const auto& [n, v] : entries) {
            if (ParameterValues::sameName(n, name)) {
                // Set under the caller's spelling of the name; the first match is the newest, so
                // the search ends there.
                values.set(name, v);
                break;
            }
        }
    }
    return values;
}

std::optional<QString> ParameterMemory::remember(const ParameterValues& values)
{
    if (values.isEmpty())
        return std::nullopt;
    Entries entries;
    for (const auto& given : values.entries())
        entries.append(given);
    // Kept entries fill what room is left: with 3 values given and 200 others kept, the last 3
    // kept drop out.
    for (const auto& kept : current()) {
        if (entries.size() >= kMaxNames)
            break;
        if (!values.value(kept.first))
            entries.append(kept);
    }
    m_entries = entries;
    if (m_path.isEmpty())
        return std::nullopt;
    try {
        writeFile(entries);
    } catch (const std::exception& e) {
        // Shared by all objects and keyed by path, so two of them on one file report its failure
        // once between them.
        static QMutex reportedLock;
        static QSet<QString> reported;
        const QMutexLocker lock(&reportedLock);
        if (reported.contains(m_path))
            return std::nullopt;
        reported.insert(m_path);
        return QStringLiteral("參數值沒有保存到 %1：%2").arg(QDir::toNativeSeparators(m_path), errorText(e));
    }
    return std::nullopt;
}

void ParameterMemory::writeFile(const Entries& entries) const
{
    // The folder is made for the file alone when missing; one that is
    // there (the user's settings live in it too) stays as it is.
    const QString folder = QFileInfo(m_path).absolutePath();
    const QByteArray folderName = QFile::encodeName(folder);
    // mkpath() makes only the folders above; the last is left to mkdir(), which gives it its mode
    // as it is made.
    if (!QDir().mkpath(QFileInfo(folder).absolutePath())
        || (::mkdir(folderName.constData(), 0700) != 0 && errno != EEXIST))
        throw FileError(QStringLiteral("無法建立資料夾 %1").arg(QDir::toNativeSeparators(folder)));
    QJsonArray list;
    for (const auto& [name, value] : entries)
        list.append(QJsonObject{{kName, name}, {kValue, value}});
    AtomicFile file(m_path, AtomicFile::Style::Document);
    // Before a byte is in it: the file is the user's alone, whatever the
    // umask or the file it replaces allowed.
    if (::fchmod(file.descriptor(), 0600) != 0)
        throw FileError(QStringLiteral("無法設定 %1 的權限").arg(QDir::toNativeSeparators(m_path)));
    file.buffer() = QJsonDocument(QJsonObject{{kParameters, list}}).toJson(QJsonDocument::Indented);
    file.commit();
}
