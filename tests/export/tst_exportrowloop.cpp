/*
 * Drives the export loop with made-up rows and checks what it hands to a writer, what it reports
 * and what is left on disk when it ends early. A generated source supplies numbered blocks and can
 * raise a stop or an error at a chosen one; the writers are the real formats, a wrapper that
 * raises the stop at a chosen phase, or a recorder that logs its calls. Many cases run with one
 * thread and with two and expect the same outcome. Further tests cover splitting into several
 * files, the lookup of formats and encodings by name, and the shell completion.
 */
#include "support/ExportTestKit.h"

#include "common/AppError.h"
#include "engine/RowBlock.h"
#include "export/CsvWriter.h"
#include "export/ExportFormat.h"
#include "export/TextWriter.h"
#include "export/WorksheetRowWriter.h"
#include "export/XlsxWriter.h"

#include <QRandomGenerator>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

using namespace ExportTestKit;
using T = FieldType;

// Lets the enum be a column of the test tables and be read back with QFETCH. The macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(ExportRowLoop::Threads)

namespace {

// Blocks of rows (an integer and a 32-digit hexadecimal text that does not
// compress), with a stop or an error at a chosen block.
class GeneratedSource final : public RowSource {
public:
    GeneratedSource(int blocks, int rowsPerBlock) : m_blocks(blocks), m_rowsPerBlock(rowsPerBlock) {}

    std::atomic<bool>* cancelAt = nullptr; // set before handing out block cancelBlock
    // Blocks are counted from 0, so 5 means the sixth. The default -1 equals no block number and
    // leaves the stop off; failBlock works the same way.
    int cancelBlock = -1;
    int failBlock = -1; // throws instead of handing out this block
    // Both the number of the next block and the count of blocks given out. It is a plain int, so
    // the tests read it after the run has returned.
    int handedOut = 0;

    // The end is tested first, then the error, then the stop. Every call refills the same m_block,
    // so a pointer from an earlier call shows the new rows afterwards.
    const RowBlock* nextBlock() override
    {
        if (handedOut == m_blocks)
            return nullptr;
        if (handedOut == failBlock)
            throw EngineError(QStringLiteral("MainData: connection lost"), QStringLiteral("08S01"));
        // The stop is raised but the block is still filled and returned, so the loop has to notice
        // the flag by itself.
        if (cancelAt && handedOut == cancelBlock)
            cancelAt->store(true);
        m_block.reset(2);
        for (int r = 0; r < m_rowsPerBlock; ++r) {
            // Numbers run on across blocks from 1: with 1000 rows a block, block 5 starts at 5 *
            // 1000 + 0 + 1 = 5001. The cast makes the product 64 bits wide.
            m_block.appendInt(qint64(handedOut) * m_rowsPerBlock + r + 1);
            // Two 64-bit numbers, each padded to 16 hexadecimal digits, give the 32 characters the
            // column declares. They carry 16 random bytes a row, so 200000 rows hold 3.2 million
            // bytes that no compression removes, more than the 1 MiB limit of the "disk full" case
            // even for xlsx.
            const quint64 a = QRandomGenerator::global()->generate64();
            const quint64 b = QRandomGenerator::global()->generate64();
            m_block.appendText(
                QStringLiteral("%1%2").arg(a, 16, 16, QLatin1Char('0')).arg(b, 16, 16, QLatin1Char('0')));
        }
        ++handedOut;
        return &m_block;
    }

private:
    int m_blocks;
    int m_rowsPerBlock;
    RowBlock m_block;
};

// Has to agree with what GeneratedSource appends, an integer and then a text, and with the header
// "n,code" that completeFile() looks for.
const QList<ColumnInfo> kColumns{MemoryDatabase::col(QStringLiteral("n"), T::Integer),
                                 MemoryDatabase::col(QStringLiteral("code"), T::String, 32)};

// Any name other than the three tested gives a CSV writer, so a misspelled format in a test table
// would not be noticed here.
std::unique_ptr<ExportWriter> writerFor(const QString& format, const QString& path)
{
    if (format == QLatin1String("xlsx"))
        return std::make_unique<XlsxWriter>(path, QStringLiteral("select 1"));
    if (format == QLatin1String("xls"))
        return std::make_unique<WorksheetRowWriter>(path);
    if (format == QLatin1String("txt"))
        return std::make_unique<TextWriter>(path);
    return std::make_unique<CsvWriter>(path);
}

// The loop both ways, and what a row's name says of it.
const std::pair<ExportRowLoop::Threads, const char*> kThreads[] = {
    {ExportRowLoop::Threads::One, ""},
    {ExportRowLoop::Threads::Two, ", two threads"},
};

// Where an export is when the stop comes.
enum class Phase {
    // Raised in the constructor of StopAt, before the loop is started.
    BeforeBegin,
    // Raised at half of the expected rows, before that row is passed on.
    DuringRows,
    AfterLastRow,
    // Raised just before the real writer's prepare(), which is given the stop flag and can still
    // give up.
    DuringPrepare,
    // From here on the export counts as done: commit() is given no flag to look at.
    AsCommitStarts,
    AfterCommit,
};

// A format's writer with the stop set at one phase of the export, as a
// signal or 停止 would set it from another thread at that moment.
class StopAt final : public ExportWriter {
public:
    // Keeps a reference to stop, so the flag has to outlive the writer. It must also be the flag
    // the loop is given, or the loop would not see the stop.
    StopAt(std::unique_ptr<ExportWriter> inner, Phase phase, qint64 rows, std::atomic<bool>& stop)
        : m_inner(std::move(inner))
        , m_phase(phase)
        , m_rows(rows)
        , m_stop(stop)
    {
        if (m_phase == Phase::BeforeBegin)
            m_stop = true;
    }
    void begin(const QList<ColumnInfo>& columns) override { m_inner->begin(columns); }
    bool writeRow(const RowBlock& block, int row) override
    {
        // Counts from 1 and before the row is written: with 1000 rows expected, DuringRows raises
        // the stop on row 500, which is still handed to the real writer.
        ++m_written;
        if (m_phase == Phase::DuringRows && m_written == m_rows / 2)
            m_stop = true;
        const bool taken = m_inner->writeRow(block, row);
        // Set after the real writer has taken the row, so no row is left to write and the stop has
        // to be noticed between the rows and the commit.
        if (m_phase == Phase::AfterLastRow && m_written == m_rows)
            m_stop = true;
        // Passes the real writer's answer on, so a refusal reaches the loop unchanged.
        return taken;
    }
    void prepare(const std::atomic<bool>& stop) override
    {
        if (m_phase == Phase::DuringPrepare)
            m_stop = true;
        m_inner->prepare(stop);
    }
    void commit() override
    {
        if (m_phase == Phase::AsCommitStarts)
            m_stop = true;
        // If this throws, the AfterCommit stop is not raised, and that phase stands for a commit
        // that succeeded.
        m_inner->commit();
        if (m_phase == Phase::AfterCommit)
            m_stop = true;
    }
    QStringList notices() const override { return m_inner->notices(); }

private:
    std::unique_ptr<ExportWriter> m_inner;
    Phase m_phase;
    qint64 m_rows;
    qint64 m_written = 0;
    std::atomic<bool>& m_stop;
};

// Whether bytes are a complete file of the format with rows rows of kColumns.
bool completeFile(const QString& format, const QByteArray& bytes, int rows)
{
    // A ZIP file starts with a local file header and, having no comment, ends with a 22-byte end
    // record, so a file cut short fails at its tail. The row count is not checked for xlsx or for
    // xls.
    if (format == QLatin1String("xlsx"))
        return bytes.startsWith("PK\x03\x04") && bytes.size() > 22
            && bytes.mid(bytes.size() - 22).startsWith("PK\x05\x06");
    // The type bytes of the first record at the start and the end record, of length 0, in the last
    // four bytes.
    if (format == QLatin1String("xls"))
        return bytes.startsWith(QByteArray("\x09\x08", 2)) && bytes.endsWith(QByteArray("\x0A\x00\x00\x00", 4));
    // No header, but an end line after the rows: 3 rows give 4 line ends.
    if (format == QLatin1String("txt"))
        return bytes.count("\r\n") == rows + 1 && bytes.endsWith(QByteArray(TextWriter::EndMarker) + "\r\n");
    // A byte-order mark and the header, then the rows, so again one line end more than rows. The
    // escape \xBF ends at the "n" because that is not a hexadecimal digit; a header starting with
    // a to f would be read as part of it.
    return bytes.startsWith("\xEF\xBB\xBFn,code\r\n") && bytes.count("\r\n") == rows + 1;
}

// A writer that takes a fixed number of rows and records its calls.
class CountingWriter final : public ExportWriter {
public:
    // The list belongs to the test and has to outlive the writer, whose destructor still appends
    // to it.
    explicit CountingWriter(int accept, QStringList* calls) : m_accept(accept), m_calls(calls) {}
    void begin(const QList<ColumnInfo>& columns) override
    {
        *m_calls << QStringLiteral("begin %1").arg(columns.size());
    }
    bool writeRow(const RowBlock& block, int row) override
    {
        // With accept 5 the first five calls pass and the sixth returns false. The refused row is
        // not recorded.
        if (m_accept-- <= 0)
            return false;
        // Thrown before the row is recorded, so failAt 150 leaves 149 rows in the list. m_written
        // starts at 1 here, so -1 matches no row.
        if (++m_written == failAt)
            throw FileError(QStringLiteral("Disk full"));
        *m_calls << QStringLiteral("row %1").arg(block.intValue(row, 0));
        return true;
    }
    void prepare(const std::atomic<bool>&) override { *m_calls << QStringLiteral("prepare"); }
    void commit() override { *m_calls << QStringLiteral("commit"); }
    QStringList notices() const override { return {QStringLiteral("note")}; }
    // Recorded so that the tests can see that the writer is gone, and that nothing was called on
    // it later.
    ~CountingWriter() override { *m_calls << QStringLiteral("destroyed"); }

    // The row (1-based) whose write fails as a full disk would.
    qint64 failAt = -1;

private:
    int m_accept;
    QStringList* m_calls;
    qint64 m_written = 0;
};

} // namespace

class tst_ExportRowLoop : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void rowsInOrderAndNotices();
    void writerTakesNoMore_data();
    void writerTakesNoMore();
    void errorsInRowOrder_data();
    void errorsInRowOrder();
    void progressCountsUp_data();
    void progressCountsUp();
    void failureLeavesNothing_data();
    void failureLeavesNothing();
    void stopIsHonouredOrDone_data();
    void stopIsHonouredOrDone();
    void splitFiles_data();
    void splitFiles();
    void formatFromName_data();
    void formatFromName();
    void completionOffersTheTables_data();
    void completionOffersTheTables();
    void encodingFromName_data();
    void encodingFromName();
};

// The test framework calls this before the other tests. Ignoring a signal holds for the whole
// process, so it covers a writer on a second thread as well.
void tst_ExportRowLoop::initTestCase()
{
    // Past the file-size limit a write fails instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
}

void tst_ExportRowLoop::rowsInOrderAndNotices()
{
    QStringList calls;
    const auto result = writeRows(
        std::make_unique<CountingWriter>(100, &calls), kColumns,
        {{1, QStringLiteral("a")}, {2, QStringLiteral("b")}, {3, QStringLiteral("c")}, {4, QStringLiteral("d")}}, 3);
    // The exact list also fixes the order at the end: prepare before commit, and the writer
    // destroyed before the result is returned.
    QCOMPARE(calls,
             (QStringList{QStringLiteral("begin 2"), QStringLiteral("row 1"), QStringLiteral("row 2"),
                          QStringLiteral("row 3"), QStringLiteral("row 4"), QStringLiteral("prepare"),
                          QStringLiteral("commit"), QStringLiteral("destroyed")}));
    QCOMPARE(result.rows, qint64(4));
    QCOMPARE(result.notices, QStringList{QStringLiteral("note")});
}

void tst_ExportRowLoop::writerTakesNoMore_data()
{
    QTest::addColumn<ExportRowLoop::Threads>("threads");
    QTest::addColumn<int>("mostRead"); // blocks
    // With 4 rows a block and a writer that takes 5, block 1 gives rows 1 to 4 and block 2 gives
    // row 5 and the refused row 6, so two blocks are enough.
    QTest::newRow("one thread") << ExportRowLoop::Threads::One << 2;
    // The reader may be a few blocks ahead when the writer refuses.
    QTest::newRow("two threads") << ExportRowLoop::Threads::Two << 7;
}

// A writer that takes no more rows ends the reading: no further block is
// asked for, and the file is finished.
void tst_ExportRowLoop::writerTakesNoMore()
{
    QFETCH(ExportRowLoop::Threads, threads);
    QFETCH(int, mostRead);
    QStringList calls;
    // Ten blocks, more than either limit in the table, so a loop that read to the end would be
    // caught.
    GeneratedSource source(10, 4);
    const std::atomic<bool> cancel{false};
    const auto result
        = ExportRowLoop::run(kColumns, source, std::make_unique<CountingWriter>(5, &calls), cancel, {}, threads);
    QCOMPARE(result.rows, qint64(5));
    // Five rows cannot come from a single block of 4, hence the lower bound. How far a second
    // thread reads ahead varies from run to run, hence a range and not a fixed number.
    QVERIFY(source.handedOut >= 2 && source.handedOut <= mostRead);
    // The refused sixth row left no entry, so the last accepted one comes right before the three
    // closing calls.
    QCOMPARE(calls.at(calls.size() - 4), QStringLiteral("row 5"));
    QCOMPARE(calls.mid(calls.size() - 3),
             (QStringList{QStringLiteral("prepare"), QStringLiteral("commit"), QStringLiteral("destroyed")}));
}

void tst_ExportRowLoop::errorsInRowOrder_data()
{
    QTest::addColumn<ExportRowLoop::Threads>("threads");
    QTest::addColumn<int>("failBlock"); // the source's read that fails, -1 none
    QTest::addColumn<int>("failRow");   // the writer's row that fails, -1 none
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("rowsWritten");
    for (const auto& [threads, on] : kThreads) {
        // Blocks hold 100 rows and are counted from 0: when read 5 fails, blocks 0 to 4 have given
        // 500 rows, and all of them have to be written.
        QTest::addRow("database error at the sixth block%s", on)
            << threads << 5 << -1 << "engine: MainData: connection lost" << 500;
        QTest::addRow("disk full at row 150%s", on) << threads << -1 << 150 << "file: Disk full" << 149;
        // The write failed on a row read before the failed read.
        QTest::addRow("disk full at row 150, then a database error%s", on)
            << threads << 5 << 150 << "file: Disk full" << 149;
        // Read 2 fails after 200 rows, so row 250 never reaches the writer and its error cannot
        // come up.
        QTest::addRow("database error before the row that would fail%s", on)
            << threads << 2 << 250 << "engine: MainData: connection lost" << 200;
    }
}

// Either side's error ends the export without a file: the rows read before
// a failed read are all written first, the first error in row order is the
// one thrown, the bar stays at the rows written, and the writer is
// destroyed without its end or commit.
void tst_ExportRowLoop::errorsInRowOrder()
{
    QFETCH(ExportRowLoop::Threads, threads);
    QFETCH(int, failBlock);
    QFETCH(int, failRow);
    QFETCH(QString, error);
    QFETCH(int, rowsWritten);
    QStringList calls;
    GeneratedSource source(20, 100);
    source.failBlock = failBlock;
    // The large limit keeps the writer from refusing: the source has 20 * 100 = 2000 rows.
    auto writer = std::make_unique<CountingWriter>(1 << 30, &calls);
    writer->failAt = failRow;
    const std::atomic<bool> cancel{false};
    // Stays -1 if progress is never reported, which no expected count equals.
    qint64 reported = -1;
    QString thrown;
    // The prefix tells which side failed, so the right text from the wrong type of error does not
    // pass.
    try {
        ExportRowLoop::run(
            kColumns, source, std::move(writer), cancel, [&](qint64 rows) { reported = rows; }, threads);
    } catch (const EngineError& e) {
        thrown = QStringLiteral("engine: ") + e.message();
    } catch (const FileError& e) {
        thrown = QStringLiteral("file: ") + e.message();
    }
    QCOMPARE(thrown, error);
    // For a disk that is full at row 150 this is 149, in the middle of the second block, so the
    // rows of a block that was begun have to be reported as well.
    QCOMPARE(reported, qint64(rowsWritten));
    // One entry for each row, plus "begin 2" and "destroyed"; a call to prepare or commit would
    // make the list longer. As index 0 is the begin, index rowsWritten is the last row.
    QCOMPARE(calls.size(), rowsWritten + 2);
    QCOMPARE(calls.front(), QStringLiteral("begin 2"));
    QCOMPARE(calls.at(rowsWritten), QStringLiteral("row %1").arg(rowsWritten));
    QCOMPARE(calls.back(), QStringLiteral("destroyed"));
}

void tst_ExportRowLoop::progressCountsUp_data()
{
    QTest::addColumn<ExportRowLoop::Threads>("threads");
    QTest::newRow("one thread") << ExportRowLoop::Threads::One;
    QTest::newRow("two threads") << ExportRowLoop::Threads::Two;
}

void tst_ExportRowLoop::progressCountsUp()
{
    QFETCH(ExportRowLoop::Threads, threads);
    QStringList calls;
    GeneratedSource source(50, 1000);
    const std::atomic<bool> cancel{false};
    QList<qint64> reported;
    const auto result = ExportRowLoop::run(
        kColumns, source, std::make_unique<CountingWriter>(1 << 30, &calls), cancel,
        [&](qint64 rows) { reported << rows; }, threads);
    QCOMPARE(result.rows, qint64(50000));
    QVERIFY(!reported.isEmpty());
    // The last report has to give the full total, 50 * 1000, even if earlier ones were left out.
    QCOMPARE(reported.back(), qint64(50000));
    // Equal neighbours are accepted; a step back is not.
    for (qsizetype i = 1; i < reported.size(); ++i)
        QVERIFY(reported.at(i) >= reported.at(i - 1));
}

void tst_ExportRowLoop::failureLeavesNothing_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("way");
    QTest::addColumn<ExportRowLoop::Threads>("threads");
    for (const auto& [threads, on] : kThreads) {
        for (const char* format : {"csv", "xlsx", "txt"}) {
            for (const char* way :
                 {"cancel before the first row", "cancel midway", "database error midway", "disk full"})
                QTest::addRow("%s, %s%s", format, way, on)
                    << QString::fromLatin1(format) << QString::fromLatin1(way) << threads;
        }
    }
}

// A stopped or failed export leaves the old file as it was and nothing
// beside it: no partial file, no temporary of ours or the library's.
void tst_ExportRowLoop::failureLeavesNothing()
{
    QFETCH(QString, format);
    QFETCH(QString, way);
    QFETCH(ExportRowLoop::Threads, threads);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.") + format);
    // The target exists beforehand, so the test can tell an untouched file from one that was
    // replaced or removed.
    writeFile(path, "old contents");

    std::atomic<bool> cancel{false};
    const bool diskFull = way == QLatin1String("disk full");
    // 200 blocks of 1000 rows give over 6 million characters of text for csv and txt, well past
    // the limit set below. The other ways need 20 blocks, as their event comes at block 5.
    GeneratedSource source(diskFull ? 200 : 20, 1000);
    if (way == QLatin1String("cancel before the first row"))
        cancel = true;
    if (way == QLatin1String("cancel midway")) {
        source.cancelAt = &cancel;
        // Five blocks, 5000 rows, have been handed out when the stop is raised, so the export is
        // under way and has a partial file to remove.
        source.cancelBlock = 5;
    }
    if (way == QLatin1String("database error midway"))
        source.failBlock = 5;

    // Kept so that the limit can be put back. Only the soft limit is lowered, as a process without
    // privileges could not raise the hard one again.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    if (diskFull) {
        rlimit small = saved;
        // 1 << 20 is 1048576 bytes. The limit counts for each file the process writes, on any of
        // its threads.
        small.rlim_cur = 1u << 20;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    QString error;
    // splitFiles() receives a stop through its EngineError handler, so here the handler for
    // CancelledError has to stand first, or a stop would be labelled as an engine error.
    try {
        ExportRowLoop::run(kColumns, source, writerFor(format, path), cancel, {}, threads);
    } catch (const CancelledError& e) {
        error = QStringLiteral("cancelled: ") + e.message();
    } catch (const EngineError& e) {
        error = QStringLiteral("engine: ") + e.message();
    } catch (const FileError& e) {
        error = QStringLiteral("file: ") + e.message();
    }
    // Put back before the comparisons: a failed one leaves the test at once, and the small limit
    // would then stay in force for the tests that follow.
    if (diskFull)
        setrlimit(RLIMIT_FSIZE, &saved);

    if (way.startsWith(QLatin1String("cancel")))
        QCOMPARE(error, QStringLiteral("cancelled: 已取消"));
    else if (diskFull)
        QCOMPARE(error, QStringLiteral("file: Disk full"));
    else
        QCOMPARE(error, QStringLiteral("engine: MainData: connection lost"));
    QCOMPARE(readFile(path), QByteArray("old contents"));
    // Hidden files are included, so a temporary with a leading dot would be found as well.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("out.") + format});
}

void tst_ExportRowLoop::stopIsHonouredOrDone_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("phase");
    QTest::addColumn<bool>("oldFile");
    QTest::addColumn<bool>("done"); // else stopped
    QTest::addColumn<ExportRowLoop::Threads>("threads");
    const std::pair<Phase, const char*> phases[] = {
        {Phase::BeforeBegin, "before the header"},       {Phase::DuringRows, "during the rows"},
        {Phase::AfterLastRow, "after the last row"},     {Phase::DuringPrepare, "while the end is written"},
        {Phase::AsCommitStarts, "as the commit starts"}, {Phase::AfterCommit, "after the commit"},
    };
    for (const auto& [threads, on] : kThreads) {
        for (const char* format : {"xls", "txt", "xlsx", "csv"}) {
            for (const auto& [phase, name] : phases) {
                // The dividing line of the test: a stop up to and including prepare() has to be
                // honoured, and one raised from the start of commit() on comes too late.
                const bool done = phase == Phase::AsCommitStarts || phase == Phase::AfterCommit;
                for (const bool oldFile : {false, true})
                    QTest::addRow("%s, %s, %s%s", format, name, oldFile ? "old file" : "no file", on)
                        << QString::fromLatin1(format) << int(phase) << oldFile << done << threads;
            }
        }
    }
}

// A stop either keeps the target as it was and the export reports it
// stopped, or comes once the file is in place and the export reports it
// done: never a new file with "stopped". The progress here throws on a
// stop as the window's and qtool-export's do.
void tst_ExportRowLoop::stopIsHonouredOrDone()
{
    QFETCH(QString, format);
    QFETCH(int, phase);
    QFETCH(bool, oldFile);
    QFETCH(bool, done);
    QFETCH(ExportRowLoop::Threads, threads);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.") + format);
    if (oldFile)
        writeFile(path, "old contents");
    constexpr int blocks = 4;
    constexpr int blockRows = 250;
    // 4 * 250 = 1000. StopAt needs the exact total, as it recognises the half and the last row by
    // their number.
    constexpr int rows = blocks * blockRows;
    GeneratedSource source(blocks, blockRows);
    std::atomic<bool> stop{false};
    // The phase travels through the table as an int and is turned back here. For BeforeBegin the
    // flag is already set once this line has run.
    auto writer = std::make_unique<StopAt>(writerFor(format, path), Phase(phase), rows, stop);
    // Because this throws whenever the flag is set, the loop must not report progress after the
    // commit has begun: a finished export would then come out as stopped, and the done cases would
    // fail.
    const auto progress = [&stop](qint64) {
        if (stop.load())
            throw CancelledError();
    };
    bool stopped = false;
    qint64 written = -1;
    try {
        written = ExportRowLoop::run(kColumns, source, std::move(writer), stop, progress, threads).rows;
    } catch (const CancelledError&) {
        stopped = true;
    }
    // Shows that the chosen phase was reached. Without it a done case would also pass if the stop
    // had never been raised.
    QVERIFY(stop.load());
    QCOMPARE(stopped, !done);
    const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    if (done) {
        QCOMPARE(written, qint64(rows));
        QVERIFY2(completeFile(format, readFile(path), rows), readFile(path).left(64).toHex().constData());
        QCOMPARE(left, QStringList{QStringLiteral("out.") + format});
    } else if (oldFile) {
        QCOMPARE(readFile(path), QByteArray("old contents"));
        QCOMPARE(left, QStringList{QStringLiteral("out.") + format});
    } else {
        // With no file before the export, a stopped one has to leave the folder empty.
        QCOMPARE(left, QStringList());
    }
}

void tst_ExportRowLoop::splitFiles_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("way");
    QTest::addColumn<int>("blocks"); // of 100 rows
    QTest::addColumn<QStringList>("files");
    // The %1 stands for the format and is filled in by the test.
    const QStringList four{"out.%1", "out-2.%1", "out-3.%1", "out-4.%1"};
    for (const char* format : {"csv", "txt", "xls", "xlsx"}) {
        // 10 blocks are 1000 rows, which split at 300 into 300, 300, 300 and 100.
        QTest::addRow("%s, the last file shorter", format) << QString::fromLatin1(format) << "" << 10 << four;
        // 900 rows fill three files exactly, so the end of the source must not open a fourth.
        QTest::addRow("%s, no empty file after the last row", format)
            << QString::fromLatin1(format) << "" << 9 << four.mid(0, 3);
        // With no rows at all there is still one file.
        QTest::addRow("%s, no rows", format) << QString::fromLatin1(format) << "" << 0 << four.mid(0, 1);
        // The stop comes with block 7, rows 701 to 800, while the third file (rows 601 to 900) is
        // being written. The first two are done and stay.
        QTest::addRow("%s, stopped in the third file", format)
            << QString::fromLatin1(format) << "stop" << 10 << four.mid(0, 2);
        QTest::addRow("%s, database error in the third file", format)
            << QString::fromLatin1(format) << "error" << 10 << four.mid(0, 2);
    }
}

// Split files of 300 rows each: every file whole, with its header and the
// rows that follow the previous file's; a stop or an error keeps the files
// already done and nothing of the one being written.
void tst_ExportRowLoop::splitFiles()
{
    QFETCH(QString, format);
    QFETCH(QString, way);
    QFETCH(int, blocks);
    QFETCH(QStringList, files);
    for (QString& f : files)
        f = f.arg(format);
    QTemporaryDir dir;
    constexpr int split = 300;
    GeneratedSource source(blocks, 100);
    std::atomic<bool> stop{false};
    if (way == QLatin1String("stop")) {
        source.cancelAt = &stop;
        source.cancelBlock = 7;
    }
    if (way == QLatin1String("error"))
        source.failBlock = 7;
    QStringList written;
    ExportFormat::Target target{dir.filePath(QStringLiteral("out.") + format), QStringLiteral("select n, code")};
    target.splitRows = split;
    // Collects the names in the order the files are finished, without their folder, for the
    // comparison with the expected list.
    target.written = [&](const QString& name) { written << QFileInfo(name).fileName(); };
    QString error;
    try {
        const auto result
            = ExportRun::fromStatement(*ExportFormat::fromName(format), target, kColumns, source, stop, {});
        QCOMPARE(result.rows, qint64(blocks) * 100);
        QCOMPARE(result.parts, int(files.size()));
        // The closing message about the number of files is looked for only when there is more than
        // one, and it has to be the last notice.
        if (files.size() > 1)
            QVERIFY2(result.notices.back().startsWith(QStringLiteral("共寫成 %1 個檔案：").arg(files.size())),
                     qPrintable(result.notices.back()));
    } catch (const EngineError& e) {
        error = e.message();
    }
    QCOMPARE(error,
             way == QLatin1String("stop")        ? QStringLiteral("已取消")
                 : way == QLatin1String("error") ? QStringLiteral("MainData: connection lost")
                                                 : QString());
    QCOMPARE(written, files);
    QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    // The folder listing is sorted by name, and "-" sorts before ".", so out-2.csv comes before
    // out.csv. After this, files is no longer in the order of the parts, and the loop below goes
    // by written.
    std::sort(files.begin(), files.end());
    QCOMPARE(left, files);
    for (int i = 0; i < written.size(); ++i) {
        // The rows left for part i, held between 0 and 300: for 1000 rows part 0 gets 300 and part
        // 3 gets 1000 - 900 = 100.
        const int rows = qBound(0, blocks * 100 - i * split, split);
        const QByteArray bytes = readFile(dir.filePath(written.at(i)));
        QVERIFY2(completeFile(format, bytes, rows), qPrintable(written.at(i)));
        // The first row of each file follows the previous file's last.
        if (rows > 0 && (format == QLatin1String("csv") || format == QLatin1String("txt"))) {
            // The csv file has its header on the first line, so its first row is the second one;
            // the txt file starts with a row.
            const QByteArray first = format == QLatin1String("csv") ? bytes.split('\n').at(1) : bytes;
            // Part 1 has to start with 1 * 300 + 1 = 301. The separator after the number keeps
            // 3010 from passing as 301.
            QVERIFY2(first.startsWith(QByteArray::number(i * split + 1) + (format == QLatin1String("csv") ? ',' : ':')),
                     first.left(40).constData());
        }
    }
}

void tst_ExportRowLoop::formatFromName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("byName");     // "": none
    QTest::addColumn<QString>("byFileName"); // the name taken as a file name
    QTest::newRow("xls") << "xls"
                         << "xls"
                         << "";
    QTest::newRow("XLSX in capitals") << "XLSX"
                                      << "xlsx"
                                      << "";
    QTest::newRow("a file .txt") << "report.txt"
                                 << ""
                                 << "txt";
    // The extension is taken from the last part of the path, whatever its case; the dot in the
    // folder v1.2 does not count.
    QTest::newRow("a file .CSV in a folder with dots") << "/data/v1.2/Report.CSV"
                                                       << ""
                                                       << "csv";
    QTest::newRow("a file .xlsx") << "a.b.xlsx"
                                  << ""
                                  << "xlsx";
    QTest::newRow("a file .xls") << "a.xls"
                                 << ""
                                 << "xls";
    QTest::newRow("no extension") << "report"
                                  << ""
                                  << "";
    QTest::newRow("another extension") << "report.dat"
                                       << ""
                                       << "";
    // A name that is nothing but an extension still selects the format.
    QTest::newRow("a file named .csv only") << ".csv"
                                            << ""
                                            << "csv";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
}

void tst_ExportRowLoop::formatFromName()
{
    QFETCH(QString, name);
    QFETCH(QString, byName);
    QFETCH(QString, byFileName);
    // Turns a null result into an empty string, which QCOMPARE treats as equal to the "" in the
    // table.
    const auto shown = [](const ExportFormat::Format* f) { return f ? ExportFormat::name(*f) : QString(); };
    QCOMPARE(shown(ExportFormat::fromName(name)), byName);
    QCOMPARE(shown(ExportFormat::fromFileName(name)), byFileName);
}

void tst_ExportRowLoop::completionOffersTheTables_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QStringList>("words");
    // Taken from the program's own table, so a format added there has to appear in the completion
    // too. The comparison includes the order.
    QStringList formats;
    for (const ExportFormat::Format* f : ExportFormat::writable())
        formats << ExportFormat::name(*f);
    QTest::newRow("--format") << "--format" << formats;
    QTest::newRow("--encoding") << "--encoding" << ExportFormat::encodingNames();
    QTest::newRow("--date-style") << "--date-style" << ExportFormat::dateStyleNames();
    // A flag takes no value: the options come next.
    QTest::newRow("after --script") << "--script"
                                    << QStringList{"--settings",   "--sql",        "--query",     "--format",
                                                   "--encoding",   "-o",           "--output",    "--timeout",
                                                   "--param",      "--script",     "--sql-sheet", "--job",
                                                   "--split-rows", "--date-style", "--help",      "--version"};
}

// The completion made at build time offers what the tables hold, as bash
// reads it.
void tst_ExportRowLoop::completionOffersTheTables()
{
#if !defined(QTOOL_EXPORT_COMPLETION)
    QSKIP("built without qtool-export");
#elif defined(QTOOL_TSAN)
    // This ThreadSanitizer runtime cannot start a child process (clone()).
    QSKIP("bash runs as a child process, which ThreadSanitizer cannot start");
#else
    QFETCH(QString, option);
    QFETCH(QStringList, words);
    QProcess bash;
    // After -c and its script the first word becomes $0, so the completion file is $1 and the
    // option $2. The script fills in what bash would set when Tab is pressed after the option: the
    // words typed so far, with an empty third one, and its index 2.
    bash.start(QStringLiteral("bash"),
               {QStringLiteral("-c"),
                QStringLiteral("source \"$1\"; COMP_WORDS=(qtool-export \"$2\" ''); COMP_CWORD=2; _qtool_export; "
                               "printf '%s\\n' \"${COMPREPLY[@]}\""),
                QStringLiteral("bash"), QStringLiteral(QTOOL_EXPORT_COMPLETION), option});
    QVERIFY(bash.waitForFinished());
    QCOMPARE(bash.exitCode(), 0);
    // The last line end would give an empty entry, and so would printf when nothing is offered;
    // both are dropped.
    QCOMPARE(QString::fromUtf8(bash.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts), words);
#endif
}

void tst_ExportRowLoop::encodingFromName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("found");
    // Each listed name has to lead back to itself, so the list and the lookup cannot drift apart.
    for (const QString& n : ExportFormat::encodingNames())
        QTest::newRow(qPrintable(n)) << n << n;
    QTest::newRow("capitals") << "UTF-8-BOM"
                              << "utf-8-bom";
    // Case is ignored, as the row above shows, but the spelling has to match in full: neither utf8
    // nor the shortened big5 is accepted.
    QTest::newRow("utf8 without the hyphen") << "utf8"
                                             << "";
    QTest::newRow("big5") << "big5"
                          << "";
}

void tst_ExportRowLoop::encodingFromName()
{
    QFETCH(QString, name);
    QFETCH(QString, found);
    const std::optional<ExportFormat::Encoding> e = ExportFormat::encodingFromName(name);
    QCOMPARE(e ? ExportFormat::encodingName(*e) : QString(), found);
    // The order of the list matters as well: utf-8-bom has to stay in front.
    QCOMPARE(ExportFormat::encodingNames().front(), QStringLiteral("utf-8-bom"));
}

QTEST_GUILESS_MAIN(tst_ExportRowLoop)
#include "tst_exportrowloop.moc"
