/*
 * Writes ZIP archives through ZipStream and whole workbooks through XlsxWriter into a temporary
 * directory, then reads the bytes back and compares. readArchive() is a strict reader of its own:
 * it starts from the end record, walks the central directory and checks each local header, deflate
 * stream, CRC and descriptor against it, stopping at the first mismatch. Python, unzip and
 * LibreOffice give second opinions where they can be run. setZip64Limit() lowers the size at which
 * ZIP64 fields are used, so that archives of a few kilobytes exercise them.
 */
#include "support/ExportTestKit.h"
#include "support/TestDatabases.h"

#include "common/AtomicFile.h"
#include "engine/RowBlock.h"
#include "export/XlsxWriter.h"
#include "export/ZipStream.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QtTest>

#include <zlib.h>

using namespace ExportTestKit;
using T = FieldType;

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
// The two conditions are nested because a compiler without __has_feature could not parse it in one
// combined #if.
#define QTOOL_TSAN 1
#endif
#endif

namespace {

// The readers run as child processes, which this ThreadSanitizer runtime
// cannot start (clone()); under it the archive is checked here alone.
bool haveReaders()
{
#ifdef QTOOL_TSAN
    return false;
#else
    return !pythonExe().isEmpty();
#endif
}

// Reads a little-endian number of up to four bytes, highest byte first so that each shift makes
// room for the next lower one. The bytes 50 4B 05 06 give 0x06054b50. The result is 32 bits wide,
// so eight-byte fields go through le64().
quint32 le(const QByteArray& b, qsizetype at, int bytes)
{
    quint64 v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | quint8(b.at(at + i));
    return quint32(v);
}

// The low half is stored first, so the high half comes from at + 4.
quint64 le64(const QByteArray& b, qsizetype at)
{
    return (quint64(le(b, at + 4, 4)) << 32) | le(b, at, 4);
}

// Inflates one raw deflate stream. used receives the number of input bytes the stream took, or -1
// if it broke off or was corrupt; the caller compares it with the directory's compressed size, so
// a failure can never match.
QByteArray inflateRaw(const QByteArray& in, qsizetype& used)
{
    // Zeroed because inflateInit2() reads the allocator and input fields, which must be null to
    // mean the defaults.
    z_stream z{};
    // Negative window bits mean bare deflate data with no zlib header or trailer, which is how ZIP
    // stores it.
    inflateInit2(&z, -15);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    z.avail_in = uInt(in.size());
    QByteArray out;
    char buf[65536];
    int rc = Z_OK;
    // Z_OK means there may be more to do. Z_STREAM_END ends the loop normally; input that runs out
    // early ends it with an error code once no progress is possible.
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        // avail_out is what was left unfilled, so only the bytes produced in this round are
        // appended, including those of the last one.
        out.append(buf, qsizetype(sizeof buf - z.avail_out));
    }
    used = rc == Z_STREAM_END ? qsizetype(z.total_in) : -1;
    inflateEnd(&z);
    return out;
}

// One entry as an archive reader sees it, every field checked against the
// others on the way: central directory, local header, data, descriptor.
struct Entry {
    QByteArray name;
    QByteArray data;
    quint16 flags = 0;
    bool zip64Sizes = false;  // sizes in the central directory's extra field
    bool zip64Offset = false; // the local header's offset there
    bool wideDescriptor = false;
};

// entries keep the order of the central directory. After a failure they hold just the entries that
// passed before it, so error has to be looked at first.
struct Archive {
    QList<Entry> entries;
    bool zip64End = false;
    QString error; // the first thing wrong, empty if none
};

Archive readArchive(const QByteArray& f)
{
    Archive a;
    // Keeps the first reason and returns a copy of the archive as far as it was read, so a check
    // can fail and leave in one statement.
    const auto fail = [&](const QString& why) {
        if (a.error.isEmpty())
            a.error = why;
        return a;
    };
    // 22 bytes is the end record with no comment after it. The record must therefore be the very
    // last thing in the file; even one stray byte behind it is an error.
    const qsizetype eocd = f.size() - 22;
    if (eocd < 0 || le(f, eocd, 4) != 0x06054b50)
        return fail(QStringLiteral("no end record at the end"));
    quint64 count = le(f, eocd + 10, 2);
    quint64 directorySize = le(f, eocd + 12, 4);
    quint64 directoryOffset = le(f, eocd + 16, 4);
    // A ZIP64 locator, if there is one, fills the 20 bytes right before the end record and holds
    // the position of the ZIP64 end record.
    if (eocd >= 20 && le(f, eocd - 20, 4) == 0x07064b50) {
        a.zip64End = true;
        const qsizetype record = qsizetype(le64(f, eocd - 20 + 8));
        // 44 is the record's size without its first 12 bytes, so a record of 56 bytes with nothing
        // appended is the one form accepted.
        if (le(f, record, 4) != 0x06064b50 || le64(f, record + 4) != 44)
            return fail(QStringLiteral("bad zip64 end record"));
        // Keeps the writer from adding ZIP64 records needlessly: the directory's size or its
        // offset must carry the all-ones mark that sends a reader to the wide record.
        if (le(f, eocd + 16, 4) != 0xFFFFFFFF && le(f, eocd + 12, 4) != 0xFFFFFFFF)
            return fail(QStringLiteral("zip64 end record with no field that needs it"));
        count = le64(f, record + 32);
        directorySize = le64(f, record + 40);
        directoryOffset = le64(f, record + 48);
        if (record != qsizetype(directoryOffset + directorySize))
            return fail(QStringLiteral("zip64 end record not right after the directory"));
    } else if (qsizetype(directoryOffset + directorySize) != eocd) {
        return fail(QStringLiteral("directory not right before the end record"));
    }
    qsizetype p = qsizetype(directoryOffset);
    for (quint64 i = 0; i < count; ++i) {
        if (le(f, p, 4) != 0x02014b50)
            return fail(QStringLiteral("bad directory entry %1").arg(i));
        Entry e;
        // Each entry must ask for version 4.5, the one that knows ZIP64, whether or not it uses
        // wide fields, and must be deflated.
        if (le(f, p + 6, 2) != 45 || le(f, p + 10, 2) != 8)
            return fail(QStringLiteral("version or method"));
        e.flags = quint16(le(f, p + 8, 2));
        const quint32 crc = le(f, p + 16, 4);
        quint64 compressed = le(f, p + 20, 4);
        quint64 uncompressed = le(f, p + 24, 4);
        const int nameSize = int(le(f, p + 28, 2));
        const int extraSize = int(le(f, p + 30, 2));
        quint64 offset = le(f, p + 42, 4);
        e.name = f.mid(p + 46, nameSize);
        qsizetype x = p + 46 + nameSize;
        if (extraSize) {
            // The ZIP64 field has to be the only extra field. Its length leaves out its own
            // four-byte head: with both sizes and the offset wide, the payload is 24 bytes and
            // extraSize is 28.
            if (le(f, x, 2) != 1 || int(le(f, x + 2, 2)) != extraSize - 4)
                return fail(QStringLiteral("extra field of %1").arg(QString::fromLatin1(e.name)));
            x += 4;
            // In their fixed order, only those whose field says so.
            if (uncompressed == 0xFFFFFFFF) {
                uncompressed = le64(f, x);
                x += 8;
                // Set by the uncompressed size alone, since well-packed data can pass the limit
                // before packing and stay under it afterwards.
                e.zip64Sizes = true;
            }
            if (compressed == 0xFFFFFFFF) {
                compressed = le64(f, x);
                x += 8;
            }
            if (offset == 0xFFFFFFFF) {
                offset = le64(f, x);
                x += 8;
                e.zip64Offset = true;
            }
            // Each wide number moved x by eight, so x ends at the field's end only if no number is
            // there without its mark.
            if (x != p + 46 + nameSize + extraSize)
                return fail(QStringLiteral("extra field of %1 too long").arg(QString::fromLatin1(e.name)));
        }
        p += 46 + nameSize + extraSize;
        const qsizetype l = qsizetype(offset);
        // The local header must repeat the directory's flags and name and have no extra field. The
        // data position worked out below counts on that last point.
        if (le(f, l, 4) != 0x04034b50 || le(f, l + 4, 2) != 45 || le(f, l + 6, 2) != e.flags || le(f, l + 8, 2) != 8
            || f.mid(l + 30, int(le(f, l + 26, 2))) != e.name || le(f, l + 28, 2) != 0)
            return fail(QStringLiteral("local header of %1").arg(QString::fromLatin1(e.name)));
        // Bit 3 says the CRC and sizes were unknown when the local header was written. They must
        // then be zero there and follow the data in a descriptor; otherwise the local header must
        // already hold the directory's values.
        const bool descriptor = e.flags & 8;
        if (descriptor
                ? (le(f, l + 14, 4) != 0 || le(f, l + 18, 4) != 0 || le(f, l + 22, 4) != 0)
                : (le(f, l + 14, 4) != crc || le(f, l + 18, 4) != compressed || le(f, l + 22, 4) != uncompressed))
            return fail(QStringLiteral("local header's sizes of %1").arg(QString::fromLatin1(e.name)));
        const qsizetype dataAt = l + 30 + e.name.size();
        qsizetype used = 0;
        e.data = inflateRaw(f.mid(dataAt, qsizetype(compressed)), used);
        // The stream has to end exactly at the last compressed byte: a shorter stream with padding
        // behind it fails as well as a broken one.
        if (used != qsizetype(compressed) || quint64(e.data.size()) != uncompressed)
            return fail(QStringLiteral("data of %1").arg(QString::fromLatin1(e.name)));
        if (crc32(0, reinterpret_cast<const Bytef*>(e.data.constData()), uInt(e.data.size())) != crc)
            return fail(QStringLiteral("CRC-32 of %1").arg(QString::fromLatin1(e.name)));
        if (descriptor) {
            const qsizetype d = dataAt + qsizetype(compressed);
            // The width is expected from the directory and then proved by the values: sizes of
            // eight bytes sit at 8 and 16, sizes of four at 8 and 12, after the signature and the
            // CRC.
            e.wideDescriptor = e.zip64Sizes;
            const bool sizes = e.wideDescriptor ? le64(f, d + 8) == compressed && le64(f, d + 16) == uncompressed
                                                : le(f, d + 8, 4) == compressed && le(f, d + 12, 4) == uncompressed;
            if (le(f, d, 4) != 0x08074b50 || le(f, d + 4, 4) != crc || !sizes)
                return fail(QStringLiteral("data descriptor of %1").arg(QString::fromLatin1(e.name)));
        }
        a.entries << e;
    }
    // The entries walked must fill the directory exactly, or its stated size or count is wrong.
    if (p != qsizetype(directoryOffset + directorySize))
        return fail(QStringLiteral("directory size"));
    return a;
}

// Random bytes hardly compress, so the packed size stays near n and passes a limit together with
// the unpacked one. The bytes differ from run to run.
QByteArray randomBytes(qsizetype n)
{
    QByteArray b(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        b[i] = char(QRandomGenerator::global()->bounded(256));
    return b;
}

// Python's zipfile and Info-ZIP's unzip on the file: empty when both
// accept it (a missing unzip is no failure).
QString otherReaders(const QString& path)
{
    // testzip() returns the name of the first bad entry. sys.exit() with a string prints it to
    // stderr and exits with 1, which is where the message below comes from. Callers check
    // haveReaders() first, as an interpreter is needed here.
    QProcess py;
    py.start(pythonExe(),
             {QStringLiteral("-c"),
              QStringLiteral("import sys, zipfile\n"
                             "z = zipfile.ZipFile(sys.argv[1])\n"
                             "bad = z.testzip()\n"
                             "sys.exit('bad entry %s' % bad if bad else 0)\n"),
              path});
    if (!py.waitForFinished(120000) || py.exitCode() != 0)
        return QStringLiteral("zipfile: ") + QString::fromUtf8(py.readAllStandardError());
    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    if (unzip.isEmpty())
        return {};
    QProcess u;
    u.start(unzip, {QStringLiteral("-tq"), path});
    if (!u.waitForFinished(120000) || u.exitCode() != 0)
        return QStringLiteral("unzip -t: ") + QString::fromUtf8(u.readAllStandardOutput());
    return {};
}

} // namespace

// Qt Test runs initTestCase() first and archive() once for each row that archive_data() adds.
class tst_ZipStream : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void archive_data();
    void archive();
    void unfinishedLeavesNothing();
    void workbookInZip64();
    void workbookInLibreOffice();
};

void tst_ZipStream::initTestCase()
{
    if (!haveReaders())
        qWarning("no python3 with openpyxl (or under ThreadSanitizer): the archives are checked here alone");
}

void tst_ZipStream::archive_data()
{
    QTest::addColumn<quint64>("zip64Limit");
    QTest::addColumn<qsizetype>("streamedBytes");
    QTest::addColumn<bool>("compressible");
    QTest::addColumn<bool>("zip64Sizes");  // the streamed entry's sizes in zip64 form
    QTest::addColumn<bool>("zip64Offset"); // the last entry's offset in zip64 form
    QTest::addColumn<bool>("zip64End");
    // The largest 32-bit number as the limit, far above what these rows write, so no wide field is
    // expected.
    const quint64 none = 0xFFFFFFFF;
    QTest::newRow("small: no zip64") << none << qsizetype(5000) << false << false << false << false;
    // More than a flush of data after the head: the head is put right in
    // the file itself, not in the buffer.
    QTest::newRow("head fixed up in the file") << none << qsizetype(3 << 20) << false << false << false << false;
    // The limit lowered to stand for 4 GiB: each number past it takes its
    // zip64 form, the rest stay as they are.
    QTest::newRow("uncompressed size past the limit, nothing else")
        << quint64(4000) << qsizetype(5000) << true << true << false << false;
    // The first entry has 315 bytes and stays under 600; the streamed one passes it both packed
    // and unpacked, and pushes the last entry and the directory beyond it too.
    QTest::newRow("sizes, offsets and the directory past it")
        << quint64(600) << qsizetype(5000) << false << true << true << true;
    QTest::newRow("everything past it") << quint64(1) << qsizetype(3 << 20) << false << true << true << true;
}

void tst_ZipStream::archive()
{
    QFETCH(quint64, zip64Limit);
    QFETCH(qsizetype, streamedBytes);
    QFETCH(bool, compressible);
    QFETCH(bool, zip64Sizes);
    QFETCH(bool, zip64Offset);
    QFETCH(bool, zip64End);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.zip"));
    const QByteArray small = "<small>" + QByteArray(300, 'x') + "</small>";
    const QByteArray body
        = compressible ? QByteArray("<row/>").repeated(streamedBytes / 6) : randomBytes(streamedBytes);
    {
        // The block ends the lives of the stream and then the file before the archive is read
        // back. finish() has to come before commit(), since it completes the archive that commit()
        // puts in place.
        AtomicFile file(path, AtomicFile::Style::NamedCreateError);
        ZipStream zip(file);
        zip.setZip64Limit(zip64Limit);
        zip.addEntry("first.xml", small);
        // The placeholder and the final head given to endEntry() are both 16 bytes long, so one
        // can take the other's place without moving the data behind it.
        zip.beginEntry("streamed.xml", "HEAD-placeholder");
        // Every other piece on the archive's thread, as the workbook hands
        // them over.
        for (qsizetype at = 0, i = 0; at < body.size(); at += 70000, ++i) {
            // 5000 bytes make a single piece, which goes through write(). 3 MiB make 45, the last
            // of 65728 bytes, so it is the large rows that mix both calls and would show pieces
            // out of order.
            const qsizetype n = std::min<qsizetype>(70000, body.size() - at);
            if (i % 2)
                zip.writeLater(body.constData() + at, n);
            else
                zip.write(body.constData() + at, n);
        }
        zip.endEntry("HEAD-final-bytes");
        zip.addEntry("last.xml", "<last/>");
        zip.finish();
        file.commit();
    }
    const QByteArray bytes = readFile(path);
    const Archive a = readArchive(bytes);
    QVERIFY2(a.error.isEmpty(), qPrintable(a.error));
    QCOMPARE(a.entries.size(), 3);
    QCOMPARE(a.entries[0].name, QByteArray("first.xml"));
    QCOMPARE(a.entries[0].data, small);
    // An entry added whole has its sizes in the local header and no descriptor; the streamed one
    // below must have flag 8.
    QCOMPARE(a.entries[0].flags, quint16(0));
    QCOMPARE(a.entries[1].name, QByteArray("streamed.xml"));
    QCOMPARE(a.entries[1].data, "HEAD-final-bytes" + body);
    QCOMPARE(a.entries[1].flags, quint16(8));
    QCOMPARE(a.entries[1].zip64Sizes, zip64Sizes);
    QCOMPARE(a.entries[1].wideDescriptor, zip64Sizes);
    QCOMPARE(a.entries[2].data, QByteArray("<last/>"));
    QCOMPARE(a.entries[2].zip64Offset, zip64Offset);
    QVERIFY(!a.entries[0].zip64Offset); // offset 0 fits whatever the limit
    QCOMPARE(a.zip64End, zip64End);
    if (haveReaders()) {
        const QString others = otherReaders(path);
        QVERIFY2(others.isEmpty(), qPrintable(others));
    }
}

// A writer dropped before finish() leaves the old file and nothing else.
void tst_ZipStream::unfinishedLeavesNothing()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("w.xlsx"));
    writeFile(path, "old");
    {
        // The block destroys the writer after its rows but with no finishing call, as when an
        // export is given up midway.
        XlsxWriter w(path, QStringLiteral("select 1"));
        w.begin({MemoryDatabase::col(QStringLiteral("n"), T::Integer)});
        RowBlock block(1);
        for (int i = 0; i < 200000; ++i)
            block.appendInt(i);
        for (int i = 0; i < block.rowCount(); ++i)
            w.writeRow(block, i);
    }
    QCOMPARE(readFile(path), QByteArray("old"));
    // Hidden files are listed too, so a leftover temporary file with a leading dot would also be
    // found.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("w.xlsx")});
}

namespace {

const QList<ColumnInfo> kColumns{MemoryDatabase::col(QStringLiteral("n"), T::Integer),
                                 MemoryDatabase::col(QStringLiteral("姓名"), T::WideString, 10),
                                 MemoryDatabase::col(QStringLiteral("day"), T::Date),
                                 MemoryDatabase::col(QStringLiteral("at"), T::DateTime),
                                 MemoryDatabase::col(QStringLiteral("amount"), T::Bcd, 10, 2),
                                 MemoryDatabase::col(QStringLiteral("ok"), T::Boolean)};

// Row i is worked out from i alone, counting from 1, so two calls give equal data. Every third
// name is NULL. Row 3 is 3, NULL, 2024-02-04, 13:05:12 on 29 February, 3.50 and false.
QList<QVariantList> rows(int count)
{
    QList<QVariantList> list;
    for (int i = 1; i <= count; ++i)
        list << QVariantList{i,
                             i % 3 ? QVariant(QStringLiteral("陳大文 %1").arg(i)) : QVariant(),
                             QDate(2024, 2, 1).addDays(i),
                             QDateTime(QDate(2024, 2, 29), QTime(13, 5, 9).addSecs(i), Qt::UTC),
                             QStringLiteral("%1.50").arg(i),
                             i % 2 == 0};
    return list;
}

} // namespace

// The same workbook with every number it can in zip64 form reads back as
// the plain one does.
void tst_ZipStream::workbookInZip64()
{
    if (!haveReaders())
        QSKIP("python3 with openpyxl is needed to read the workbook back");
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain.xlsx"));
    const QString wide = dir.filePath(QStringLiteral("wide.xlsx"));
    writeRows(std::make_unique<XlsxWriter>(plain, QStringLiteral("select *")), kColumns, rows(3000));
    auto writer = std::make_unique<XlsxWriter>(wide, QStringLiteral("select *"));
    // Set before any row is written, so that the whole archive is made under the lowered limit.
    writer->setZip64Limit(1);
    writeRows(std::move(writer), kColumns, rows(3000));
    // Without this the comparison could pass with two plain workbooks and show nothing about
    // ZIP64.
    QVERIFY(readArchive(readFile(wide)).zip64End);
    const QString others = otherReaders(wide);
    QVERIFY2(others.isEmpty(), qPrintable(others));
    const QJsonObject a = readXlsx(plain);
    // Two empty results would compare equal, so the plain workbook must have been read first.
    QVERIFY(!a.isEmpty());
    QCOMPARE(readXlsx(wide), a);
    // 3000 data rows and the header row.
    QCOMPARE(a[QStringLiteral("sheets")][0][QStringLiteral("max_row")].toInt(), 3001);
}

// LibreOffice Calc reads the cells and their number formats the way the
// file means them (booleans in the locale's words). Calc 7.4 refuses every
// zip64 record, which is why the archive takes them only where a number
// does not fit otherwise.
void tst_ZipStream::workbookInLibreOffice()
{
#ifdef QTOOL_TSAN
    QSKIP("no child processes under ThreadSanitizer");
#endif
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty()) {
        // Where the test environment is declared complete, a missing program is a failure and not
        // a silent skip.
        if (TestDatabases::required())
            QFAIL("soffice not found");
        QSKIP("soffice not found");
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lo.xlsx"));
    auto writer = std::make_unique<XlsxWriter>(path, QStringLiteral("select *"));
    writeRows(std::move(writer), kColumns, rows(3));
    QProcess lo;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The locale decides the words for booleans in the CSV, 真 and 假, which the expected lines
    // contain.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("zh_TW.UTF-8"));
    lo.setProcessEnvironment(env);
    // A profile inside the temporary directory keeps the run apart from the user's own settings
    // and from an office instance already open.
    lo.start(soffice,
             {QStringLiteral("-env:UserInstallation=file://") + dir.path() + QStringLiteral("/profile"),
              QStringLiteral("--headless"), QStringLiteral("--convert-to"),
              QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76"), QStringLiteral("--outdir"),
              dir.path() + QStringLiteral("/csv"), path});
    QVERIFY(lo.waitForFinished(300000) && lo.exitCode() == 0);
    // The converter names its output after the input, so lo.xlsx becomes lo.csv. Skipping empty
    // parts drops the piece after the last line break.
    const QStringList lines = QString::fromUtf8(readFile(dir.filePath(QStringLiteral("csv/lo.csv"))))
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The NULL name of row 3 comes out as nothing between two commas, and the amounts keep both
    // decimals, which shows that the number format was applied.
    QCOMPARE(lines,
             (QStringList{QStringLiteral("n,姓名,day,at,amount,ok"),
                          QStringLiteral("1,陳大文 1,2024-02-02,2024-02-29 13:05:10,1.50,假"),
                          QStringLiteral("2,陳大文 2,2024-02-03,2024-02-29 13:05:11,2.50,真"),
                          QStringLiteral("3,,2024-02-04,2024-02-29 13:05:12,3.50,假")}));
}

QTEST_GUILESS_MAIN(tst_ZipStream)
#include "tst_zipstream.moc"
