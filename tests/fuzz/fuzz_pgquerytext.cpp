// The read-only statement scanner (PgQueryText) against the server's rules:
// whenever the server would find more than one statement in a text, ours
// must too (and refuse it). The server's lexer is written here once more,
// deliberately simple and on the UTF-8 bytes the server reads, as flex runs
// src/backend/parser/scan.l: for servers before version 15 (numbers end
// where letters begin; a vertical tab is no blank) and for today's (numbers
// with "_", 0x/0o/0b, letters after a number an error; a vertical tab is a
// blank), each with standard_conforming_strings on and off.
//
// With QTOOL_TEST_PG_HOST, _PORT, _USER, _PASSWORD and _DB set, each text
// also goes to that server as a prepared statement (parsed, never run):
// when the server says it holds several commands, both this reference and
// our scanner must have found several.
//
// The first byte chooses how the rest is read: even, as UTF-8 text; odd,
// each byte as one of the fragments below, so that quotes, tags, comments
// and the characters >= 0x80 meet often.
#include "common/AppError.h"
#include "engine/postgres/PgQueryText.h"

#include <libpq-fe.h>

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

// ---- the reference lexer ---------------------------------------------------

enum class Version { Before15, Today };

bool inSet(unsigned char c, const char* set)
{
    return c != 0 && std::strchr(set, c) != nullptr;
}

struct Rules {
    Version version;
    bool standardStrings;

    bool space(unsigned char c) const { return inSet(c, " \t\n\r\f") || (version == Version::Today && c == '\v'); }
    bool nonNewlineSpace(unsigned char c) const
    {
        return inSet(c, " \t\f") || (version == Version::Today && c == '\v');
    }
    static bool newline(unsigned char c) { return c == '\n' || c == '\r'; }
    static bool identStart(unsigned char c)
    {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
    }
    static bool identCont(unsigned char c) { return identStart(c) || (c >= '0' && c <= '9') || c == '$'; }
    static bool dolqCont(unsigned char c) { return identStart(c) || (c >= '0' && c <= '9'); }
    static bool digit(unsigned char c) { return c >= '0' && c <= '9'; }
    static bool self(unsigned char c) { return inSet(c, ",()[].;:+-*/%^<>="); }
    static bool opChar(unsigned char c) { return inSet(c, "~!@#^&|`?+-*/%<>="); }
};

// Statements the server finds in s, or nothing when its lexer refuses the
// text (an unterminated quote or comment, a character no rule takes, junk
// after a number): then nothing runs at all.
class Reference {
public:
    Reference(const std::string& s, Rules rules) : m_s(s), m_r(rules) {}

    std::optional<int> statements()
    {
        size_t p = 0;
        while (p < m_s.size()) {
            const std::optional<size_t> next = initial(p);
            if (!next)
                return std::nullopt;
            p = *next;
        }
        return m_count;
    }

private:
    unsigned char at(size_t p) const { return p < m_s.size() ? static_cast<unsigned char>(m_s[p]) : 0; }
    bool has(size_t p, const char* text) const { return m_s.compare(p, std::strlen(text), text) == 0; }

    void tokenSeen()
    {
        if (!m_open) {
            m_open = true;
            ++m_count;
        }
    }

    // One rule of the INITIAL state at p; where the next one starts.
    std::optional<size_t> initial(size_t p)
    {
        const unsigned char c = at(p);
        if (m_r.space(c))
            return p + 1;
        if (has(p, "--")) {
            while (p < m_s.size() && !Rules::newline(at(p)))
                ++p;
            return p;
        }
        if (has(p, "/*"))
            return comment(p + 2);
        if (c == ';') {
            m_open = false;
            return p + 1;
        }
        tokenSeen();
        const unsigned char lower = (c >= 'A' && c <= 'Z') ? c + 32 : c;
        const unsigned char next = at(p + 1);
        if ((lower == 'b' || lower == 'x') && next == '\'')
            return quoted(p + 2, Kind::Bits);
        if (lower == 'e' && next == '\'')
            return quoted(p + 2, Kind::Escapes);
        if (lower == 'n' && next == '\'')
            return quoted(p + 2, m_r.standardStrings ? Kind::Plain : Kind::Escapes);
        if (lower == 'u' && next == '&' && at(p + 2) == '\'') {
            if (!m_r.standardStrings)
                return std::nullopt; // "unsafe use of string constant with Unicode escapes"
            return quoted(p + 3, Kind::Plain);
        }
        if (lower == 'u' && next == '&' && at(p + 2) == '"')
            return delimited(p + 3);
        if (Rules::identStart(c)) {
            ++p;
            while (Rules::identCont(at(p)))
                ++p;
            return p;
        }
        if (Rules::digit(c) || (c == '.' && Rules::digit(next)))
            return m_r.version == Version::Today ? numberToday(p) : numberBefore15(p);
        if (c == '$')
            return dollar(p);
        if (c == '\'')
            return quoted(p + 1, m_r.standardStrings ? Kind::Plain : Kind::Escapes);
        if (c == '"')
            return delimited(p + 1);
        if (Rules::self(c) || Rules::opChar(c))
            return p + 1;    // operators take comment starts apart; one at a time is the same
        return std::nullopt; // {other}: no token the grammar takes
    }

    // xc: from just past the opening "/*".
    std::optional<size_t> comment(size_t p) const
    {
        int depth = 0;
        while (p < m_s.size()) {
            if (has(p, "/*")) {
                ++depth;
                p += 2;
            } else if (has(p, "*/")) {
                p += 2;
                if (depth-- == 0)
                    return p;
            } else {
                ++p;
            }
        }
        return std::nullopt;
    }

    enum class Kind { Plain, Escapes, Bits };

    // xq, xe, xb/xh: from just past the opening quote; at each closing
    // quote the xqs state looks for a continuation.
    std::optional<size_t> quoted(size_t p, Kind kind) const
    {
        while (p < m_s.size()) {
            const unsigned char c = at(p);
            if (kind == Kind::Escapes && c == '\\') {
                p += 2;
                continue;
            }
            if (c != '\'') {
                ++p;
                continue;
            }
            if (kind != Kind::Bits && at(p + 1) == '\'') {
                p += 2;
                continue;
            }
            const std::optional<size_t> more = quoteContinue(p + 1);
            if (!more)
                return p + 1;
            p = *more + 1;
        }
        return std::nullopt;
    }

    // {quotecontinue} at p: {non_newline_whitespace}* {newline}
    // {special_whitespace}* {quote}; the quote's place.
    std::optional<size_t> quoteContinue(size_t p) const
    {
        for (;;) {
            if (m_r.nonNewlineSpace(at(p))) {
                ++p;
            } else if (has(p, "--")) {
                while (p < m_s.size() && !Rules::newline(at(p)))
                    ++p;
            } else {
                break;
            }
        }
        if (!Rules::newline(at(p)))
            return std::nullopt;
        ++p;
        for (;;) {
            if (m_r.space(at(p))) {
                ++p;
            } else if (has(p, "--")) {
                size_t e = p;
                while (e < m_s.size() && !Rules::newline(at(e)))
                    ++e;
                if (e >= m_s.size())
                    return std::nullopt;
                p = e + 1;
            } else {
                break;
            }
        }
        if (at(p) != '\'')
            return std::nullopt;
        return p;
    }

    // xd, xui: from just past the opening double quote.
    std::optional<size_t> delimited(size_t p) const
    {
        while (p < m_s.size()) {
            if (has(p, "\"\""))
                p += 2;
            else if (at(p) == '"')
                return p + 1;
            else
                ++p;
        }
        return std::nullopt;
    }

    // {dolqdelim}, {dolqfailed}, {param}, or "$" as {other}.
    std::optional<size_t> dollar(size_t p) const
    {
        size_t e = p + 1;
        if (at(e) == '$' || Rules::identStart(at(e))) {
            while (Rules::dolqCont(at(e)))
                ++e;
            if (at(e) != '$')
                return std::nullopt; // {dolqfailed}: "$" alone, an {other}
            const std::string tag = m_s.substr(p, e + 1 - p);
            // xdolq, as flex reads it: text without "$"; at each "$" the
            // longest delimiter, the end when it is the tag, else all of it
            // but its last "$".
            size_t q = e + 1;
            while (q < m_s.size()) {
                if (at(q) != '$') {
                    ++q;
                    continue;
                }
                size_t d = q + 1;
                if (Rules::identStart(at(d)))
                    while (Rules::dolqCont(at(d)))
                        ++d;
                if (at(d) == '$') {
                    if (m_s.compare(q, d + 1 - q, tag) == 0)
                        return d + 1;
                    q = d; // the final "$" is read again
                } else {
                    q = d;
                }
            }
            return std::nullopt;
        }
        if (!Rules::digit(at(e)))
            return std::nullopt; // "$" alone, an {other}
        while (Rules::digit(at(e)))
            ++e;
        if (m_r.version == Version::Today && Rules::identStart(at(e)))
            return std::nullopt; // {param_junk}
        return e;
    }

    // Before 15: {integer}, {decimal}, {real}, and {realfail1}/{realfail2}
    // that give the number back without its "e".
    size_t numberBefore15(size_t p) const
    {
        while (Rules::digit(at(p)))
            ++p;
        if (at(p) == '.' && at(p + 1) != '.') { // {decimalfail}: "1..2" is 1, "..", 2
            ++p;
            while (Rules::digit(at(p)))
                ++p;
        }
        if (at(p) == 'e' || at(p) == 'E') {
            size_t e = p + 1;
            if (at(e) == '+' || at(e) == '-')
                ++e;
            if (Rules::digit(at(e))) {
                while (Rules::digit(at(e)))
                    ++e;
                p = e;
            }
        }
        return p;
    }

    size_t decinteger(size_t p) const
    {
        if (!Rules::digit(at(p)))
            return p;
        ++p;
        for (;;) {
            if (Rules::digit(at(p)))
                ++p;
            else if (at(p) == '_' && Rules::digit(at(p + 1)))
                p += 2;
            else
                return p;
        }
    }

    // Today: the longest of the number rules; refused when a "junk" rule
    // (a number and a name after it) or a "fail" rule matches as far.
    std::optional<size_t> numberToday(size_t p) const
    {
        const auto nameAfter = [&](size_t e) {
            if (!Rules::identStart(at(e)))
                return e;
            ++e;
            while (Rules::identCont(at(e)))
                ++e;
            return e;
        };
        const unsigned char radix = (at(p) == '0') ? at(p + 1) | 0x20 : 0;
        if (radix == 'x' || radix == 'o' || radix == 'b') {
            const auto isRadixDigit = [radix](unsigned char c) {
                if (radix == 'x')
                    return Rules::digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
                if (radix == 'o')
                    return c >= '0' && c <= '7';
                return c == '0' || c == '1';
            };
            size_t e = p + 2;
            for (;;) {
                if (isRadixDigit(at(e)))
                    ++e;
                else if (at(e) == '_' && isRadixDigit(at(e + 1)))
                    e += 2;
                else
                    break;
            }
            if (e == p + 2)
                return std::nullopt; // {hexfail} and the like
            if (nameAfter(p + 1) > e || Rules::identStart(at(e)))
                return std::nullopt; // {integer_junk}
            return e;
        }
        size_t e = decinteger(p);
        if (at(e) == '.' && at(e + 1) != '.') {
            ++e;
            e = decinteger(e);
        }
        if (at(e) == 'e' || at(e) == 'E') {
            size_t x = e + 1;
            if (at(x) == '+' || at(x) == '-')
                ++x;
            if (!Rules::digit(at(x)))
                return std::nullopt; // {realfail}, or junk
            e = decinteger(x);
        }
        if (Rules::identStart(at(e)))
            return std::nullopt; // {integer_junk}, {numeric_junk}, {real_junk}
        return e;
    }

    const std::string& m_s;
    Rules m_r;
    int m_count = 0;
    bool m_open = false;
};

// ---- the server itself, when one is set up ---------------------------------

PGconn* server()
{
    static PGconn* conn = [] {
        const QByteArray host = qgetenv("QTOOL_TEST_PG_HOST");
        const QByteArray port = qgetenv("QTOOL_TEST_PG_PORT");
        const QByteArray user = qgetenv("QTOOL_TEST_PG_USER");
        const QByteArray password = qgetenv("QTOOL_TEST_PG_PASSWORD");
        const QByteArray db = qgetenv("QTOOL_TEST_PG_DB");
        if (host.isEmpty() || port.isEmpty() || user.isEmpty() || db.isEmpty())
            return static_cast<PGconn*>(nullptr);
        const char* keys[] = {"host", "port", "user", "password", "dbname", "options", nullptr};
        const char* values[]
            = {host.constData(), port.constData(),
               user.constData(), password.constData(),
               db.constData(),   "-c default_transaction_read_only=on -c statement_timeout=2000 -c lock_timeout=500",
               nullptr};
        PGconn* c = PQconnectdbParams(keys, values, 0);
        if (PQstatus(c) != CONNECTION_OK) {
            std::fprintf(stderr, "fuzz_pgquerytext: no server: %s", PQerrorMessage(c));
            PQfinish(c);
            return static_cast<PGconn*>(nullptr);
        }
        std::fprintf(stderr, "fuzz_pgquerytext: checking against the server too\n");
        return c;
    }();
    return conn;
}

// The server finds several commands in text (parsing it as a prepared
// statement, which it never runs).
bool serverSaysSeveral(const QByteArray& text)
{
    PGconn* conn = server();
    if (!conn || text.contains('\0'))
        return false;
    PGresult* r = PQprepare(conn, "", text.constData(), 0, nullptr);
    bool several = false;
    if (PQresultStatus(r) == PGRES_FATAL_ERROR) {
        const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
        const char* message = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
        several = state && std::strcmp(state, "42601") == 0 && message
            && std::strcmp(message, "cannot insert multiple commands into a prepared statement") == 0;
    }
    PQclear(r);
    return several;
}

// ---- the input --------------------------------------------------------------

const char* const kFragments[64] = {
    " ",      "\n",     "\r",     "\t",     "\f",     "\v",     ";",   "'", "''",   "\"",  "$",      "$$", "$a$",
    "$b$",    "a",      "e",      "E",      "b",      "x",      "n",   "u", "U&",   "&",   "\\",     "--", "/*",
    "*/",     "*",      "/",      "-",      "1",      "0",      ".",   "_", "(",    ")",   "select", " 1", "\u3000",
    "\u00a0", "\u2003", "\u205f", "\u00e9", "?",      "{",      ":",   "+", "E'",   "B'",  "X'",     "N'", "U&'",
    "U&\"",   "$1",     "1e5",    "0x",     "commit", "delete", "1_0", "o", "\"\"", "\\'", "$a",     "@",
};

QString textOf(const uint8_t* data, size_t size)
{
    if (size == 0)
        return {};
    QByteArray bytes;
    if ((data[0] & 1) == 0) {
        bytes = QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    } else {
        for (size_t i = 1; i < size; ++i)
            bytes += kFragments[data[i] & 63];
    }
    return QString::fromUtf8(bytes);
}

void fail(const char* what, const QByteArray& text)
{
    std::fprintf(stderr, "fuzz_pgquerytext: %s\n%s\n", what, text.constData());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = textOf(data, size);
    const QByteArray utf8 = text.toUtf8();

    bool refused = false;
    try {
        PgQueryText::checkReadOnly(text);
    } catch (const EngineError& e) {
        refused = e.message() == QLatin1String("only one SQL statement allowed") || text.contains(QChar(0));
    }
    if (text.contains(QChar(0))) {
        if (!refused)
            fail("a text with a NUL passed", utf8);
        return 0;
    }

    for (const bool standard : {true, false}) {
        const int ours = std::max(PgQueryText::shape(text, standard, false).statements,
                                  PgQueryText::shape(text, standard, true).statements);
        for (const Version version : {Version::Before15, Version::Today}) {
            const std::optional<int> server = Reference(utf8.toStdString(), Rules{version, standard}).statements();
            if (server && *server > 1 && (ours < 2 || !refused)) {
                std::fprintf(stderr, "fuzz_pgquerytext: %s, %s: the server %d, ours %d%s\n",
                             version == Version::Today ? "today" : "before 15",
                             standard ? "standard strings" : "backslashes", *server, ours, refused ? "" : ", passed");
                fail(standard ? "fewer statements than the server finds"
                              : "fewer statements than the server finds "
                                "without standard_conforming_strings",
                     utf8);
            }
        }
    }

    if (serverSaysSeveral(utf8)) {
        // The server is of one version or the other.
        bool found = false;
        for (const Version version : {Version::Before15, Version::Today}) {
            const std::optional<int> reference = Reference(utf8.toStdString(), Rules{version, true}).statements();
            found = found || (reference && *reference > 1);
        }
        if (!found)
            fail("the server finds several statements, the reference does not", utf8);
        if (!refused)
            fail("the server finds several statements, ours passes the text", utf8);
    }
    return 0;
}
