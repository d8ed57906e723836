#include "engine/postgres/PgQueryText.h"

#include "common/AppError.h"

namespace PgQueryText {

namespace {

bool isIdentStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_') || c.unicode() >= 0x80;
}

bool isIdentChar(QChar c)
{
    return isIdentStart(c) || c.isDigit() || c == QLatin1Char('$');
}

// The end of the text quoted by q from i (at the opening quote); a doubled
// quote stays inside, and so does a backslash-escaped one when backslashes.
qsizetype skipQuoted(const QString& s, qsizetype i, QChar q, bool backslashes)
{
    for (++i; i < s.size(); ++i) {
        if (backslashes && s[i] == QLatin1Char('\\')) {
            ++i;
            continue;
        }
        if (s[i] == q) {
            if (i + 1 < s.size() && s[i + 1] == q) {
                ++i;
                continue;
            }
            return i + 1;
        }
    }
    return s.size();
}

// A $tag$ opening at i: its length, or 0 when '$' starts no dollar quote
// ($1 is a parameter).
qsizetype dollarTag(const QString& s, qsizetype i)
{
    qsizetype j = i + 1;
    if (j < s.size() && s[j] == QLatin1Char('$'))
        return 2;
    if (j >= s.size() || !isIdentStart(s[j]))
        return 0;
    while (j < s.size() && isIdentChar(s[j]) && s[j] != QLatin1Char('$'))
        ++j;
    return j < s.size() && s[j] == QLatin1Char('$') ? j - i + 1 : 0;
}

qsizetype skipComment(const QString& s, qsizetype i)
{
    int depth = 0;
    while (i < s.size()) {
        if (s[i] == QLatin1Char('/') && i + 1 < s.size() && s[i + 1] == QLatin1Char('*')) {
            ++depth;
            i += 2;
        } else if (s[i] == QLatin1Char('*') && i + 1 < s.size() && s[i + 1] == QLatin1Char('/')) {
            i += 2;
            if (--depth == 0)
                return i;
        } else {
            ++i;
        }
    }
    return i;
}

} // namespace

Shape shape(const QString& s)
{
    Shape out;
    bool inStatement = false; // a token of the current statement was read
    bool wordRead = false;    // the first statement's first word is known
    qsizetype i = 0;
    const qsizetype n = s.size();
    const auto token = [&] {
        if (!inStatement) {
            inStatement = true;
            ++out.statements;
        }
    };
    while (i < n) {
        const QChar c = s[i];
        if (c.isSpace()) {
            ++i;
        } else if (c == QLatin1Char('-') && i + 1 < n && s[i + 1] == QLatin1Char('-')) {
            while (i < n && s[i] != QLatin1Char('\n') && s[i] != QLatin1Char('\r'))
                ++i;
        } else if (c == QLatin1Char('/') && i + 1 < n && s[i + 1] == QLatin1Char('*')) {
            i = skipComment(s, i);
        } else if (c == QLatin1Char(';')) {
            inStatement = false;
            wordRead = wordRead || out.statements > 0;
            ++i;
        } else if (c == QLatin1Char('(') && !wordRead) {
            token();
            ++i;
        } else if (c == QLatin1Char('\'')) {
            token();
            wordRead = true;
            i = skipQuoted(s, i, c, false);
        } else if (c == QLatin1Char('"')) {
            token();
            wordRead = true;
            i = skipQuoted(s, i, c, false);
        } else if (c == QLatin1Char('$') && dollarTag(s, i) > 0) {
            token();
            wordRead = true;
            const QString tag = s.mid(i, dollarTag(s, i));
            const qsizetype end = s.indexOf(tag, i + tag.size());
            i = end < 0 ? n : end + tag.size();
        } else if (isIdentStart(c)) {
            qsizetype j = i;
            while (j < n && isIdentChar(s[j]))
                ++j;
            // E'…' takes backslash escapes; U&'…' and B'…' are plain.
            if (j == i + 1 && (c == QLatin1Char('e') || c == QLatin1Char('E')) && j < n && s[j] == QLatin1Char('\'')) {
                token();
                wordRead = true;
                i = skipQuoted(s, j, QLatin1Char('\''), true);
                continue;
            }
            token();
            if (!wordRead) {
                out.firstWord = s.mid(i, j - i).toLower();
                wordRead = true;
            }
            i = j;
        } else {
            token();
            wordRead = true;
            ++i;
        }
    }
    return out;
}

void checkReadOnly(const QString& sql)
{
    const Shape found = shape(sql);
    if (found.statements > 1)
        throw EngineError(QStringLiteral("only one SQL statement allowed"), QStringLiteral("42601"));
    static const char* const queries[] = {"select", "with", "values", "table", "show", "explain"};
    for (const char* word : queries)
        if (found.firstWord == QLatin1String(word))
            return;
    throw EngineError(QStringLiteral("only a query (SELECT, WITH, VALUES, TABLE, SHOW or EXPLAIN) runs in a "
                                     "read-only session"),
                      QStringLiteral("25006"));
}

} // namespace PgQueryText
