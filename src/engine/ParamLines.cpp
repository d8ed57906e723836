/*
 * Reads and edits lists of name=value lines, splitting each line at its first "=", so a value may
 * itself contain that sign. Searches run from the front and stop at the first matching name, so a
 * later duplicate is neither read nor changed.
 */
#include "engine/ParamLines.h"

#include "common/LocaleCompare.h"

namespace ParamLines {

QString nameOf(const QString& line)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? line : line.left(eq);
}

QString valueOf(const QString& line)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : line.mid(eq + 1);
}

void set(QStringList& lines, const QString& name, const QString& value)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // The line takes the spelling of name as passed in. Returning at once also keeps the loop
        // from going on with a shifted index after a removal.
        if (LocaleCompare::equal(nameOf(lines.at(i)), name)) {
            if (value.isEmpty())
                lines.removeAt(i);
            else
                lines[i] = name + QLatin1Char('=') + value;
            return;
        }
    }
    // Removing a name that is not there does nothing.
    if (!value.isEmpty())
        lines << name + QLatin1Char('=') + value;
}

void setExisting(QStringList& lines, const QStringList& changes)
{
    for (const QString& change : changes) {
        const QString name = nameOf(change);
        for (QString& line : lines) {
            if (LocaleCompare::equal(nameOf(line), name)) {
                // The name is taken from the old line, so "Host=a" changed by "HOST=b" becomes
                // "Host=b".
                line = nameOf(line) + QLatin1Char('=') + valueOf(change);
                break;
            }
        }
    }
}

QString value(const QStringList& lines, const QString& name)
{
    for (const QString& line : lines)
        if (LocaleCompare::equal(nameOf(line), name))
            return line.mid(line.indexOf(QLatin1Char('=')) + 1);
    return {};
}

} // namespace ParamLines
