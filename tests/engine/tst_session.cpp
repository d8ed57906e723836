/*
 * Checks how Session keeps named aliases in an INI file and how it finds open databases by name.
 * Most tests work in a temporary folder of their own: they write a file or let a first Session
 * save one, change aliases through another, then compare the bytes on disk as well as the values
 * read back. Comparing bytes catches damage to lines that Session does not understand, which a
 * read-back would miss. The failure tests rest on two rules: a file that does not exist means no
 * aliases, while a file that exists but cannot be read is an error and must survive untouched.
 */
#include "common/AppError.h"
#include "common/Cp950.h"
#include "engine/Session.h"
#include "support/MemoryDatabase.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

class TestSession : public QObject {
    Q_OBJECT

private:
    // An unopenable file gives the same empty array as an empty one. saveFailureKeepsOldFile
    // relies on this to compare a file that never existed.
    static QByteArray readFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void defaultPathFollowsXdg()
    {
        QTemporaryDir dir;
        // The environment belongs to the whole process, so the variable is removed again below.
        // That also lets the second check see the fallback under the home folder.
        qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
        QCOMPARE(Session::defaultConfigPath(), dir.path() + "/qtool/engine.ini");
        qunsetenv("XDG_CONFIG_HOME");
        QVERIFY(Session::defaultConfigPath().endsWith("/.config/qtool/engine.ini"));
    }

    // The folder "none" is missing as well as the file. Both calls must answer without throwing,
    // unlike for a file that exists but cannot be read.
    void missingFileMeansNoAliases()
    {
        QTemporaryDir dir;
        Session s(dir.filePath("none/engine.ini"));
        QVERIFY(s.aliasNames().isEmpty());
        QVERIFY(!s.findAlias("Qova"));
    }

    void roundTripInCp950()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("qtool/engine.ini");
        {
            // QTemporaryDir makes only its own folder, so saving has to create "qtool" before it
            // can write the file.
            Session s(path);
            s.addAlias("Qova", "SQL SERVER", {"DATABASE NAME=考勤", "USER NAME=sa", "ODBC DSN=Qova"});
            s.saveConfigFile();
        }
        // The layout is exact: TYPE comes first, the parameters follow in the order given, lines
        // end in CRLF and an empty line closes the section. The Chinese value is stored as CP950,
        // not UTF-8.
        QCOMPARE(readFile(path),
                 QByteArray("[Qova]\r\nTYPE=SQL SERVER\r\nDATABASE NAME=") + Cp950::encode(u"考勤")
                     + "\r\nUSER NAME=sa\r\nODBC DSN=Qova\r\n\r\n");
        // A second Session has to take everything from disk. Alias names and parameter keys are
        // both found whatever their case: "qova" finds [Qova], and "odbc dsn" finds ODBC DSN.
        Session again(path);
        QCOMPARE(again.aliasNames(), QStringList{"Qova"});
        const auto alias = again.findAlias("qova");
        QVERIFY(alias);
        QCOMPARE(alias->driver, QString("SQL SERVER"));
        QCOMPARE(alias->param("DATABASE NAME"), QString("考勤"));
        QCOMPARE(alias->param("odbc dsn"), QString("Qova"));
    }

    void modifyChangesOnlyExistingParams_data()
    {
        QTest::addColumn<QStringList>("changes");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("existing") << QStringList{"USER NAME=qtool"}
                                  << QStringList{"DATABASE NAME=qova", "USER NAME=qtool", "ODBC DSN=Qova"};
        // The key is matched without regard to case but keeps its stored spelling: "user
        // name=qtool" leaves "USER NAME=qtool".
        QTest::newRow("key in other case")
            << QStringList{"user name=qtool"} << QStringList{"DATABASE NAME=qova", "USER NAME=qtool", "ODBC DSN=Qova"};
        // PASSWORD is not among the alias's parameters, so it is dropped without an error, and the
        // other change in the same call still applies.
        QTest::newRow("unknown ignored") << QStringList{"PASSWORD=x", "ODBC DSN=Other"}
                                         << QStringList{"DATABASE NAME=qova", "USER NAME=sa", "ODBC DSN=Other"};
    }

    void modifyChangesOnlyExistingParams()
    {
        QFETCH(QStringList, changes);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        Session s(dir.filePath("engine.ini"));
        s.addAlias("Qova", "SQL SERVER", {"DATABASE NAME=qova", "USER NAME=sa", "ODBC DSN=Qova"});
        s.modifyAlias("QOVA", changes);
        QCOMPARE(s.findAlias("Qova")->params, expected);
    }

    void aliasErrors()
    {
        QTemporaryDir dir;
        Session s(dir.filePath("engine.ini"));
        s.addAlias("Qova", "SQL SERVER", {});
        // "QOVA" counts as a duplicate of "Qova", since names differing only in case are one
        // alias. Changing an unknown alias is an error too and does not create it.
        QVERIFY_THROWS_EXCEPTION(EngineError, s.addAlias("QOVA", "SQL SERVER", {}));
        QVERIFY_THROWS_EXCEPTION(EngineError, s.modifyAlias("Other", {"A=1"}));
    }

    void saveFailureKeepsOldFile_data()
    {
        QTest::addColumn<QString>("name"); // in the temporary folder, next to a plain file "file"
        QTest::addColumn<bool>("oldFileExists");
        QTest::addColumn<int>("fileSizeLimit"); // bytes; 0 for none
        // "file" is a plain file, so no folder of that name can be made and the save fails before
        // anything is written.
        QTest::newRow("folder is a file") << "file/engine.ini" << false << 0;
        // The limit makes the write fail half-way, whatever our rights.
        QTest::newRow("write cut short by the file-size limit") << "engine.ini" << true << 64;
    }

    void saveFailureKeepsOldFile()
    {
        QFETCH(QString, name);
        QFETCH(bool, oldFileExists);
        QFETCH(int, fileSizeLimit);
        QTemporaryDir dir;
        QVERIFY(TestFiles::writeFile(dir.filePath("file")));
        const QString path = dir.filePath(name);
        // Stays empty when no file existed before. readFile also gives an empty array for a
        // missing path, so one comparison at the end serves both rows.
        QByteArray old;
        if (oldFileExists) {
            Session first(path);
            first.addAlias("Old", "SQL SERVER", {"USER NAME=sa"});
            first.saveConfigFile();
            old = readFile(path);
            QVERIFY(!old.isEmpty());
        }
        Session s(path);
        // The 4096-character value takes the new text far past the 64-byte limit, while the old
        // file, about 40 bytes, was saved before any limit applied.
        s.addAlias("Qova", "SQL SERVER", {"DATABASE NAME=" + QString(4096, 'x')});

        struct rlimit saved;
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Writing past RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process. With the
        // signal ignored, the write fails with an error that the code can report.
        const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
        if (fileSizeLimit > 0) {
            struct rlimit tight = saved;
            // Only the soft limit is lowered. An unprivileged process may raise that again up to
            // the hard limit, but could not undo a lowered hard limit.
            tight.rlim_cur = rlim_t(fileSizeLimit);
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &tight), 0);
        }
        QString message;
        try {
            s.saveConfigFile();
        } catch (const FileError& e) {
            message = e.message();
        }
        // Restored before the checks: a failing QVERIFY2 or QCOMPARE returns at once, and the
        // limit would then hold for the tests that follow.
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, oldHandler);

        QVERIFY2(message.startsWith("Cannot create file \"" + path + "\". "), qPrintable(message));
        QCOMPARE(readFile(path), old);
        // The folder must hold nothing but the files it started with. QDir::Hidden brings a
        // leftover temporary file with a leading dot into the list too. QDir sorts by name, so
        // "engine.ini" goes in front.
        QStringList expected{"file"};
        if (oldFileExists)
            expected.prepend("engine.ini");
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), expected);
    }

    void databaseRegistry()
    {
        QTemporaryDir dir;
        Session s(dir.filePath("engine.ini"));
        {
            // The database is known to the session for as long as it lives. The inner block
            // destroys it before the session, and the lookup after it must give null rather than a
            // dangling pointer.
            MemoryDatabase db(&s, "Qova");
            QCOMPARE(s.findDatabase("QOVA"), &db);
            QCOMPARE(s.findDatabase("qova"), &db);
            QCOMPARE(s.findDatabase("Other"), nullptr);
        }
        QCOMPARE(s.findDatabase("Qova"), nullptr);
    }
    void unreadableFileIsKept_data()
    {
        QTest::addColumn<bool>("folder"); // else a file without read permission
        QTest::addColumn<QString>("reason");
        QTest::newRow("a folder") << true << "file to open is a directory";
        QTest::newRow("no read permission") << false << "Permission denied";
    }

    // A configuration that cannot be read is an error naming it, at every
    // use, and never replaced by one holding only the new alias.
    void unreadableFileIsKept()
    {
        QFETCH(bool, folder);
        QFETCH(QString, reason);
        // Root reads any file whatever its mode; a folder fails for root too.
        if (!folder && ::geteuid() == 0)
            QSKIP("root may read a file without read permission");
        QTemporaryDir dir;
        const QString path = dir.filePath("engine.ini");
        const QByteArray old = "[One]\r\nTYPE=SQL SERVER\r\n\r\n[Two]\r\nTYPE=SQL SERVER\r\n\r\n";
        if (folder) {
            QVERIFY(QDir().mkdir(path));
        } else {
            QVERIFY(TestFiles::writeFile(path, old));
            // The owner may still write but not read, so a save that did not notice the failed
            // read could overwrite the file.
            QVERIFY(QFile::setPermissions(path, QFile::WriteOwner));
        }
        // Constructing the Session stands outside the try block: it must not throw, and the error
        // comes with the first use.
        Session s(path);
        const QString expected = "Cannot open file \"" + path + "\". " + reason;
        // The second attempt shows that a failed read is not remembered as an empty list of
        // aliases.
        for (int attempt = 0; attempt < 2; ++attempt) {
            QString message;
            try {
                s.aliasNames();
            } catch (const FileError& e) {
                message = e.message();
            }
            QCOMPARE(message, expected);
        }
        QVERIFY_THROWS_EXCEPTION(FileError, s.addAlias("Qova", "SQL SERVER", {}));
        QVERIFY_THROWS_EXCEPTION(FileError, s.saveConfigFile());
        if (folder) {
            QVERIFY(QFileInfo(path).isDir());
        } else {
            // Read permission has to come back before the test itself can compare the contents.
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
            QCOMPARE(readFile(path), old);
        }
    }

    void unmanagedLinesKept_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after"); // Qova's user changed, alias New added
        const QByteArray added = "[New]\r\nTYPE=SQL SERVER\r\nUSER NAME=n\r\n\r\n";
        QTest::newRow("comments and lines before the first alias")
            << QByteArray("; written by hand\r\nstray=1\r\n\r\n[Qova]\r\nTYPE=SQL SERVER\r\n;note\r\n"
                          "DATABASE NAME=hr\r\nUSER NAME=old\r\n\r\n")
            << QByteArray("; written by hand\r\nstray=1\r\n\r\n[Qova]\r\nTYPE=SQL SERVER\r\n;note\r\n"
                          "DATABASE NAME=hr\r\nUSER NAME=new\r\n\r\n")
                + added;
        // The changed line keeps its LF, while the section added at the end is written with CRLF,
        // so the file ends up with both.
        QTest::newRow("LF line ends") << QByteArray("[Other]\nTYPE=X\nA=1\n\n\n[Qova]\nUSER NAME=old\n")
                                      << QByteArray("[Other]\nTYPE=X\nA=1\n\n\n[Qova]\nUSER NAME=new\n") + added;
        // The last line gets the line end it lacked; without it "[New]" would run on behind "USER
        // NAME=new".
        QTest::newRow("no line end at the end")
            << QByteArray("[Qova]\r\nUSER NAME=old") << QByteArray("[Qova]\r\nUSER NAME=new\r\n") + added;
        // These bytes would not survive being decoded and encoded again, so unchanged lines have
        // to be written back as the bytes that were read.
        QTest::newRow("bytes CP950 lacks in lines not changed")
            << QByteArray(";\x81\r\n[Qova]\r\nX=\xff\xfe\r\nUSER NAME=old\r\n")
            << QByteArray(";\x81\r\n[Qova]\r\nX=\xff\xfe\r\nUSER NAME=new\r\n") + added;
        QTest::newRow("unchanged value") << QByteArray("[Qova]\r\nUSER NAME=new\r\n")
                                         << QByteArray("[Qova]\r\nUSER NAME=new\r\n") + added;
    }

    // Only the parameters that change and the new aliases are written; every
    // other byte of the file stays.
    void unmanagedLinesKept()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QTemporaryDir dir;
        const QString path = dir.filePath("engine.ini");
        QVERIFY(TestFiles::writeFile(path, before));
        Session s(path);
        // The alias is addressed as "QOVA", yet the section header in the file must stay "[Qova]".
        s.modifyAlias("QOVA", {"USER NAME=new"});
        s.addAlias("New", "SQL SERVER", {"USER NAME=n"});
        s.saveConfigFile();
        QCOMPARE(readFile(path), after);
        QCOMPARE(Session(path).findAlias("Qova")->param("USER NAME"), QString("new"));
    }
};

QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
