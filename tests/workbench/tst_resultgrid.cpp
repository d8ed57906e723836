/*
 * Checks how the grid's model shows numbers in columns with a scale and how it orders rows when
 * sorted. Both tests put values into a one-column RowBlock, hand it to a ResultSet, mark that
 * fully fetched and set a ResultGridModel on top. The first then reads the displayed text of the
 * single cell. The second asks the model for a sort request, lets GridSort compute the order,
 * gives that back to the model and reads the row mapping in both directions. Expected values rely
 * on the locales set in initTestCase().
 */
#include "engine/ColumnInfo.h"
#include "engine/ResultSet.h"
#include "engine/RowBlock.h"
#include "engine/ValueText.h"
#include "workbench/ResultGridModel.h"

#include <QLocale>
#include <QTest>

#include <memory>

// The grid's model over a result held in memory.
class TestResultGrid : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void fixedDecimals_data();
    void fixedDecimals();
    void sortOrder_data();
    void sortOrder();
};

// QTest runs this once before the test functions, so the expected strings and text order do not
// depend on the machine's own locale.
void TestResultGrid::initTestCase()
{
    ValueText::setLocale(QLocale(QLocale::Chinese, QLocale::Taiwan));
    // Texts collate by the default locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

namespace {

// Selects the append call that stores the cell, separately from the column's type: a Float column
// is filled with both Double and Int cells below.
enum class Cell { Decimal, Double, Int };

} // namespace

// Stands outside the unnamed namespace because the macro specializes a Qt template and must be
// used at global scope.
Q_DECLARE_METATYPE(Cell)

void TestResultGrid::fixedDecimals_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("scale");
    QTest::addColumn<Cell>("kind");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");

    const int bcd = int(FieldType::Bcd);
    const int fmtBcd = int(FieldType::FmtBcd);
    const int flt = int(FieldType::Float);
    // numeric(12,2) as PostgreSQL and SQL Server send it, and trimmed.
    QTest::newRow("money keeps its zero") << bcd << 2 << Cell::Decimal << "111190.30"
                                          << "111190.30";
    QTest::newRow("whole money") << bcd << 2 << Cell::Decimal << "121000.00"
                                 << "121000.00";
    QTest::newRow("short fraction padded") << bcd << 2 << Cell::Decimal << "121000"
                                           << "121000.00";
    QTest::newRow("negative") << bcd << 2 << Cell::Decimal << "-0.50"
                              << "-0.50";
    // The sign goes when nothing but zeros is left, whereas -0.50 above keeps it.
    QTest::newRow("negative zero") << bcd << 2 << Cell::Decimal << "-0.00"
                                   << "0.00";
    QTest::newRow("SQL Server money") << bcd << 4 << Cell::Decimal << "12.5000"
                                      << "12.5000";
    // A tie at two places that carries through the nines to 10.00. Rounding half up and half to
    // even agree here, since the last kept digit is odd.
    QTest::newRow("longer fraction rounds") << bcd << 2 << Cell::Decimal << "9.995"
                                            << "10.00";
    // Twenty-one digits are more than a double can carry, so the text has to be padded without a
    // detour through one.
    QTest::newRow("wide decimal") << fmtBcd << 6 << Cell::Decimal << "12345678901234567890.1"
                                  << "12345678901234567890.100000";
    // Scale 0 sets no fixed number of places, and the zero fraction is dropped.
    QTest::newRow("scale 0 unchanged") << bcd << 0 << Cell::Decimal << "42.000"
                                       << "42";
    // SQLite's decimal(10,2) holds reals and integers.
    QTest::newRow("SQLite real") << flt << 2 << Cell::Double << "0.25"
                                 << "0.25";
    QTest::newRow("SQLite real short") << flt << 2 << Cell::Double << "0.5"
                                       << "0.50";
    // Padding follows the column's scale even when the cell holds an integer.
    QTest::newRow("SQLite integer") << flt << 2 << Cell::Int << "8"
                                    << "8.00";
    // Scale 0 does not mean rounding to whole numbers: 0.5 stays 0.5.
    QTest::newRow("float without scale") << flt << 0 << Cell::Double << "0.5"
                                         << "0.5";
    // A value shown with an exponent is not padded to the column's two places.
    QTest::newRow("huge real own form") << flt << 2 << Cell::Double << "1e20"
                                        << "1E20";
}

void TestResultGrid::fixedDecimals()
{
    QFETCH(int, type);
    QFETCH(int, scale);
    QFETCH(Cell, kind);
    QFETCH(QString, stored);
    QFETCH(QString, shown);

    ColumnInfo column;
    column.name = QStringLiteral("amount");
    column.type = FieldType(type);
    column.size = 30;
    column.scale = scale;
    auto block = std::make_shared<RowBlock>(1);
    switch (kind) {
    case Cell::Decimal:
        // Decimals go in as text, which keeps digits such as the trailing zero of 111190.30.
        block->appendDecimal(stored.toLatin1());
        break;
    case Cell::Double:
        block->appendDouble(stored.toDouble());
        break;
    case Cell::Int:
        block->appendInt(stored.toLongLong());
        break;
    }
    ResultSet result;
    result.open({column});
    result.append(block);
    result.setAllFetched();
    ResultGridModel model(result);
    QCOMPARE(model.index(0, 0).data().toString(), shown);
}

// The expected order lists original row numbers. For 10, NULL, 9, -3 ascending it is 1, 3, 2, 0:
// NULL, then -3, 9 and 10.
void TestResultGrid::sortOrder_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariantList>("values"); // a null QVariant for NULL
    QTest::addColumn<bool>("descending");
    QTest::addColumn<QList<int>>("order"); // result rows, top to bottom

    const int integer = int(FieldType::Integer);
    const QVariant null;
    QTest::newRow("integers by value, NULL first")
        << integer << QVariantList{10, null, 9, -3} << false << QList<int>{1, 3, 2, 0};
    QTest::newRow("descending: NULL last")
        << integer << QVariantList{10, null, 9, -3} << true << QList<int>{0, 2, 3, 1};
    // Descending is not ascending read backwards: reversing 1, 3, 0, 2 would give 2, 0, 3, 1 and
    // swap the equal rows.
    QTest::newRow("equal values keep their order, either way")
        << integer << QVariantList{2, 1, 2, 1} << true << QList<int>{0, 2, 1, 3};
    // The values lie 1.8e19 apart, more than a 64-bit integer holds, so a comparison by
    // subtraction would overflow.
    QTest::newRow("large integers beyond a double's digits")
        << int(FieldType::LargeInt) << QVariantList{Q_INT64_C(9000000000000000000), Q_INT64_C(-9000000000000000000)}
        << false << QList<int>{1, 0};
    // As text "10.50" would come before "9.25". The leading plus of "+2" must be understood too.
    QTest::newRow("decimals by value, not as text")
        << int(FieldType::Bcd) << QVariantList{"10.50", "9.25", "-0.75", "+2"} << false << QList<int>{2, 3, 1, 0};
    QTest::newRow("floats") << int(FieldType::Float) << QVariantList{1e10, -2.5, 0.125} << false << QList<int>{1, 2, 0};
    QTest::newRow("dates") << int(FieldType::Date)
                           << QVariantList{QDate(2024, 12, 1), QDate(2023, 1, 31), QDate(2024, 2, 29)} << false
                           << QList<int>{1, 2, 0};
    QTest::newRow("times") << int(FieldType::Time) << QVariantList{QTime(13, 0), QTime(9, 30, 1), QTime(9, 30)} << false
                           << QList<int>{2, 1, 0};
    // Midnight of 2 January belongs after 23:59 of the day before and one second ahead of
    // 00:00:01.
    QTest::newRow("date-times, midnight among them")
        << int(FieldType::DateTime)
        << QVariantList{QDateTime(QDate(2024, 1, 2), QTime(0, 0)), QDateTime(QDate(2024, 1, 1), QTime(23, 59)),
                        QDateTime(QDate(2024, 1, 2), QTime(0, 0, 1))}
        << false << QList<int>{1, 0, 2};
    // "b" and "B" compare equal and so keep their order, rows 0 and 1; "10" precedes "9" because
    // digits are compared as characters.
    QTest::newRow("texts by the locale, case ignored")
        << int(FieldType::String) << QVariantList{"b", "B", "a", "10", "9", null} << false
        << QList<int>{5, 3, 4, 2, 0, 1};
    QTest::newRow("text numbers in a text column stay texts")
        << int(FieldType::String) << QVariantList{"9", "10"} << false << QList<int>{1, 0};
}

void TestResultGrid::sortOrder()
{
    QFETCH(int, type);
    QFETCH(QVariantList, values);
    QFETCH(bool, descending);
    QFETCH(QList<int>, order);

    ColumnInfo column;
    column.name = QStringLiteral("v");
    column.type = FieldType(type);
    auto block = std::make_shared<RowBlock>(1);
    for (const QVariant& v : values) {
        // An invalid QVariant stands for NULL. The Bcd check has to precede the QString one, since
        // decimals are given as strings too and would otherwise be stored as plain text. Integers
        // of either width reach the last branch.
        if (v.isNull() && !v.isValid())
            block->appendNull();
        else if (column.type == FieldType::Bcd)
            block->appendDecimal(v.toString().toLatin1());
        else if (v.typeId() == QMetaType::QDate)
            block->appendDate(v.toDate());
        else if (v.typeId() == QMetaType::QTime)
            block->appendTime(v.toTime());
        else if (v.typeId() == QMetaType::QDateTime)
            block->appendDateTime(v.toDateTime().date(), v.toDateTime().time());
        else if (v.typeId() == QMetaType::Double)
            block->appendDouble(v.toDouble());
        else if (v.typeId() == QMetaType::QString)
            block->appendText(v.toString());
        else
            block->appendInt(v.toLongLong());
    }
    ResultSet result;
    result.open({column});
    result.append(block);
    result.setAllFetched();
    ResultGridModel model(result);
    // Sorting takes three steps: the model describes the sort, GridSort::order computes the row
    // numbers, and showOrder applies them. Both optionals are checked before being dereferenced,
    // and sorted is moved from, so it is not used again.
    const std::optional<GridSort::Request> request = model.sortRequest(0, descending);
    QVERIFY(request);
    std::optional<std::vector<int>> sorted = GridSort::order(*request);
    QVERIFY(sorted);
    QVERIFY(model.showOrder(std::move(*sorted), 0, descending));
    QList<int> shown;
    for (int r = 0; r < model.rowCount(); ++r)
        shown << model.queryRow(r);
    QCOMPARE(shown, order);
    // gridRow must undo queryRow. With the order 1, 3, 2, 0, grid row 0 shows result row 1, so
    // gridRow(1) has to be 0.
    for (int r = 0; r < model.rowCount(); ++r)
        QCOMPARE(model.gridRow(model.queryRow(r)), r);
}

QTEST_MAIN(TestResultGrid)
#include "tst_resultgrid.moc"
