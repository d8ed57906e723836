#include "engine/postgres/PgQueryText.h"

#include "common/AppError.h"

#include <algorithm>

namespace PgQueryText {

namespace {

// The server's character classes (scan.l), on UTF-16 code units: every
// unit from 0x80 on stands for bytes from 0x80 on in the server's encoding.
bool isSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
}

bool isNewline(char16_t c)
{
    return c == u'\n' || c == u'\r';
}

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool isIdentStart(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c >= 0x80;
}

// What goes on a name: "$" too. A dollar quote's tag takes no "$".
bool isIdentCont(char16_t c)
{
    return isIdentStart(c) || isDigit(c) || c == u'$';
}

bool isTagCont(char16_t c)
{
    return isIdentStart(c) || isDigit(c);
}

enum class Quoting {
    Standard,    // '' doubles a quote; a backslash is a character
    Backslashes, // as Standard, and a backslash takes the next character along
    Raw          // B'…', X'…': the next quote ends it ('' starts a new string)
};

class Scanner {
public:
    Scanner(const QString& s, bool standardStrings, bool separatedNumbers)
        : m_s(reinterpret_cast<const char16_t*>(s.utf16()))
        , m_n(s.size())
        , m_plain(standardStrings ? Quoting::Standard : Quoting::Backslashes)
        , m_separatedNumbers(separatedNumbers)
    {
    }

    Shape run()
    {
        qsizetype i = 0;
        while (i < m_n)
            i = step(i);
        return m_out;
    }

private:
    char16_t at(qsizetype i) const { return i < m_n ? m_s[i] : char16_t(0); }
    bool startsComment(qsizetype i) const { return at(i) == u'-' && at(i + 1) == u'-'; }

    // A token of the current statement starts.
    void token()
    {
        if (!m_inStatement) {
            m_inStatement = true;
            ++m_out.statements;
        }
    }
    // A token that is not the first word, nor a parenthesis before it.
    void otherToken()
    {
        token();
        m_wordRead = true;
    }

    qsizetype step(qsizetype i)
    {
        const char16_t c = m_s[i];
        if (isSpace(c))
            return i + 1;
        if (startsComment(i))
            return lineEnd(i);
        if (c == u'/' && at(i + 1) == u'*')
            return commentEnd(i);
        if (c == u';') {
            m_out.semicolons.append(i);
            if (m_inStatement && m_out.firstEnd < 0)
                m_out.firstEnd = i;
            m_inStatement = false;
            m_wordRead = m_wordRead || m_out.statements > 0;
            return i + 1;
        }
        if (c == u'(' && !m_wordRead) {
            token();
            return i + 1;
        }
        if (c == u'\'') {
            otherToken();
            return stringEnd(i, m_plain);
        }
        if (c == u'"') {
            otherToken();
            return nameEnd(i);
        }
        if (c == u'$')
            return dollar(i);
        if (isDigit(c) || (c == u'.' && isDigit(at(i + 1)))) {
            otherToken();
            return numberEnd(i);
        }
        if (isIdentStart(c))
            return word(i);
        otherToken();
        return i + 1;
    }

    // Where a -- comment stops: at the line break (or the end).
    qsizetype lineEnd(qsizetype i) const
    {
        while (i < m_n && !isNewline(m_s[i]))
            ++i;
        return i;
    }

    qsizetype commentEnd(qsizetype i) const { return nestedCommentEnd(QStringView(m_s, m_n), i); }

    // The quote that continues a string closed just before i, when what
    // follows is blanks and -- comments with a line break among them and
    // then a quote (scan.l's quotecontinue); -1 when the string ends.
    qsizetype continuation(qsizetype i) const
    {
        // Blanks and comments on the closing line.
        for (;;) {
            if (i < m_n && isSpace(m_s[i]) && !isNewline(m_s[i]))
                ++i;
            else if (startsComment(i))
                i = lineEnd(i);
            else
                break;
        }
        if (i >= m_n || !isNewline(m_s[i]))
            return -1;
        ++i;
        // Then blanks, and comments that end in a line break.
        for (;;) {
            if (i < m_n && isSpace(m_s[i])) {
                ++i;
            } else if (startsComment(i)) {
                const qsizetype end = lineEnd(i);
                if (end >= m_n)
                    return -1;
                i = end + 1;
            } else {
                break;
            }
        }
        return at(i) == u'\'' ? i : -1;
    }

    // Past the string whose opening quote is at i; the end when it is not
    // closed.
    qsizetype stringEnd(qsizetype i, Quoting quoting) const
    {
        for (++i; i < m_n; ++i) {
            const char16_t c = m_s[i];
            if (c == u'\\' && quoting == Quoting::Backslashes) {
                ++i;
                continue;
            }
            if (c != u'\'')
                continue;
            if (quoting != Quoting::Raw && at(i + 1) == u'\'') {
                ++i;
                continue;
            }
            const qsizetype next = continuation(i + 1);
            if (next < 0)
                return i + 1;
            i = next; // the string goes on, of the same kind
        }
        return m_n;
    }

    // Past the quoted name whose opening quote is at i.
    qsizetype nameEnd(qsizetype i) const
    {
        for (++i; i < m_n; ++i) {
            if (m_s[i] != u'"')
                continue;
            if (at(i + 1) == u'"') {
                ++i;
                continue;
            }
            return i + 1;
        }
        return m_n;
    }

    // A "$" at a token's start: a dollar quote ($$, $tag$), a parameter
    // ($1) or a character of its own.
    qsizetype dollar(qsizetype i)
    {
        otherToken();
        qsizetype j = i + 1;
        if (isIdentStart(at(j)) || at(j) == u'$') {
            while (j < m_n && isTagCont(m_s[j]))
                ++j;
            if (at(j) == u'$') {
                const QStringView tag(m_s + i, j + 1 - i);
                const QStringView rest(m_s + j + 1, m_n - j - 1);
                const qsizetype end = rest.indexOf(tag);
                return end < 0 ? m_n : j + 1 + end + tag.size();
            }
            return i + 1; // "$abc" without its closing "$": "$" alone
        }
        while (j < m_n && isDigit(m_s[j]))
            ++j;
        return j;
    }

    // Past the digits at i; with separated numbers a "_" between two
    // digits is one of them.
    qsizetype digitsEnd(qsizetype i, bool (*digit)(char16_t)) const
    {
        while (i < m_n) {
            if (digit(m_s[i]))
                ++i;
            else if (m_separatedNumbers && m_s[i] == u'_' && i > 0 && digit(m_s[i - 1]) && digit(at(i + 1)))
                i += 2;
            else
                break;
        }
        return i;
    }

    // Past a number at i: digits with a decimal point and an exponent,
    // when complete (and, with separated numbers, 0x…, 0o…, 0b…); letters
    // after it start a token of their own (servers before version 15;
    // later ones refuse such a text).
    qsizetype numberEnd(qsizetype i) const
    {
        if (m_separatedNumbers && m_s[i] == u'0') {
            const char16_t radix = at(i + 1) | 0x20;
            bool (*digit)(char16_t) = nullptr;
            if (radix == u'x')
                digit = [](char16_t c) { return isDigit(c) || ((c | 0x20) >= u'a' && (c | 0x20) <= u'f'); };
            else if (radix == u'o')
                digit = [](char16_t c) { return c >= u'0' && c <= u'7'; };
            else if (radix == u'b')
                digit = [](char16_t c) { return c == u'0' || c == u'1'; };
            if (digit) {
                const qsizetype start = at(i + 2) == u'_' ? i + 3 : i + 2;
                if (digit(at(start)))
                    return digitsEnd(start, digit);
            }
        }
        i = digitsEnd(i, isDigit);
        if (at(i) == u'.' && at(i + 1) != u'.')
            i = digitsEnd(i + 1, isDigit);
        if (at(i) == u'e' || at(i) == u'E') {
            qsizetype j = i + 1;
            if (at(j) == u'+' || at(j) == u'-')
                ++j;
            if (isDigit(at(j)))
                i = digitsEnd(j, isDigit);
        }
        return i;
    }

    // A name, or the letter that opens a string of a kind: E'…', B'…',
    // X'…', N'…', U&'…', U&"…".
    qsizetype word(qsizetype i)
    {
        const char16_t c = m_s[i] | 0x20; // lower case, for the ASCII letters
        const char16_t next = at(i + 1);
        if (next == u'\'' && (c == u'e' || c == u'b' || c == u'x' || c == u'n')) {
            otherToken();
            const Quoting quoting = c == u'e' ? Quoting::Backslashes : c == u'n' ? m_plain : Quoting::Raw;
            return stringEnd(i + 1, quoting);
        }
        if (c == u'u' && next == u'&' && at(i + 2) == u'\'') {
            otherToken();
            return stringEnd(i + 2, Quoting::Standard);
        }
        if (c == u'u' && next == u'&' && at(i + 2) == u'"') {
            otherToken();
            return nameEnd(i + 2);
        }
        qsizetype j = i + 1;
        while (j < m_n && isIdentCont(m_s[j]))
            ++j;
        token();
        if (!m_wordRead) {
            m_out.firstWord = QStringView(m_s + i, j - i).toString().toLower();
            m_wordRead = true;
        }
        return j;
    }

    const char16_t* m_s;
    qsizetype m_n;
    Quoting m_plain;
    bool m_separatedNumbers;
    Shape m_out;
    bool m_inStatement = false; // a token of the current statement was read
    bool m_wordRead = false;    // the first statement's first word is known
};

} // namespace

qsizetype nestedCommentEnd(QStringView text, qsizetype i)
{
    const qsizetype n = text.size();
    int depth = 0;
    while (i < n) {
        if (text[i] == u'/' && i + 1 < n && text[i + 1] == u'*') {
            ++depth;
            i += 2;
        } else if (text[i] == u'*' && i + 1 < n && text[i + 1] == u'/') {
            i += 2;
            if (--depth == 0)
                return i;
        } else {
            ++i;
        }
    }
    return n;
}

Shape shape(const QString& sql, bool standardStrings, bool separatedNumbers)
{
    return Scanner(sql, standardStrings, separatedNumbers).run();
}

void checkReadOnly(const QString& sql)
{
    if (sql.contains(QChar(0)))
        throw EngineError(QStringLiteral("the text holds a NUL character, which PostgreSQL does not take"),
                          QStringLiteral("22021"));
    // The server's standard_conforming_strings may be either (a database's
    // or a login's own setting), and its version either: a text must be one
    // statement every way.
    const Shape found = shape(sql, true, false);
    int most = found.statements;
    for (const bool standardStrings : {true, false})
        for (const bool separatedNumbers : {false, true})
            most = std::max(most, shape(sql, standardStrings, separatedNumbers).statements);
    if (most > 1)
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
