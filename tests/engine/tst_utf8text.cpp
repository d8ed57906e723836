/*
 * Checks the UTF-8 to UTF-16 decoder that fills text cells. Each row gives some bytes and says
 * whether Utf8Text::decode takes them itself or refuses them with a negative result. The expected
 * text comes from Qt's own decoder. The same bytes then go through Utf8Text::append into a
 * RowBlock, which must hold the right text in both cases.
 */
#include "engine/RowBlock.h"
#include "engine/Utf8Text.h"

#include <QStringDecoder>
#include <QTest>

// Every case must read as QString::fromUtf8 reads it, by the decoder where
// it takes the bytes and by QString::fromUtf8's own replacements where not;
// only a U+FEFF in front stays, which QString::fromUtf8 drops.
class tst_Utf8Text : public QObject {
    Q_OBJECT
private slots:
    void sameAsFromUtf8_data();
    void sameAsFromUtf8();
};

void tst_Utf8Text::sameAsFromUtf8_data()
{
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<bool>("decodes"); // taken without QString::fromUtf8
    const auto row = [](const char* name, QByteArray bytes, bool decodes) { QTest::newRow(name) << bytes << decodes; };
    row("empty", QByteArray(), true);
    row("short ascii", "A0001", true);
    row("ascii longer than a word", "SELECT * FROM attendance WHERE id <= 9", true);
    // The length is given because a plain literal would end at the NUL.
    row("embedded nul", QByteArray("a\0b", 3), true);
    // The ASCII part is 16 bytes, two words of eight, so the first non-ASCII byte starts exactly
    // on a word boundary.
    row("non-ascii after two ascii words", "0123456789abcdef\xC3\xA9", true);
    row("non-ascii inside the first word",
        "abc\xC3\xA9"
        "defghijk",
        true);
    row("two-byte", "caf\xC3\xA9", true);
    row("lowest two-byte", "\xC2\x80", true);
    row("three-byte chinese", "\xE9\x99\xB3\xE5\xA4\xA7\xE6\x96\x87", true);
    row("lowest three-byte", "\xE0\xA0\x80", true);
    row("replacement character", "\xEF\xBF\xBD", true);
    row("four-byte emoji as a surrogate pair", "x\xF0\x9F\x98\x80y", true);
    row("lowest four-byte", "\xF0\x90\x80\x80", true);
    row("cjk extension b", "\xF0\xA0\x80\x80\xE9\x99\xB3", true);
    // This is valid UTF-8 for U+10FFFF, a noncharacter. The decoder leaves it to
    // QString::fromUtf8, as it does with U+FDD0 and U+FFFE below.
    row("highest code point", "\xF4\x8F\xBF\xBF", false);
    row("above the highest code point", "\xF4\x90\x80\x80", false);
    row("lead byte past f4", "\xF5\x80\x80\x80", false);
    row("byte ff",
        "a\xFF"
        "b",
        false);
    row("lone continuation byte",
        "a\x80"
        "b",
        false);
    row("two-byte cut at the end", "abc\xC3", false);
    row("three-byte cut at the end", "\xE9\x99", false);
    row("four-byte cut before ascii",
        "\xF0\x9F\x98"
        "x",
        false);
    row("overlong slash in two bytes", "\xC0\xAF", false);
    row("overlong in c1", "\xC1\xBF", false);
    row("overlong in three bytes", "\xE0\x80\xAF", false);
    row("overlong in four bytes", "\xF0\x80\x80\xAF", false);
    // One below the lowest three-byte form: E0 9F BF would give U+07FF, which fits in two bytes,
    // while E0 A0 80 gives U+0800 and is taken above.
    row("u+07ff overlong in three bytes", "\xE0\x9F\xBF", false);
    row("u+fffd overlong in four bytes", "\xF0\x8F\xBF\xBD", false);
    row("lone high surrogate",
        "a\xED\xA0\x80"
        "b",
        false);
    row("lone low surrogate", "\xED\xB0\x80", false);
    // D83D and DE00 as three bytes each. Together they would name U+1F600, but UTF-8 allows that
    // character only as F0 9F 98 80.
    row("surrogate pair encoded one by one", "\xED\xA0\xBD\xED\xB8\x80", false);
    row("bom in front",
        "\xEF\xBB\xBF"
        "abc",
        true);
    row("bom in front of a text that is no UTF-8",
        "\xEF\xBB\xBF"
        "a\xFF",
        false);
    row("bom alone", "\xEF\xBB\xBF", true);
    row("bom after text", "abc\xEF\xBB\xBF", true);
    row("noncharacter fdd0", "\xEF\xB7\x90", false);
    row("noncharacter fffe", "\xEF\xBF\xBE", false);
}

void tst_Utf8Text::sameAsFromUtf8()
{
    QFETCH(QByteArray, utf8);
    QFETCH(bool, decodes);
    // ConvertInitialBom keeps a leading U+FEFF in the text. Stateless makes a sequence cut off at
    // the end an error now, instead of holding it back for a next call.
    const QString expected = QStringDecoder(
        QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless)(utf8);
    if (!utf8.startsWith("\xEF\xBB\xBF"))
        QCOMPARE(expected, QString::fromUtf8(utf8));

    // UTF-16 never needs more units than UTF-8 has bytes, so one unit per byte is enough. The
    // extra one keeps the buffer from being empty for empty input.
    std::vector<char16_t> out(size_t(utf8.size()) + 1);
    const qsizetype units = Utf8Text::decode(utf8, out.data());
    QCOMPARE(units >= 0, decodes);
    if (units >= 0)
        QCOMPARE(QStringView(out.data(), units), expected);

    // A longer cell first, nothing of which may show; the cell under test
    // starts at an odd offset.
    RowBlock block(4);
    Utf8Text::append(block,
                     "\xE9\x99\xB3\xE5\xA4\xA7\xE6\x96\x87\xE9\x99\xB3\xE5\xA4\xA7\xE6\x96\x87"
                     "0123456789012345678901234567890123456789");
    // The first cell decodes to 8 + 40 = 48 units, and these three bring the total to 51.
    Utf8Text::append(block, "odd");
    Utf8Text::append(block, utf8);
    // A cell after the one under test shows whether that one ended where it should, also when
    // replacements changed its length.
    Utf8Text::append(block, "end");
    QCOMPARE(block.kind(0, 2), RowBlock::CellKind::Text);
    QCOMPARE(block.textValue(0, 2), expected);
    QCOMPARE(block.textValue(0, 3), QStringLiteral("end"));
}

QTEST_APPLESS_MAIN(tst_Utf8Text)
#include "tst_utf8text.moc"
