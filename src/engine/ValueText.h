#pragma once

#include <QByteArrayView>
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTime>

class DateTimeFormatter;

// The text forms of field values: what the grid shows, what the text export
// writes and what worksheet text cells hold. Dates and times follow the
// system locale's short date and long time formats; numbers use its decimal
// separator.
namespace ValueText {

// At most 15 significant digits, no trailing zeros; plain form for 0 and for
// 0.0001 <= |x| < 1e15, otherwise "1.5E20" / "5E-5".
QString formatFloat(double value);
// Exact decimal text from the driver ("-12.34560") to at most four decimals,
// rounded half away from zero, no trailing zeros.
QString formatBcd(QStringView decimalText);
// Exact decimal text, trailing fraction zeros removed.
QString formatExactDecimal(QStringView decimalText);
// Exact decimal text with exactly scale decimals: padded with zeros, or
// rounded half away from zero ("121000" at 2 reads "121000.00").
QString formatFixedDecimal(QStringView decimalText, int scale);
QString formatBool(bool value); // "True" / "False"

// The significant digits of |value| (no trailing zeros) and its decimal
// exponent (value = d.ddd × 10^exponent), when at most 15 digits read back
// as value: then they are both its shortest form and its 15-digit rounding.
// False otherwise (and for 0, NaN, infinities, very small or large values).
bool shortDigits(double value, char (&digits)[16], int& count, int& exponent);

// The three number texts above in ASCII, written at out (cap bytes), for
// writers that encode them themselves. Return the length, or -1 when the
// locale's decimal point is not ASCII or the text does not fit.
int formatFloatAscii(double value, char* out, int cap);
int formatBcdAscii(QByteArrayView decimalText, char* out, int cap);
int formatExactDecimalAscii(QByteArrayView decimalText, char* out, int cap);
// A plain decimal (blanks at its ends, a sign, digits and at most one
// point: " -012.50") in the same one form, with "." whatever the locale
// ("-12.5"), at out (cap bytes). -1 for any other text, or when the form
// does not fit.
int plainDecimalAscii(QByteArrayView text, char* out, int cap);
QString formatDate(const QDate& date);
QString formatTime(const QTime& time);
// The time part is left out when hours, minutes and seconds are all zero.
QString formatDateTime(const QDateTime& dateTime);

// The formatter behind the three above, for callers that hold the numbers
// (the row cache) or want CP950 bytes.
const DateTimeFormatter& dateTimeFormatter();

// The patterns in use, derived from the locale and repaired where Qt's own
// locale data would print letters literally (zh_TW's "Bh:mm:ss [t]").
QString shortDatePattern();
QString longTimePattern();

// Patterns as derived for any locale (for tests and diagnostics).
QString shortDatePatternFor(const QLocale& locale);
QString longTimePatternFor(const QLocale& locale);

// Switches the locale the formats come from (the system locale by default).
void setLocale(const QLocale& locale);

} // namespace ValueText
