#pragma once

#include <QString>

// Comparison by the user's locale, ignoring letter case: alias lookup, the
// description lookup and the table order use it.
namespace LocaleCompare {

int compare(const QString& a, const QString& b);
inline bool equal(const QString& a, const QString& b)
{
    return compare(a, b) == 0;
}
inline bool less(const QString& a, const QString& b)
{
    return compare(a, b) < 0;
}

} // namespace LocaleCompare
