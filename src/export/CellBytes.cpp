#include "export/CellBytes.h"

#include <QDate>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <type_traits>

namespace {

char* grow(QByteArray& out, qsizetype bytes)
{
    const qsizetype base = out.size();
    out.resize(base + bytes);
    return out.data() + base;
}

// Appends what a writer of at most room bytes writes.
template <class Write>
void appendWritten(QByteArray& out, qsizetype room, Write write)
{
    char* const start = grow(out, room);
    out.resize(out.size() - (room - (write(start) - start)));
}

void digits(char* p, int value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        p[i] = char('0' + value % 10);
        value /= 10;
    }
}

// "00" to "99": two digits in one copy.
constexpr auto kPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[size_t(2 * i)] = char('0' + i / 10);
        pairs[size_t(2 * i + 1)] = char('0' + i % 10);
    }
    return pairs;
}();

char* pair(char* p, int value)
{
    std::memcpy(p, &kPairs[size_t(2 * value)], 2);
    return p + 2;
}

// Powers of ten a double holds exactly.
constexpr double kPow10[]
    = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};

constexpr auto kPow10u = [] {
    std::array<quint64, 20> powers{};
    quint64 v = 1;
    for (quint64& p : powers) {
        p = v;
        v *= 10;
    }
    return powers;
}();

// The shortest form of a positive, finite a in [1e-3, 2^50) as fixed
// digits, when that is what std::to_chars writes; nullptr otherwise. The
// fewest decimals d for which the integer m nearest to a * 10^d reads back
// as a (m / 10^d == a: both exact, so the division rounds the way reading
// "m e-d" does) give the fewest significant digits; below 2^50 the spacing
// 10^-d exceeds four units in the last place of a, so at most one number
// of d decimals reads back as a and the product's rounding cannot miss it:
// it is the one std::to_chars picks. Its fixed form is then taken when it
// is no longer than the scientific one, as std::to_chars decides.
char* writeFewDecimals(char* p, double a)
{
    constexpr double kLimit = 1125899906842624.0; // 2^50
    if (!(a >= 1e-3 && a < kLimit))
        return nullptr;
    for (int d = 0; d < int(std::size(kPow10)); ++d) {
        const double scaled = a * kPow10[d];
        if (scaled >= kLimit)
            return nullptr;
        // The nearest integer (up at a half, which never reads back: the
        // one that does lies within 1/8 of scaled); below 2^51 scaled + 0.5
        // is exact, and the conversion is one instruction where
        // std::nearbyint is a call.
        const double m = double(qint64(scaled + 0.5));
        if (m / kPow10[d] != a)
            continue;
        quint64 rest = quint64(m);
        // Digits from the bit length: 1233 / 4096 is just above log10(2).
        const int guess = int((64 - std::countl_zero(rest | 1)) * 1233) >> 12;
        const int length = guess + 1 - (rest < kPow10u[size_t(guess)] ? 1 : 0);
        // Significant digits: a whole number's trailing zeros are not.
        int significant = length;
        if (d == 0) {
            for (quint64 v = rest; significant > 1 && v % 10 == 0; v /= 10)
                --significant;
        }
        const int fixedLength = a >= 1 ? length + (d > 0 ? 1 : 0) : 2 + d;
        // Exponents from -3 to 15: two digits.
        const int scientificLength = significant + (significant > 1 ? 1 : 0) + 4;
        if (fixedLength > scientificLength)
            return nullptr;
        // From the last digit back: the decimals, the point, the rest.
        char* const end = p + fixedLength;
        char* q = end;
        if (d > 0) {
            int left = d;
            for (; left >= 2; left -= 2) {
                q -= 2;
                pair(q, int(rest % 100));
                rest /= 100;
            }
            if (left) {
                *--q = char('0' + rest % 10);
                rest /= 10;
            }
            *--q = '.';
        }
        while (q - p >= 2) {
            q -= 2;
            pair(q, int(rest % 100));
            rest /= 100;
        }
        if (q != p)
            *--q = char('0' + rest % 10);
        return end;
    }
    return nullptr;
}

} // namespace

namespace CellBytes {

bool appendUtf16(QByteArray& out, QStringView text, qsizetype maxUnits)
{
    const qsizetype size = text.size();
    const qsizetype n = maxUnits >= 0 && size > maxUnits ? maxUnits : size;
    const char16_t* src = text.utf16();
    qsizetype end = n;
    // The cut keeps a pair whole by leaving it out.
    if (end < size && end > 0 && QChar::isHighSurrogate(src[end - 1]))
        --end;
    appendWritten(out, end * 3, [&](char* p) { return writeUtf8(p, src, end, [](char16_t) {}); });
    return n == size;
}

bool appendUtf8(QByteArray& out, QAnyStringView text, qsizetype maxUnits)
{
    return text.visit([&](auto view) {
        if constexpr (std::is_same_v<decltype(view), QStringView>) {
            return appendUtf16(out, view, maxUnits);
        } else {
            // The engine's one-byte texts are ASCII.
            const qsizetype size = view.size();
            const qsizetype n = maxUnits >= 0 && size > maxUnits ? maxUnits : size;
            out.append(reinterpret_cast<const char*>(view.data()), n);
            return n == size;
        }
    });
}

char* writeInt(char* p, qint64 value)
{
    return std::to_chars(p, p + IntRoom, value).ptr;
}

char* writeDouble(char* p, double value)
{
    if (std::isnan(value)) {
        std::memcpy(p, "NaN", 3);
        return p + 3;
    }
    if (std::isinf(value)) {
        if (value < 0) {
            std::memcpy(p, "-Infinity", 9);
            return p + 9;
        }
        std::memcpy(p, "Infinity", 8);
        return p + 8;
    }
    char* q = p;
    double a = value;
    if (std::signbit(value)) {
        *q++ = '-';
        a = -value;
    }
    if (a == 0) {
        *q++ = '0';
        return q;
    }
    if (char* end = writeFewDecimals(q, a))
        return end;
    return std::to_chars(p, p + DoubleRoom, value).ptr;
}

char* writeDate(char* p, qint64 julianDay)
{
    int y = 0, m = 0, d = 0;
    QDate::fromJulianDay(julianDay).getDate(&y, &m, &d);
    // QDate has no year 0: 1 BC is year 0 in ISO 8601.
    if (y < 0)
        ++y;
    if (y < 0) {
        *p++ = '-';
        y = -y;
    }
    if (y <= 9999) {
        p = pair(p, y / 100);
        p = pair(p, y % 100);
    } else {
        p = writeInt(p, y);
    }
    p[0] = '-';
    pair(p + 1, m);
    p[3] = '-';
    pair(p + 4, d);
    return p + 6;
}

char* writeTime(char* p, int msecs)
{
    const int ms = msecs % 1000;
    const int s = msecs / 1000;
    pair(p, s / 3600);
    p[2] = ':';
    pair(p + 3, s / 60 % 60);
    p[5] = ':';
    pair(p + 6, s % 60);
    if (!ms)
        return p + 8;
    p[8] = '.';
    digits(p + 9, ms, 3);
    return p + 12;
}

char* putRocDate(char* p, qint64 julianDay, bool& roc)
{
    int y = 0, m = 0, d = 0;
    QDate::fromJulianDay(julianDay).getDate(&y, &m, &d);
    roc = julianDay >= RocFirstDay;
    if (roc && y - 1911 < 1000) {
        digits(p, y - 1911, 3);
        p += 3;
    } else if (roc) {
        p = std::to_chars(p, p + 20, y - 1911).ptr;
    } else {
        p = std::to_chars(p, p + 20, y).ptr;
    }
    p[0] = '/';
    digits(p + 1, m, 2);
    p[3] = '/';
    digits(p + 4, d, 2);
    return p + 6;
}

char* putClock(char* p, int msecs)
{
    const int s = msecs / 1000;
    digits(p, s / 3600 % 100, 2);
    p[2] = ':';
    digits(p + 3, s / 60 % 60, 2);
    p[5] = ':';
    digits(p + 6, s % 60, 2);
    return p + 8;
}

char* writeHex(char* p, QByteArrayView bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (const char b : bytes) {
        const auto v = static_cast<unsigned char>(b);
        *p++ = kDigits[v >> 4];
        *p++ = kDigits[v & 0x0F];
    }
    return p;
}

void appendInt(QByteArray& out, qint64 value)
{
    appendWritten(out, IntRoom, [&](char* p) { return writeInt(p, value); });
}

void appendDouble(QByteArray& out, double value)
{
    appendWritten(out, DoubleRoom, [&](char* p) { return writeDouble(p, value); });
}

void appendDate(QByteArray& out, qint64 julianDay)
{
    appendWritten(out, DateRoom, [&](char* p) { return writeDate(p, julianDay); });
}

void appendTime(QByteArray& out, int msecs)
{
    appendWritten(out, TimeRoom, [&](char* p) { return writeTime(p, msecs); });
}

void appendDateTime(QByteArray& out, qint64 julianDay, int msecs)
{
    appendWritten(out, DateRoom + 1 + TimeRoom, [&](char* p) {
        p = writeDate(p, julianDay);
        *p++ = 'T';
        return writeTime(p, msecs);
    });
}

void appendHex(QByteArray& out, QByteArrayView bytes)
{
    appendWritten(out, bytes.size() * 2, [&](char* p) { return writeHex(p, bytes); });
}

} // namespace CellBytes
