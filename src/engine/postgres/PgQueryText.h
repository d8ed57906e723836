#pragma once

#include <QList>
#include <QString>
#include <QStringView>

// What a read-only session lets reach a PostgreSQL server: one statement
// that reads. The server's own read-only transaction refuses most writes,
// but not COPY TO a file, DO blocks that commit, large objects (before
// version 16) or a batch that commits and starts over; so only a single
// statement that begins as a query is sent at all.
//
// This is a first filter on our side; the server has the last word (the
// native engine sends the text through the extended protocol, which takes
// one statement; through psqlODBC the server parses it first, see
// PostgresBackend.cpp). It must therefore never count fewer statements than the
// server would: it follows the server's lexer (src/backend/parser/scan.l),
// and where that depends on the server's version or settings it counts the
// way that finds more.
namespace PgQueryText {

struct Shape {
    // Statements in the text (0 for blanks and comments only): the runs of
    // tokens between the semicolons outside quotes and comments.
    int statements = 0;
    // The first word of the first statement, lower case, after comments
    // and opening parentheses.
    QString firstWord;
    // Where the semicolon that ends the first statement is; -1 for none.
    qsizetype firstEnd = -1;
    // Every semicolon outside quotes and comments, in order: where a
    // script of statements is cut.
    QList<qsizetype> semicolons;
};

// Reads the text by PostgreSQL's lexical rules: blanks are space, tab, the
// line breaks, form feed and vertical tab only (every character from U+0080
// on is a letter of a name, as every byte from 0x80 is to the server); a
// name goes on through digits and "$", so "a$b$" is one name and no dollar
// quote; quoted strings ('' doubled; E'…' with backslash escapes; plain
// '…' with them too unless standardStrings, as the server's setting
// standard_conforming_strings says; B'…', X'…' and U&'…' without), strings
// continued on the next line in the kind they began with, quoted names
// ("…", U&"…"), $tag$ strings, numbers, positional parameters, nested
// /* */ comments and -- comments. separatedNumbers reads numbers as servers
// from version 16 do ("1_000", 0x1F, 0o17, 0b101), so that "1_0$a$" is a
// number and a dollar quote there, a number and a name before.
Shape shape(const QString& sql, bool standardStrings = true, bool separatedNumbers = false);

// Past the /* comment at i, nested ones included (as PostgreSQL and SQL
// Server nest them); the text's end when it is not closed.
qsizetype nestedCommentEnd(QStringView text, qsizetype i);

// Throws EngineError unless sql is one statement (counted with and without
// standard_conforming_strings, numbers read either way) that begins with SELECT, WITH,
// VALUES, TABLE, SHOW or EXPLAIN. A NUL character is refused too: the
// server takes none, and a client library would cut the text there.
void checkReadOnly(const QString& sql);

} // namespace PgQueryText
