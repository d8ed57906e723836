// The grid's sort by one column, for callgrind: builds a result of rows in
// memory, then sorts it ("none" builds only, the baseline to subtract).
//
//   valgrind --tool=callgrind bench_grid_sort id 200000
//
// Columns: id integer (shuffled), name text (two Chinese characters and a
// number), day date, amount decimal(10,2).
#include "engine/ColumnInfo.h"
#include "engine/ResultSet.h"
#include "engine/RowBlock.h"
#include "workbench/ResultGridModel.h"

#include <QCoreApplication>
#include <QDate>
#include <QTextStream>

#include <cstdio>
#include <memory>
#include <random>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString what = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("id");
    const int rows = argc > 2 ? std::atoi(argv[2]) : 200000;
    const QStringList names{"id", "name", "day", "amount"};
    const int column = int(names.indexOf(what));
    if (column < 0 && what != QLatin1String("none")) {
        std::fprintf(stderr, "bench_grid_sort: id, name, day, amount or none\n");
        return 2;
    }
    auto col = [](const char* name, FieldType type, int size = 0, int scale = 0) {
        ColumnInfo c;
        c.name = QString::fromLatin1(name);
        c.type = type;
        c.size = size;
        c.scale = scale;
        return c;
    };
    ResultSet result;
    result.open({col("id", FieldType::Integer), col("name", FieldType::WideString), col("day", FieldType::Date),
                 col("amount", FieldType::Bcd, 10, 2)});
    std::mt19937 random(7);
    const QString family = QStringLiteral("王李張劉陳楊黃趙吳周");
    const int blockRows = 4096;
    for (int first = 0; first < rows; first += blockRows) {
        auto block = std::make_shared<RowBlock>(4);
        for (int r = first; r < std::min(rows, first + blockRows); ++r) {
            block->appendInt(qint64(random() % 1000000));
            block->appendText(family.mid(int(random() % 10), 1) + family.mid(int(random() % 10), 1)
                              + QString::number(random() % 100));
            block->appendDate(QDate(2020, 1, 1).addDays(qint64(random() % 1500)));
            const QByteArray amount = QByteArray::number(qint64(random() % 10000000)) + ".00";
            block->appendDecimal(amount);
        }
        result.append(block);
    }
    result.setAllFetched();
    ResultGridModel model(result);
    if (column >= 0 && !model.sortByColumn(column, Qt::AscendingOrder))
        return 1;
    QTextStream(stdout) << what << ' ' << model.rowCount() << " rows, first " << model.queryRow(0) << '\n';
    return 0;
}
