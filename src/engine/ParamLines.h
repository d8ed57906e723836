#pragma once

#include <QString>
#include <QStringList>

// name=value parameter lists, as databases and aliases keep them. Names
// match without regard to letter case.
namespace ParamLines {

// Sets name to value in place, or appends it; an empty value removes it.
void set(QStringList& lines, const QString& name, const QString& value);
// Gives each name in changes that lines already has the value from changes,
// keeping the name as lines spell it; names lines lack are ignored, and an
// empty value stays as an empty value.
void setExisting(QStringList& lines, const QStringList& changes);
// The value after the first "=", empty when the name is missing.
QString value(const QStringList& lines, const QString& name);

// One line's name: everything before the first "=" (the whole line
// without one).
QString nameOf(const QString& line);
// One line's value: everything after the first "=", empty without one.
QString valueOf(const QString& line);

} // namespace ParamLines
