/*
 * Runs the worksheet writer on files in a temporary folder and compares the bytes on disk with
 * bytes spelled out in hex. The table of records pairs a lambda of writer calls with the expected
 * output; one test function opens a writer, applies the lambda, commits and reads the file back. A
 * record starts with two little-endian words, its type and the length of the body behind them. The
 * other tests look at refused text, output larger than a buffer, files that cannot be created, and
 * what a commit or its absence does to an existing file.
 */
#include "common/AppError.h"
#include "export/WorksheetWriter.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

using WriterOp = std::function<void(WorksheetWriter&)>;
// QTest keeps table values as QVariant, so the function type has to be known to the meta-type
// system.
Q_DECLARE_METATYPE(WriterOp)

namespace {

// fromHex skips whatever is not a hex digit, so the blanks between bytes are just for reading.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

} // namespace

class tst_XLSWriter : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test function and each table row. Assigning the new folder deletes the
    // previous one, so no row sees the files of another.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void records_data();
    void records();
    void tooLongText_data();
    void tooLongText();
    void largeOutputCrossesBuffer();
    void cannotCreate_data();
    void cannotCreate();
    void uncommittedWriterKeepsOldFile();
    void committedWriterReplacesLongerFile();

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_XLSWriter::records_data()
{
    QTest::addColumn<WriterOp>("op");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("begin") << WriterOp([](WorksheetWriter& w) { w.writeBeginRecord(); })
                           << hex("09 08 06 00 00 00 10 00 00 00");
    // The last word is maxColumns: 64 hex is the default of 100, and 121 in the next row gives 79.
    QTest::newRow("extent, defaults") << WriterOp([](WorksheetWriter& w) { w.writeExtent(); })
                                      << hex("00 00 08 00 00 00 FF FF 00 00 64 00");
    QTest::newRow("extent, 121 columns") << WriterOp([](WorksheetWriter& w) {
        w.maxColumns = 121;
        w.writeExtent();
    }) << hex("00 00 08 00 00 00 FF FF 00 00 79 00");
    QTest::newRow("word, low byte first") << WriterOp([](WorksheetWriter& w) { w.writeWord(0x1234); }) << hex("34 12");
    // The length 0B is 11: two bytes of row, two of column, three zero bytes, one byte of text
    // length and the three letters.
    QTest::newRow("text ABC at 1,2") << WriterOp([](WorksheetWriter& w) {
        w.writeTextCell(1, 2, QStringLiteral("ABC"));
    }) << hex("04 00 0B 00 01 00 02 00 00 00 00 03 41 42 43");
    // The text length counts encoded bytes, not characters: two characters give 04, and the body
    // is 8 + 4 = 0C.
    QTest::newRow("text in CP950") << WriterOp([](WorksheetWriter& w) {
        w.writeTextCell(0, 0, QStringLiteral("中文"));
    }) << hex("04 00 0C 00 00 00 00 00 00 00 00 04 A4 A4 A4 E5");
    // The emoji is two UTF-16 units but gives a single question mark.
    QTest::newRow("unmappable character becomes ?")
        << WriterOp([](WorksheetWriter& w) { w.writeTextCell(0, 0, QStringLiteral("a\U0001F600")); })
        << hex("04 00 0A 00 00 00 00 00 00 00 00 02 61 3F");
    QTest::newRow("empty text, next record right behind") << WriterOp([](WorksheetWriter& w) {
        w.writeTextCell(3, 4, QString());
        w.writeEndRecord();
    }) << hex("04 00 08 00 03 00 04 00 00 00 00 00 0A 00 00 00");
    // The longest text one length byte can hold. The body is 8 + 255 = 263 bytes, 0107 hex, so its
    // length needs the high byte too.
    QTest::newRow("text of 255 bytes") << WriterOp([](WorksheetWriter& w) {
        w.writeTextCell(0, 0, QString(255, QLatin1Char('x')));
    }) << hex("04 00 07 01 00 00 00 00 00 00 00 FF") + QByteArray(255, 'x');
    QTest::newRow("255 bytes ending in a double-byte character")
        << WriterOp([](WorksheetWriter& w) { w.writeTextCell(0, 0, QString(253, QLatin1Char('x')) + QChar(0x4E2D)); })
        << hex("04 00 07 01 00 00 00 00 00 00 00 FF") + QByteArray(253, 'x') + hex("A4 A4");
    QTest::newRow("integer 7 at 1,0") << WriterOp([](WorksheetWriter& w) { w.writeIntegerCell(1, 0, 7); })
                                      << hex("02 00 09 00 01 00 00 00 00 00 00 07 00");
    // Row and value use all 16 bits unsigned; a signed conversion on the way would fail here.
    QTest::newRow("integer 65535 at 65535,255")
        << WriterOp([](WorksheetWriter& w) { w.writeIntegerCell(65535, 255, 65535); })
        << hex("02 00 09 00 FF FF FF 00 00 00 00 FF FF");
    // The body is seven bytes of position and zeros, then the eight bytes of the IEEE double,
    // lowest first: 1.5 is 3FF8000000000000 hex.
    QTest::newRow("number 1.5") << WriterOp([](WorksheetWriter& w) { w.writeNumberCell(2, 1, 1.5); })
                                << hex("03 00 0F 00 02 00 01 00 00 00 00 00 00 00 00 00 00 F8 3F");
    QTest::newRow("number -70000") << WriterOp([](WorksheetWriter& w) { w.writeNumberCell(0, 0, -70000.0); })
                                   << hex("03 00 0F 00 00 00 00 00 00 00 00 00 00 00 00 00 17 F1 C0");
    QTest::newRow("end") << WriterOp([](WorksheetWriter& w) { w.writeEndRecord(); }) << hex("0A 00 00 00");
    QTest::newRow("a small sheet") << WriterOp([](WorksheetWriter& w) {
        w.writeBeginRecord();
        w.writeExtent();
        w.writeTextCell(0, 0, QStringLiteral("A"));
        w.writeIntegerCell(1, 0, 7);
        w.writeEndRecord();
    })
                                   << hex("09 08 06 00 00 00 10 00 00 00"
                                          "00 00 08 00 00 00 FF FF 00 00 64 00"
                                          "04 00 09 00 00 00 00 00 00 00 00 01 41"
                                          "02 00 09 00 01 00 00 00 00 00 00 07 00"
                                          "0A 00 00 00");
}

void tst_XLSWriter::records()
{
    QFETCH(WriterOp, op);
    QFETCH(QByteArray, expected);
    const QString file = path(QStringLiteral("out.xls"));
    {
        // The block ends the writer's life before the file is read.
        WorksheetWriter w(file);
        op(w);
        w.commit();
    }
    QCOMPARE(TestFiles::readFile(file).toHex(' '), expected.toHex(' '));
}

// All these texts are 256 bytes in CP950, one past the limit, though their character counts run
// from 128 to 256.
void tst_XLSWriter::tooLongText_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("256 single-byte characters") << QString(256, QLatin1Char('x'));
    QTest::newRow("128 double-byte characters") << QString(128, QChar(0x4E2D));
    // The 255th byte is a lead byte: the character does not fit, and is not
    // split.
    QTest::newRow("a double-byte character across byte 255") << QString(254, QLatin1Char('x')) + QChar(0x4E2D);
    QTest::newRow("127 double-byte characters and two single") << QString(127, QChar(0x4E2D)) + QStringLiteral("ab");
}

// The type word is out before the length is checked, so what the writer
// leaves ends with 04 00.
void tst_XLSWriter::tooLongText()
{
    QFETCH(QString, text);
    const QString file = path(QStringLiteral("long.xls"));
    {
        WorksheetWriter w(file);
        // A whole record goes first, to show that the refusal leaves earlier output alone and the
        // writer still able to commit.
        w.writeEndRecord();
        QVERIFY_THROWS_EXCEPTION(RangeError, w.writeTextCell(0, 0, text));
        w.commit();
    }
    QCOMPARE(TestFiles::readFile(file).toHex(' '), hex("0A 00 00 00 04 00").toHex(' '));
}

void tst_XLSWriter::largeOutputCrossesBuffer()
{
    const QString file = path(QStringLiteral("big.xls"));
    const int cells = 100000; // 1.5 MB: several buffer flushes
    {
        WorksheetWriter w(file);
        // The row number wraps to 0 after 65535. That does not matter here, as the test looks at
        // sizes and record starts, not at rows.
        for (int i = 0; i < cells; ++i)
            w.writeNumberCell(quint16(i), 0, double(i));
        w.writeEndRecord();
        w.commit();
    }
    const QByteArray bytes = TestFiles::readFile(file);
    // A number record is 4 + 15 = 19 bytes and the end record 4, which makes 1,900,004.
    QCOMPARE(bytes.size(), qsizetype(cells) * 19 + 4);
    // A byte lost or doubled at an earlier flush would shift this record off its computed offset.
    QCOMPARE(bytes.mid(19 * 77777, 4).toHex(' '), hex("03 00 0F 00").toHex(' '));
    QVERIFY(bytes.endsWith(hex("0A 00 00 00")));
    // Hidden files are listed too, so a temporary file left behind would show.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("big.xls")});
}

void tst_XLSWriter::cannotCreate_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    // The reasons are the system's own error texts, as Linux words them.
    QTest::newRow("missing folder") << QStringLiteral("no/such/folder/a.xls")
                                    << QStringLiteral("No such file or directory");
    QTest::newRow("name of a folder") << QStringLiteral("folder") << QStringLiteral("Is a directory");
}

void tst_XLSWriter::cannotCreate()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("folder")));
    const QString file = path(name);
    // The constructor itself must throw. If it returns, QFAIL ends the test as failed.
    try {
        WorksheetWriter w(file);
        QFAIL("no error");
    } catch (const FileError& e) {
        QCOMPARE(e.message(), QStringLiteral("Cannot create file \"%1\". %2").arg(file, reason));
    }
}

void tst_XLSWriter::uncommittedWriterKeepsOldFile()
{
    const QString file = path(QStringLiteral("old.xls"));
    QVERIFY(TestFiles::writeFile(file, "old contents"));
    {
        WorksheetWriter w(file);
        w.writeBeginRecord();
        // The writer goes out of scope without a commit, as it would when an export breaks off
        // halfway.
        QVERIFY_THROWS_EXCEPTION(RangeError, w.writeTextCell(0, 0, QString(300, QLatin1Char('y'))));
    }
    QCOMPARE(TestFiles::readFile(file), QByteArray("old contents"));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("old.xls")});
}

void tst_XLSWriter::committedWriterReplacesLongerFile()
{
    const QString file = path(QStringLiteral("longer.xls"));
    // The new file has just 14 bytes. Writing over the old one in place without truncating would
    // leave a tail of z behind them.
    QVERIFY(TestFiles::writeFile(file, QByteArray(5000, 'z')));
    {
        WorksheetWriter w(file);
        w.writeBeginRecord();
        w.writeEndRecord();
        w.commit();
    }
    QCOMPARE(TestFiles::readFile(file).toHex(' '), hex("09 08 06 00 00 00 10 00 00 00 0A 00 00 00").toHex(' '));
}

QTEST_GUILESS_MAIN(tst_XLSWriter)
#include "tst_worksheetwriter.moc"
