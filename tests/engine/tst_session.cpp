#include "common/AppError.h"
#include "common/Cp950.h"
#include "engine/Session.h"
#include "support/MemoryDatabase.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

class TestSession : public QObject {
    Q_OBJECT

private:
    static QByteArray readFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void defaultPathFollowsXdg()
    {
        QTemporaryDir dir;
        qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
        QCOMPARE(Session::defaultConfigPath(), dir.path() + "/qtool/engine.ini");
        qunsetenv("XDG_CONFIG_HOME");
        QVERIFY(Session::defaultConfigPath().endsWith("/.config/qtool/engine.ini"));
    }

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
            Session s(path);
            s.addAlias("Qova", "SQL SERVER", {"DATABASE NAME=考勤", "USER NAME=sa", "ODBC DSN=Qova"});
            s.saveConfigFile();
        }
        QCOMPARE(readFile(path),
                 QByteArray("[Qova]\r\nTYPE=SQL SERVER\r\nDATABASE NAME=") + Cp950::encode(u"考勤")
                     + "\r\nUSER NAME=sa\r\nODBC DSN=Qova\r\n\r\n");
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
        QTest::newRow("key in other case")
            << QStringList{"user name=qtool"} << QStringList{"DATABASE NAME=qova", "USER NAME=qtool", "ODBC DSN=Qova"};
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
        QVERIFY_THROWS_EXCEPTION(EngineError, s.addAlias("QOVA", "SQL SERVER", {}));
        QVERIFY_THROWS_EXCEPTION(EngineError, s.modifyAlias("Other", {"A=1"}));
    }

    void saveFailureKeepsOldFile_data()
    {
        QTest::addColumn<QString>("name"); // in the temporary folder, next to a plain file "file"
        QTest::addColumn<bool>("oldFileExists");
        QTest::addColumn<int>("fileSizeLimit"); // bytes; 0 for none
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
        QFile blocker(dir.filePath("file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString path = dir.filePath(name);
        QByteArray old;
        if (oldFileExists) {
            Session first(path);
            first.addAlias("Old", "SQL SERVER", {"USER NAME=sa"});
            first.saveConfigFile();
            old = readFile(path);
            QVERIFY(!old.isEmpty());
        }
        Session s(path);
        s.addAlias("Qova", "SQL SERVER", {"DATABASE NAME=" + QString(4096, 'x')});

        struct rlimit saved;
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
        if (fileSizeLimit > 0) {
            struct rlimit tight = saved;
            tight.rlim_cur = rlim_t(fileSizeLimit);
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &tight), 0);
        }
        QString message;
        try {
            s.saveConfigFile();
        } catch (const FileError& e) {
            message = e.message();
        }
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, oldHandler);

        QVERIFY2(message.startsWith("Cannot create file \"" + path + "\". "), qPrintable(message));
        QCOMPARE(readFile(path), old);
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
            MemoryDatabase db(&s, "Qova");
            QCOMPARE(s.findDatabase("QOVA"), &db);
            QCOMPARE(s.findDatabase("qova"), &db);
            QCOMPARE(s.findDatabase("Other"), nullptr);
        }
        QCOMPARE(s.findDatabase("Qova"), nullptr);
    }
};

QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
