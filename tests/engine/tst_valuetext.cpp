#include "engine/ValueText.h"

#include <QRegularExpression>
#include <QTest>

class tst_ValueText : public QObject {
    Q_OBJECT
private slots:
    void init() { ValueText::setLocale(QLocale::c()); }

    void formatFloat_data();
    void formatFloat();
    void formatBcd_data();
    void formatBcd();
    void formatExactDecimal_data();
    void formatExactDecimal();
    void dateTimeUnderLocale_data();
    void dateTimeUnderLocale();
    void systemLocaleGivesRealDates();
    void decimalSeparatorFollowsLocale();
};

void tst_ValueText::formatFloat_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << "0";
    QTest::newRow("negative zero") << -0.0 << "0";
    QTest::newRow("integral") << 42.0 << "42";
    QTest::newRow("fraction") << 1.5 << "1.5";
    QTest::newRow("negative fraction") << -0.25 << "-0.25";
    QTest::newRow("binary noise cut at 15 digits") << 0.1 + 0.2 << "0.3";
    QTest::newRow("15 digits kept") << 123456789012345.0 << "123456789012345";
    QTest::newRow("smallest plain") << 0.0001 << "0.0001";
    QTest::newRow("below plain range") << 0.00005 << "5E-5";
    QTest::newRow("negative tiny") << -1.5e-7 << "-1.5E-7";
    QTest::newRow("at 1e15") << 1e15 << "1E15";
    QTest::newRow("large") << 1.5e20 << "1.5E20";
    QTest::newRow("rounds up into exponent form") << 999999999999999.9 << "1E15";
    QTest::newRow("real from float column") << double(0.25f) << "0.25";
    QTest::newRow("nan") << std::nan("") << "NAN";
    QTest::newRow("infinity") << -HUGE_VAL << "-INF";
}

void tst_ValueText::formatFloat()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(ValueText::formatFloat(value), text);
}

void tst_ValueText::formatBcd_data()
{
    QTest::addColumn<QString>("decimal");
    QTest::addColumn<QString>("text");
    QTest::newRow("two decimals") << "12345.67"
                                  << "12345.67";
    QTest::newRow("trailing zeros") << "-123.4500"
                                    << "-123.45";
    QTest::newRow("integral") << "100.0000"
                              << "100";
    QTest::newRow("rounds half up") << "1.23455"
                                    << "1.2346";
    QTest::newRow("rounds down") << "1.23454"
                                 << "1.2345";
    QTest::newRow("carry into integer") << "9.99995"
                                        << "10";
    QTest::newRow("negative carry") << "-0.99999"
                                    << "-1";
    QTest::newRow("rounds to zero") << "-0.00001"
                                    << "0";
    QTest::newRow("leading zeros") << "007.5"
                                   << "7.5";
    QTest::newRow("no integer part") << ".5"
                                     << "0.5";
}

void tst_ValueText::formatBcd()
{
    QFETCH(QString, decimal);
    QFETCH(QString, text);
    QCOMPARE(ValueText::formatBcd(decimal), text);
}

void tst_ValueText::formatExactDecimal_data()
{
    QTest::addColumn<QString>("decimal");
    QTest::addColumn<QString>("text");
    QTest::newRow("28 digits kept") << "12345678901234567.0123456789"
                                    << "12345678901234567.0123456789";
    QTest::newRow("trailing zeros") << "1.500000"
                                    << "1.5";
    QTest::newRow("zero") << "0.0000"
                          << "0";
    QTest::newRow("negative") << "-42"
                              << "-42";
}

void tst_ValueText::formatExactDecimal()
{
    QFETCH(QString, decimal);
    QFETCH(QString, text);
    QCOMPARE(ValueText::formatExactDecimal(decimal), text);
}

void tst_ValueText::dateTimeUnderLocale_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QDateTime>("value");
    QTest::addColumn<QString>("text");
    const QDateTime afternoon(QDate(2026, 12, 15), QTime(13, 5, 0));
    const QDateTime midnight(QDate(2026, 12, 15), QTime(0, 0, 0));
    QTest::newRow("zh_TW afternoon") << QLocale("zh_TW") << afternoon << "2026/12/15 下午1:05:00";
    QTest::newRow("zh_TW midnight is the date alone") << QLocale("zh_TW") << midnight << "2026/12/15";
    QTest::newRow("C afternoon") << QLocale::c() << afternoon << "15 Dec 2026 13:05:00";
    QTest::newRow("C midnight is the date alone") << QLocale::c() << midnight << "15 Dec 2026";
    QTest::newRow("milliseconds alone still midnight")
        << QLocale::c() << QDateTime(QDate(2026, 1, 2), QTime(0, 0, 0, 500)) << "2 Jan 2026";
}

void tst_ValueText::dateTimeUnderLocale()
{
    QFETCH(QLocale, locale);
    QFETCH(QDateTime, value);
    QFETCH(QString, text);
    ValueText::setLocale(locale);
    QCOMPARE(ValueText::formatDateTime(value), text);
}

// Run under LC_ALL=zh_TW.UTF-8 and C.UTF-8 by CTest: whatever the locale,
// the texts must be real dates and times, without pattern letters that Qt
// would print literally.
void tst_ValueText::systemLocaleGivesRealDates()
{
    ValueText::setLocale(QLocale::system());
    const QString time = ValueText::formatTime(QTime(13, 5, 7));
    const QString date = ValueText::formatDate(QDate(2026, 12, 15));
    static const QRegularExpression realTime(QStringLiteral("^(上午|下午|AM|PM)?\\s?(1|01|13):05:07(\\s?(AM|PM))?$"));
    QVERIFY2(realTime.match(time).hasMatch(), qPrintable(time));
    QVERIFY2(time.contains(QLatin1String("05:07")), qPrintable(time));
    QVERIFY2(date.contains(QLatin1String("2026")) || date.contains(QLatin1String("26")), qPrintable(date));
    QVERIFY2(!date.contains(QLatin1Char('B')), qPrintable(date));
}

void tst_ValueText::decimalSeparatorFollowsLocale()
{
    ValueText::setLocale(QLocale(QLocale::German, QLocale::Germany));
    QCOMPARE(ValueText::formatFloat(1.5), QStringLiteral("1,5"));
    QCOMPARE(ValueText::formatBcd(u"-2.25"), QStringLiteral("-2,25"));
}

QTEST_GUILESS_MAIN(tst_ValueText)
#include "tst_valuetext.moc"
