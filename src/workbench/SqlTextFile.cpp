#include "workbench/SqlTextFile.h"

#include "common/AppError.h"
#include "common/Cp950.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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

void save(const QString& path, const QString& text)
{
    const QByteArray bytes = Cp950::encode(text);
    QSaveFile file(path);
    // Some targets (a folder we may write into but not create files in, or a
    // device) refuse the temporary file; we do not fall back to writing in
    // place, which would destroy the old file on a failure.
    if (!file.open(QIODevice::WriteOnly))
        throw FileError(QStringLiteral("Cannot create file \"%1\". %2").arg(shownPath(path), file.errorString()));
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw FileError(QStringLiteral("Cannot create file \"%1\". %2").arg(shownPath(path), file.errorString()));
}

QString load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Cannot open file \"%1\". %2").arg(shownPath(path), file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileError(QStringLiteral("Cannot open file \"%1\". %2").arg(shownPath(path), file.errorString()));
    return Cp950::decode(bytes);
}

} // namespace SqlTextFile
