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
    const auto fail = [&](const QString& reason) {
        throw FileError(QStringLiteral("Cannot create file \"%1\". %2").arg(shownPath(path), reason));
    };
    // No fallback to writing in place: a failure must leave the old file.
    QSaveFile file(path);
    // Unbuffered: Qt's buffered flush drops the rest of a short write
    // (file-size limit, full disk) without an error, and commit() succeeds.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        fail(file.errorString());
    qsizetype done = 0;
    while (done < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            fail(file.errorString());
        done += n;
    }
    if (!file.commit())
        fail(file.errorString());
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
