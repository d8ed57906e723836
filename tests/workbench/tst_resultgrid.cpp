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
};

void TestResultGrid::initTestCase()
{
    ValueText::setLocale(QLocale(QLocale::Chinese, QLocale::Taiwan));
}

namespace {

enum class Cell { Decimal, Double, Int };

} // namespace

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
    QTest::newRow("negative zero") << bcd << 2 << Cell::Decimal << "-0.00"
                                   << "0.00";
    QTest::newRow("SQL Server money") << bcd << 4 << Cell::Decimal << "12.5000"
                                      << "12.5000";
    QTest::newRow("longer fraction rounds") << bcd << 2 << Cell::Decimal << "9.995"
                                            << "10.00";
    QTest::newRow("wide decimal") << fmtBcd << 6 << Cell::Decimal << "12345678901234567890.1"
                                  << "12345678901234567890.100000";
    QTest::newRow("scale 0 unchanged") << bcd << 0 << Cell::Decimal << "42.000"
                                       << "42";
    // SQLite's decimal(10,2) holds reals and integers.
    QTest::newRow("SQLite real") << flt << 2 << Cell::Double << "0.25"
                                 << "0.25";
    QTest::newRow("SQLite real short") << flt << 2 << Cell::Double << "0.5"
                                       << "0.50";
    QTest::newRow("SQLite integer") << flt << 2 << Cell::Int << "8"
                                    << "8.00";
    QTest::newRow("float without scale") << flt << 0 << Cell::Double << "0.5"
                                         << "0.5";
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

QTEST_MAIN(TestResultGrid)
#include "tst_resultgrid.moc"
