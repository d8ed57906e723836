#include "common/ExistingFile.h"

#include "common/AppError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ExistingFile {

std::optional<QByteArray> read(const QString& path)
{
    const QFileInfo info(path);
    // A dangling link counts as missing, as it does for the open below.
    if (!info.exists())
        return std::nullopt;
    const QString shown = QDir::toNativeSeparators(info.absoluteFilePath());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Cannot open file \"%1\". %2").arg(shown, file.errorString()));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileError(QStringLiteral("Cannot read file \"%1\". %2").arg(shown, file.errorString()));
    return bytes;
}

} // namespace ExistingFile
