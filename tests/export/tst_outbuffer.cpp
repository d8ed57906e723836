#include "common/AtomicFile.h"
#include "export/OutBuffer.h"
#include "support/ExportTestKit.h"

#include <QTemporaryDir>
#include <QTest>

using ExportTestKit::readFile;

namespace {

// Byte i of everything written: a pattern that shows a lost, doubled or
// shifted byte wherever it happens.
char patternAt(qint64 i)
{
    return char('a' + i % 23);
}

// One way of writing n bytes: put() at once, put() byte by byte, or need()
// with advance().
enum class Put { Whole, Bytes, Need };

} // namespace

Q_DECLARE_METATYPE(Put)

class tst_OutBuffer : public QObject {
    Q_OBJECT
private slots:
    // Writes at the buffer's steps (64 KiB) and at the file's flush size
    // (1 MiB), by each way there is; flushIfFull() after every write.
    void writes_data()
    {
        QTest::addColumn<QList<qsizetype>>("sizes");
        QTest::addColumn<Put>("put");
        constexpr qsizetype step = 64 * 1024;
        constexpr qsizetype flush = AtomicFile::FlushSize;
        for (const auto& [name, put] : {std::pair{"whole", Put::Whole}, {"bytes", Put::Bytes}, {"need", Put::Need}}) {
            QTest::addRow("%s: nothing", name) << QList<qsizetype>{0} << put;
            QTest::addRow("%s: a few bytes", name) << QList<qsizetype>{3, 1, 0, 2} << put;
            QTest::addRow("%s: up to the step", name) << QList<qsizetype>{step - 1, 1} << put;
            QTest::addRow("%s: across the step", name) << QList<qsizetype>{step - 1, 2} << put;
            QTest::addRow("%s: up to the flush size", name) << QList<qsizetype>{flush - 1, 1, 5} << put;
            QTest::addRow("%s: across the flush size", name) << QList<qsizetype>{flush - 2, 3, 7} << put;
        }
        // Longer than the room doubling gives: a value of several steps.
        QTest::newRow("whole: one value of 5 steps") << QList<qsizetype>{10, 5 * step, 10} << Put::Whole;
        QTest::newRow("need: one value of 3 flush sizes") << QList<qsizetype>{3 * flush} << Put::Need;
    }
    void writes()
    {
        QFETCH(QList<qsizetype>, sizes);
        QFETCH(Put, put);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.bin"));
        qint64 total = 0;
        qint64 flushed = 0; // what flushIfFull() has written out
        {
            AtomicFile file(path, AtomicFile::Style::ClassicErrors);
            OutBuffer out(file);
            for (const qsizetype n : sizes) {
                QByteArray bytes(n, Qt::Uninitialized);
                for (qsizetype i = 0; i < n; ++i)
                    bytes[i] = patternAt(total + i);
                switch (put) {
                case Put::Whole:
                    out.put(bytes.constData(), n);
                    break;
                case Put::Bytes:
                    for (const char c : bytes)
                        out.put(c);
                    break;
                case Put::Need: {
                    char* p = out.need(n);
                    std::memcpy(p, bytes.constData(), size_t(n));
                    out.advance(p + n);
                    break;
                }
                }
                total += n;
                QCOMPARE(out.written(), total - flushed);
                const bool full = out.written() >= AtomicFile::FlushSize;
                out.flushIfFull();
                if (full)
                    flushed = total;
                QCOMPARE(out.written(), total - flushed);
            }
            out.commit();
        }
        const QByteArray back = readFile(path);
        QCOMPARE(back.size(), qsizetype(total));
        for (qint64 i = 0; i < total; ++i) {
            if (back[qsizetype(i)] != patternAt(i))
                QFAIL(qPrintable(QStringLiteral("byte %1 of %2 differs").arg(i).arg(total)));
        }
    }

    // A length filled in after its value (the worksheet's text cells): at()
    // finds its place again after the buffer has grown under it.
    void lengthFilledInAfterGrowth()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.bin"));
        const qsizetype value = 200 * 1024;
        {
            AtomicFile file(path, AtomicFile::Style::ClassicErrors);
            OutBuffer out(file);
            out.put("head", 4);
            const qsizetype place = out.written();
            out.put("??", 2);
            out.put(QByteArray(value, 'v').constData(), value);
            char* length = out.at(place);
            length[0] = 'O';
            length[1] = 'K';
            out.flush();
            QCOMPARE(out.written(), qsizetype(0));
            out.put('!');
            out.commit();
        }
        QCOMPARE(readFile(path), QByteArray("headOK") + QByteArray(value, 'v') + '!');
    }

    // An empty view may carry no pointer at all.
    void emptyPutWithoutPointer()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.bin"));
        {
            AtomicFile file(path, AtomicFile::Style::ClassicErrors);
            OutBuffer out(file);
            out.put(nullptr, 0);
            QCOMPARE(out.written(), qsizetype(0));
            out.commit();
        }
        QCOMPARE(readFile(path), QByteArray());
    }

    // What the file's buffer held before the OutBuffer took it stays in front.
    void startsAfterWhatTheFileHolds()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.bin"));
        {
            AtomicFile file(path, AtomicFile::Style::ClassicErrors);
            file.buffer().append("BOM");
            OutBuffer out(file);
            QCOMPARE(out.written(), qsizetype(3));
            out.put("x", 1);
            out.commit();
        }
        QCOMPARE(readFile(path), QByteArray("BOMx"));
    }
};

QTEST_GUILESS_MAIN(tst_OutBuffer)
#include "tst_outbuffer.moc"
