#pragma once

#include <QString>
#include <QStringList>

// Parameters in statement text: ":name" outside quotes ('...', "...",
// `...`). A name runs up to a space, line break, ",", ";" or ")". "::" is
// an escaped colon, and a colon with no name after it is a plain colon.
namespace ParameterScan {

// The parameter names in the text, in order.
QStringList parameterNames(const QString& sql);
// The text as the database receives it: "::" outside quotes becomes ":".
QString databaseText(const QString& sql);

} // namespace ParameterScan
