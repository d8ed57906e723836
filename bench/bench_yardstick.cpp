// The floor for the exports: plain ODBC and C, no Qt. Reads the result in
// bound row arrays of 1000 (SQLBindCol) with the C types the program's ODBC
// engine asks for, formats the values as the text export does (dates and
// times from the patterns given, 15-digit floats, decimals without trailing
// zeros), converts text to CP950 with iconv and writes colon-separated
// lines, CR LF each, and the closing marker line.
//   bench_yardstick [options] DSN USER PASSWORD SQL OUTPUT
//     --getdata        SQLGetData per value, one row at a time (also taken
//                      when a column is too long to bind)
//     --rows N         stop after N rows
//     --no-autocommit  autocommit off, as the program's session has it for
//                      SQLite (main at 9e37a54)
//     --date PATTERN   short date, Qt notation (default yyyy/M/d)
//     --time PATTERN   long time, Qt notation (default HH:mm:ss)
//     --am TEXT --pm TEXT   the day-period texts for AP in the time pattern
// Connects to the data source as the program does (SQLConnectW), so the
// driver options are the ones registered for it.

#include <sql.h>
#include <sqlext.h>

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Prints the reason and ends with exit code 2, the same code check() uses; a usage mistake in main
// returns 1 instead.
[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "bench_yardstick: %s\n", what);
    std::exit(2);
}

// Lets SQL_NO_DATA through because it is an ordinary result for a fetch or a read, which the
// caller handles itself. For a failure it prints the first diagnostic record, so type and h must
// name the handle the failed call worked on.
void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h, const char* what)
{
    if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA)
        return;
    // SQLSTATE is five characters plus the terminator. Both buffers start zeroed, so they print as
    // empty strings if there is no record to read.
    SQLCHAR state[6] = {}, msg[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    SQLGetDiagRecA(type, h, 1, state, &native, msg, sizeof msg, &len);
    std::fprintf(stderr, "bench_yardstick: %s failed: %s %s\n", what, state, msg);
    std::exit(2);
}

// UTF-16 (SQLWCHAR) to CP950; characters without a CP950 form become '?'.
class Cp950 {
public:
    Cp950()
    {
        // The byte order is spelled out, so iconv neither expects nor writes a byte order mark.
        // This takes SQLWCHAR to be two bytes, low byte first.
        m_fromWide = iconv_open("CP950", "UTF-16LE");
        m_fromUtf8 = iconv_open("CP950", "UTF-8");
        m_toWide = iconv_open("UTF-16LE", "UTF-8");
        if (m_fromWide == iconv_t(-1) || m_fromUtf8 == iconv_t(-1) || m_toWide == iconv_t(-1))
            fail("iconv has no CP950");
    }

    // Appends n UTF-16 units, counted in units and not in bytes. Pure ASCII has the same codes in
    // CP950 and is narrowed in place; one unit from 0x80 up sends the whole value through iconv.
    // With n of 0 nothing is added.
    void appendWide(std::string& out, const SQLWCHAR* s, size_t n)
    {
        size_t i = 0;
        while (i < n && s[i] < 0x80)
            ++i;
        if (i == n) {
            out.append(n, '\0');
            char* d = out.data() + out.size() - n;
            for (size_t k = 0; k < n; ++k)
                d[k] = char(s[k]);
            return;
        }
        convert(m_fromWide, out, reinterpret_cast<const char*>(s), n * 2, 2);
    }
    std::string fromUtf8(const char* s)
    {
        std::string out;
        convert(m_fromUtf8, out, s, std::strlen(s), 1);
        return out;
    }
    // Gives a zero-terminated UTF-16 copy of a command-line argument, as the ODBC calls with
    // SQL_NTS need.
    std::vector<SQLWCHAR> wide(const char* s)
    {
        std::string bytes;
        convert(m_toWide, bytes, s, std::strlen(s), 1);
        // One unit more than the text, filled with zero, is the terminator; the memcpy leaves it
        // untouched.
        std::vector<SQLWCHAR> w(bytes.size() / 2 + 1, 0);
        std::memcpy(w.data(), bytes.data(), bytes.size());
        return w;
    }

private:
    // Appends the converted input to out and keeps what is already there. iconv moves src and
    // inLeft forward itself, so the loop goes on where it stopped, either after a bad character or
    // when the output space ran out. unit is the input's code unit in bytes: 2 for UTF-16, 1 for
    // UTF-8.
    static void convert(iconv_t cd, std::string& out, const char* in, size_t inLeft, size_t unit)
    {
        // Puts the descriptor back in its initial state, as the same one serves value after value
        // and an earlier conversion may have stopped halfway.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in);
        while (inLeft > 0) {
            const size_t base = out.size();
            // Room for the worst case: an ASCII byte doubles when it becomes UTF-16, and a UTF-16
            // unit takes up to two bytes in CP950. The spare part is cut off again after the call,
            // using the position iconv left in dst.
            out.resize(base + inLeft * 2 + 8);
            char* dst = out.data() + base;
            size_t outLeft = out.size() - base;
            const size_t rc = iconv(cd, &src, &inLeft, &dst, &outLeft);
            out.resize(size_t(dst - out.data()));
            // EILSEQ is a character that cannot be converted, EINVAL one cut off at the end of the
            // input. Both leave src on that character, so without the skip below the loop would
            // not end.
            if (rc == size_t(-1) && (errno == EILSEQ || errno == EINVAL)) {
                out.push_back('?');
                size_t skip = unit;
                // A surrogate pair is one character.
                if (unit == 2 && inLeft >= 4 && (static_cast<unsigned char>(src[1]) & 0xFC) == 0xD8)
                    skip = 4;
                // The min keeps inLeft, which is unsigned, from wrapping when fewer bytes are left
                // than the skip.
                src += std::min(skip, inLeft);
                inLeft -= std::min(skip, inLeft);
            }
        }
    }
    iconv_t m_fromWide, m_fromUtf8, m_toWide;
};

// Pads with zeros on the left up to width; a longer number is written whole. So 7 with width 2
// gives 07, and 2024 with width 2 stays 2024.
void appendNumber(std::string& out, long long v, int width = 0)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    for (long n = r.ptr - buf; n < width; ++n)
        out.push_back('0');
    out.append(buf, r.ptr);
}

// A date or time pattern in Qt's notation, compiled once.
class Pattern {
public:
    // Splits the pattern into runs of one repeated letter, turning known letters into fields and
    // the rest into literal text. With "h:mm AP" the pieces are Hour12, ":", Minute2, " " and
    // Period, so 13:05 comes out as 1:05 and the afternoon text.
    Pattern(const char* pattern, Cp950& cp950, const std::string& am, const std::string& pm) : m_am(am), m_pm(pm)
    {
        const std::string p = pattern;
        // A day-period mark turns h into the 12-hour form even when it stands after the h, so this
        // has to be known before the loop starts. H stays on 24 hours either way.
        bool twelve = p.find("AP") != std::string::npos || p.find("ap") != std::string::npos
            || p.find('A') != std::string::npos || p.find('a') != std::string::npos;
        std::string literal;
        for (size_t i = 0; i < p.size();) {
            const char c = p[i];
            size_t n = 1;
            while (i + n < p.size() && p[i + n] == c)
                ++n;
            if (c == '\'') {
                size_t end = p.find('\'', i + 1);
                // Two quotes in a row stand for one quote character. Otherwise the text up to the
                // closing quote is taken literally, or up to the end of the pattern if there is
                // none.
                if (end == i + 1) {
                    literal += '\'';
                } else {
                    end = end == std::string::npos ? p.size() : end;
                    literal += p.substr(i + 1, end - i - 1);
                }
                i = end + 1;
                continue;
            }
            Field f = None;
            switch (c) {
            case 'd':
                f = n >= 2 ? Day2 : Day;
                break;
            case 'M':
                f = n >= 2 ? Month2 : Month;
                break;
            case 'y':
                f = n == 2 ? Year2 : Year;
                break;
            case 'h':
                f = n >= 2 ? (twelve ? Hour12x2 : Hour2) : (twelve ? Hour12 : Hour);
                break;
            case 'H':
                f = n >= 2 ? Hour2 : Hour;
                break;
            case 'm':
                f = n >= 2 ? Minute2 : Minute;
                break;
            case 's':
                f = n >= 2 ? Second2 : Second;
                break;
            case 'A':
            case 'a':
                f = Period;
                // The run counted above does not fit here, since AP is two different letters. The
                // length is set again so that the P is consumed with the A and does not end up as
                // literal text.
                n = i + 1 < p.size() && (p[i + 1] == 'P' || p[i + 1] == 'p') ? 2 : 1;
                break;
            default:
                break;
            }
            if (f == None) {
                literal.append(n, c);
            } else {
                // Literal text gathered so far must go in before the field, or the pieces would
                // change order.
                flush(literal, cp950);
                m_pieces.push_back({f, {}});
            }
            i += n;
        }
        flush(literal, cp950);
    }

    // Writes the pieces in order. Callers pass zeros for the half that does not apply: the date
    // pattern gets no time and the time pattern no date.
    void append(std::string& out, int year, int month, int day, int hour, int minute, int second) const
    {
        for (const Piece& piece : m_pieces) {
            switch (piece.field) {
            case None:
                out += piece.literal;
                break;
            case Day:
                appendNumber(out, day);
                break;
            case Day2:
                appendNumber(out, day, 2);
                break;
            case Month:
                appendNumber(out, month);
                break;
            case Month2:
                appendNumber(out, month, 2);
                break;
            case Year:
                appendNumber(out, year, 4);
                break;
            case Year2:
                // The second step keeps the result between 0 and 99 for a negative year too: 2024
                // gives 24, and -44 gives 56.
                appendNumber(out, (year % 100 + 100) % 100, 2);
                break;
            case Hour:
                appendNumber(out, hour);
                break;
            case Hour2:
                appendNumber(out, hour, 2);
                break;
            case Hour12:
                // Midnight and noon are both 12 on this clock, and 13 becomes 1.
                appendNumber(out, hour % 12 == 0 ? 12 : hour % 12);
                break;
            case Hour12x2:
                appendNumber(out, hour % 12 == 0 ? 12 : hour % 12, 2);
                break;
            case Minute:
                appendNumber(out, minute);
                break;
            case Minute2:
                appendNumber(out, minute, 2);
                break;
            case Second:
                appendNumber(out, second);
                break;
            case Second2:
                appendNumber(out, second, 2);
                break;
            case Period:
                out += hour < 12 ? m_am : m_pm;
                break;
            }
        }
    }

private:
    enum Field {
        None,
        Day,
        Day2,
        Month,
        Month2,
        Year,
        Year2,
        Hour,
        Hour2,
        Hour12,
        Hour12x2,
        Minute,
        Minute2,
        Second,
        Second2,
        Period
    };
    struct Piece {
        Field field;
        std::string literal;
    };
    // Converts the literal to CP950 once, here, so that append() just copies bytes for each row.
    // Empty text makes no piece.
    void flush(std::string& literal, Cp950& cp950)
    {
        if (!literal.empty())
            m_pieces.push_back({None, cp950.fromUtf8(literal.c_str())});
        literal.clear();
    }
    std::vector<Piece> m_pieces;
    std::string m_am, m_pm;
};

// At most 15 significant digits, no trailing zeros; plain form from 1e-4 up
// to below 1e15, otherwise d.dddE[-]x.
void appendFloat(std::string& out, double v)
{
    // NaN is the one value that differs from itself. It has to be caught first, since the digit
    // handling below expects a number.
    if (v != v) {
        out += "NAN";
        return;
    }
    // Also true for negative zero, which is therefore written without a sign.
    if (v == 0) {
        out += '0';
        return;
    }
    char sci[40];
    // One digit before the point and 14 after it make the 15. Rounding happens here, before the
    // exponent is looked at, so 999999999999999.9 becomes 1.00000000000000e+15 and is then written
    // as 1E15.
    const auto r = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific, 14);
    const char* e = std::find(sci, r.ptr, 'e');
    if (e == r.ptr) { // inf
        out.append(sci, r.ptr);
        return;
    }
    int exp = 0;
    // from_chars does not accept a leading plus, so that is stepped over; a minus is left for it
    // to read.
    std::from_chars(e + (e[1] == '+' ? 2 : 1), r.ptr, exp);
    const char* p = sci;
    if (*p == '-') {
        out += '-';
        ++p;
    }
    std::string digits;
    for (; p < e; ++p)
        if (*p != '.')
            digits += *p;
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    if (exp < -4 || exp >= 15) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'E';
        appendNumber(out, exp);
    } else if (exp < 0) {
        // For 0.00012 the digits are "12" and exp is -4, so three zeros follow the point before
        // the digits.
        out += "0.";
        out.append(size_t(-exp - 1), '0');
        out += digits;
    } else {
        // exp + 1 digits belong before the point. 1234.5 has digits "12345" and exp 3, so four go
        // first and the 5 follows the point; 1500 has just "15" left after trimming and gets its
        // two zeros back.
        const size_t whole = size_t(exp) + 1;
        out.append(digits, 0, whole);
        if (digits.size() < whole)
            out.append(whole - digits.size(), '0');
        if (digits.size() > whole) {
            out += '.';
            out.append(digits, whole);
        }
    }
}

// Decimal text from the driver: trailing fraction zeros dropped; the
// four-decimal kind rounded half away from zero first.
void appendDecimal(std::string& out, const char* text, size_t len, bool fourDecimals)
{
    std::string s(text, len);
    bool negative = !s.empty() && s[0] == '-';
    if (!s.empty() && (s[0] == '-' || s[0] == '+'))
        s.erase(0, 1);
    size_t dot = s.find('.');
    std::string whole = dot == std::string::npos ? s : s.substr(0, dot);
    std::string frac = dot == std::string::npos ? std::string() : s.substr(dot + 1);
    if (fourDecimals && frac.size() > 4) {
        // The fifth decimal alone decides. It must be read before the resize cuts it off.
        const bool up = frac[4] >= '5';
        frac.resize(4);
        // Adds one to the last decimal and carries through nines, first in the fraction and then
        // in the whole part. 1.99995 turns its fraction into 0000 and its whole part into 2. With
        // 9.99995 the carry runs out of the whole part as well, a 1 is put in front, and the
        // result is 10.
        for (int pass = 0; up && pass < 2; ++pass) {
            std::string& d = pass == 0 ? frac : whole;
            int i = int(d.size()) - 1;
            for (; i >= 0 && d[size_t(i)] == '9'; --i)
                d[size_t(i)] = '0';
            if (i >= 0) {
                ++d[size_t(i)];
                break;
            }
            if (pass == 1)
                d.insert(d.begin(), '1');
        }
    }
    while (!frac.empty() && frac.back() == '0')
        frac.pop_back();
    while (whole.size() > 1 && whole[0] == '0')
        whole.erase(0, 1);
    // Some text has no digit before the point: ".5" is written as 0.5.
    if (whole.empty())
        whole.push_back('0');
    // A negative value that was rounded to nothing gets no minus: -0.00001 with four decimals is
    // written as 0.
    if (negative && !(whole == "0" && frac.empty()))
        out += '-';
    out += whole;
    if (!frac.empty()) {
        out += '.';
        out += frac;
    }
}

enum class Kind { Text, Integer, Double, Bit, Decimal, Date, Time, Timestamp, Binary };

// How one result column is read and written. cType is what the driver delivers and kind how
// appendValue() reads those bytes, so the two must agree. width is the bytes for one value and
// also the step from row to row in data. data and ind are filled in block mode only; isLong rules
// that mode out.
struct Column {
    Kind kind = Kind::Text;
    SQLSMALLINT cType = SQL_C_WCHAR;
    SQLLEN width = 0;
    bool fourDecimals = false;
    bool isLong = false;
    std::vector<char> data;
    std::vector<SQLLEN> ind;
};

Column fixed(Kind kind, SQLSMALLINT cType, size_t width)
{
    Column c;
    c.kind = kind;
    c.cType = cType;
    c.width = SQLLEN(width);
    return c;
}

// The C type per SQL type, as the program's ODBC engine chooses it.
Column describe(SQLSMALLINT sqlType, SQLULEN size, SQLSMALLINT digits)
{
    Column c;
    // A size of 0 means the driver gave no length, so it counts as long, like anything above 2000
    // characters. The extra character is for the terminator: size 20 gives 42 bytes, and a long
    // column starts with 4002.
    const auto text = [&](bool isLong) {
        c.isLong = isLong || size == 0 || size > 2000;
        c.width = SQLLEN(((c.isLong ? 2000 : size) + 1) * sizeof(SQLWCHAR));
    };
    switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
        text(false);
        break;
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
        c = fixed(Kind::Integer, SQL_C_SBIGINT, sizeof(SQLBIGINT));
        break;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        c = fixed(Kind::Double, SQL_C_DOUBLE, sizeof(double));
        break;
    case SQL_BIT:
        c = fixed(Kind::Bit, SQL_C_BIT, 1);
        break;
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        // The size counts digits only, so four bytes are added to leave room for the sign, the
        // point and the terminator.
        c = fixed(Kind::Decimal, SQL_C_CHAR, size > 0 && size <= 100 ? size + 4 : 1101);
        // Set after fixed(), which replaces the whole column and would reset the flag.
        c.fourDecimals = digits >= 0 && digits <= 4 && size > 0 && size <= 18;
        c.isLong = size == 0 || size > 100;
        break;
    case SQL_TYPE_DATE:
    case SQL_DATE:
        c = fixed(Kind::Date, SQL_C_TYPE_DATE, sizeof(SQL_DATE_STRUCT));
        break;
    case SQL_TYPE_TIME:
    case SQL_TIME:
        c = fixed(Kind::Time, SQL_C_TYPE_TIME, sizeof(SQL_TIME_STRUCT));
        break;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP:
        c = fixed(Kind::Timestamp, SQL_C_TYPE_TIMESTAMP, sizeof(SQL_TIMESTAMP_STRUCT));
        break;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        c = fixed(Kind::Binary, SQL_C_BINARY, size == 0 || size > 8000 ? 8000 : size);
        c.isLong = sqlType == SQL_LONGVARBINARY || size == 0 || size > 8000;
        break;
    default:
        // Types not listed above are read as long text.
        text(true);
        break;
    }
    return c;
}

struct Formats {
    Pattern date, time;
};

// Appends one value. ind is the driver's length in bytes, or SQL_NULL_DATA; a null writes nothing,
// which leaves an empty field between the colons.
void appendValue(std::string& out, const Column& c, const char* p, SQLLEN ind, const Formats& f, Cp950& cp950)
{
    if (ind == SQL_NULL_DATA)
        return;
    switch (c.kind) {
    case Kind::Text:
        cp950.appendWide(out, reinterpret_cast<const SQLWCHAR*>(p), size_t(ind) / sizeof(SQLWCHAR));
        break;
    case Kind::Integer:
        appendNumber(out, *reinterpret_cast<const SQLBIGINT*>(p));
        break;
    case Kind::Double:
        appendFloat(out, *reinterpret_cast<const double*>(p));
        break;
    case Kind::Bit:
        out += *p ? "True" : "False";
        break;
    case Kind::Decimal:
        appendDecimal(out, p, size_t(ind), c.fourDecimals);
        break;
    case Kind::Date: {
        const auto* d = reinterpret_cast<const SQL_DATE_STRUCT*>(p);
        f.date.append(out, d->year, d->month, d->day, 0, 0, 0);
        break;
    }
    case Kind::Time: {
        const auto* t = reinterpret_cast<const SQL_TIME_STRUCT*>(p);
        f.time.append(out, 0, 0, 0, t->hour, t->minute, t->second);
        break;
    }
    case Kind::Timestamp: {
        const auto* t = reinterpret_cast<const SQL_TIMESTAMP_STRUCT*>(p);
        f.date.append(out, t->year, t->month, t->day, 0, 0, 0);
        // A time of exactly midnight is left out, so with the default patterns 2024-03-05 00:00:00
        // is 2024/3/5, while 13:05:09 gives 2024/3/5 13:05:09. Fractions of a second are neither
        // tested nor written.
        if (t->hour || t->minute || t->second) {
            out += ' ';
            f.time.append(out, 0, 0, 0, t->hour, t->minute, t->second);
        }
        break;
    }
    case Kind::Binary:
        out.append(p, size_t(ind));
        break;
    }
}

// One value with SQLGetData, a long one in pieces that double.
SQLLEN getValue(SQLHSTMT st, SQLUSMALLINT n, const Column& c, std::vector<char>& buf)
{
    // Bytes of the terminator the driver puts after each piece of text: two for wide text, one for
    // narrow text.
    const SQLLEN unit = c.cType == SQL_C_WCHAR ? 2 : c.cType == SQL_C_CHAR ? 1 : 0;
    if (buf.size() < size_t(c.width) + 4)
        buf.resize(size_t(c.width) + 4);
    SQLLEN ind = 0, have = 0;
    for (;;) {
        const SQLRETURN rc = SQLGetData(st, n, c.cType, buf.data() + have, SQLLEN(buf.size()) - have, &ind);
        check(rc, SQL_HANDLE_STMT, st, "get data");
        if (rc == SQL_NO_DATA || ind == SQL_NULL_DATA)
            return have > 0 ? have : ind;
        // The part of the free space that holds text once the terminator is taken off. ind tells
        // what was left before this call, so ind up to room means that everything arrived and the
        // warning was about something else.
        const SQLLEN room = SQLLEN(buf.size()) - have - unit;
        if (rc == SQL_SUCCESS || unit == 0 || (ind != SQL_NO_TOTAL && ind <= room))
            return have + ind;
        // The terminator is not counted, so the next piece overwrites it. For 20000 bytes of wide
        // text in a 4006-byte buffer, the first call brings 4004; the buffer then grows to 24006
        // and the second call brings the other 15996.
        have += room;
        const size_t want = ind == SQL_NO_TOTAL ? buf.size() * 2 : size_t(have + ind + unit);
        buf.resize(std::max(want, buf.size() * 2));
    }
}

} // namespace

int main(int argc, char** argv)
{
    bool getData = false, noAutocommit = false;
    long long maxRows = -1;
    const char *datePattern = "yyyy/M/d", *timePattern = "HH:mm:ss", *am = "AM", *pm = "PM";
    int a = 1;
    // Leaves the loop with at least one argument after the option, so the ones that take a value
    // can step to it. The first argument without "--" ends the options.
    for (; a + 1 < argc && std::strncmp(argv[a], "--", 2) == 0; ++a) {
        const std::string opt = argv[a];
        if (opt == "--getdata")
            getData = true;
        else if (opt == "--no-autocommit")
            noAutocommit = true;
        else if (opt == "--rows")
            maxRows = std::atoll(argv[++a]);
        else if (opt == "--date")
            datePattern = argv[++a];
        else if (opt == "--time")
            timePattern = argv[++a];
        else if (opt == "--am")
            am = argv[++a];
        else if (opt == "--pm")
            pm = argv[++a];
        else
            fail("unknown option");
    }
    if (argc - a != 5) {
        std::fprintf(stderr,
                     "usage: %s [--getdata] [--no-autocommit] [--rows N] [--date P] [--time P] [--am S] [--pm S] "
                     "DSN USER PASSWORD SQL OUTPUT\n",
                     argv[0]);
        return 1;
    }
    Cp950 cp950;
    const std::string amText = cp950.fromUtf8(am), pmText = cp950.fromUtf8(pm);
    const Formats formats{Pattern(datePattern, cp950, amText, pmText), Pattern(timePattern, cp950, amText, pmText)};

    SQLHENV env;
    SQLHDBC dbc;
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    // The version must be set before a connection handle is allocated; the driver manager refuses
    // the allocation otherwise.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    auto dsn = cp950.wide(argv[a]), user = cp950.wide(argv[a + 1]), password = cp950.wide(argv[a + 2]);
    check(SQLConnectW(dbc, dsn.data(), SQL_NTS, user.data(), SQL_NTS, password.data(), SQL_NTS), SQL_HANDLE_DBC, dbc,
          "connect");
    // The program's read-only session. Autocommit stays on unless asked:
    // the SQLite driver reads the whole result into memory inside a
    // transaction, and the floor should not pay for that.
    SQLCHAR dbms[64] = {};
    SQLGetInfoA(dbc, SQL_DBMS_NAME, dbms, sizeof dbms, nullptr);
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    if (std::strcmp(reinterpret_cast<char*>(dbms), "PostgreSQL") == 0)
        SQLExecDirectA(st, (SQLCHAR*)"SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY", SQL_NTS);
    else if (std::strcmp(reinterpret_cast<char*>(dbms), "SQLite") == 0)
        SQLExecDirectA(st, (SQLCHAR*)"PRAGMA query_only = 1", SQL_NTS);
    // Comes after the session statement on purpose: PostgreSQL applies that setting to later
    // transactions, and with autocommit off the query would share a transaction with it.
    if (noAutocommit)
        SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
    // Closes a cursor the session statement may have left open, so that the same handle can run
    // the query.
    SQLFreeStmt(st, SQL_CLOSE);
    auto sql = cp950.wide(argv[a + 3]);
    check(SQLExecDirectW(st, sql.data(), SQL_NTS), SQL_HANDLE_STMT, st, "execute");
    SQLSMALLINT count = 0;
    SQLNumResultCols(st, &count);
    std::vector<Column> cols;
    for (SQLSMALLINT i = 1; i <= count; ++i) {
        SQLSMALLINT type = 0, digits = 0, nullable = 0, nameLen = 0;
        SQLULEN size = 0;
        SQLCHAR name[256];
        check(SQLDescribeColA(st, SQLUSMALLINT(i), name, sizeof name, &nameLen, &type, &size, &digits, &nullable),
              SQL_HANDLE_STMT, st, "describe");
        cols.push_back(describe(type, size, digits));
        // One long column moves the whole result to SQLGetData.
        getData = getData || cols.back().isLong;
    }

    // Opened after the statement has run and its columns are described, so a failing query leaves
    // an existing file as it was.
    FILE* out = std::fopen(argv[a + 4], "wb");
    if (!out)
        fail("cannot create the output file");
    std::string buf;
    buf.reserve(1 << 21);
    const auto flush = [&] {
        if (std::fwrite(buf.data(), 1, buf.size(), out) != buf.size())
            fail("write failed");
        buf.clear();
    };

    const SQLULEN rowset = getData ? 1 : 1000;
    SQLULEN fetched = 0;
    // The driver keeps the addresses of fetched, data and ind and writes to them in each fetch.
    // The vectors must not be resized, nor cols extended, after the binding.
    if (!getData) {
        SQLSetStmtAttr(st, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0);
        check(SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rowset), 0), SQL_HANDLE_STMT, st,
              "row array size");
        SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
        for (size_t i = 0; i < cols.size(); ++i) {
            Column& c = cols[i];
            c.data.resize(size_t(c.width) * rowset);
            c.ind.resize(rowset);
            check(SQLBindCol(st, SQLUSMALLINT(i + 1), c.cType, c.data.data(), c.width, c.ind.data()), SQL_HANDLE_STMT,
                  st, "bind");
        }
    }
    std::vector<char> value;
    long long rows = 0;
    // A negative limit means no limit. With 0 nothing is fetched, but the closing line is still
    // written.
    while (maxRows < 0 || rows < maxRows) {
        const SQLRETURN rc = SQLFetch(st);
        if (rc == SQL_NO_DATA)
            break;
        check(rc, SQL_HANDLE_STMT, st, "fetch");
        // The last block is usually short: 2500 rows arrive as 1000, 1000 and 500. Slots past
        // fetched still hold rows of the block before.
        const SQLULEN n = getData ? 1 : fetched;
        // The limit is tested again here because it can fall inside a block: --rows 1500 fetches
        // two blocks and writes half of the second.
        for (SQLULEN r = 0; r < n && (maxRows < 0 || rows < maxRows); ++r, ++rows) {
            for (size_t i = 0; i < cols.size(); ++i) {
                const Column& c = cols[i];
                if (i > 0)
                    buf += ':';
                if (getData) {
                    const SQLLEN ind = getValue(st, SQLUSMALLINT(i + 1), c, value);
                    appendValue(buf, c, value.data(), ind, formats, cp950);
                } else {
                    appendValue(buf, c, c.data.data() + size_t(c.width) * r, c.ind[r], formats, cp950);
                }
            }
            buf += "\r\n";
            // Writes in portions of about 1 MiB. The reserve above is twice that, so the row that
            // crosses the limit normally fits without a reallocation.
            if (buf.size() >= (1u << 20))
                flush();
        }
    }
    buf += "----------:N_Data_END\r\n";
    flush();
    // fclose writes out what stdio still holds, so a full disk may show up here for the first
    // time.
    if (std::fclose(out) != 0)
        fail("write failed");
    // Children go before parents: a connection handle cannot be freed while connected, nor the
    // environment while it has a connection.
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return 0;
}
