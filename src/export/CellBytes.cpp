#include "export/CellBytes.h"

#include <QDate>

#include <charconv>
#include <cmath>
#include <type_traits>

namespace {

char* grow(QByteArray& out, qsizetype bytes)
{
    const qsizetype base = out.size();
    out.resize(base + bytes);
    return out.data() + base;
}

void digits(char* p, int value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        p[i] = char('0' + value % 10);
        value /= 10;
    }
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
    char* const start = grow(out, end * 3);
    char* p = start;
    for (qsizetype i = 0; i < end; ++i) {
        char32_t c = src[i];
        if (c < 0x80) {
            *p++ = char(c);
            continue;
        }
        if (c < 0x800) {
            *p++ = char(0xC0 | (c >> 6));
            *p++ = char(0x80 | (c & 0x3F));
            continue;
        }
        if (QChar::isSurrogate(c)) {
            if (QChar::isHighSurrogate(c) && i + 1 < end && QChar::isLowSurrogate(src[i + 1])) {
                c = QChar::surrogateToUcs4(char16_t(c), src[i + 1]);
                ++i;
                *p++ = char(0xF0 | (c >> 18));
                *p++ = char(0x80 | ((c >> 12) & 0x3F));
                *p++ = char(0x80 | ((c >> 6) & 0x3F));
                *p++ = char(0x80 | (c & 0x3F));
                continue;
            }
            c = 0xFFFD;
        }
        *p++ = char(0xE0 | (c >> 12));
        *p++ = char(0x80 | ((c >> 6) & 0x3F));
        *p++ = char(0x80 | (c & 0x3F));
    }
    out.resize(out.size() - (end * 3 - (p - start)));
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

void appendInt(QByteArray& out, qint64 value)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr - buf);
}

void appendDouble(QByteArray& out, double value)
{
    if (std::isnan(value)) {
        out.append("NaN", 3);
        return;
    }
    if (std::isinf(value)) {
        if (value < 0)
            out.append("-Infinity", 9);
        else
            out.append("Infinity", 8);
        return;
    }
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr - buf);
}

void appendDate(QByteArray& out, qint64 julianDay)
{
    int y = 0, m = 0, d = 0;
    QDate::fromJulianDay(julianDay).getDate(&y, &m, &d);
    // QDate has no year 0: 1 BC is year 0 in ISO 8601.
    if (y < 0)
        ++y;
    if (y < 0) {
        out.append('-');
        y = -y;
    }
    if (y <= 9999)
        digits(grow(out, 4), y, 4);
    else
        appendInt(out, y);
    char* p = grow(out, 6);
    p[0] = '-';
    digits(p + 1, m, 2);
    p[3] = '-';
    digits(p + 4, d, 2);
}

void appendTime(QByteArray& out, int msecs)
{
    const int ms = msecs % 1000;
    const int s = msecs / 1000;
    char* p = grow(out, ms ? 12 : 8);
    digits(p, s / 3600, 2);
    p[2] = ':';
    digits(p + 3, s / 60 % 60, 2);
    p[5] = ':';
    digits(p + 6, s % 60, 2);
    if (ms) {
        p[8] = '.';
        digits(p + 9, ms, 3);
    }
}

void appendDateTime(QByteArray& out, qint64 julianDay, int msecs)
{
    appendDate(out, julianDay);
    out.append('T');
    appendTime(out, msecs);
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

void appendHex(QByteArray& out, QByteArrayView bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char* p = grow(out, bytes.size() * 2);
    for (const char b : bytes) {
        const auto v = static_cast<unsigned char>(b);
        *p++ = kDigits[v >> 4];
        *p++ = kDigits[v & 0x0F];
    }
}

} // namespace CellBytes
