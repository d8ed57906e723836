#include "common/LocaleCompare.h"

#include <QCollator>

namespace LocaleCompare {

int compare(const QString& a, const QString& b)
{
    thread_local QCollator collator = [] {
        QCollator c{QLocale()};
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    const int r = collator.compare(a, b);
    if (r != 0)
        return r;
    // The collator may call strings equal that differ only in ways it
    // ignores (punctuation weights, say); fall back to a case-folded compare
    // so that "equal" means equal ignoring case only.
    return QString::compare(a, b, Qt::CaseInsensitive);
}

} // namespace LocaleCompare
