#include "common/AppError.h"
#include "common/AppTitle.h"
#include "common/AtomicFile.h"
#include "common/Cp950.h"
#include "common/ErrorReporter.h"
#include "common/LocaleCompare.h"
#include "common/SecureWipe.h"
#include "common/UiServices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <grp.h>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
class RecordingUi : public UiServices {
public:
    QStringList errors;
    void showMessage(const QString&) override {}
    void showError(const QString& text) override { errors << text; }
    bool askYesNo(const QString&, const QString&) override { return false; }
    FileDialogResult runFileDialog(const FileDialogRequest&) override { return {}; }
    void showAbout(const QString&, const QString&) override {}
};

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeAtomically(const QString& path, AtomicFile::Style style, const QByteArray& bytes)
{
    AtomicFile file(path, style);
    file.buffer() += bytes;
    file.commit();
}

const QList<std::pair<const char*, AtomicFile::Style>> kStyles{
    {"classic", AtomicFile::Style::ClassicErrors},
    {"named create error", AtomicFile::Style::NamedCreateError},
    {"document", AtomicFile::Style::Document},
};

// Runs fn as an ordinary user: as "nobody" in a forked child when this runs
// as root, else here. Returns what fn returned, or nothing when no such
// user can be had.
std::optional<QByteArray> asOrdinaryUser(const std::function<QByteArray()>& fn)
{
    if (::geteuid() != 0)
        return fn();
    int fds[2];
    if (::pipe(fds) != 0)
        return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0)
        return std::nullopt;
    if (pid == 0) {
        ::close(fds[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        const QByteArray out = fn();
        const bool written = ::write(fds[1], out.constData(), size_t(out.size())) == out.size();
        ::_exit(written ? 0 : 4);
    }
    ::close(fds[1]);
    QByteArray out;
    char chunk[4096];
    for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;)
        out.append(chunk, n);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return out;
}
} // namespace

class tst_Common : public QObject {
    Q_OBJECT
private slots:
    void cp950RoundTrip_data();
    void cp950RoundTrip();
    void cp950Unmappable();
    void cp950InvalidBytes();
    void appTitle_data();
    void appTitle();
    void boxText_data();
    void boxText();
    void reporterIgnoresSilentStop();
    void localeCompare_data();
    void localeCompare();
    void atomicFileWritesThroughLink_data();
    void atomicFileWritesThroughLink();
    void atomicFileKeepsMode_data();
    void atomicFileKeepsMode();
    void atomicFileRefusesProtectedFile_data();
    void atomicFileRefusesProtectedFile();
    void atomicFileHiddenUntilCommit_data();
    void atomicFileHiddenUntilCommit();
    void secureWipeZeroesSharedBuffer_data();
    void secureWipeZeroesSharedBuffer();
};

void tst_Common::cp950RoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("ascii") << "select 1" << QByteArray("select 1");
    QTest::newRow("empty") << "" << QByteArray();
    QTest::newRow("menu caption") << "導出數據" << QByteArray("\xBE\xC9\xA5\x58\xBC\xC6\xBE\xDA");
    // The Windows table maps the euro sign; plain Big5 does not.
    QTest::newRow("euro, windows table") << "€" << QByteArray("\xA3\xE1");
    QTest::newRow("mixed") << "A陳B"
                           << QByteArray("A\xB3\xAF"
                                         "B");
}

void tst_Common::cp950RoundTrip()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(Cp950::encode(text), bytes);
    QCOMPARE(Cp950::decode(bytes), text);
    QByteArray appended("x");
    Cp950::appendEncoded(appended, text);
    QCOMPARE(appended, QByteArray("x") + bytes);
}

void tst_Common::cp950Unmappable()
{
    QCOMPARE(Cp950::encode(u"a😀b\u0101"), QByteArray("a?b?"));
}

void tst_Common::cp950InvalidBytes()
{
    // A lead byte at the very end has no trail byte.
    const QString s = Cp950::decode(QByteArray("ab\xB3"));
    QVERIFY(s.startsWith(QLatin1String("ab")));
    QCOMPARE(s.size(), 3);
}

void tst_Common::appTitle_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("windows name") << "C:/app/QTOOL.EXE"
                                  << "Qtool";
    QTest::newRow("first letter kept as it is") << "/usr/local/bin/qtool"
                                                << "qtool";
    QTest::newRow("cut at first dot") << "/opt/my.app/Tool.v2.bin"
                                      << "Tool";
    QTest::newRow("single letter") << "/x/Q"
                                   << "Q";
}

void tst_Common::appTitle()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(appTitleFromPath(path), title);
}

void tst_Common::boxText_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("dot added") << "File access denied"
                               << "File access denied.";
    QTest::newRow("dot kept") << "Range check error."
                              << "Range check error.";
    QTest::newRow("sorts before dot") << "Failed!"
                                      << "Failed!";
    QTest::newRow("chinese") << "無法開啟"
                             << "無法開啟.";
    QTest::newRow("empty") << ""
                           << ".";
}

void tst_Common::boxText()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(ErrorReporter::boxText(message), shown);
}

void tst_Common::reporterIgnoresSilentStop()
{
    RecordingUi ui;
    ErrorReporter reporter(ui);
    QVERIFY(!reporter.guard([] { throw SilentStop(); }));
    QVERIFY(ui.errors.isEmpty());
    QVERIFY(!reporter.guard([] { throw EngineError(QStringLiteral("MainData: bad"), QStringLiteral("42000"), 7); }));
    QCOMPARE(ui.errors, QStringList{QStringLiteral("MainData: bad.")});
}

void tst_Common::localeCompare_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("sign");
    QTest::newRow("case ignored") << "T_QJ"
                                  << "t_qj" << 0;
    QTest::newRow("alias") << "Qova"
                           << "QOVA" << 0;
    QTest::newRow("ordered") << "dbo.Zeta"
                             << "sys.Alpha" << -1;
    QTest::newRow("different") << "t_qj "
                               << "t_qj" << 1;
}

void tst_Common::localeCompare()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, sign);
    const int r = LocaleCompare::compare(a, b);
    QCOMPARE((r > 0) - (r < 0), sign);
}

void tst_Common::atomicFileWritesThroughLink_data()
{
    QTest::addColumn<int>("style");
    for (const auto& [name, style] : kStyles)
        QTest::newRow(name) << int(style);
}

void tst_Common::atomicFileWritesThroughLink()
{
    QFETCH(int, style);
    // The link and its file in different folders: the temporary file
    // belongs beside the file, or the rename would cross folders.
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("data") && QDir(dir.path()).mkpath("links"));
    const QString real = dir.filePath("data/real.txt");
    const QString link = dir.filePath("links/out.txt");
    writeAtomically(real, AtomicFile::Style::ClassicErrors, "old");
    QVERIFY(QFile::link("../data/real.txt", link));
    writeAtomically(link, AtomicFile::Style(style), "new");
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readAll(real), QByteArray("new"));
    QCOMPARE(QDir(dir.filePath("data")).entryList(QDir::Files | QDir::Hidden), QStringList{"real.txt"});
    QCOMPARE(QDir(dir.filePath("links")).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"out.txt"});
}

void tst_Common::atomicFileKeepsMode_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("mode");
    for (const auto& [name, style] : kStyles) {
        QTest::addRow("%s, 0640", name) << int(style) << 0640;
        QTest::addRow("%s, 0604", name) << int(style) << 0604;
    }
}

void tst_Common::atomicFileKeepsMode()
{
    QFETCH(int, style);
    QFETCH(int, mode);
    QTemporaryDir dir;
    const QString path = dir.filePath("kept.txt");
    writeAtomically(path, AtomicFile::Style(style), "old");
    const QByteArray name = QFile::encodeName(path);
    QCOMPARE(::chmod(name.constData(), mode_t(mode)), 0);
    writeAtomically(path, AtomicFile::Style(style), "new");
    struct stat st {};
    QCOMPARE(::stat(name.constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 07777), mode);
    QCOMPARE(readAll(path), QByteArray("new"));
}

void tst_Common::atomicFileRefusesProtectedFile_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("message"); // %1: the file
    QTest::newRow("classic") << int(AtomicFile::Style::ClassicErrors) << "File access denied";
    QTest::newRow("named create error") << int(AtomicFile::Style::NamedCreateError)
                                        << "Cannot create file \"%1\". Permission denied";
    QTest::newRow("document") << int(AtomicFile::Style::Document)
                              << "Cannot create file \"%1\". Existing file %1 is not writable";
}

void tst_Common::atomicFileRefusesProtectedFile()
{
    QFETCH(int, style);
    QFETCH(QString, message);
    // The folder is the user's own: only the file's mode may stop the write.
    QTemporaryDir dir;
    const QString path = dir.filePath("keep.txt");
    writeAtomically(path, AtomicFile::Style::ClassicErrors, "old");
    const QByteArray folder = QFile::encodeName(dir.path());
    const QByteArray name = QFile::encodeName(path);
    if (::geteuid() == 0)
        QVERIFY(::chown(folder.constData(), 65534, 65534) == 0 && ::chown(name.constData(), 65534, 65534) == 0);
    QCOMPARE(::chmod(name.constData(), 0444), 0);

    const auto got = asOrdinaryUser([&]() -> QByteArray {
        try {
            writeAtomically(path, AtomicFile::Style(style), "new");
            return "written";
        } catch (const FileError& e) {
            return e.message().toUtf8();
        }
    });
    if (!got)
        QSKIP("cannot run as an ordinary user here");
    QCOMPARE(QString::fromUtf8(*got), message.replace("%1", path));
    QCOMPARE(readAll(path), QByteArray("old"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.txt"});
    // Root may write it, as root can.
    if (::geteuid() == 0) {
        writeAtomically(path, AtomicFile::Style(style), "new");
        QCOMPARE(readAll(path), QByteArray("new"));
    }
}

void tst_Common::atomicFileHiddenUntilCommit_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<bool>("commit");
    for (const auto& [name, style] : kStyles) {
        QTest::addRow("%s, committed", name) << int(style) << true;
        QTest::addRow("%s, dropped", name) << int(style) << false;
    }
}

// Until commit() the folder shows nothing new, written data or not; the
// old file is there whole until the new one replaces it.
void tst_Common::atomicFileHiddenUntilCommit()
{
    QFETCH(int, style);
    QFETCH(bool, commit);
    QTemporaryDir dir;
    const QString path = dir.filePath("out.txt");
    writeAtomically(path, AtomicFile::Style::ClassicErrors, "old");
    {
        AtomicFile file(path, AtomicFile::Style(style));
        file.buffer() += QByteArray(3 * int(AtomicFile::FlushSize), 'n');
        file.flush();
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{"out.txt"});
        QCOMPARE(readAll(path), QByteArray("old"));
        if (commit)
            file.commit();
    }
    QCOMPARE(readAll(path).size(), commit ? 3 * AtomicFile::FlushSize : 3);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{"out.txt"});
}

// A copy that shares the buffer sees what happened to the real bytes: a wipe
// that detached first would leave them all in place.
void tst_Common::secureWipeZeroesSharedBuffer_data()
{
    QTest::addColumn<bool>("wide");
    QTest::addColumn<int>("chop"); // characters cut before copying: left in the capacity
    QTest::addColumn<bool>("literal");
    QTest::newRow("text") << true << 0 << false;
    QTest::newRow("text, cut") << true << 5 << false;
    QTest::newRow("bytes") << false << 0 << false;
    QTest::newRow("bytes, cut") << false << 5 << false;
    // Read-only memory: let go, not written.
    QTest::newRow("text literal") << true << 0 << true;
}

void tst_Common::secureWipeZeroesSharedBuffer()
{
    QFETCH(bool, wide);
    QFETCH(int, chop);
    QFETCH(bool, literal);
    const char* secret = "pw;with}brace-and-more";
    const auto allZero
        = [](const auto* p, qsizetype n) { return std::all_of(p, p + n, [](auto c) { return c == 0; }); };
    if (wide) {
        QString s = literal ? QStringLiteral("pw;with}brace-and-more") : QString::fromLatin1(secret);
        s.chop(chop);
        const QString other = s;
        const qsizetype room = literal ? other.size() : other.capacity();
        secureWipe(s);
        QVERIFY(s.isEmpty());
        if (literal)
            QCOMPARE(other, QStringLiteral("pw;with}brace-and-more"));
        else
            QVERIFY(allZero(other.constData(), room));
    } else {
        QByteArray s(secret);
        s.chop(chop);
        const QByteArray other = s;
        const qsizetype room = other.capacity();
        secureWipe(s);
        QVERIFY(s.isEmpty());
        QVERIFY(allZero(other.constData(), room));
    }
}

QTEST_GUILESS_MAIN(tst_Common)
#include "tst_common.moc"
