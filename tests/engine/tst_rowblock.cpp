/*
 * Checks that a RowBlock returns each cell exactly as it was appended, whatever its type, position
 * or later buffer changes. Cells are appended left to right, and the column count given to the
 * constructor decides where one row ends and the next begins; readers then address them by row and
 * column. The cases cover type round trips, text views, growing and squeezing the buffer, writing
 * UTF-16 text in place, and copying or moving whole blocks. Neighbouring cells are mostly read
 * back too, since a misplaced payload would damage them first.
 */
#include "common/Cp950.h"
#include "engine/RowBlock.h"

#include <QTest>

#include <algorithm>
#include <limits>

// Each case appends one odd-length ASCII cell first, so that the cell under
// test starts at an odd offset, then the value, then a trailing cell whose
// payload must stay separate from it.
class tst_RowBlock : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void textReadsBack_data();
    void textReadsBack();
    void squeezeKeepsCells();
    void growsPastItsReserve();
    void textWrittenInPlace_data();
    void textWrittenInPlace();
    void copiesAndMoves_data();
    void copiesAndMoves();
};

using Kind = RowBlock::CellKind;

// The kind column selects both the append call and the reader in roundTrip. Decimal has no row
// here because the trailing cell of each row in that test already covers it.
void tst_RowBlock::roundTrip_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("kind");
    // Held as 64 bits so that adding 1 below gives 2147483648 instead of overflowing. Values on
    // both sides of that limit must report the same kind, Int.
    const qint64 i32max = std::numeric_limits<qint32>::max();
    QTest::newRow("null") << QVariant() << int(Kind::Null);
    QTest::newRow("small int") << QVariant(qint64(-5)) << int(Kind::Int);
    QTest::newRow("int32 max") << QVariant(i32max) << int(Kind::Int);
    QTest::newRow("just past int32") << QVariant(i32max + 1) << int(Kind::Int);
    QTest::newRow("int64 min") << QVariant(std::numeric_limits<qint64>::min()) << int(Kind::Int);
    QTest::newRow("double") << QVariant(1.5e20) << int(Kind::Double);
    QTest::newRow("true") << QVariant(true) << int(Kind::Bool);
    QTest::newRow("false") << QVariant(false) << int(Kind::Bool);
    QTest::newRow("date") << QVariant(QDate(2026, 12, 15)) << int(Kind::Date);
    // Lies before Julian day 0, so the day number behind this date is negative.
    QTest::newRow("old date") << QVariant(QDate(-4800, 1, 1)) << int(Kind::Date);
    QTest::newRow("time") << QVariant(QTime(23, 59, 59, 999)) << int(Kind::Time);
    // appendDateTime receives just a date and a time, so the zone is not passed along. The
    // comparison holds in any local time zone if dateTimeValue reads the cell as UTC.
    QTest::newRow("date-time") << QVariant(QDateTime(QDate(2026, 12, 15), QTime(13, 5, 0, 250), Qt::UTC))
                               << int(Kind::DateTime);
    QTest::newRow("date-time before the julian epoch")
        << QVariant(QDateTime(QDate(-4713, 11, 23), QTime(6, 0), Qt::UTC)) << int(Kind::DateTime);
    // Even a null QString must be stored as an empty Text cell and not turn into a Null one.
    QTest::newRow("empty text") << QVariant(QString()) << int(Kind::Text);
    QTest::newRow("ascii text") << QVariant(QStringLiteral("A0001")) << int(Kind::Text);
    QTest::newRow("chinese text at an odd offset") << QVariant(QStringLiteral("陳大文")) << int(Kind::Text);
    // The é would fit in one byte but lies outside ASCII, so it must not be handled as a plain
    // ASCII character.
    QTest::newRow("latin-1 is not ascii") << QVariant(QStringLiteral("café")) << int(Kind::Text);
    // The explicit length keeps the leading zero byte, which would otherwise end the array at
    // once.
    QTest::newRow("bytes") << QVariant(QByteArray("\x00\x01\xFF", 3)) << int(Kind::Bytes);
}

void tst_RowBlock::roundTrip()
{
    QFETCH(QVariant, value);
    QFETCH(int, kind);
    // Three columns: the odd-length text, the value under test and a decimal. Each pass of the
    // loop must append exactly three cells, or the rows would shift.
    RowBlock b(3);
    for (int row = 0; row < 2; ++row) { // the second row starts at another parity
        b.appendText(QStringView(u"odd"));
        switch (Kind(kind)) {
        case Kind::Null:
            b.appendNull();
            break;
        case Kind::Int:
            b.appendInt(value.toLongLong());
            break;
        case Kind::Double:
            b.appendDouble(value.toDouble());
            break;
        case Kind::Bool:
            b.appendBool(value.toBool());
            break;
        case Kind::Date:
            b.appendDate(value.toDate());
            break;
        case Kind::Time:
            b.appendTime(value.toTime());
            break;
        case Kind::DateTime:
            b.appendDateTime(value.toDateTime().date(), value.toDateTime().time());
            break;
        case Kind::Text:
            b.appendText(value.toString());
            break;
        case Kind::Bytes:
            b.appendBytes(value.toByteArray());
            break;
        case Kind::Decimal:
            break;
        }
        b.appendDecimal("-12.50");
    }
    QCOMPARE(b.rowCount(), 2);
    // Reading starts after both rows are written, so a second row that overwrote part of the first
    // would be noticed here.
    for (int row = 0; row < 2; ++row) {
        QCOMPARE(int(b.kind(row, 1)), kind);
        switch (Kind(kind)) {
        case Kind::Null:
            QVERIFY(b.isNull(row, 1));
            break;
        case Kind::Int:
            QCOMPARE(b.intValue(row, 1), value.toLongLong());
            break;
        case Kind::Double:
            QCOMPARE(b.doubleValue(row, 1), value.toDouble());
            break;
        case Kind::Bool:
            QCOMPARE(b.boolValue(row, 1), value.toBool());
            break;
        case Kind::Date:
            QCOMPARE(b.dateValue(row, 1), value.toDate());
            break;
        case Kind::Time:
            QCOMPARE(b.timeValue(row, 1), value.toTime());
            break;
        case Kind::DateTime:
            QCOMPARE(b.dateTimeValue(row, 1), value.toDateTime());
            break;
        case Kind::Text:
            QCOMPARE(b.textValue(row, 1), value.toString());
            break;
        case Kind::Bytes:
            QCOMPARE(b.bytesValue(row, 1).toByteArray(), value.toByteArray());
            break;
        case Kind::Decimal:
            break;
        }
        // The cells on either side must be intact as well, which shows that the value did not
        // spill over its own payload.
        QCOMPARE(b.textValue(row, 0), QStringLiteral("odd"));
        QCOMPARE(b.decimalValue(row, 2).toByteArray(), QByteArray("-12.50"));
    }
}

void tst_RowBlock::textReadsBack_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("ascii") << QStringLiteral("a:b");
    QTest::newRow("chinese") << QStringLiteral("請假記錄");
    // The emoji is a surrogate pair, making this text three UTF-16 units long; both halves must
    // come back.
    QTest::newRow("unmappable") << QStringLiteral("x😀");
}

void tst_RowBlock::textReadsBack()
{
    QFETCH(QString, text);
    RowBlock b(2);
    // One ASCII character in front puts the text under test at an odd offset. Both readers,
    // textView and textValue, must then agree on it.
    b.appendText(QStringView(u"x"));
    b.appendText(text);
    QCOMPARE(b.textView(0, 1).toString(), text);
    QCOMPARE(b.textValue(0, 1), text);
}

void tst_RowBlock::squeezeKeepsCells()
{
    RowBlock b(2);
    // Reserves far more than two cells need, so that squeeze has something to release; the strict
    // comparison below depends on it.
    b.reserve(1000, 1 << 16);
    b.appendInt(7);
    b.appendText(QStringView(u"中"));
    const qsizetype before = b.memoryBytes();
    b.squeeze();
    QVERIFY(b.memoryBytes() < before);
    QCOMPARE(b.intValue(0, 0), qint64(7));
    QCOMPARE(b.textValue(0, 1), QStringLiteral("中"));
}

// Payloads written before the buffer grew read back after it, at both
// parities.
void tst_RowBlock::growsPastItsReserve()
{
    RowBlock b(2);
    // Deliberately tiny against 5000 rows, so the buffer has to grow while it already holds
    // payloads.
    b.reserve(1, 4);
    const int rows = 5000;
    for (int i = 0; i < rows; ++i) {
        // The length runs from 1 to 7 and the letter from a to z, which keeps changing where the
        // next cell starts. For i = 9 the row is "jjj" and "陳9".
        b.appendText(QString(i % 7 + 1, QLatin1Char(char('a' + i % 26))));
        b.appendText(QStringLiteral("陳%1").arg(i));
    }
    QCOMPARE(b.rowCount(), rows);
    for (int i = 0; i < rows; ++i) {
        QCOMPARE(b.textValue(i, 0), QString(i % 7 + 1, QLatin1Char(char('a' + i % 26))));
        QCOMPARE(b.textValue(i, 1), QStringLiteral("陳%1").arg(i));
    }
}

// Two or three ASCII characters in front make the in-place text start at an even or an odd offset.
void tst_RowBlock::textWrittenInPlace_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("abandonFirst");
    QTest::newRow("even start") << QStringLiteral("ab") << false;
    QTest::newRow("odd start") << QStringLiteral("abc") << false;
    QTest::newRow("abandoned, then written") << QStringLiteral("abc") << true;
}

// A text written in place reads back as the same text appended whole,
// between cells that keep their own payloads.
void tst_RowBlock::textWrittenInPlace()
{
    QFETCH(QString, before);
    QFETCH(bool, abandonFirst);
    const QString text = QStringLiteral("請假 2h");
    RowBlock b(3);
    b.appendText(before);
    // Begins a text, fills it and never ends it. This must leave no cell behind: the next
    // beginUtf16 starts afresh, and neither the row count nor the text may show any X.
    if (abandonFirst)
        std::fill_n(b.beginUtf16(40), 40, u'X');
    // Asks for room for 20 units, but the text has 5. endUtf16 states the length really written
    // and completes the cell, so the unused room is not part of it.
    char16_t* out = b.beginUtf16(20);
    std::copy(text.utf16(), text.utf16() + text.size(), out);
    b.endUtf16(text.size());
    b.appendInt(-9);
    QCOMPARE(b.rowCount(), 1);
    QCOMPARE(b.textValue(0, 0), before);
    QCOMPARE(b.kind(0, 1), Kind::Text);
    QCOMPARE(b.textView(0, 1).toString(), text);
    QCOMPARE(b.intValue(0, 2), qint64(-9));
}

void tst_RowBlock::copiesAndMoves_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("copy") << QStringLiteral("copy");
    QTest::newRow("copy assignment") << QStringLiteral("copy=");
    QTest::newRow("move") << QStringLiteral("move");
    QTest::newRow("move assignment") << QStringLiteral("move=");
}

// The target holds the cells; a copied source keeps its own, a moved one
// is empty and takes new rows.
void tst_RowBlock::copiesAndMoves()
{
    QFETCH(QString, how);
    RowBlock source(2);
    source.appendInt(42);
    source.appendText(QStringView(u"請假"));
    // Starts with another column count and a cell of its own, so the assignment has to replace the
    // shape as well as the contents.
    RowBlock target(5);
    target.appendNull();
    // The constructor cases go through a temporary block and then use the opposite assignment: a
    // copy is moved into the target, and a moved block is copied into it.
    if (how == QLatin1String("copy")) {
        RowBlock copy(source);
        target = std::move(copy);
    } else if (how == QLatin1String("copy=")) {
        target = source;
    } else if (how == QLatin1String("move")) {
        RowBlock moved(std::move(source));
        target = moved;
    } else {
        target = std::move(source);
    }
    QCOMPARE(target.columnCount(), 2);
    QCOMPARE(target.rowCount(), 1);
    QCOMPARE(target.intValue(0, 0), qint64(42));
    QCOMPARE(target.textValue(0, 1), QStringLiteral("請假"));
    const bool moved = how.startsWith(QLatin1String("move"));
    // Two cells remain after either kind of copy. Reading a moved-from block is intended here, as
    // RowBlock is expected to be empty then.
    QCOMPARE(source.cellCount(), moved ? 0 : 2);
    // Gives the source a new shape of one column and drops cells it may still hold. Writing to it
    // must not reach the target, which the last comparison checks.
    source.reset(1);
    source.appendText(QStringView(u"ab"));
    QCOMPARE(source.textValue(0, 0), QStringLiteral("ab"));
    QCOMPARE(target.textValue(0, 1), QStringLiteral("請假"));
}

// No test here needs a GUI, so a QCoreApplication is enough to run them.
QTEST_GUILESS_MAIN(tst_RowBlock)
#include "tst_rowblock.moc"
