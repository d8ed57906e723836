/*
 * Checks that Cp950Cells appends for a cell the same bytes as encoding the cell's text with Cp950
 * gives. The table crosses several locales with cells of many types, and each row carries a
 * function that puts its cell into a RowBlock. The locale is state shared through ValueText, so a
 * row sets it before anything is formatted and cleanup() sets it back. A second test follows the
 * running count of replaced characters across single cells.
 */
#include "common/Cp950.h"
#include "engine/CellText.h"
#include "engine/RowBlock.h"
#include "engine/ValueText.h"
#include "export/Cp950Cells.h"

#include <QtTest>

#include <limits>

using T = FieldType;

// The exports' CP950 bytes of a cell are built from numbers and pieces;
// they must be the bytes of the cell's text, under every locale the
// formats come from.
class tst_Cp950Cells : public QObject {
    Q_OBJECT
private slots:
    // QTest calls this after each data row, failed ones too, so no row hands its locale on to the
    // next.
    void cleanup() { ValueText::setLocale(QLocale::system()); }
    void sameBytesAsTheText_data();
    void sameBytesAsTheText();
    void replacedCharactersCount();
};

namespace {

using Fill = std::function<void(RowBlock&)>;

} // namespace

void tst_Cp950Cells::sameBytesAsTheText_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<int>("type");
    QTest::addColumn<Fill>("fill");

    // The locales differ in the pieces a text is made of: de_DE, for one, has a comma as its
    // decimal separator, which a writer with a fixed point would miss.
    const QLocale locales[] = {QLocale(QLocale::Chinese, QLocale::Taiwan), QLocale::c(), QLocale("de_DE"),
                               QLocale("en_US"), QLocale("ar_EG")};
    // fill must append exactly one cell, since the test reads the result from column 1 of row 0.
    struct Case {
        const char* name;
        T type;
        Fill fill;
    };
    const QDate date(2023, 1, 2);
    const QList<Case> cases{
        {"null", T::String, [](RowBlock& b) { b.appendNull(); }},
        {"int", T::Integer, [](RowBlock& b) { b.appendInt(-1234567); }},
        {"int min", T::LargeInt, [](RowBlock& b) { b.appendInt(std::numeric_limits<qint64>::min()); }},
        {"double", T::Float, [](RowBlock& b) { b.appendDouble(4.75); }},
        {"double small", T::Float, [](RowBlock& b) { b.appendDouble(-0.000123456789012345678); }},
        {"double large", T::Float, [](RowBlock& b) { b.appendDouble(1.5e20); }},
        {"double tiny", T::Float, [](RowBlock& b) { b.appendDouble(5e-5); }},
        {"double 1e15", T::Float, [](RowBlock& b) { b.appendDouble(1e15); }},
        {"double nan", T::Float, [](RowBlock& b) { b.appendDouble(std::numeric_limits<double>::quiet_NaN()); }},
        {"double -inf", T::Float, [](RowBlock& b) { b.appendDouble(-std::numeric_limits<double>::infinity()); }},
        {"bool", T::Boolean, [](RowBlock& b) { b.appendBool(true); }},
        {"decimal", T::FmtBcd, [](RowBlock& b) { b.appendDecimal("-0012.3400"); }},
        {"decimal zero", T::FmtBcd, [](RowBlock& b) { b.appendDecimal("-0.000"); }},
        {"decimal no integer", T::FmtBcd, [](RowBlock& b) { b.appendDecimal(" .50 "); }},
        {"bcd rounds up", T::Bcd, [](RowBlock& b) { b.appendDecimal("9.99995"); }},
        {"bcd rounds down", T::Bcd, [](RowBlock& b) { b.appendDecimal("-1.23454"); }},
        {"bcd plus sign", T::Bcd, [](RowBlock& b) { b.appendDecimal("+7"); }},
        {"date", T::Date, [date](RowBlock& b) { b.appendDate(date); }},
        {"date before year 1", T::Date, [](RowBlock& b) { b.appendDate(QDate(-44, 3, 15)); }},
        {"time pm", T::Time, [](RowBlock& b) { b.appendTime(QTime(12, 34, 56)); }},
        {"time am", T::Time, [](RowBlock& b) { b.appendTime(QTime(0, 5, 9)); }},
        {"time noon", T::Time, [](RowBlock& b) { b.appendTime(QTime(12, 0, 1)); }},
        {"time one pm", T::Time, [](RowBlock& b) { b.appendTime(QTime(13, 7, 8)); }},
        {"time before midnight", T::Time, [](RowBlock& b) { b.appendTime(QTime(23, 59, 59, 999)); }},
        {"time one-digit hour", T::Time, [](RowBlock& b) { b.appendTime(QTime(9, 10, 11)); }},
        {"date-time", T::DateTime, [date](RowBlock& b) { b.appendDateTime(date, QTime(19, 26, 28)); }},
        {"date-time at midnight", T::DateTime, [date](RowBlock& b) { b.appendDateTime(date, QTime(0, 0, 0, 500)); }},
        {"ascii text", T::String, [](RowBlock& b) { b.appendText(u"E100001"); }},
        {"chinese text", T::WideString, [](RowBlock& b) { b.appendText(u"陳大文 請假"); }},
        {"text CP950 lacks", T::WideString, [](RowBlock& b) { b.appendText(u"王堃 a\u00A0b"); }},
        {"surrogate pair", T::WideString, [](RowBlock& b) { b.appendText(u"x\U0001F600y"); }},
        {"lone surrogate", T::WideString, [](RowBlock& b) { b.appendText(u"x\xD800y"); }},
        {"end-user-defined", T::WideString, [](RowBlock& b) { b.appendText(u"\uE000"); }},
        {"guid", T::Guid, [](RowBlock& b) { b.appendText(u"A1-B2"); }},
        {"bytes", T::VarBytes, [](RowBlock& b) { b.appendBytes("\xB3\xAF\x01"); }},
    };
    for (const QLocale& locale : locales) {
        for (const Case& c : cases)
            QTest::addRow("%s, %s", qPrintable(locale.name()), c.name) << locale << int(c.type) << c.fill;
    }
}

void tst_Cp950Cells::sameBytesAsTheText()
{
    QFETCH(QLocale, locale);
    QFETCH(int, type);
    QFETCH(Fill, fill);
    // This has to come before cells is built and before the expected text is made, so that both
    // sides work under the same locale.
    ValueText::setLocale(locale);
    RowBlock block(2);
    // The "x" takes column 0 and moves the tested cell to column 1, so an append that ignored its
    // column would be noticed.
    block.appendText(u"x");
    fill(block);
    const Cp950Cells cells;
    // The "=" must still be in front at the end: the cell is added to the buffer, not put in its
    // place.
    QByteArray bytes("=");
    cells.append(bytes, block, 0, 1, T(type));
    // A cell of bytes has no text to encode; its bytes are expected unchanged, B3 AF 01 for the
    // one in the table.
    const QString text
        = block.kind(0, 1) == RowBlock::CellKind::Bytes ? QString() : CellText::text(block, 0, 1, T(type));
    const QByteArray expected
        = block.kind(0, 1) == RowBlock::CellKind::Bytes ? block.bytesValue(0, 1).toByteArray() : Cp950::encode(text);
    QCOMPARE(bytes, "=" + expected);
}

// The count the exports watch moves by the characters written as "?",
// whichever path wrote them.
void tst_Cp950Cells::replacedCharactersCount()
{
    RowBlock block(3);
    block.appendText(u"王堃");
    // U+1F600 is two UTF-16 units but one character, and CP950 lacks U+00A0 as well, so this cell
    // counts 2. In the first cell only 堃 is lacking, and the third loses nothing.
    block.appendText(u"a\U0001F600\u00A0");
    block.appendText(u"陳大文");
    const Cp950Cells cells;
    const int expected[] = {1, 2, 0};
    for (int c = 0; c < 3; ++c) {
        // The counter runs on from cell to cell, so it is read right before the append and only
        // the difference is compared.
        const quint64 before = Cp950::replacedCount();
        QByteArray bytes;
        cells.append(bytes, block, 0, c, T::WideString);
        QCOMPARE(int(Cp950::replacedCount() - before), expected[c]);
        // The characters that unmappable() finds in the text must agree in number with the "?"
        // written.
        QCOMPARE(int(Cp950::unmappable(block.textValue(0, c)).size()), expected[c]);
    }
}

QTEST_GUILESS_MAIN(tst_Cp950Cells)
#include "tst_cp950cells.moc"
