/*
 * Keeps parameter values in a list searched from the front. set() and value() compare names by the
 * same rule, so a name has at most one entry.
 */
#include "engine/ParameterValues.h"

bool ParameterValues::sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

void ParameterValues::set(const QString& name, const QString& value)
{
    for (auto& [n, v] : m_values) {
        if (sameName(n, name)) {
            // The entry keeps its place in the list.
            n = name;
            v = value;
            return;
        }
    }
    m_values.append({name, value});
}

std::optional<QString> ParameterValues::value(const QString& name) const
{
    for (const auto& [n, v] : m_values) {
        if (sameName(n, name))
            return v;
    }
    return std::nullopt;
}
