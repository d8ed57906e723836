#pragma once

#include <QString>

// What a read-only session lets reach a PostgreSQL server: one statement
// that reads. The server's own read-only transaction refuses most writes,
// but not COPY TO a file, DO blocks that commit, large objects (before
// version 16) or a batch that commits and starts over; so only a single
// statement that begins as a query is sent at all.
namespace PgQueryText {

struct Shape {
    // Statements in the text (0 for blanks and comments only).
    int statements = 0;
    // The first word of the first statement, lower case, after comments
    // and opening parentheses.
    QString firstWord;
};

// Reads the text by PostgreSQL's lexical rules: quoted strings
// (E'…' with backslashes), quoted names, $tag$ strings, nested comments.
Shape shape(const QString& sql);

// Throws EngineError unless sql is one statement that begins with SELECT,
// WITH, VALUES, TABLE, SHOW or EXPLAIN.
void checkReadOnly(const QString& sql);

} // namespace PgQueryText
