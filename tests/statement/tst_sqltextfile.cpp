/*
 * Checks how SQL text is written to and read from files. Saving uses CP950 unless UTF-8 is asked
 * for, reports the characters it had to replace, and leaves the old file whole when writing fails.
 * Loading refuses files over a size limit and works out the encoding from the bytes. Most tests
 * save into a temporary folder of their own and load the file again, while the decoding table
 * works on bytes in memory.
 */
#include "common/AppError.h"
#include "common/Cp950.h"
#include "statement/SqlTextFile.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QTemporaryDir>

#include <QtTest>
#include <csignal>
#include <sys/resource.h>

class TestSqlTextFile : public QObject {
    Q_OBJECT
private slots:
    void extension_data();
    void extension();
    void bytes_data();
    void bytes();
    void failingSaveKeepsOldFile();
    void saveWritesThroughLink();
    void loadMissing();
    void saveCountsReplacedCharacters();
    void loadSizeLimit_data();
    void loadSizeLimit();
    void decode_data();
    void decode();
    void saveUtf8();
};

void TestSqlTextFile::extension_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    QTest::newRow("no extension") << "/d/query"
                                  << "/d/query.SQL";
    QTest::newRow("lower .sql kept") << "/d/query.sql"
                                     << "/d/query.sql";
    QTest::newRow("upper .SQL kept") << "/d/QUERY.SQL"
                                     << "/d/QUERY.SQL";
    QTest::newRow("mixed .Sql kept") << "/d/q.Sql"
                                     << "/d/q.Sql";
    QTest::newRow("other extension") << "/d/notes.txt"
                                     << "/d/notes.txt.SQL";
    QTest::newRow("sql without dot") << "/d/mysql"
                                     << "/d/mysql.SQL";
}

void TestSqlTextFile::extension()
{
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    QCOMPARE(SqlTextFile::withSqlExtension(chosen), written);
}

void TestSqlTextFile::bytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("lines with CR LF, nothing after the last")
        << "select *\r\nfrom t" << QByteArray("select *\r\nfrom t");
    QTest::newRow("trailing break kept as typed") << "select 1\r\n" << QByteArray("select 1\r\n");
    // Each Chinese character takes two bytes, such as A9 6D for 姓, while ASCII stays one byte.
    QTest::newRow("CP950") << QStringLiteral("select 姓名 from 員工")
                           << QByteArray("select \xa9\x6d\xa6\x57 from \xad\xfb\xa4\x75");
    QTest::newRow("empty") << "" << QByteArray();
}

void TestSqlTextFile::bytes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath("q.SQL");
    SqlTextFile::save(path, text);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The raw bytes are compared before load() is tried, because a mistake made the same way in
    // saving and loading would not show in a round trip.
    QCOMPARE(f.readAll(), expected);
    QCOMPARE(SqlTextFile::load(path).text, text);
}

void TestSqlTextFile::failingSaveKeepsOldFile()
{
    // A file-size limit makes the write fail half-way, whatever our rights.
    QTemporaryDir dir;
    const QString path = dir.filePath("old.SQL");
    SqlTextFile::save(path, "select 'old'");

    struct rlimit saved;
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the file-size limit raises SIGXFSZ, which by default ends the process. Ignored,
    // it lets the write fail with an error instead, so this has to come before the limit is
    // lowered.
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight = saved;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
    // without special rights. The new text is 4105 bytes long, far beyond 64.
    tight.rlim_cur = 64;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &tight), 0);
    QString message;
    try {
        SqlTextFile::save(path, "select '" + QString(4096, 'x') + "'");
    } catch (const FileError& e) {
        // Catching the error here lets the lines below restore limit and handler. If save() did
        // not throw, the message stays empty and the first check fails.
        message = e.message();
    }
    // Both settings hold for the whole process, so they are restored before any check can leave
    // the function. The limit goes first, while the signal is still ignored.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);

    QVERIFY2(message.startsWith("Cannot create file \"" + path + "\". "), qPrintable(message));
    QCOMPARE(SqlTextFile::load(path).text, QString("select 'old'"));
    // No half-written temporary file may be left beside the old one.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"old.SQL"});
}

void TestSqlTextFile::saveWritesThroughLink()
{
    // A linked file stays linked: the file the link points at is replaced.
    QTemporaryDir dir;
    const QString real = dir.filePath("real.SQL");
    const QString link = dir.filePath("link.SQL");
    SqlTextFile::save(real, "select 'old'");
    QVERIFY(QFile::link(real, link));
    SqlTextFile::save(link, "select 'new'");
    // Replacing the link itself with a new file would also make the new text readable through it,
    // so both the link and the content of its target are checked.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(SqlTextFile::load(real).text, QString("select 'new'"));
}

void TestSqlTextFile::loadMissing()
{
    QTemporaryDir dir;
    QVERIFY_THROWS_EXCEPTION(FileError, SqlTextFile::load(dir.filePath("none.sql")));
}

// Save SQL writes "?" for what CP950 lacks, and says how many, by line.
void TestSqlTextFile::saveCountsReplacedCharacters()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("q.SQL");
    // An empty result means that CP950 could hold the whole text.
    QVERIFY(SqlTextFile::save(path, QStringLiteral("select 姓名 from 員工")).isEmpty());
    const ReplacedCharacters replaced
        = SqlTextFile::save(path, QStringLiteral("select *\r\nfrom emp\r\nwhere name = '王堃'\u00A0or x = '\uE000'"));
    // Three unusual characters, but only two replaced: 堃 and the no-break space U+00A0. The
    // private-use character U+E000 has a place in CP950 and comes back unchanged below. U+00A0 is
    // named by its code in the message, as it would not be visible.
    QCOMPARE(replaced.characterCount(), 2);
    QCOMPARE(
        replaced.saveMessage(),
        QStringLiteral("已儲存。有 2 個字元無法以 Big5 (CP950) 表示，已寫成「?」：第 3 行「堃」、第 3 行U+00A0。"));
    QCOMPARE(SqlTextFile::load(path).text,
             QStringLiteral("select *\r\nfrom emp\r\nwhere name = '王?'?or x = '\uE000'"));
}

void TestSqlTextFile::loadSizeLimit_data()
{
    QTest::addColumn<QString>("path"); // "@N": a file of N bytes
    QTest::addColumn<bool>("refused");
    QTest::newRow("16 MB exactly") << QString("@%1").arg(SqlTextFile::MaxBytes) << false;
    QTest::newRow("one byte more") << QString("@%1").arg(SqlTextFile::MaxBytes + 1) << true;
    // No size to go by: refused once past the limit, not read to the end.
    QTest::newRow("/dev/zero") << "/dev/zero" << true;
    // Size 0 to go by, yet text in it: read whole all the same.
    QTest::newRow("/proc/self/status") << "/proc/self/status" << false;
}

void TestSqlTextFile::loadSizeLimit()
{
    QFETCH(QString, path);
    QFETCH(bool, refused);
    QTemporaryDir dir;
    // A row starting with "@" gives a size, and path is then replaced by that of a file made here.
    // Other rows name a system file and are used as they are.
    const bool sized = path.startsWith('@');
    if (sized) {
        const qint64 size = path.mid(1).toLongLong();
        path = dir.filePath("big.sql");
        QVERIFY(TestFiles::writeFile(path, QByteArray(int(size), 'x')));
    }
    try {
        const QString text = SqlTextFile::load(path).text;
        // Reached only when load() returned, so a row that expects a refusal fails here.
        QVERIFY(!refused);
        // The filler is ASCII, one byte to a character, so the text length equals the file size.
        // For the other kind of file, a line further down in the text shows that reading did not
        // stop at the start.
        if (sized)
            QCOMPARE(text.size(), SqlTextFile::MaxBytes);
        else
            QVERIFY2(text.contains("\nPid:"), qPrintable(text));
    } catch (const FileError& e) {
        QVERIFY2(refused, qPrintable(e.message()));
        QCOMPARE(e.message(),
                 QString("Cannot open file \"%1\". The file is larger than 16 MB, longer than any "
                         "statement.")
                     .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())));
    }
}

// Needed to keep an Encoding in the test table below.
Q_DECLARE_METATYPE(SqlTextFile::Encoding)

void TestSqlTextFile::decode_data()
{
    using E = SqlTextFile::Encoding;
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<E>("encoding");
    // Plain ASCII reads the same either way; without a byte-order mark it is reported as CP950.
    QTest::newRow("ASCII is CP950") << QByteArray("select 1") << "select 1" << E::Cp950;
    QTest::newRow("CP950") << QByteArray("select \xa9\x6d\xa6\x57") << QStringLiteral("select 姓名") << E::Cp950;
    QTest::newRow("UTF-8") << QByteArray("select '\xe4\xb8\xad\xe6\x96\x87' from t")
                           << QStringLiteral("select '中文' from t") << E::Utf8;
    QTest::newRow("UTF-8 with a byte-order mark")
        << QByteArray("\xef\xbb\xbfselect '\xe4\xb8\xad'") << QStringLiteral("select '中'") << E::Utf8;
    // Only the first mark is taken off; a second one is kept as a character of the text.
    QTest::newRow("U+FEFF after the byte-order mark is the text's")
        << QByteArray("\xef\xbb\xbf\xef\xbb\xbfselect 1") << QStringLiteral("\uFEFFselect 1") << E::Utf8;
    QTest::newRow("byte-order mark before ASCII") << QByteArray("\xef\xbb\xbfselect 1") << "select 1" << E::Utf8;
    QTest::newRow("UTF-8 of a character CP950 lacks")
        << QByteArray("where n = '\xe5\xa0\x83'") << QStringLiteral("where n = '堃'") << E::Utf8;
    // C3 A9 is "é" in UTF-8 and a Big5 character: the program's own files
    // read as they were written.
    QTest::newRow("valid both ways: CP950")
        << QByteArray("select '\xc3\xa9'") << Cp950::decode("select '\xc3\xa9'") << E::Cp950;
    // A4 begins a two-byte character, but 20 cannot end one. Here and in similar rows the expected
    // text comes from Cp950::decode, so the row tests the choice of encoding and not the
    // conversion itself.
    QTest::newRow("neither: CP950 with U+FFFD")
        << QByteArray("select '\xa4\x20'") << Cp950::decode("select '\xa4\x20'") << E::Cp950;
    // E4 B8 AD is a whole character, but the last E4 B8 lacks its third byte, which makes the
    // bytes as a whole invalid UTF-8.
    QTest::newRow("UTF-8 cut short: CP950")
        << QByteArray("select '\xe4\xb8\xad\xe4\xb8") << Cp950::decode("select '\xe4\xb8\xad\xe4\xb8") << E::Cp950;
    // A4 cannot begin a character in UTF-8, so the mark alone does not decide. Its three bytes are
    // then decoded as CP950 along with the rest.
    QTest::newRow("byte-order mark before no UTF-8: CP950")
        << QByteArray("\xef\xbb\xbf\xa4\x20") << Cp950::decode("\xef\xbb\xbf\xa4\x20") << E::Cp950;
}

void TestSqlTextFile::decode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(SqlTextFile::Encoding, encoding);
    const SqlTextFile::Text read = SqlTextFile::decode(bytes);
    QCOMPARE(read.text, text);
    QCOMPARE(read.encoding, encoding);
}

// UTF-8 keeps what CP950 lacks, and its byte-order mark reads it back as
// UTF-8 even where the bytes are valid CP950 too.
void TestSqlTextFile::saveUtf8()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("q.SQL");
    const QString text = QStringLiteral("select 'é', '堃'\r\nfrom t");
    QVERIFY(SqlTextFile::save(path, text, SqlTextFile::Encoding::Utf8).isEmpty());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The mark comes first, then the text with its CR LF unchanged. The "é" becomes C3 A9, which
    // is valid CP950 too, so the mark is what settles the encoding on loading.
    QCOMPARE(f.readAll(), "\xef\xbb\xbf" + text.toUtf8());
    const SqlTextFile::Text read = SqlTextFile::load(path);
    QCOMPARE(read.text, text);
    QCOMPARE(read.encoding, SqlTextFile::Encoding::Utf8);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSqlTextFile)
#include "tst_sqltextfile.moc"
