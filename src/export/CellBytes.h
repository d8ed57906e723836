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
// Upper-case hexadecimal digits, two a byte.
void appendHex(QByteArray& out, QByteArrayView bytes);

} // namespace CellBytes
