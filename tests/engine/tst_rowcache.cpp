#include "engine/RowBlock.h"
#include "engine/RowCache.h"

#include <QTest>

namespace {

// A block of one integer column holding first, first + 1, ...
std::shared_ptr<const RowBlock> numbers(int first, int count)
{
    auto block = std::make_shared<RowBlock>(1);
    for (int i = 0; i < count; ++i)
        block->appendInt(first + i);
    return block;
}

// Blocks of 3, 1 and 4 rows: rows 0..7 hold 0..7.
RowCache threeBlocks()
{
    RowCache cache(1);
    cache.append(numbers(0, 3));
    cache.append(numbers(3, 1));
    cache.append(numbers(4, 4));
    return cache;
}

qint64 valueAt(const RowCache& cache, int row)
{
    int inBlock = -1;
    const RowBlock& b = cache.locate(row, inBlock);
    return b.intValue(inBlock, 0);
}

} // namespace

class TestRowCache : public QObject {
    Q_OBJECT
private slots:
    // Every row is found in its block, in any order of lookups (the last
    // block found is tried first).
    void locate_data()
    {
        QTest::addColumn<QList<int>>("rows");
        QTest::newRow("forward") << QList<int>{0, 1, 2, 3, 4, 5, 6, 7};
        QTest::newRow("backward") << QList<int>{7, 6, 5, 4, 3, 2, 1, 0};
        QTest::newRow("jumping") << QList<int>{5, 0, 7, 3, 3, 2, 4};
    }
    void locate()
    {
        QFETCH(QList<int>, rows);
        const RowCache cache = threeBlocks();
        QCOMPARE(cache.rowCount(), 8);
        for (int row : rows)
            QCOMPARE(valueAt(cache, row), qint64(row));
    }

    void emptyBlocksAreIgnored()
    {
        RowCache cache(1);
        cache.append(numbers(0, 0));
        cache.append(nullptr);
        QCOMPARE(cache.rowCount(), 0);
        QVERIFY(!cache.holds(0));
        QVERIFY(cache.heldBlocks().empty());
    }

    // The blocks handed out stay valid after the cache lets them go.
    void heldBlocksOutliveTheCache()
    {
        std::vector<std::shared_ptr<const RowBlock>> blocks;
        {
            RowCache cache = threeBlocks();
            blocks = cache.heldBlocks();
            cache.clear();
            QCOMPARE(cache.rowCount(), 0);
        }
        QCOMPARE(int(blocks.size()), 3);
        QCOMPARE(blocks[2]->intValue(3, 0), qint64(7));
    }
};

QTEST_APPLESS_MAIN(TestRowCache)
#include "tst_rowcache.moc"
