#include "statement/SqlTextFile.h"

#include "common/AppError.h"
#include "common/AtomicFile.h"
#include "common/Cp950.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString shownPath(const QString& path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

} // namespace

namespace SqlTextFile {

QString dialogFilter()
{
    return QStringLiteral("SQL File( *.sql ) (*.sql)");
}

QString withSqlExtension(const QString& fileName)
{
    if (fileName.endsWith(QStringLiteral(".sql"), Qt::CaseInsensitive))
        return fileName;
    return fileName + QStringLiteral(".SQL");
}

ReplacedCharacters save(const QString& path, const QString& text)
{
    AtomicFile file(QFileInfo(path).absoluteFilePath(), AtomicFile::Style::Document);
    const quint64 replacedBefore = Cp950::replacedCount();
    Cp950::appendEncoded(file.buffer(), text);
    file.commit();
    ReplacedCharacters replaced;
    if (Cp950::replacedCount() != replacedBefore) {
        qint64 line = 0;
        for (const QStringView l : QStringView(text).split(QLatin1Char('\n')))
            replaced.addCell(++line, 0, l);
    }
    return replaced;
}

QString tooLargeReason()
{
    return QStringLiteral("The file is larger than %1 MB, longer than any statement.").arg(MaxBytes >> 20);
}

std::optional<QByteArray> readLimited(QFile& file)
{
    if (file.size() > MaxBytes)
        return std::nullopt;
    // A buffer the size of the file, not one of the largest size allowed
    // (which costs more than the rest of a small file's load); a pipe
    // (size 0) or a file still growing reads the rest after it.
    QByteArray bytes = file.read(file.size() + 1);
    if (!file.atEnd() && file.error() == QFileDevice::NoError)
        bytes += file.read(MaxBytes + 1 - bytes.size());
    if (bytes.size() > MaxBytes)
        return std::nullopt;
    return bytes;
}

QString load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Cannot open file \"%1\". %2").arg(shownPath(path), file.errorString()));
    const std::optional<QByteArray> bytes = readLimited(file);
    if (!bytes)
        throw FileError(QStringLiteral("Cannot open file \"%1\". %2").arg(shownPath(path), tooLargeReason()));
    if (file.error() != QFileDevice::NoError)
        throw FileError(QStringLiteral("Cannot open file \"%1\". %2").arg(shownPath(path), file.errorString()));
    return Cp950::decode(*bytes);
}

} // namespace SqlTextFile
