/*
 * Checks the shared helpers through their public calls, mostly with rows from the _data slots. The
 * file tests work in a QTemporaryDir of their own and write through AtomicFile, usually by way of
 * writeAtomically; many run for each entry of kStyles, since links, modes and leftovers are held
 * to the same rules in every style and the error texts are what differs. They look at the folder
 * as well as at the file, so a forgotten temporary file fails the test. What needs root, or needs
 * an ordinary user, is arranged by the helpers below or skipped.
 */
#include "common/AppError.h"
#include "common/AppTitle.h"
#include "common/AtomicFile.h"
#include "common/Cp950.h"
#include "common/ErrorReporter.h"
#include "common/LocaleCompare.h"
#include "common/NativeName.h"
#include "common/SecureWipe.h"
#include "common/TextLines.h"
#include "common/UiServices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// Takes the place of the message boxes, so that ErrorReporter can be checked without a GUI. Both
// error functions append to both lists, which keeps errors and details at the same index for the
// same box.
class RecordingUi : public UiServices {
public:
    QStringList errors;
    QStringList details; // one per error; "" for a box without one
    void showMessage(const QString&) override {}
    void showError(const QString& text) override
    {
        errors << text;
        details << QString();
    }
    void showDetailedError(const QString& text, const QString& detail) override
    {
        errors << text;
        details << detail;
    }
    bool askYesNo(const QString&, const QString&) override { return false; }
    FileDialogResult runFileDialog(const FileDialogRequest&) override { return {}; }
    void showAbout(const QString&, const QString&) override {}
};

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened gives a text of its own, so that a comparison tells it from an
    // empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// One whole write, from construction to commit. A FileError from any of the steps passes through
// to the caller, which is how the refusal tests get their message.
void writeAtomically(const QString& path, AtomicFile::Style style, const QByteArray& bytes)
{
    AtomicFile file(path, style);
    file.buffer() += bytes;
    file.commit();
}

// The name becomes part of the row name, the style goes into the row as an int.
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
    // The mode bits do not bind root, so a refusal that rests on them can be seen only as another
    // user.
    if (::geteuid() != 0)
        return fn();
    // The child has its own copy of the memory: what fn returns can reach the parent only as bytes
    // through this pipe.
    int fds[2];
    if (::pipe(fds) != 0)
        return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0)
        return std::nullopt;
    if (pid == 0) {
        ::close(fds[0]);
        // The groups go first and the user last, because after setuid() the process has no right
        // left to change its groups.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        // fn has to return and not throw: an exception would carry the child up into the test,
        // past the _exit() below.
        const QByteArray out = fn();
        // One write must take it all; a short one ends in code 4. _exit() runs no destructors, so
        // the child's copy of a QTemporaryDir does not delete the folder the parent still uses.
        const bool written = ::write(fds[1], out.constData(), size_t(out.size())) == out.size();
        ::_exit(written ? 0 : 4);
    }
    ::close(fds[1]);
    // The parent's own write end is closed by now, so read() returns 0 once the child has ended.
    // With it open the loop below would wait for ever.
    QByteArray out;
    char chunk[4096];
    for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;)
        out.append(chunk, n);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Code 3 (the user could not be changed), code 4 (short write) and death by a signal all come
    // out as nothing.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return out;
}

// A folder's names as the system has them, with what each is (lstat).
QStringList entriesOf(const QString& folder)
{
    // Names are kept as hex, so that bytes that are not UTF-8 are compared as they are. A regular
    // file out.txt gives "6f75742e747874 100000", the type in octal; a folder that cannot be
    // opened gives an empty list.
    QStringList names;
    DIR* d = ::opendir(QFile::encodeName(folder).constData());
    if (!d)
        return names;
    while (const dirent* e = ::readdir(d)) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..")
            continue;
        // lstat() does not follow a link, so a link shows as a link even if it points nowhere or
        // at itself.
        struct stat st {};
        ::lstat((QFile::encodeName(folder) + '/' + name).constData(), &st);
        names << QString::fromLatin1(name.toHex()) + QLatin1Char(' ') + QString::number(st.st_mode & S_IFMT, 8);
    }
    ::closedir(d);
    // readdir() promises no order; sorted, two readings of one folder can be compared.
    names.sort();
    return names;
}
} // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name with _data first
// for its rows. QFETCH takes the values by column name, so the names in the two slots must agree.
class tst_Common : public QObject {
    Q_OBJECT
private slots:
    // CR LF, a lone CR and a lone LF each end a line, over bytes and UTF-16
    // alike; a break at the end starts no empty line.
    void textLines_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArrayList>("lines");
        QTest::addColumn<int>("lineOfLast"); // the line the last character stands on
        QTest::newRow("empty") << QByteArray() << QByteArrayList{} << 1;
        QTest::newRow("one line") << QByteArray("a") << QByteArrayList{"a"} << 1;
        QTest::newRow("CR LF") << QByteArray("a\r\nb") << QByteArrayList{"a", "b"} << 2;
        QTest::newRow("lone CR") << QByteArray("a\rb") << QByteArrayList{"a", "b"} << 2;
        QTest::newRow("lone LF") << QByteArray("a\nb") << QByteArrayList{"a", "b"} << 2;
        QTest::newRow("LF CR is two breaks") << QByteArray("a\n\rb") << QByteArrayList{"a", "", "b"} << 3;
        // The last character is the LF at index 2. A break belongs to the line it ends, hence 1
        // and not 2.
        QTest::newRow("break at the end") << QByteArray("a\r\n") << QByteArrayList{"a"} << 1;
        QTest::newRow("empty lines kept") << QByteArray("\n\na") << QByteArrayList{"", "", "a"} << 3;
    }
    void textLines()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArrayList, lines);
        QFETCH(int, lineOfLast);
        QByteArrayList bytes;
        TextLines::forEach(QByteArrayView(text), [&](QByteArrayView line) { bytes << line.toByteArray(); });
        QCOMPARE(bytes, lines);
        // Latin-1 makes one UTF-16 unit of each byte, so the same positions and the same expected
        // lines hold for both overloads.
        const QString wide = QString::fromLatin1(text);
        QByteArrayList units;
        TextLines::forEach(QStringView(wide), [&](QStringView line) { units << line.toLatin1(); });
        QCOMPARE(units, lines);
        // For the empty text size() - 1 would be -1; position 0 is asked instead.
        const qsizetype last = qMax<qsizetype>(0, text.size() - 1);
        QCOMPARE(TextLines::lineNumberAt(QByteArrayView(text), last), lineOfLast);
        QCOMPARE(TextLines::lineNumberAt(QStringView(wide), last), lineOfLast);
    }

    void cp950RoundTrip_data();
    void cp950RoundTrip();
    void cp950Unmappable();
    void cp950InvalidBytes();
    void appTitle_data();
    void appTitle();
    void boxText_data();
    void boxText();
    void reporterIgnoresSilentStop();
    void reporterShowsDatabaseDetail();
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
    void atomicFileRefusesSpecialTarget_data();
    void atomicFileRefusesSpecialTarget();
    void atomicFileCreatesThroughDanglingLink();
    void nativeNameRoundTrip_data();
    void nativeNameRoundTrip();
    void atomicFileKeepsNameBytes_data();
    void atomicFileKeepsNameBytes();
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
    // The literal is cut before the last B because a hex escape takes every hex digit that
    // follows, and B is one.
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
    // The x stands for what a caller has already gathered: appendEncoded must add to it, not
    // replace it.
    QByteArray appended("x");
    Cp950::appendEncoded(appended, text);
    QCOMPARE(appended, QByteArray("x") + bytes);
}

void tst_Common::cp950Unmappable()
{
    // The emoji is two UTF-16 units but becomes one question mark. U+0101 must become one too and
    // not a plain a, which would change the text unnoticed.
    QCOMPARE(Cp950::encode(u"a😀b\u0101"), QByteArray("a?b?"));
}

void tst_Common::cp950InvalidBytes()
{
    // A lead byte at the very end has no trail byte.
    const QString s = Cp950::decode(QByteArray("ab\xB3"));
    // Only the length is fixed for the stray byte: it must yield one character, whichever that is,
    // and must not vanish.
    QVERIFY(s.startsWith(QLatin1String("ab")));
    QCOMPARE(s.size(), 3);
}

void tst_Common::appTitle_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    // The first letter stays and the rest goes to lower case: QTOOL gives Qtool.
    QTest::newRow("windows name") << "C:/app/QTOOL.EXE"
                                  << "Qtool";
    QTest::newRow("first letter kept as it is") << "/usr/local/bin/qtool"
                                                << "qtool";
    // Only the file name is cut at its first dot; the one in the folder my.app does not count.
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
    // The last character is weighed against the dot by its code: '!' is 0x21, below '.' at 0x2E,
    // and gets none, while a letter or an ideograph lies above it and does.
    QTest::newRow("sorts before dot") << "Failed!"
                                      << "Failed!";
    QTest::newRow("chinese") << "無法開啟"
                             << "無法開啟.";
    // With no last character to look at, the dot is still added.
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
    // guard() gives false for a silent stop too, so its caller knows that the work did not finish
    // although no box was shown.
    QVERIFY(!reporter.guard([] { throw SilentStop(); }));
    QVERIFY(ui.errors.isEmpty());
    // A real error through the same reporter must be recorded, which shows that the empty list
    // above was not empty for want of a working recorder.
    QVERIFY(!reporter.guard([] { throw EngineError(QStringLiteral("MainData: bad"), QStringLiteral("42000"), 7); }));
    QCOMPARE(ui.errors, QStringList{QStringLiteral("MainData: bad.")});
}

void tst_Common::reporterShowsDatabaseDetail()
{
    RecordingUi ui;
    ErrorReporter reporter(ui);
    reporter.guard([] {
        // The last argument is the detail. The box text is the message alone, with its dot, and
        // the detail must arrive unchanged, line break and double blanks included.
        throw EngineError(QStringLiteral("MainData: ERROR: boom"), QStringLiteral("P0001"), 0, 0,
                          QStringLiteral("DETAIL:  the detail\nHINT:  the hint"));
    });
    reporter.guard([] { throw EngineError(QStringLiteral("MainData: ERROR: division by zero")); });
    reporter.guard([] { throw AppError(QStringLiteral("plain")); });
    QCOMPARE(ui.errors,
             (QStringList{QStringLiteral("MainData: ERROR: boom."),
                          QStringLiteral("MainData: ERROR: division by zero."), QStringLiteral("plain.")}));
    // A null and an empty QString compare equal, so this does not tell a plain box from a detailed
    // one whose detail is empty.
    QCOMPARE(ui.details, (QStringList{QStringLiteral("DETAIL:  the detail\nHINT:  the hint"), QString(), QString()}));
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
    // A blank at the end counts: the longer text sorts after the shorter one and is not trimmed to
    // equal it.
    QTest::newRow("different") << "t_qj "
                               << "t_qj" << 1;
}

void tst_Common::localeCompare()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, sign);
    const int r = LocaleCompare::compare(a, b);
    // compare() is held to the sign alone, not to a certain number: for r = -5 this gives 0 - 1 =
    // -1.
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
    // Two folders also show on which side a leftover lies, since each is listed by itself at the
    // end.
    QVERIFY(QDir(dir.path()).mkpath("data") && QDir(dir.path()).mkpath("links"));
    const QString real = dir.filePath("data/real.txt");
    const QString link = dir.filePath("links/out.txt");
    writeAtomically(real, AtomicFile::Style::ClassicErrors, "old");
    // The target is relative to the folder of the link, not to the current one, so it has to be
    // resolved from there.
    QVERIFY(QFile::link("../data/real.txt", link));
    writeAtomically(link, AtomicFile::Style(style), "new");
    // A rename onto the link's own name would put a regular file in its place and leave the old
    // text in real.txt.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readAll(real), QByteArray("new"));
    QCOMPARE(QDir(dir.filePath("data")).entryList(QDir::Files | QDir::Hidden), QStringList{"real.txt"});
    // QDir counts a link that points nowhere among the system entries, so System is asked for as
    // well.
    QCOMPARE(QDir(dir.filePath("links")).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"out.txt"});
}

void tst_Common::atomicFileKeepsMode_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("mode");
    for (const auto& [name, style] : kStyles) {
        // No single umask gives a new file both 0640 and 0604 from 0666, so a mode that came from
        // the umask and not from the old file fails at least one of the two rows.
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
    // The mask drops the file type and keeps setuid, setgid and the sticky bit next to the
    // permissions, so none of those may appear either.
    QCOMPARE(int(st.st_mode & 07777), mode);
    QCOMPARE(readAll(path), QByteArray("new"));
}

void tst_Common::atomicFileRefusesProtectedFile_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("message"); // %1: the file
    // This text names no file; the replace() in the test then finds no %1 and leaves it as it is.
    QTest::newRow("classic") << int(AtomicFile::Style::ClassicErrors) << "File access denied";
    QTest::newRow("named create error") << int(AtomicFile::Style::NamedCreateError)
                                        << "Cannot create file \"%1\". Permission denied";
    // The path stands in this text twice, and replace() fills in both.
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
    // As root the folder and the file belong to root. They are given to 65534, the user that
    // asOrdinaryUser takes on, or the folder itself would stop the write and the test would prove
    // nothing about the file's mode.
    if (::geteuid() == 0)
        QVERIFY(::chown(folder.constData(), 65534, 65534) == 0 && ::chown(name.constData(), 65534, 65534) == 0);
    // A rename needs write permission on the folder only. A new file could thus replace this
    // read-only one without any error from the system, so the refusal has to come from a check of
    // the file itself.
    QCOMPARE(::chmod(name.constData(), 0444), 0);

    // The result has to be bytes, as it may come through a pipe, so the message travels as UTF-8.
    // The text "written" matches none of the expected messages and fails the comparison.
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
    // The refusal is checked from three sides: its text, the old contents, and a folder without a
    // leftover temporary file.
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
    // Each style is run to both ends: with commit(), and with the object destroyed without it.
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
        // The inner block matters: the destructor runs at its end, so the checks after it see the
        // folder when the object is gone, also in the rows where commit() is not called.
        AtomicFile file(path, AtomicFile::Style(style));
        // Three times FlushSize and then flush(): the data is larger than one flush, so the folder
        // is looked at while a large write is under way and not merely with a few bytes in the
        // buffer.
        file.buffer() += QByteArray(3 * int(AtomicFile::FlushSize), 'n');
        file.flush();
        // Hidden and System are included, so a temporary file under a dot name would be seen too.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{"out.txt"});
        QCOMPARE(readAll(path), QByteArray("old"));
        if (commit)
            file.commit();
    }
    // The size tells the two outcomes apart: three bytes are the "old" of before, and a part of
    // the new data would match neither number.
    QCOMPARE(readAll(path).size(), commit ? 3 * AtomicFile::FlushSize : 3);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{"out.txt"});
}

void tst_Common::atomicFileRefusesSpecialTarget_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("message"); // %1: the file as given
    // The %1 stays open here, since the folder is made only in the test, which puts the path in.
    const QString named = QStringLiteral("Cannot create file \"%1\". ");
    for (const auto& [name, style] : kStyles) {
        // Whatever the style: the classic texts have no word for these.
        QTest::addRow("named pipe, %s", name)
            << "fifo" << int(style) << named + "Filename refers to a named pipe (FIFO), not a regular file";
        // The link is followed and what it ends at decides; the text is the same as for the pipe
        // itself.
        QTest::addRow("link to a named pipe, %s", name)
            << "link to fifo" << int(style) << named + "Filename refers to a named pipe (FIFO), not a regular file";
        QTest::addRow("socket, %s", name)
            << "socket" << int(style) << named + "Filename refers to a socket, not a regular file";
        QTest::addRow("device, %s", name)
            << "device" << int(style) << named + "Filename refers to a device, not a regular file";
        QTest::addRow("link to itself, %s", name)
            << "self link" << int(style) << named + "Filename refers to a loop of symbolic links";
        QTest::addRow("two links in a loop, %s", name)
            << "loop" << int(style) << named + "Filename refers to a loop of symbolic links";
        QTest::addRow("in a folder that is a loop, %s", name)
            << "folder loop" << int(style) << named + "Filename refers to a loop of symbolic links";
    }
    // A folder is the one kind whose text depends on the style, so its rows stand outside the
    // loop.
    QTest::newRow("folder, classic") << "folder" << int(AtomicFile::Style::ClassicErrors)
                                     << QStringLiteral("File access denied");
    QTest::newRow("folder, named create error")
        << "folder" << int(AtomicFile::Style::NamedCreateError) << named + "Is a directory";
    QTest::newRow("folder, document") << "folder" << int(AtomicFile::Style::Document)
                                      << named + "Filename refers to a directory";
}

// What is no regular file stays what it is: refused before anything is
// written, nothing left beside it.
void tst_Common::atomicFileRefusesSpecialTarget()
{
    QFETCH(QString, kind);
    QFETCH(int, style);
    QFETCH(QString, message);
    QTemporaryDir dir;
    // The system calls get the name as bytes, AtomicFile gets the same file as a QString in
    // target.
    const QByteArray folder = QFile::encodeName(dir.path()) + '/';
    QString target = dir.filePath("out.txt");
    const QByteArray path = folder + "out.txt";
    if (kind == "fifo") {
        // An ordinary open of a pipe for writing waits for a reader, and there is none here: a
        // write that opened the target before it looked at its type would hang.
        QCOMPARE(::mkfifo(path.constData(), 0644), 0);
    } else if (kind == "link to fifo") {
        QCOMPARE(::mkfifo((folder + "pipe").constData(), 0644), 0);
        QCOMPARE(::symlink("pipe", path.constData()), 0);
    } else if (kind == "socket") {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // sun_path has a fixed size and must hold the final zero as well, which is why size() + 1
        // bytes are copied. With 108 bytes, as on Linux, a path of 107 still fits and one of 108
        // is skipped.
        if (size_t(path.size()) >= sizeof address.sun_path)
            QSKIP("temporary folder too deep for a socket's name");
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()) + 1);
        // bind() makes the name in the folder, and closing the descriptor does not remove it, so
        // the socket is still there as the target.
        QCOMPARE(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    } else if (kind == "device") {
        // One of our own, not /dev/null: a fault here must not replace that.
        if (::mknod(path.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
            QSKIP("no device can be made here (not root)");
    } else if (kind == "self link") {
        // The link names itself, so following it never reaches a file.
        QCOMPARE(::symlink("out.txt", path.constData()), 0);
    } else if (kind == "loop") {
        QCOMPARE(::symlink("other.txt", path.constData()), 0);
        // Here each link is sound by itself, and only the way through both leads back to the
        // start.
        QCOMPARE(::symlink("out.txt", (folder + "other.txt").constData()), 0);
    } else if (kind == "folder loop") {
        // The loop lies in the folder part of the path, so it is met before the file name is
        // looked at. The target moves below it.
        QCOMPARE(::symlink("sub", (folder + "sub").constData()), 0);
        target = dir.filePath("sub/out.txt");
    } else if (kind == "folder") {
        QCOMPARE(::mkdir(path.constData(), 0755), 0);
    }
    // The list holds types as well as names: a pipe replaced by a regular file keeps its name but
    // goes from 10000 to 100000, and the comparison at the end fails.
    const QStringList before = entriesOf(dir.path());
    try {
        writeAtomically(target, AtomicFile::Style(style), "new");
        // Getting here means nothing was thrown, so the test fails; otherwise the handler checks
        // the message and the folder is compared after it.
        QFAIL("written");
    } catch (const FileError& e) {
        // The message names the file as the caller gave it, not what a link leads to.
        QCOMPARE(e.message(), message.replace("%1", target));
    }
    QCOMPARE(entriesOf(dir.path()), before);
}

// As an editor does: the file a dangling link points at is made, the link
// stays.
void tst_Common::atomicFileCreatesThroughDanglingLink()
{
    QTemporaryDir dir;
    // The folder of the target exists and only the file is missing, so nothing but the file has to
    // be made.
    QVERIFY(QDir(dir.path()).mkdir("data"));
    const QString link = dir.filePath("out.txt");
    // The link is made before its target, and its path counts from the link's folder: a new file
    // must appear in data, not beside the link.
    QVERIFY(QFile::link("data/made.txt", link));
    writeAtomically(link, AtomicFile::Style::NamedCreateError, "new");
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readAll(dir.filePath("data/made.txt")), QByteArray("new"));
    QCOMPARE(QDir(dir.filePath("data")).entryList(QDir::Files | QDir::Hidden), QStringList{"made.txt"});
}

void tst_Common::nativeNameRoundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("utf8");
    QTest::newRow("ascii") << QByteArray("out.csv") << true;
    QTest::newRow("utf-8") << QByteArray("\xE5\xA0\xB1\xE8\xA1\xA8.csv") << true;
    QTest::newRow("big5") << QByteArray("\xB3\xF8\xAA\xED.csv") << false;
    // One part that is no UTF-8 makes the whole name count as none, although the part after the
    // hyphen is valid by itself.
    QTest::newRow("big5 and utf-8") << QByteArray("\xB3\xF8-\xE5\xA0\xB1.csv") << false;
    QTest::newRow("cut utf-8 sequence") << QByteArray("\xE5\xA0") << false;
    // An overlong form must not pass as the character it spells: read as a slash, it would turn
    // one name into a folder and a file. The literal is cut because b is a hex digit and would
    // join the escape.
    QTest::newRow("overlong slash") << QByteArray("a\xC0\xAF"
                                                  "b")
                                    << false;
    // A surrogate's UTF-8 form is no UTF-8: its bytes are kept apart.
    QTest::newRow("encoded surrogate") << QByteArray("\xED\xB2\x80") << false;
    // U+10080: its low surrogate is U+DC80, which alone stands for 0x80.
    QTest::newRow("supplementary character") << QByteArray("\xF0\x90\x82\x80") << true;
    // These bytes follow the UTF-8 pattern, but the value is the first one beyond the Unicode
    // range.
    QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false;
}

void tst_Common::nativeNameRoundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, utf8);
    const QString name = NativeName::decode(bytes);
    // The bytes must come back exactly, valid or not, since they are the file's real name to the
    // system.
    QCOMPARE(NativeName::encode(name), bytes);
    QCOMPARE(NativeName::isUtf8(name), utf8);
    // Valid UTF-8 reads as Qt reads it.
    if (utf8)
        QCOMPARE(name, QFile::decodeName(bytes));
}

void tst_Common::atomicFileKeepsNameBytes_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<bool>("relative");
    for (const auto& [name, style] : kStyles) {
        QTest::addRow("%s, full path", name) << int(style) << false;
        QTest::addRow("%s, relative", name) << int(style) << true;
    }
}

// A Big5 name writes that very name, not the file whose name Qt's UTF-8
// reading of it gives (U+FFFD for each byte it cannot read), which stays.
void tst_Common::atomicFileKeepsNameBytes()
{
    QFETCH(int, style);
    QFETCH(bool, relative);
    QTemporaryDir dir;
    const QByteArray big5 = "\xB3\xF8\xAA\xED.txt";
    const QByteArray lossy = QFile::decodeName(big5).toUtf8();
    // The file under the lossy name exists beforehand with contents of its own. A write that went
    // through Qt's reading of the name would land here and change it.
    writeAtomically(dir.filePath(QString::fromUtf8(lossy)), AtomicFile::Style::ClassicErrors, "other");
    // The current folder belongs to the whole process. It is put back on both ways out, or later
    // tests would start in a folder that dir has deleted.
    const QString saved = QDir::currentPath();
    if (relative)
        QVERIFY(QDir::setCurrent(dir.path()));
    // The path is joined as bytes and decoded once as a whole, so the folder part goes through
    // NativeName too.
    const QString name = NativeName::decode(relative ? big5 : QFile::encodeName(dir.path()) + '/' + big5);
    try {
        // Twice: made, then replaced.
        writeAtomically(name, AtomicFile::Style(style), "old");
        writeAtomically(name, AtomicFile::Style(style), "new");
    } catch (const FileError& e) {
        // Before QFAIL, which leaves the function.
        QDir::setCurrent(saved);
        QFAIL(qPrintable(e.message()));
    }
    QDir::setCurrent(saved);
    // Exactly two regular files, 100000 being their type in octal. The order holds because
    // entriesOf sorts by hex: the Big5 name begins with b3, the other with ef, the first byte of
    // U+FFFD in UTF-8.
    QCOMPARE(
        entriesOf(dir.path()),
        (QStringList{QString::fromLatin1(big5.toHex()) + " 100000", QString::fromLatin1(lossy.toHex()) + " 100000"}));
    QFile file;
    // Opened by its raw bytes, because a QString path given to QFile would go through Qt's own
    // encoding. AutoCloseHandle makes file close the descriptor.
    const int fd = ::open((QFile::encodeName(dir.path()) + '/' + big5).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0 && file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    QCOMPARE(file.readAll(), QByteArray("new"));
    QCOMPARE(readAll(dir.filePath(QString::fromUtf8(lossy))), QByteArray("other"));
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
    // Serves QChar and char alike. It takes a count and not a string, as it has to read beyond
    // size().
    const auto allZero
        = [](const auto* p, qsizetype n) { return std::all_of(p, p + n, [](auto c) { return c == 0; }); };
    if (wide) {
        // fromLatin1 allocates a buffer that can be written, while QStringLiteral points at
        // constant data of the program.
        QString s = literal ? QStringLiteral("pw;with}brace-and-more") : QString::fromLatin1(secret);
        // This comes before the copy, because cutting a shared string would detach it. With 5 the
        // size drops from 22 to 17 and the buffer keeps its room, so a wipe of size() characters
        // alone would miss the tail.
        s.chop(chop);
        const QString other = s;
        // The room of the copy is read before the wipe. A literal owns no allocation, so its size
        // is taken.
        const qsizetype room = literal ? other.size() : other.capacity();
        secureWipe(s);
        QVERIFY(s.isEmpty());
        // The literal must still read as before: s lets go of it, and writing to constant memory
        // would end the program.
        if (literal)
            QCOMPARE(other, QStringLiteral("pw;with}brace-and-more"));
        else
            QVERIFY(allZero(other.constData(), room));
    } else {
        QByteArray s(secret);
        s.chop(chop);
        const QByteArray other = s;
        // As for the text above: the whole capacity is checked, not only the part still in use
        // after the cut.
        const qsizetype room = other.capacity();
        secureWipe(s);
        QVERIFY(s.isEmpty());
        QVERIFY(allZero(other.constData(), room));
    }
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(tst_Common)
#include "tst_common.moc"
