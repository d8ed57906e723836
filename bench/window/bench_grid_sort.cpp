// The grid's sort by one column, for callgrind: builds a result of rows in
// memory, then sorts it ("none" builds only, the baseline to subtract).
//
//   valgrind --tool=callgrind bench_grid_sort id 200000
//
// With a third argument "gui" it prints the wall-clock time of each part:
// what the GUI thread does (the request, and the hand-over of the order to
// a grid showing the model) and what the worker does (the order itself).
//
// Columns: id integer (shuffled), name text (two Chinese characters and a
// number), day date, amount decimal(10,2).
#include "engine/ColumnInfo.h"
#include "engine/ResultSet.h"
#include "engine/RowBlock.h"
#include "workbench/ResultGridModel.h"

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QTableView>
#include <QTextStream>

#include <cstdio>
#include <memory>
#include <random>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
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
    const bool timed = argc > 3 && QByteArray(argv[3]) == "gui";
    // A view on the model, as the window has: the hand-over resets it.
    std::unique_ptr<QTableView> view;
    if (timed) {
        view = std::make_unique<QTableView>();
        view->setModel(&model);
        view->resize(800, 600);
        view->show();
        view->setCurrentIndex(model.index(rows / 2, 0));
        QCoreApplication::processEvents();
    }
    if (column >= 0) {
        QElapsedTimer clock;
        clock.start();
        auto request = model.sortRequest(column, false);
        const qint64 asked = clock.restart();
        auto sorted = request ? GridSort::order(*request) : std::nullopt;
        const qint64 ordered = clock.restart();
        if (!sorted || !model.showOrder(std::move(*sorted), column, false))
            return 1;
        if (view)
            QCoreApplication::processEvents();
        const qint64 shown = clock.elapsed();
        if (timed)
            std::printf("%s: GUI thread %lld ms (request %lld, hand-over and repaint %lld); worker %lld ms\n",
                        qPrintable(what), asked + shown, asked, shown, ordered);
    }
    QTextStream(stdout) << what << ' ' << model.rowCount() << " rows, first " << model.queryRow(0) << '\n';
    return 0;
}
