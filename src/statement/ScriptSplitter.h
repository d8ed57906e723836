#pragma once

#include "engine/DatabaseKind.h"

#include <QList>
#include <QString>

// A script of statements cut into its statements, each run on its own: at
// every ";" outside quotes and comments and, on SQL Server, at a line that
// holds only GO (as sqlcmd cuts batches). Widget-free, for the window and
// qtool-export alike.
namespace ScriptSplitter {

// Whose quoting and comments the text follows.
enum class Dialect {
    // '…' and "…" with their quote doubled, `…` names, -- and /* */
    // comments that do not nest.
    Standard,
    // As Standard, and […] names.
    Sqlite,
    // The server's own lexer (PgQueryText): E'…' strings, $tag$ strings,
    // nested comments.
    PostgreSql,
    // '…', "…" and […] (]] doubled), nested comments, and GO lines.
    SqlServer,
};

// The dialect of the database's kind.
Dialect dialectFor(DatabaseKind kind);

struct Statement {
    int number = 0; // from 1, among the statements kept
    int line = 0;   // from 1: the line of its first character
    // Where its first character is in the text (an editor selects it).
    qsizetype position = 0;
    // Without its ";" or GO line, blanks at either end taken off; comments
    // before it stay (its sheet name is one).
    QString text;
    // The name "/* sheet: NAME */" at its start gives, trimmed; empty for
    // none.
    QString sheet;
};

// The statements of text, in order. A piece of blanks and comments only is
// no statement and is left out.
QList<Statement> split(const QString& text, Dialect dialect);

// The name a "/* sheet: NAME */" comment at the start of statement gives
// ("sheet" in any case, blanks anywhere around), trimmed; empty for none.
QString sheetComment(QStringView statement);

} // namespace ScriptSplitter
