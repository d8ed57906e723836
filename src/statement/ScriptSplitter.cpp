#include "statement/ScriptSplitter.h"

#include "engine/postgres/PgQueryText.h"

namespace ScriptSplitter {

namespace {

// A statement's place in the text: [begin, end), and whether it holds
// anything but blanks and comments.
struct Piece {
    qsizetype begin = 0;
    qsizetype end = 0;
    bool hasToken = false;
};

bool isNewline(char16_t c)
{
    return c == u'\n' || c == u'\r';
}

// The blanks of every dialect's lexer; another space (U+3000) is a
// character of a name to PostgreSQL.
bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\n' || u == u'\r' || u == u'\f' || u == u'\v';
}

// The quoting and comments of every dialect but PostgreSQL's.
class Scanner {
public:
    Scanner(const QString& text, Dialect dialect)
        : m_s(reinterpret_cast<const char16_t*>(text.utf16()))
        , m_n(text.size())
        , m_dialect(dialect)
    {
    }

    QList<Piece> run()
    {
        qsizetype i = 0;
        while (i < m_n) {
            if (m_dialect == Dialect::SqlServer && (i == 0 || isNewline(m_s[i - 1]))) {
                if (const qsizetype past = goLineEnd(i); past >= 0) {
                    cut(i, past);
                    i = past;
                    continue;
                }
            }
            i = step(i);
        }
        if (m_piece.begin < m_n)
            cut(m_n, m_n);
        return m_pieces;
    }

private:
    char16_t at(qsizetype i) const { return i < m_n ? m_s[i] : char16_t(0); }

    // Ends the piece at end; the next begins at next.
    void cut(qsizetype end, qsizetype next)
    {
        m_piece.end = end;
        m_pieces.append(m_piece);
        m_piece = Piece{next, next, false};
    }

    qsizetype step(qsizetype i)
    {
        const char16_t c = m_s[i];
        if (isBlank(c))
            return i + 1;
        if (c == u'-' && at(i + 1) == u'-') {
            while (i < m_n && !isNewline(m_s[i]))
                ++i;
            return i;
        }
        if (c == u'/' && at(i + 1) == u'*')
            return commentEnd(i);
        if (c == u';') {
            cut(i, i + 1);
            return i + 1;
        }
        m_piece.hasToken = true;
        if (c == u'\'' || c == u'"')
            return quotedEnd(i, c);
        if (c == u'`' && m_dialect != Dialect::SqlServer)
            return quotedEnd(i, u'`');
        if (c == u'[' && m_dialect != Dialect::Standard)
            return bracketEnd(i);
        return i + 1;
    }

    // Past the comment at i: SQL Server's nest, the others' end at the
    // first "*/"; the end when it is not closed.
    qsizetype commentEnd(qsizetype i) const
    {
        const QStringView text(m_s, m_n);
        if (m_dialect == Dialect::SqlServer)
            return PgQueryText::nestedCommentEnd(text, i);
        const qsizetype close = text.indexOf(u"*/", i + 2);
        return close < 0 ? m_n : close + 2;
    }

    // Past the quoted text opening at i, its quote doubled inside.
    qsizetype quotedEnd(qsizetype i, char16_t quote) const
    {
        for (++i; i < m_n; ++i) {
            if (m_s[i] != quote)
                continue;
            if (at(i + 1) != quote)
                return i + 1;
            ++i;
        }
        return m_n;
    }

    // Past a […] name: SQL Server doubles "]" inside, SQLite ends it at
    // the first.
    qsizetype bracketEnd(qsizetype i) const
    {
        if (m_dialect == Dialect::SqlServer)
            return quotedEnd(i, u']');
        for (++i; i < m_n; ++i) {
            if (m_s[i] == u']')
                return i + 1;
        }
        return m_n;
    }

    // Past the line break of a line at i that holds only GO (any case,
    // blanks around); -1 for any other line.
    qsizetype goLineEnd(qsizetype i) const
    {
        const auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\f' || c == u'\v'; };
        while (i < m_n && blank(m_s[i]))
            ++i;
        if ((at(i) | 0x20) != u'g' || (at(i + 1) | 0x20) != u'o')
            return -1;
        i += 2;
        while (i < m_n && blank(m_s[i]))
            ++i;
        if (i < m_n && !isNewline(m_s[i]))
            return -1;
        if (at(i) == u'\r')
            ++i;
        if (at(i) == u'\n')
            ++i;
        return i;
    }

    const char16_t* m_s;
    qsizetype m_n;
    Dialect m_dialect;
    QList<Piece> m_pieces;
    Piece m_piece;
};

// The server's own reading: cut at its semicolons; a piece holds a
// statement when the server would count one in it.
QList<Piece> postgresPieces(const QString& text)
{
    QList<Piece> pieces;
    qsizetype begin = 0;
    const auto add = [&](qsizetype end) {
        const QString piece = text.mid(begin, end - begin);
        pieces.append({begin, end, PgQueryText::shape(piece).statements > 0});
    };
    for (const qsizetype semicolon : PgQueryText::shape(text).semicolons) {
        add(semicolon);
        begin = semicolon + 1;
    }
    if (begin < text.size())
        add(text.size());
    return pieces;
}

} // namespace

QString sheetComment(QStringView statement)
{
    if (!statement.startsWith(u"/*"))
        return {};
    const qsizetype close = statement.indexOf(u"*/", 2);
    if (close < 0)
        return {};
    const QStringView inside = statement.sliced(2, close - 2).trimmed();
    constexpr QStringView word = u"sheet";
    if (!inside.startsWith(word, Qt::CaseInsensitive))
        return {};
    const QStringView rest = inside.sliced(word.size()).trimmed();
    if (!rest.startsWith(u':'))
        return {};
    return rest.sliced(1).trimmed().toString();
}

QList<Statement> split(const QString& text, Dialect dialect)
{
    const QList<Piece> pieces = dialect == Dialect::PostgreSql ? postgresPieces(text) : Scanner(text, dialect).run();
    QList<Statement> statements;
    int line = 1;
    qsizetype counted = 0; // line breaks are counted up to here
    const auto lineAt = [&](qsizetype pos) {
        // CR LF, a lone CR and a lone LF each end a line.
        for (; counted < pos; ++counted) {
            const QChar c = text.at(counted);
            if (c == u'\n' || (c == u'\r' && (counted + 1 >= text.size() || text.at(counted + 1) != u'\n')))
                ++line;
        }
        return line;
    };
    for (const Piece& piece : pieces) {
        if (!piece.hasToken)
            continue;
        qsizetype begin = piece.begin;
        qsizetype end = piece.end;
        while (begin < end && isBlank(text.at(begin)))
            ++begin;
        while (end > begin && isBlank(text.at(end - 1)))
            --end;
        Statement s;
        s.number = int(statements.size()) + 1;
        s.line = lineAt(begin);
        s.position = begin;
        s.text = text.mid(begin, end - begin);
        s.sheet = sheetComment(s.text);
        statements.append(std::move(s));
    }
    return statements;
}

Dialect dialectFor(DatabaseKind kind)
{
    switch (kind) {
    case DatabaseKind::SqlServer:
        return Dialect::SqlServer;
    case DatabaseKind::PostgreSql:
        return Dialect::PostgreSql;
    case DatabaseKind::Sqlite:
        return Dialect::Sqlite;
    case DatabaseKind::Other:
        break;
    }
    return Dialect::Standard;
}

} // namespace ScriptSplitter
