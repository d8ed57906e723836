/*
 * Turns wanted titles into worksheet names that fit Excel's limits and that no earlier name has
 * taken. take() cleans the title, tries numbered endings until isFree() accepts one, and records
 * the result through reserve(). Names are case-folded both when stored and when looked up, so the
 * two sides must fold alike.
 */
#include "export/XlsxSheetNames.h"

#include <algorithm>

namespace {

QString cut(const QString& name, qsizetype units)
{
    if (name.size() <= units)
        return name;
    // A high surrogate at the cut goes with its pair.
    if (units > 0 && name.at(units - 1).isHighSurrogate())
        --units;
    return name.left(units);
}

} // namespace

QString XlsxSheetNames::cleaned(const QString& wanted)
{
    QString name = wanted;
    for (QChar& c : name) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || QStringView(u"[]:*?/\\").contains(c))
            c = QLatin1Char('_');
    }
    name = cut(name, MaxLength);
    // Excel takes no apostrophe at either end: it quotes names with one.
    if (name.startsWith(QLatin1Char('\'')))
        name[0] = QLatin1Char('_');
    if (name.endsWith(QLatin1Char('\'')))
        name[name.size() - 1] = QLatin1Char('_');
    return name;
}

bool XlsxSheetNames::isFree(const QString& name) const
{
    // Excel keeps "History" for itself.
    const QString folded = name.toCaseFolded();
    return !m_taken.contains(folded) && folded != QLatin1String("history");
}

QString XlsxSheetNames::take(const QString& wanted, int part)
{
    const QString base = cleaned(wanted);
    QString name = base;
    if (part > 1 || !isFree(base)) {
        for (int n = std::max(part, 2);; ++n) {
            const QString suffix = QStringLiteral(" (%1)").arg(n);
            // The base is cut anew for each suffix, whose length grows: a base of 31 units keeps
            // 27 before " (2)" but 26 before " (10)".
            name = cut(base, MaxLength - suffix.size()) + suffix;
            if (isFree(name))
                break;
        }
    }
    reserve(name);
    return name;
}

void XlsxSheetNames::reserve(const QString& name)
{
    m_taken.insert(name.toCaseFolded());
}
