#include "engine/ParamLines.h"

#include "common/LocaleCompare.h"

namespace {

QString keyOf(const QString& line)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? line : line.left(eq);
}

} // namespace

namespace ParamLines {

void set(QStringList& lines, const QString& name, const QString& value)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (LocaleCompare::equal(keyOf(lines.at(i)), name)) {
            if (value.isEmpty())
                lines.removeAt(i);
            else
                lines[i] = name + QLatin1Char('=') + value;
            return;
        }
    }
    if (!value.isEmpty())
        lines << name + QLatin1Char('=') + value;
}

QString value(const QStringList& lines, const QString& name)
{
    for (const QString& line : lines)
        if (LocaleCompare::equal(keyOf(line), name))
            return line.mid(line.indexOf(QLatin1Char('=')) + 1);
    return {};
}

} // namespace ParamLines
