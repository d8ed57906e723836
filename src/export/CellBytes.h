#pragma once

#include <QAnyStringView>
#include <QByteArray>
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

} // namespace CellBytes
