#pragma once

#include "engine/BoundStatement.h"
#include "engine/DatabaseKind.h"
#include "engine/ParameterValues.h"

#include <QString>
#include <QStringList>

// Parameters in statement text: ":name" outside quotes ('...', "...",
// `...`). A name runs up to a space, line break, ",", ";" or ")". A colon
// with no name after it is a plain colon. What "::" is depends on the
// database (see DoubledColon).
namespace ParameterScan {

enum class DoubledColon {
    // SQLite has no use for it: an escaped colon, sent as one.
    Escape,
    // PostgreSQL's cast and SQL Server's scope ("x::int", "geography::Point"):
    // sent as it is, and no parameter starts there.
    Verbatim,
};
DoubledColon doubledColonOf(DatabaseKind kind);

// The parameter names in the text, in order; "::" starts none on any
// database.
QStringList parameterNames(const QString& sql);
// The same, each name once (letter case aside, see ParameterValues), in
// the order of first use and as first spelt.
QStringList distinctNames(const QString& sql);
// The text as the database receives it: with Escape, "::" outside quotes
// and parameter names becomes ":"; with Verbatim the text itself.
QString databaseText(const QString& sql, DoubledColon doubled);

struct Binding {
    // databaseText(), each parameter bound to the value its name has in
    // values; one without a value takes an empty text.
    BoundStatement statement;
    // The first parameter that has no value; empty when each has one.
    QString missing;
};
Binding bind(const QString& sql, DoubledColon doubled, const ParameterValues& values);

} // namespace ParameterScan
