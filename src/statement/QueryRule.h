#pragma once

#include <QString>

#include <optional>

// Which text of the editor runs, and whether it may run at all. Pure
// functions of the editor's texts so that both the query window and the
// text export can apply them.
namespace QueryRule {

// The message shown when a statement is refused.
QString refusalMessage();

// The selection when it holds anything but bytes <= 32 (returned exactly as
// selected); otherwise the whole text. Both texts carry CR LF line breaks.
QString chooseStatement(const QString& selectedText, const QString& wholeText);

// The byte test on the CP950 form of the text: it must contain "select"
// (A-Z lowered byte-wise) and must not contain "--". No parsing.
bool isQueryOnly(const QString& statement);

// Why isQueryOnly() refuses the statement, one line a reason, for the
// refusal box's detail: no "select", or the line (from 1) of its first "--".
// Empty when it does not refuse it.
QString refusalReason(const QString& statement);

// Chooses the statement and tests it: the chosen statement, or nothing when
// it is refused (the caller shows refusalMessage()).
std::optional<QString> runnableStatement(const QString& selectedText, const QString& wholeText);

} // namespace QueryRule
