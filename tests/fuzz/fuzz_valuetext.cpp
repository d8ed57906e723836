// The text writers every exported or shown value goes through: dates and
// times in any pattern a locale may bring (DateTimeFormatter, which must
// write what QLocale writes), floats and decimal texts from the database
// (ValueText), and the CP950 bytes the export makes of them (Cp950Cells).
#include "common/Cp950.h"
#include "engine/DateTimeFormatter.h"
#include "engine/RowBlock.h"
#include "engine/ValueText.h"
#include "export/Cp950Cells.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

const QLocale& localeFor(uint8_t pick)
{
    static const QLocale locales[]
        = {QLocale::c(), QLocale(QLocale::Chinese, QLocale::Taiwan), QLocale(QLocale::English, QLocale::UnitedStates),
           QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::Arabic, QLocale::Egypt)};
    return locales[pick % std::size(locales)];
}

// The first day QLocale is asked about, well before the year 1, to the
// year 27000 or so.
constexpr qint64 kFirstDay = 1000000;
constexpr qint64 kDays = 9000000;

bool isDecimalText(const QString& s)
{
    static const QRegularExpression re(QStringLiteral("^-?[0-9]+(\\.[0-9]+)?$"));
    return re.match(s).hasMatch();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // "." as the decimal point, so that the texts read back.
    ValueText::setLocale(QLocale::c());
    return 0;
}

// Input: a locale byte, 8 bytes of day and time (or a double), then the
// pattern or decimal text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 9)
        return 0;
    const QLocale& locale = localeFor(data[0]);
    quint32 day = 0;
    quint32 msecs = 0;
    std::memcpy(&day, data + 1, 4);
    std::memcpy(&msecs, data + 5, 4);
    double real = 0;
    std::memcpy(&real, data + 1, 8);
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 9), qsizetype(size - 9));

    if (text.size() <= 48) {
        const DateTimeFormatter formatter(locale, text, text);
        const qint64 jd = kFirstDay + qint64(day % kDays);
        const int ms = int(msecs % 86400000u);
        const QString date = formatter.date(jd);
        check(date == locale.toString(QDate::fromJulianDay(jd), text));
        const QString time = formatter.time(ms);
        check(time == locale.toString(QTime::fromMSecsSinceStartOfDay(ms), text));
        // The export's CP950 bytes are those of the text.
        RowBlock block(1);
        block.appendDateTime(QDate::fromJulianDay(jd), QTime::fromMSecsSinceStartOfDay(ms));
        QByteArray bytes;
        Cp950Cells(formatter).append(bytes, block, 0, 0, FieldType::DateTime);
        check(bytes == Cp950::encode(formatter.dateTime(jd, ms)));
    }

    // 15 significant digits: a bounded text, as near as that allows, that
    // reads back as itself. Near the largest double it rounds past it, so
    // it is read back wider.
    const QString shown = ValueText::formatFloat(real);
    check(shown.size() <= 24);
    if (std::isfinite(real)) {
        const long double back = std::strtold(shown.toLatin1().constData(), nullptr);
        check(std::abs(back - (long double)real) <= std::abs((long double)real) * 1e-14L);
        if (std::abs(back) <= std::numeric_limits<double>::max())
            check(ValueText::formatFloat(double(back)) == shown);
    }

    // Any text gives a bounded one: at most a carry and a zero more than
    // the input. A decimal text, once formatted, formats to itself.
    const QString exact = ValueText::formatExactDecimal(text);
    check(exact.size() <= text.size() + 1);
    const QString bcd = ValueText::formatBcd(text);
    check(bcd.size() <= text.size() + 2);
    if (isDecimalText(text.trimmed())) {
        check(ValueText::formatExactDecimal(exact) == exact);
        check(isDecimalText(exact) && isDecimalText(bcd));
        check(ValueText::formatBcd(bcd) == bcd);
        const qsizetype dot = bcd.indexOf(QLatin1Char('.'));
        check(dot < 0 || bcd.size() - dot - 1 <= 4);
    }
    return 0;
}
