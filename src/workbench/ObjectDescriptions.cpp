/*
 * Reads objects.ini into decoded lines and looks names up in them. load() passes the raw bytes to
 * parse(), which keeps whole lines; description() splits them at each call, scanning in file
 * order.
 */
#include "workbench/ObjectDescriptions.h"

#include "common/AppError.h"
#include "common/Cp950.h"
#include "common/LocaleCompare.h"
#include "common/TextLines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString ObjectDescriptions::filePath(const QString& programDir)
{
    QString dir = programDir;
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir + QStringLiteral("objects.ini");
}

void ObjectDescriptions::load(const QString& path)
{
    m_lines.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileError(QStringLiteral("Cannot open file \"%1\". %2")
                            .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()), file.errorString()));
    }
    const QByteArray bytes = file.readAll();
    // readAll() returns what it got before a failure, so only error() tells a partial read.
    if (file.error() != QFileDevice::NoError) {
        throw FileError(QStringLiteral("Cannot read file \"%1\". %2")
                            .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()), file.errorString()));
    }
    parse(bytes);
}

void ObjectDescriptions::parse(const QByteArray& bytes)
{
    m_lines.clear();
    QByteArrayView data(bytes);
    if (const qsizetype zero = data.indexOf('\0'); zero >= 0)
        data = data.first(zero);
    // Splitting before decoding works because a CP950 trail byte is never CR or LF.
    TextLines::forEach(data, [this](QByteArrayView line) { m_lines.append(Cp950::decode(line)); });
}

QString ObjectDescriptions::description(const QString& name) const
{
    for (const QString& line : m_lines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        // Nothing is trimmed here: "EMP=Staff=all" has the name "EMP" and the text "Staff=all".
        if (LocaleCompare::equal(line.left(eq), name))
            return line.mid(eq + 1);
    }
    return {};
}
