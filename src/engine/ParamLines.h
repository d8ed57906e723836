#pragma once

#include <QString>
#include <QStringList>

// name=value parameter lists, as databases and aliases keep them. Names
// match without regard to letter case.
namespace ParamLines {

// Sets name to value in place, or appends it; an empty value removes it.
void set(QStringList& lines, const QString& name, const QString& value);
// The value after the first "=", empty when the name is missing.
QString value(const QStringList& lines, const QString& name);

} // namespace ParamLines
