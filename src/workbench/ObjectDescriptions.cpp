/*
 * Loads a text file of name=description lines and looks descriptions up by name. Loading reads the
 * bytes and hands them to the parser, which splits them into decoded lines; the "=" is searched
 * for only at lookup. Each load or parse replaces the earlier lines.
 */
#include "workbench/ObjectDescriptions.h"

#include "common/AppError.h"
#include "common/Cp950.h"
#include "common/LocaleCompare.h"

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
    // Cleared before the file is opened, so a failure leaves no lines of an earlier file behind.
    m_lines.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileError(QStringLiteral("Cannot open file \"%1\". %2")
                            .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()), file.errorString()));
    }
    const QByteArray bytes = file.readAll();
    // readAll() returns whatever it got before an error, so only error() tells a partial read from
    // a complete one.
    if (file.error() != QFileDevice::NoError) {
        throw FileError(QStringLiteral("Cannot read file \"%1\". %2")
                            .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()), file.errorString()));
    }
    parse(bytes);
}

void ObjectDescriptions::parse(const QByteArray& bytes)
{
    // Needed here too, because parse() can be called without load().
    m_lines.clear();
    QByteArrayView data(bytes);
    if (const qsizetype zero = data.indexOf('\0'); zero >= 0)
        data = data.first(zero);
    // CR and LF never occur inside a CP950 character, so splitting the
    // bytes is safe.
    qsizetype start = 0;
    const qsizetype n = data.size();
    while (start < n) {
        qsizetype end = start;
        while (end < n && data[end] != '\r' && data[end] != '\n')
            ++end;
        m_lines.append(Cp950::decode(data.sliced(start, end - start)));
        // Steps onto the LF of a CR LF pair; otherwise "a\r\nb" would give an empty line between
        // "a" and "b". A line end at the very end of the data adds no empty line.
        if (end < n && data[end] == '\r' && end + 1 < n && data[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
}

QString ObjectDescriptions::description(const QString& name) const
{
    for (const QString& line : m_lines) {
        // Only the first "=" separates: "A=B=C" gives the name "A" and the description "B=C".
        // Neither part is trimmed.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        if (LocaleCompare::equal(line.left(eq), name))
            return line.mid(eq + 1);
    }
    return {};
}
