#pragma once

#include <QAnyStringView>
#include <QByteArray>
#include <QChar>
#include <QStringView>

// Machine-readable forms of engine cells, appended to a byte buffer
// without temporaries: what the CSV and XLSX writers put out.
namespace CellBytes {

// UTF-8 of text. At most maxUnits UTF-16 units are taken (a surrogate pair
// is never split); returns false when text was longer. A lone surrogate
// becomes U+FFFD.
bool appendUtf8(QByteArray& out, QAnyStringView text, qsizetype maxUnits = -1);
bool appendUtf16(QByteArray& out, QStringView text, qsizetype maxUnits = -1);

void appendInt(QByteArray& out, qint64 value);
// The shortest text that reads back as the same double; "NaN",
// "Infinity", "-Infinity" for those.
void appendDouble(QByteArray& out, double value);
// ISO 8601: "2024-02-29"; years before 1 as astronomical years ("-0044").
void appendDate(QByteArray& out, qint64 julianDay);
// "13:05:09", with ".250" when there are milliseconds.
void appendTime(QByteArray& out, int msecs);
// "2024-02-29T13:05:09".
void appendDateTime(QByteArray& out, qint64 julianDay, int msecs);
// The date with the year of the Republic of China, "115/01/02" (at least
// three digits: "001/01/01" for 1912), at p, which has room for
// RocDateRoom bytes; returns the end. A date before 1912 has no such year:
// it is written as its Gregorian one, "1911/12/31", and roc is false.
inline constexpr int RocDateRoom = 32;
char* putRocDate(char* p, qint64 julianDay, bool& roc);
// "13:05:09", at p (8 bytes); returns the end.
char* putClock(char* p, int msecs);
// The first day of the Republic of China's years, 1912-01-01.
inline constexpr qint64 RocFirstDay = 2419403;

// Upper-case hexadecimal digits, two a byte.
void appendHex(QByteArray& out, QByteArrayView bytes);

// The same forms written at p, which has room for the bytes named, for a
// writer with a buffer of its own (OutBuffer); each returns the end.
inline constexpr int IntRoom = 20;
inline constexpr int DoubleRoom = 32;
inline constexpr int DateRoom = 24;
inline constexpr int TimeRoom = 12;
char* writeInt(char* p, qint64 value);
// The bytes std::to_chars writes (shortest, fixed or scientific as it
// picks), found without its search for a value of few decimals.
char* writeDouble(char* p, double value);
char* writeDate(char* p, qint64 julianDay);
char* writeTime(char* p, int msecs);
// Room: two bytes a byte.
char* writeHex(char* p, QByteArrayView bytes);

// UTF-8 of units [0, n) of text at p, which has room for 3 bytes a unit;
// every ASCII unit is also handed to onAscii (a writer's look for the
// characters it must quote, in the same pass). A lone surrogate becomes
// U+FFFD.
template <class OnAscii>
char* writeUtf8(char* p, const char16_t* src, qsizetype n, OnAscii&& onAscii)
{
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = src[i];
        if (c < 0x80) {
            onAscii(char16_t(c));
            *p++ = char(c);
            continue;
        }
        if (c < 0x800) {
            *p++ = char(0xC0 | (c >> 6));
            *p++ = char(0x80 | (c & 0x3F));
            continue;
        }
        if (QChar::isSurrogate(c)) {
            if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(src[i + 1])) {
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
    return p;
}

} // namespace CellBytes
