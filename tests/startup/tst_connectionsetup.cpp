#include "common/AppError.h"
#include "startup/ConnectionSetup.h"
#include "engine/odbc/OdbcDatabase.h"
#include "engine/Session.h"
#include "support/FakeUiServices.h"
#include "support/MemoryDatabase.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The data module's start-up. The ODBC data source goes to a private
// odbc.ini (ODBCINI); the engine configuration to a file of the case.
class TestDm : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void openFailureEndsApplication_data();
    void openFailureEndsApplication();
    void successfulOpen();
    void aliasInOtherCaseIsModified();
    void prepareFailureIsReported();
    void destroyClosesConnection();
    void realSqliteStart();

private:
    QString programPath() const { return m_dir->filePath(QStringLiteral("bin/qtool")); }
    void writeSettings(const QByteArray& content);

    QTemporaryDir m_base;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestDm::initTestCase()
{
    QVERIFY(m_base.isValid());
    qputenv("ODBCINI", m_base.filePath(QStringLiteral("odbc.ini")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", m_base.filePath(QStringLiteral("cfg")).toLocal8Bit());
}

void TestDm::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("bin"))));
}

void TestDm::writeSettings(const QByteArray& content)
{
    QFile f(programPath() + QStringLiteral(".ini"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

void TestDm::openFailureEndsApplication_data()
{
    QTest::addColumn<QString>("engineMessage");
    QTest::newRow("driver message")
        << "[unixODBC][FreeTDS][SQL Server]Unable to connect to data source";
    QTest::newRow("empty message") << "";
    QTest::newRow("Chinese message") << QStringLiteral("無法連接伺服器");
}

void TestDm::openFailureEndsApplication()
{
    QFETCH(QString, engineMessage);
    Session session(m_dir->filePath(QStringLiteral("engine.ini")));
    MemoryDatabase db(&session);
    db.setOpenError(EngineError(engineMessage, QStringLiteral("08001")));
    FakeUiServices ui;
    ConnectionSetup dm(session, db, ui, programPath());
    int terminations = 0;
    dm.setTerminateHandler([&] { ++terminations; });

    dm.start();

    QCOMPARE(ui.messages(),
             QStringList{QStringLiteral("打開數據庫出現錯誤，錯誤信息如下\r\r") + engineMessage});
    QCOMPARE(ui.errors(), QStringList{});
    QVERIFY(dm.applicationTerminated());
    QCOMPARE(terminations, 1);
    QVERIFY(!db.connected());
}

void TestDm::successfulOpen()
{
    writeSettings("[db Info]\nDBName=hr\nServerName=db1\nUserName=sa\nPwd=x\nAliasName=Att\n");
    Session session(m_dir->filePath(QStringLiteral("engine.ini")));
    MemoryDatabase db(&session);
    FakeUiServices ui;
    ConnectionSetup dm(session, db, ui, programPath());
    dm.setTerminateHandler([] { QFAIL("must not end"); });

    dm.start();

    QCOMPARE(ui.calls.size(), 0);
    QVERIFY(db.connected());
    QVERIFY(!dm.applicationTerminated());
    // The database keeps its own alias whatever AliasName says.
    QCOMPARE(db.aliasName(), QStringLiteral("Qova"));
    const auto alias = Session(session.configPath()).findAlias(QStringLiteral("Att"));
    QVERIFY(alias.has_value());
    QCOMPARE(alias->params, (QStringList{"DATABASE NAME=hr", "USER NAME=sa", "ODBC DSN=Att"}));
}

void TestDm::aliasInOtherCaseIsModified()
{
    const QString config = m_dir->filePath(QStringLiteral("engine.ini"));
    {
        Session first(config);
        first.addAlias(QStringLiteral("qova"), QStringLiteral("SQL SERVER"),
                       {"DATABASE NAME=old", "USER NAME=old", "ODBC DSN=qova"});
        first.saveConfigFile();
    }
    writeSettings("[db Info]\nDBName=new\nUserName=u\n");
    Session session(config);
    MemoryDatabase db(&session);
    FakeUiServices ui;
    ConnectionSetup dm(session, db, ui, programPath());
    dm.prepare();

    Session reread(config);
    QCOMPARE(reread.aliasNames(), QStringList{"qova"});
    QCOMPARE(reread.findAlias(QStringLiteral("QOVA"))->params,
             (QStringList{"DATABASE NAME=new", "USER NAME=u", "ODBC DSN=QOVA"}));
}

void TestDm::prepareFailureIsReported()
{
    // The engine configuration cannot be saved: its folder is a file.
    QFile blocker(m_dir->filePath(QStringLiteral("blocked")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Session session(m_dir->filePath(QStringLiteral("blocked/engine.ini")));
    MemoryDatabase db(&session);
    FakeUiServices ui;
    ConnectionSetup dm(session, db, ui, programPath());
    dm.setTerminateHandler([] { QFAIL("must not end"); });

    dm.start();

    QCOMPARE(ui.errors().size(), 1);
    QCOMPARE(ui.messages(), QStringList{});
    QCOMPARE(db.openCount(), 0);
    QVERIFY(!dm.applicationTerminated());
}

void TestDm::destroyClosesConnection()
{
    Session session(m_dir->filePath(QStringLiteral("engine.ini")));
    MemoryDatabase db(&session);
    FakeUiServices ui;
    {
        ConnectionSetup dm(session, db, ui, programPath());
        dm.start();
        QVERIFY(db.connected());
    }
    QVERIFY(!db.connected());
}

void TestDm::realSqliteStart()
{
    if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
        QSKIP("sqlite3 is not installed");
    if (!QFile::exists(QStringLiteral("/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so")))
        QSKIP("the SQLite3 ODBC driver is not installed");
    const QString dbFile = m_dir->filePath(QStringLiteral("bin/demo.db"));
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"),
                 {dbFile, QStringLiteral("CREATE TABLE T_Emp(id INTEGER, name TEXT); "
                                         "INSERT INTO T_Emp VALUES (1, 'Chan');")});
    QVERIFY(sqlite.waitForFinished());
    QCOMPARE(sqlite.exitCode(), 0);
    writeSettings("[db Info]\r\nDriver=SQLite\r\nDBName=demo.db\r\nAliasName=QtoolTest\r\n");

    Session session(m_dir->filePath(QStringLiteral("engine.ini")));
    // An alias named like the database's own, pointing at the data source.
    session.addAlias(QStringLiteral("Qova"), QStringLiteral("SQL SERVER"), {"ODBC DSN=QtoolTest"});
    OdbcDatabase db(session, QStringLiteral("Qova"), QStringLiteral("Qova"));
    FakeUiServices ui;
    ConnectionSetup dm(session, db, ui, programPath());
    dm.setTerminateHandler([] {});
    dm.start();

    QVERIFY2(ui.calls.isEmpty(), qPrintable(ui.messages().join('|') + ui.errors().join('|')));
    QVERIFY(db.connected());
    QVERIFY(db.tableNames().contains(QStringLiteral("T_Emp")));
}

QTEST_GUILESS_MAIN(TestDm)
#include "tst_connectionsetup.moc"
