/*
 * Runs the start-up connection from a settings file to an open or refused database and checks what
 * the operator is told, what is open afterwards and what the files hold. A case builds a Session,
 * a database on it and a ConnectionSetup on both, then calls ConnectionStart::run() or just
 * prepare(). MemoryDatabase and FakeUiServices record the outcome where no real connection is
 * needed; cases that need the SQLite driver skip when it is absent. Settings and engine
 * configuration live in a folder renewed for each case, but odbc.ini stays for the whole run, with
 * the entries of earlier cases in it.
 */
#include "common/AppError.h"
#include "common/Cp950.h"
#include "engine/BackendDatabase.h"
#include "engine/Cursor.h"
#include "engine/Session.h"
#include "startup/ConnectionSetup.h"
#include "startup/ConnectionStart.h"
#include "support/FakeUiServices.h"
#include "support/MemoryDatabase.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <odbcinst.h>

using Kind = FakeUiServices::Kind;

// The start-up connection and what the operator is told about it. The ODBC
// data source goes to a private odbc.ini (ODBCINI); the engine
// configuration to a file of the case.
class TestConnectionSetup : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void openFailureEndsApplication_data();
    void openFailureEndsApplication();
    void successfulOpen();
    void aliasInOtherCaseIsModified();
    void prepareFailureIsReported();
    void noticeComesFirst_data();
    void noticeComesFirst();
    void destroyClosesConnection();
    void realSqliteStart();
    void passwordCopiesWiped_data();
    void passwordCopiesWiped();
    void settingsReachFiles_data();
    void settingsReachFiles();

private:
    // Lies in programDir(), which init() creates. A case that does not call writeSettings() starts
    // with no settings file at all and gets the defaults, such as the alias QOVA.
    QString settingsPath() const { return m_dir->filePath(QStringLiteral("bin/qtool.ini")); }
    QString programDir() const { return m_dir->filePath(QStringLiteral("bin")); }
    void writeSettings(const QByteArray& content);
    QString odbcIni() const { return m_base.filePath(QStringLiteral("odbc.ini")); }

    // Has to live as long as the test object: ODBCINI points into it from initTestCase() on.
    QTemporaryDir m_base;
    // Replaced by init() before each case and each data row; replacing it deletes the previous
    // folder with its contents.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Runs once, before the first case. The variables must be set before anything calls unixODBC, or
// it would work on the odbc.ini of the user who runs the tests.
void TestConnectionSetup::initTestCase()
{
    QVERIFY(m_base.isValid());
    qputenv("ODBCINI", odbcIni().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", m_base.filePath(QStringLiteral("cfg")).toLocal8Bit());
}

void TestConnectionSetup::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir().mkpath(programDir()));
}

// A failed QVERIFY returns from this helper alone: the case is marked as failed but runs on to its
// own checks.
void TestConnectionSetup::writeSettings(const QByteArray& content)
{
    QVERIFY(TestFiles::writeFile(settingsPath(), content));
}

void TestConnectionSetup::openFailureEndsApplication_data()
{
    QTest::addColumn<QString>("engineMessage");
    QTest::newRow("driver message") << "[unixODBC][FreeTDS][SQL Server]Unable to connect to data source";
    // With no text from the driver the operator still gets the message, ending after the fixed
    // part.
    QTest::newRow("empty message") << "";
    QTest::newRow("Chinese message") << QStringLiteral("無法連接伺服器");
}

void TestConnectionSetup::openFailureEndsApplication()
{
    QFETCH(QString, engineMessage);
    Session session(m_dir->filePath(QStringLiteral("engine.ini")));
    MemoryDatabase db(&session);
    // Set before the start, so that the open inside run() is what fails; prepare() has nothing to
    // complain about here.
    db.setOpenError(EngineError(engineMessage, QStringLiteral("08001")));
    FakeUiServices ui;
    ConnectionSetup setup(session, db, settingsPath(), programDir());

    QVERIFY(!ConnectionStart::run(setup, ui));

    // Shown as a plain message and not through the error channel, with the engine's text appended
    // unchanged after the two carriage returns.
    QCOMPARE(ui.messages(), QStringList{QStringLiteral("打開數據庫出現錯誤，錯誤信息如下\r\r") + engineMessage});
    QCOMPARE(ui.errors(), QStringList{});
    QVERIFY(!db.connected());
}

void TestConnectionSetup::successfulOpen()
{
    writeSettings("[db Info]\nDBName=hr\nServerName=db1\nUserName=sa\nPwd=x\nAliasName=Att\n");
    Session session(m_dir->filePath(QStringLiteral("engine.ini")));
    MemoryDatabase db(&session);
    FakeUiServices ui;
    ConnectionSetup setup(session, db, settingsPath(), programDir());

    // A true result means the program goes on; here it goes with an open database and not one call
    // to the user interface.
    QVERIFY(ConnectionStart::run(setup, ui));

    QCOMPARE(ui.calls.size(), 0);
    QVERIFY(db.connected());
    // The database opens what the settings name, not an older alias.
    QCOMPARE(db.aliasName(), QStringLiteral("Att"));
    // A second Session reads the file again, so this checks what was saved and not what the first
    // Session holds in memory. Neither the server name nor the password is among the alias's
    // parameters.
    const auto alias = Session(session.configPath()).findAlias(QStringLiteral("Att"));
    QVERIFY(alias.has_value());
    QCOMPARE(alias->params, (QStringList{"DATABASE NAME=hr", "USER NAME=sa", "ODBC DSN=Att"}));
}

void TestConnectionSetup::aliasInOtherCaseIsModified()
{
    const QString config = m_dir->filePath(QStringLiteral("engine.ini"));
    {
        // The block ends this Session before the next one reads the file, as two separate starts
        // of the program would.
        Session first(config);
        first.addAlias(QStringLiteral("qova"), QStringLiteral("SQL SERVER"),
                       {"DATABASE NAME=old", "USER NAME=old", "ODBC DSN=qova"});
        first.saveConfigFile();
    }
    // No AliasName, so the set-up uses QOVA, which differs from the stored "qova" in letter case
    // only.
    writeSettings("[db Info]\nDBName=new\nUserName=u\n");
    Session session(config);
    MemoryDatabase db(&session);
    ConnectionSetup setup(session, db, settingsPath(), programDir());
    QCOMPARE(setup.prepare().failure, std::nullopt);

    Session reread(config);
    // Still one alias, under its stored spelling: the lookup ignores case and the entry is
    // modified. Taking QOVA for a new name would leave two aliases here.
    QCOMPARE(reread.aliasNames(), QStringList{"qova"});
    // The old parameters are replaced as a whole, and the data source takes the spelling of the
    // settings, QOVA.
    QCOMPARE(reread.findAlias(QStringLiteral("QOVA"))->params,
             (QStringList{"DATABASE NAME=new", "USER NAME=u", "ODBC DSN=QOVA"}));
}

void TestConnectionSetup::prepareFailureIsReported()
{
    // The engine configuration cannot be saved: its folder is a file.
    QVERIFY(TestFiles::writeFile(m_dir->filePath(QStringLiteral("blocked"))));
    Session session(m_dir->filePath(QStringLiteral("blocked/engine.ini")));
    MemoryDatabase db(&session);
    FakeUiServices ui;
    ConnectionSetup setup(session, db, settingsPath(), programDir());

    // The program goes on.
    QVERIFY(ConnectionStart::run(setup, ui));

    // A set-up failure goes to the error channel, while a failed open is a message, as
    // openFailureEndsApplication() shows.
    QCOMPARE(ui.errors().size(), 1);
    QCOMPARE(ui.messages(), QStringList{});
    // After a failed preparation run() does not even try to open the database, yet returns true.
    QCOMPARE(db.openCount(), 0);
}

void TestConnectionSetup::noticeComesFirst_data()
{
    QTest::addColumn<bool>("configBlocked"); // else the database does not open
    QTest::addColumn<bool>("goesOn");
    QTest::addColumn<QList<Kind>>("kinds");
    // The saving of the engine configuration fails after the notice: an error, and the program
    // goes on. In the other row the preparation succeeds, the open fails with a second message,
    // and run() returns false.
    QTest::newRow("then the set-up error") << true << true << QList<Kind>{Kind::Message, Kind::Error};
    QTest::newRow("then the open failure") << false << false << QList<Kind>{Kind::Message, Kind::Message};
}

// A data source that cannot be registered is told before whatever follows.
void TestConnectionSetup::noticeComesFirst()
{
    QFETCH(bool, configBlocked);
    QFETCH(bool, goesOn);
    QFETCH(QList<Kind>, kinds);
    writeSettings("[db Info]\nDriver=NoSuchDriver\n");
    QVERIFY(TestFiles::writeFile(m_dir->filePath(QStringLiteral("blocked"))));
    Session session(
        m_dir->filePath(configBlocked ? QStringLiteral("blocked/engine.ini") : QStringLiteral("engine.ini")));
    MemoryDatabase db(&session);
    // Set in both rows. With the configuration blocked the open is not reached; if it were, the
    // second call would be a message instead of an error and run() would return false.
    db.setOpenError(EngineError(QStringLiteral("gone")));
    FakeUiServices ui;
    ConnectionSetup setup(session, db, settingsPath(), programDir());

    QCOMPARE(ConnectionStart::run(setup, ui), goesOn);

    QList<Kind> got;
    for (const FakeUiServices::Call& c : std::as_const(ui.calls))
        got << c.kind;
    QCOMPARE(got, kinds);
    // The notice names the driver from the settings in capitals.
    QCOMPARE(ui.calls.first().text, QStringLiteral("Not Found NOSUCHDRIVER"));
}

void TestConnectionSetup::destroyClosesConnection()
{
    Session session(m_dir->filePath(QStringLiteral("engine.ini")));
    MemoryDatabase db(&session);
    FakeUiServices ui;
    {
        // The inner block destroys the set-up while the database and the session still live, so
        // the effect of its destructor on the connection can be seen from outside.
        ConnectionSetup setup(session, db, settingsPath(), programDir());
        QVERIFY(ConnectionStart::run(setup, ui));
        QVERIFY(db.connected());
    }
    QVERIFY(!db.connected());
}

void TestConnectionSetup::realSqliteStart()
{
    if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
        QSKIP("sqlite3 is not installed");
    if (!QFile::exists(QStringLiteral("/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so")))
        QSKIP("the SQLite3 ODBC driver is not installed");
    // Placed in the program folder because the settings give the bare name demo.db, which is
    // resolved against that folder.
    const QString dbFile = m_dir->filePath(QStringLiteral("bin/demo.db"));
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"),
                 {dbFile,
                  QStringLiteral("CREATE TABLE T_Emp(id INTEGER, name TEXT); "
                                 "INSERT INTO T_Emp VALUES (1, 'Chan');")});
    QVERIFY(sqlite.waitForFinished());
    // waitForFinished() also succeeds when sqlite3 ends with an error, hence the separate look at
    // the exit code.
    QCOMPARE(sqlite.exitCode(), 0);
    writeSettings("[db Info]\r\nDriver=SQLite\r\nDBName=demo.db\r\nAliasName=QtoolTest\r\n");

    Session session(m_dir->filePath(QStringLiteral("engine.ini")));
    // An alias named like the database's own, pointing at the data source.
    session.addAlias(QStringLiteral("Qova"), QStringLiteral("SQL SERVER"), {"ODBC DSN=QtoolTest"});
    BackendDatabase db(session, QStringLiteral("Qova"));
    FakeUiServices ui;
    ConnectionSetup setup(session, db, settingsPath(), programDir());
    QVERIFY(ConnectionStart::run(setup, ui));

    // On failure the test log shows the texts the operator would have seen, which hold the
    // driver's own message.
    QVERIFY2(ui.calls.isEmpty(), qPrintable(ui.messages().join('|') + ui.errors().join('|')));
    QVERIFY(db.connected());
    // Finding the table proves that the connection reached the file made above and not some new,
    // empty database. SQLite reports no owner, so the first part of the name is empty.
    QVERIFY(db.tableNames().contains(TableName{QString(), QStringLiteral("T_Emp")}));
}

// The password holds ";" and "}", which have a meaning of their own in ODBC connection strings, so
// the rows also show that such a password reaches the profile unchanged. The file missing.db is
// not created by the case, and the data source is registered with NoCreat=1, so that open fails.
void TestConnectionSetup::passwordCopiesWiped_data()
{
    QTest::addColumn<QString>("dbName");
    QTest::addColumn<bool>("connects");
    QTest::addColumn<QString>("keptInProfile");
    // Connected: the database's own copy stays for connecting again.
    QTest::newRow("connected") << "demo.db" << true << "Se;cr}et";
    // Not connected: the window connects on demand later and needs it.
    QTest::newRow("open fails") << "missing.db" << false << "Se;cr}et";
}

// After the start the settings no longer hold the password, nor does the
// connection's profile once connected (SQLite never asks for one); the
// database keeps its own copy to connect again after a lost connection.
void TestConnectionSetup::passwordCopiesWiped()
{
    QFETCH(QString, dbName);
    QFETCH(bool, connects);
    QFETCH(QString, keptInProfile);
    if (!QFile::exists(QStringLiteral("/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so")))
        QSKIP("the SQLite3 ODBC driver is not installed");
    // An empty file is an empty database.
    QVERIFY(TestFiles::writeFile(m_dir->filePath(QStringLiteral("bin/demo.db"))));
    writeSettings("[db Info]\r\nDriver=SQLite\r\nDBName=" + dbName.toLatin1()
                  + "\r\nAliasName=QtoolTest\r\nPwd=Se;cr}et\r\n");

    Session session(m_dir->filePath(QStringLiteral("engine.ini")));
    BackendDatabase db(session, QStringLiteral("Qova"));
    FakeUiServices ui;
    ConnectionSetup setup(session, db, settingsPath(), programDir());
    QCOMPARE(ConnectionStart::run(setup, ui), connects);

    // Wiped whether or not the connection came up.
    QCOMPARE(setup.settings().password, QString());
    // This is the database's own copy, which stays in both rows; the one checked below belongs to
    // the live connection.
    QCOMPARE(db.profile().password, keptInProfile);
    // The connection's profile is reached through a pointer, so it is looked at only when there is
    // a connection.
    if (connects) {
        QCOMPARE(db.backendProfile()->password, QString());
        // The open connection keeps working after its password has been wiped.
        QVERIFY(db.execute(QStringLiteral("select 1")) != nullptr);
    }
}

namespace {

// A file that is missing or unreadable comes back as empty, just like an empty one, so a
// comparison of two results needs a check that there was content.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A data-source value as libodbcinst finds it again.
QString odbcValue(const QString& section, const QString& key)
{
    SQLSetConfigMode(ODBC_USER_DSN);
    char buffer[2048] = {};
    const int n = SQLGetPrivateProfileString(section.toLocal8Bit().constData(), key.toLocal8Bit().constData(), "<none>",
                                             buffer, sizeof buffer, "odbc.ini");
    SQLSetConfigMode(ODBC_BOTH_DSN);
    // A negative count, returned on failure, becomes an empty string.
    return QString::fromLocal8Bit(buffer, qMax(n, 0));
}

} // namespace

// Rows with a failure text are refused settings; the others must be registered. The long DBName is
// 883 bytes on its own, below the limit of 900, and goes past it once the program folder is put in
// front.
void TestConnectionSetup::settingsReachFiles_data()
{
    QTest::addColumn<QByteArray>("settings"); // [db Info] lines after Driver=SQLite
    QTest::addColumn<QString>("failure");     // empty: registered
    QTest::addColumn<QString>("alias");       // registered: the name found again
    QTest::addColumn<QString>("user");

    const QString tooLong = QStringLiteral("longer than 900 bytes");
    const QString notDsn
        = QStringLiteral("not a data source name (at most 32 bytes, none of []{}(),;?*=!@\\ or a leading #)");
    // No line end follows the 990 letters, so "NoCreat=1" is part of the user name: 999 bytes in
    // all.
    QTest::newRow("UserName of 990 bytes, then a key")
        << ("UserName=" + QByteArray(990, 'u') + "NoCreat=1\n") << "Invalid UserName in settings: " + tooLong << ""
        << "";
    // The registered file's full path is what must fit.
    QTest::newRow("database path longer than the limit")
        << ("DBName=" + QByteArray(880, 'd') + ".db\n") << "Invalid DBName in settings: " + tooLong << ""
        << "";
    // odbc.ini lists its data sources in a section of this name; an entry under the same name
    // would collide with that list.
    QTest::newRow("alias ODBC Data Sources")
        << QByteArray("AliasName=ODBC Data Sources\n") << "Invalid AliasName in settings: reserved data source name"
        << ""
        << "";
    // "]" ends a section header, so the name could not be read back whole.
    QTest::newRow("alias Q]") << QByteArray("AliasName=Q]\n") << "Invalid AliasName in settings: " + notDsn << ""
                              << "";
    // In CP950 the byte 0x81 starts a two-byte character, and here no second byte follows.
    QTest::newRow("alias of invalid CP950 bytes")
        << QByteArray("AliasName=Q\x81\n") << "Invalid AliasName in settings: characters outside code page 950"
        << ""
        << "";
    // A key that is present but empty is refused; only a missing AliasName falls back to QOVA.
    QTest::newRow("alias empty") << QByteArray("AliasName=\n") << "Invalid AliasName in settings: empty"
                                 << ""
                                 << "";
    // The quotes keep the leading blank, which would otherwise be trimmed, so the value that gets
    // checked is " Q".
    QTest::newRow("alias quoted with blanks")
        << QByteArray("AliasName=\" Q\"\n") << "Invalid AliasName in settings: blanks at the start or end"
        << ""
        << "";
    QTest::newRow("alias with a C1 control character")
        << QByteArray("AliasName=Q\x80\n") << "Invalid AliasName in settings: line break or control character"
        << ""
        << "";
    QTest::newRow("QueryTimeout past what the engines keep")
        << QByteArray("QueryTimeout=2147484\n") << "Invalid QueryTimeout in settings: more than 2147483 seconds"
        << ""
        << "";
    // Too many digits for a 64-bit integer; it must be refused like any value above the limit and
    // not be taken for zero or the default.
    QTest::newRow("QueryTimeout past any number") << QByteArray("QueryTimeout=99999999999999999999999\n")
                                                  << "Invalid QueryTimeout in settings: more than 2147483 seconds"
                                                  << ""
                                                  << "";
    // The highest accepted value; the row with 2147484 is one above it.
    QTest::newRow("QueryTimeout at the limit") << QByteArray("QueryTimeout=2147483\n") << ""
                                               << "QOVA"
                                               << "";
    // Exactly at the length limit, and it must come back from odbc.ini uncut.
    QTest::newRow("UserName of 900 bytes") << ("UserName=" + QByteArray(900, 'u') + "\n") << ""
                                           << "QOVA" << QString(900, 'u');
    // 32 bytes is the longest name allowed for a data source.
    QTest::newRow("alias of 32 bytes") << QByteArray("AliasName=" + QByteArray(32, 'a') + "\nUserName=sa\n") << ""
                                       << QString(32, 'a') << "sa";
    // The settings file holds CP950 bytes, while odbcValue() reads odbc.ini in the local encoding,
    // so the names must have been converted on the way.
    QTest::newRow("alias in Chinese") << ("AliasName=" + Cp950::encode(u"考勤") + "\nUserName=" + Cp950::encode(u"陳")
                                          + "\n")
                                      << "" << QStringLiteral("考勤") << QStringLiteral("陳");
}

// A refused setting leaves odbc.ini and engine.ini byte for byte as they
// were; an accepted one is found again in both, and a second start changes
// neither.
void TestConnectionSetup::settingsReachFiles()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, failure);
    QFETCH(QString, alias);
    QFETCH(QString, user);
    if (!QFile::exists(QStringLiteral("/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so")))
        QSKIP("the SQLite3 ODBC driver is not installed");
    const QString config = m_dir->filePath(QStringLiteral("engine.ini"));
    // Stands for one start of the program: a new Session reads the engine configuration afresh,
    // and prepare() registers the data source without opening the database.
    const auto start = [&]() {
        Session session(config);
        MemoryDatabase db(&session);
        ConnectionSetup setup(session, db, settingsPath(), programDir());
        return setup.prepare();
    };
    // An earlier start left a data source and an alias of another name.
    writeSettings("[db Info]\nDriver=SQLite\nDBName=keep.db\nAliasName=Keep\n");
    QCOMPARE(start().failure, std::nullopt);
    // Taken after the start above, because odbc.ini still holds entries from earlier rows and that
    // start has just rewritten [Keep] for this row's folder.
    const QByteArray odbcBefore = fileBytes(odbcIni());
    const QByteArray engineBefore = fileBytes(config);
    // Makes sure that the comparison below is not one of two empty results.
    QVERIFY(odbcBefore.contains("[Keep]"));

    writeSettings("[db Info]\nDriver=SQLite\n" + settings);
    const ConnectionSetup::Preparation first = start();
    // A refused setting is reported as the failure and not as a notice, and an accepted one gives
    // neither.
    QCOMPARE(first.notices, QStringList{});
    if (!failure.isEmpty()) {
        QCOMPARE(first.failure, failure);
        QCOMPARE(fileBytes(odbcIni()), odbcBefore);
        QCOMPARE(fileBytes(config), engineBefore);
        return;
    }
    QCOMPARE(first.failure, std::nullopt);
    // The list names the driver by its odbcinst.ini entry, SQLite3, not by the word SQLite from
    // the settings.
    QCOMPARE(odbcValue(QStringLiteral("ODBC Data Sources"), alias), QStringLiteral("SQLite3"));
    QCOMPARE(odbcValue(alias, QStringLiteral("LastUser")), user);
    QCOMPARE(odbcValue(alias, QStringLiteral("NoCreat")), QStringLiteral("1"));
    const auto found = Session(config).findAlias(alias);
    QVERIFY(found.has_value());
    QCOMPARE(found->name, alias);
    // The accepted rows give no DBName, so that parameter is present but empty.
    QCOMPARE(found->params, (QStringList{"DATABASE NAME=", "USER NAME=" + user, "ODBC DSN=" + alias}));

    const QByteArray odbcAfter = fileBytes(odbcIni());
    const QByteArray engineAfter = fileBytes(config);
    QCOMPARE(start().failure, std::nullopt);
    QCOMPARE(fileBytes(odbcIni()), odbcAfter);
    QCOMPARE(fileBytes(config), engineAfter);
}

// The guiless main makes a QCoreApplication, so no display is needed. The .moc include is required
// because a Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestConnectionSetup)
#include "tst_connectionsetup.moc"
