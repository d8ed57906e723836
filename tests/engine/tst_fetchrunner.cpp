#include "common/AppError.h"
#include "engine/Cursor.h"
#include "engine/FetchRunner.h"
#include "engine/RowBlock.h"
#include "engine/Session.h"
#include "support/MemoryDatabase.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <new>
#include <semaphore>

using T = FieldType;

namespace {

// Every answer of a runner, in order, as text: "opened 1", "rows 1 3 [1..3]",
// "finished 1 end", "failed 2 <message>", "cancelled 2".
struct Answers {
    QStringList log;
    QList<qint64> values;        // the first column of every row, in arrival order
    int answered = 0;            // finished or failed
    qint64 counted = 0;          // rows told by rowsCounted
    QList<qsizetype> blockCosts; // what each block cost, perRow included
    qsizetype perRow = 0;

    explicit Answers(FetchRunner& runner)
    {
        QObject::connect(&runner, &FetchRunner::opened, [this](FetchRunner::Token t, const QList<ColumnInfo>&) {
            log << QStringLiteral("opened %1").arg(t);
        });
        QObject::connect(&runner, &FetchRunner::rowsArrived,
                         [this](FetchRunner::Token t, const std::shared_ptr<const RowBlock>& b) {
                             for (int r = 0; r < b->rowCount(); ++r)
                                 values << b->intValue(r, 0);
                             log << QStringLiteral("rows %1 %2").arg(t).arg(b->rowCount());
                         });
        QObject::connect(&runner, &FetchRunner::finished, [this](FetchRunner::Token t, bool atEnd) {
            log << QStringLiteral("finished %1%2").arg(t).arg(atEnd ? " end" : "");
            ++answered;
        });
        QObject::connect(&runner, &FetchRunner::failed, [this](FetchRunner::Token t, const std::exception_ptr& e) {
            try {
                std::rethrow_exception(e);
            } catch (const CancelledError&) {
                log << QStringLiteral("cancelled %1").arg(t);
            } catch (const AppError& error) {
                log << QStringLiteral("failed %1 %2").arg(t).arg(error.message());
            } catch (const std::bad_alloc&) {
                log << QStringLiteral("out of memory %1").arg(t);
            }
            ++answered;
        });
        QObject::connect(&runner, &FetchRunner::rowsCounted,
                         [this](FetchRunner::Token, qint64 rows) { counted += rows; });
        QObject::connect(&runner, &FetchRunner::rowsArrived,
                         [this](FetchRunner::Token, const std::shared_ptr<const RowBlock>& b) {
                             blockCosts << b->memoryBytes() + b->rowCount() * perRow;
                         });
    }
    bool waitFor(int count)
    {
        return QTest::qWaitFor([&] { return answered >= count; });
    }
};

} // namespace

class TestFetchRunner : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Session> m_session;
    std::unique_ptr<MemoryDatabase> m_db;

    void addCounting(const QString& sql, int n)
    {
        QList<QVariantList> rows;
        for (int i = 1; i <= n; ++i)
            rows << QVariantList{i};
        m_db->addResult(sql, {MemoryDatabase::col("N", T::Integer)}, rows);
    }
    static QList<qint64> counting(int n)
    {
        QList<qint64> out;
        for (int i = 1; i <= n; ++i)
            out << i;
        return out;
    }

private slots:
    void init()
    {
        m_session = std::make_unique<Session>(m_dir.filePath("engine.ini"));
        m_db = std::make_unique<MemoryDatabase>(m_session.get());
    }
    void cleanup()
    {
        m_db.reset();
        m_session.reset();
    }

    // The first block comes with the statement; the rest on request, in
    // whole blocks, and the end is told once reached.
    void executeThenFetchRest_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QStringList>("log");
        QTest::newRow("empty") << 0 << QStringList{"opened 1", "finished 1 end", "finished 2 end"};
        QTest::newRow("less than a block")
            << 7 << QStringList{"opened 1", "rows 1 7", "finished 1 end", "finished 2 end"};
        QTest::newRow("exactly a block") << 10 << QStringList{"opened 1", "rows 1 10", "finished 1", "finished 2 end"};
        QTest::newRow("three blocks and a bit")
            << 31 << QStringList{"opened 1",  "rows 1 10", "finished 1",    "rows 2 10",
                                 "rows 2 10", "rows 2 1",  "finished 2 end"};
    }
    void executeThenFetchRest()
    {
        QFETCH(int, rows);
        QFETCH(QStringList, log);
        addCounting("select n", rows);
        FetchRunner runner;
        runner.setBlockRows(10);
        Answers answers(runner);
        QCOMPARE(runner.execute(m_db.get(), "select n", 10), FetchRunner::Token(1));
        QCOMPARE(runner.fetch(-1), FetchRunner::Token(2));
        QVERIFY(runner.busy());
        QVERIFY(answers.waitFor(2));
        QVERIFY(!runner.busy());
        QCOMPARE(answers.log, log);
        QCOMPARE(answers.values, counting(rows));
    }

    void failuresCarryTheirToken_data()
    {
        QTest::addColumn<int>("fetchErrorAt"); // 0: the statement itself fails
        QTest::addColumn<QStringList>("log");
        QTest::newRow("statement") << 0 << QStringList{"failed 1 no such table", "finished 2 end"};
        QTest::newRow("second fetch") << 2
                                      << QStringList{"opened 1", "rows 1 10", "finished 1", "failed 2 read failed"};
    }
    void failuresCarryTheirToken()
    {
        QFETCH(int, fetchErrorAt);
        QFETCH(QStringList, log);
        addCounting("select n", 25);
        if (fetchErrorAt > 0)
            m_db->setFetchErrorAt(fetchErrorAt, EngineError("read failed", "HY000", 7));
        FetchRunner runner;
        runner.setBlockRows(10);
        Answers answers(runner);
        runner.execute(m_db.get(), fetchErrorAt ? "select n" : "select nothing", 10);
        runner.fetch(-1);
        QVERIFY(answers.waitFor(2));
        QCOMPARE(answers.log.replaceInStrings(QRegularExpression("failed 1 .*"), "failed 1 no such table"), log);
    }

    // A cancel stops the job under way at its next check and every request
    // made before it; a request made after it runs.
    void cancelStopsEverythingAskedBefore()
    {
        addCounting("select n", 25);
        FetchRunner runner;
        runner.setBlockRows(10);
        Answers answers(runner);
        std::binary_semaphore started{0};
        std::binary_semaphore go{0};
        bool sawCancel = false;
        runner.execute(m_db.get(), "select n", 10);
        runner.run([&](FetchRunner::Job& job) {
            started.release();
            go.acquire();
            sawCancel = job.cancelled();
            return false;
        });
        runner.fetch(-1);
        started.acquire();
        runner.cancel();
        go.release();
        const FetchRunner::Token after = runner.execute(m_db.get(), "select n", 10);
        QVERIFY(answers.waitFor(4));
        QVERIFY(sawCancel);
        QCOMPARE(answers.log.mid(answers.log.size() - 4),
                 (QStringList{"cancelled 3", "opened 4", "rows 4 10", QStringLiteral("finished %1").arg(after)}));
    }

    // A job takes the running statement, reads on, and gives it back: the
    // next fetch goes on from there, no row lost or read twice.
    void jobContinuesTheStatement()
    {
        addCounting("select n", 35);
        FetchRunner runner;
        runner.setBlockRows(10);
        Answers answers(runner);
        runner.execute(m_db.get(), "select n", 10);
        runner.run([](FetchRunner::Job& job) {
            std::shared_ptr<Cursor> cursor = std::exchange(job.cursor(), nullptr);
            auto block = std::make_shared<RowBlock>(1);
            cursor->fetch(*block, 10);
            job.announceRows(std::move(block));
            job.cursor() = std::move(cursor);
            return false;
        });
        runner.fetch(-1);
        QVERIFY(answers.waitFor(3));
        QCOMPARE(answers.values, counting(35));
        QCOMPARE(answers.log.last(), QStringLiteral("finished 3 end"));
    }

    void releaseEndsTheStatement()
    {
        addCounting("select n", 35);
        FetchRunner runner;
        runner.setBlockRows(10);
        Answers answers(runner);
        runner.execute(m_db.get(), "select n", 10);
        runner.release();
        runner.fetch(-1);
        QVERIFY(answers.waitFor(2));
        QCOMPARE(answers.values, counting(10));
        QCOMPARE(answers.log.last(), QStringLiteral("finished 2 end"));
    }

    // A budget ends a fetch of an endless result: the block that reaches it
    // comes whole and is the last; the blocks before it came in whole
    // blocks, the ones near the end smaller.
    void budgetEndsTheFetch()
    {
        m_db->addEndlessResult("select n from forever", {MemoryDatabase::col("N", T::Integer)},
                               [](qint64 n) { return QVariantList{n + 1}; });
        FetchRunner runner;
        runner.setBlockRows(100);
        Answers answers(runner);
        answers.perRow = 48;
        runner.execute(m_db.get(), "select n from forever", 100);
        FetchRunner::Budget budget;
        budget.bytes = 20000;
        budget.perRow = 48;
        runner.fetch(-1, budget);
        QVERIFY(answers.waitFor(2));
        QCOMPARE(answers.log.last(), QStringLiteral("finished 2"));
        const QList<qsizetype> costs = answers.blockCosts.mid(1); // the execute's block has no budget
        QVERIFY(costs.size() >= 2);
        qsizetype spent = 0;
        for (qsizetype cost : costs)
            spent += cost;
        QVERIFY2(spent >= budget.bytes, qPrintable(QString::number(spent)));
        QVERIFY2(spent - costs.last() < budget.bytes, qPrintable(QString::number(spent - costs.last())));
        // Overshoot of less than a row or two, not a block of 100 rows.
        QVERIFY2(spent - budget.bytes < 2 * (costs.first() / 100 + 8), qPrintable(QString::number(spent)));
        QCOMPARE(answers.values, counting(int(answers.values.size())));
        // The statement goes on from there.
        runner.fetch(10);
        QVERIFY(answers.waitFor(3));
        QCOMPARE(answers.values, counting(int(answers.values.size())));
        QCOMPARE(answers.counted, 0);
    }

    // Past the budget a count reads on, holding nothing, and tells the rows
    // it read, to the end of the statement.
    void countReadsOnPastTheBudget()
    {
        addCounting("select n", 95);
        FetchRunner runner;
        runner.setBlockRows(10);
        Answers answers(runner);
        runner.execute(m_db.get(), "select n", 10);
        FetchRunner::Budget budget;
        budget.bytes = 1; // the first block reaches it
        budget.countPast = true;
        runner.fetch(-1, budget);
        QVERIFY(answers.waitFor(2));
        QCOMPARE(answers.log.last(), QStringLiteral("finished 2 end"));
        QCOMPARE(answers.values, counting(20));
        QCOMPARE(answers.counted, 75);
    }

    // An allocation that fails in a fetch fails the request, the rows handed
    // over before it stay handed over.
    void allocationFailureFailsTheFetch()
    {
        addCounting("select n", 95);
        m_db->setBeforeFetch([](int call) {
            if (call == 3)
                throw std::bad_alloc();
        });
        FetchRunner runner;
        runner.setBlockRows(10);
        Answers answers(runner);
        runner.execute(m_db.get(), "select n", 10);
        runner.fetch(-1);
        QVERIFY(answers.waitFor(2));
        QCOMPARE(answers.log.last(), QStringLiteral("out of memory 2"));
        QCOMPARE(answers.values, counting(20));
    }

    // Destroyed with work queued: nothing answers, nothing hangs.
    void destroyedWhileBusy()
    {
        addCounting("select n", 5000);
        int answers = 0;
        {
            FetchRunner runner;
            runner.setBlockRows(1);
            connect(&runner, &FetchRunner::finished, [&] { ++answers; });
            runner.execute(m_db.get(), "select n", 10);
            runner.fetch(-1);
        }
        QTest::qWait(10);
        QCOMPARE(answers, 0);
    }
};

QTEST_GUILESS_MAIN(TestFetchRunner)
#include "tst_fetchrunner.moc"
