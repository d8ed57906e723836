#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

// The text forms of field values: what the grid shows, what the text export
// writes and what worksheet text cells hold. Dates and times follow the
// system locale's short date and long time formats.
namespace ValueText {

// At most 15 significant digits, no trailing zeros; plain form for 0 and for
// 0.0001 <= |x| < 1e15, otherwise "1.5E20" / "5E-5".
QString formatFloat(double value);
// Exact decimal text from the driver ("-12.34560") to at most four decimals,
// rounded half away from zero, no trailing zeros.
QString formatBcd(QStringView decimalText);
// Exact decimal text, trailing fraction zeros removed.
QString formatExactDecimal(QStringView decimalText);
QString formatBool(bool value);       // "True" / "False"
QString formatDate(const QDate& date);
QString formatTime(const QTime& time);
// The time part is left out at exact midnight.
QString formatDateTime(const QDateTime& dateTime);

// The patterns in use (derived once from the system locale, repaired where
// Qt's own locale data would print literal letters).
QString shortDatePattern();
QString longTimePattern();

} // namespace ValueText
