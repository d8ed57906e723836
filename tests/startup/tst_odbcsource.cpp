/*
 * Checks the entry that OdbcSourceRegistrar writes to odbc.ini: its lines for each driver, when
 * the file is left alone, what stays of other entries, the notices on failure, and the file's
 * state after a kill in mid-work. Two cases go through ConnectionSetup::prepare() instead and look
 * at the engine configuration as well. Each case starts from the folder that init() refills and
 * puts its own odbc.ini there if it needs one. Results are read mostly from the file itself,
 * through readOdbcIni() and sectionLines(); driverManagerFindsSource() asks libodbcinst, as a
 * driver manager would.
 */
#include "common/Cp950.h"
#include "engine/Session.h"
#include "startup/ConnectionSettings.h"
#include "startup/ConnectionSetup.h"
#include "startup/OdbcSourceRegistrar.h"
#include "startup/ProfileIni.h"
#include "support/MemoryDatabase.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <random>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <odbcinst.h>

// The cases get their own odbc.ini, odbcinst.ini and engine configuration
// through ODBCINI / ODBCSYSINI / XDG_CONFIG_HOME, and a library folder with
// empty stand-ins for the driver files. unixODBC reads those variables once
// per process, so the paths stay and init() empties the folder.
class TestOdbcSource : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void registersDataSource_data();
    void registersDataSource();
    void reRegisteringRewrites();
    void missingDriver_data();
    void missingDriver();
    void unwritableIniReportsFailure();
    void realDriverFolder();
    void noSettingsFile();
    void passwordWrittenNowhere();
    void unchangedEntryNotWritten_data();
    void unchangedEntryNotWritten();
    void otherSectionsKept_data();
    void otherSectionsKept();
    void driverManagerFindsSource_data();
    void driverManagerFindsSource();
    void killDuringRegistration_data();
    void killDuringRegistration();

private:
    QString odbcIni() const { return m_dir->filePath(QStringLiteral("odbc.ini")); }
    QString libDir() const { return m_dir->filePath(QStringLiteral("lib")); }
    // Also leaves the case without an odbc.ini, so a case that wants one must write it afterwards.
    void writeOdbcinst(const QByteArray& content);
    QByteArray readOdbcIni() const;
    QStringList sectionLines(const QString& section) const;

    // The temporary folder itself, made once; its destructor removes whatever is left.
    std::unique_ptr<QTemporaryDir> m_base;
    // The folder "case" below m_base. It is deleted and filled again for each case while its path
    // stays the same, which a new QTemporaryDir per case could not offer.
    std::unique_ptr<QDir> m_dir;
};

namespace {

// Bare library names, which the registrar looks up in the folder given to its constructor. The
// settings' "SQL Server" leads to the FreeTDS entry, "PostgreSQL" to PostgreSQL Unicode and
// "SQLite" to SQLite3; "Custom" is named directly.
const QByteArray kOdbcinst = "[FreeTDS]\nDriver=libtdsodbc.so\n\n"
                             "[PostgreSQL Unicode]\nDriver=psqlodbcw.so\n\n"
                             "[SQLite3]\nDriver=libsqlite3odbc.so\n\n"
                             "[Custom]\nDriver=libcustom.so\n";

// unixODBC keeps what it has read until the next write through it.
void forgetCachedIni()
{
    // A null key asks for the removal of a whole section, here one that does not exist: a write
    // that drops the cache and adds no entry. It may still touch odbc.ini, so callers remove or
    // write that file after this call, not before.
    SQLWritePrivateProfileString("qtool test no such section", nullptr, nullptr, "odbc.ini");
}

// An empty file is enough, since the registrar needs the library to exist and does not load it.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QVERIFY(TestFiles::writeFile(path));
}

} // namespace

// Only sets up paths; the folder "case" is made by init(). The variables must be in place before
// the first call into unixODBC, which is the one in writeOdbcinst().
void TestOdbcSource::initTestCase()
{
    m_base = std::make_unique<QTemporaryDir>();
    QVERIFY(m_base->isValid());
    m_dir = std::make_unique<QDir>(m_base->filePath(QStringLiteral("case")));
    qputenv("ODBCINI", odbcIni().toLocal8Bit());
    qputenv("ODBCSYSINI", m_dir->filePath(QStringLiteral("sys")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", m_dir->filePath(QStringLiteral("cfg")).toLocal8Bit());
}

void TestOdbcSource::init()
{
    // Clears everything an earlier case left, including an odbc.ini that is a folder, as in
    // unwritableIniReportsFailure().
    m_dir->removeRecursively();
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("sys"))));
    writeOdbcinst(kOdbcinst);
    for (const char* lib : {"libtdsodbc.so", "psqlodbcw.so", "libsqlite3odbc.so", "libcustom.so"})
        touch(QDir(libDir()).filePath(QLatin1String(lib)));
}

void TestOdbcSource::cleanup()
{
    m_dir->removeRecursively();
}

void TestOdbcSource::writeOdbcinst(const QByteArray& content)
{
    // The order matters: first the new odbcinst.ini, then the write that makes unixODBC forget the
    // old one, and last the removal of an odbc.ini that this write may have made.
    QVERIFY(TestFiles::writeFile(m_dir->filePath(QStringLiteral("sys/odbcinst.ini")), content));
    forgetCachedIni();
    QFile::remove(odbcIni());
}

QByteArray TestOdbcSource::readOdbcIni() const
{
    QFile f(odbcIni());
    // No file gives an empty result, which a case must rule out before it takes the absence of
    // some text as proof.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// "key=value" lines of a section as the file holds them, blanks around "="
// removed; in file order.
QStringList TestOdbcSource::sectionLines(const QString& section) const
{
    // Each header line switches the collecting on or off, so lines before the first header are
    // skipped and two sections of the same name would both be collected. The name must match in
    // letter case too, so a header left in another spelling shows up as a missing section.
    QStringList out;
    bool inside = false;
    for (QString line : QString::fromLocal8Bit(readOdbcIni()).split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inside = line == QLatin1Char('[') + section + QLatin1Char(']');
            continue;
        }
        if (!inside || line.isEmpty())
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        out << line.left(eq).trimmed() + QLatin1Char('=') + line.mid(eq + 1).trimmed();
    }
    return out;
}

// The expected lines are in file order, so a row fixes the order as well as the values. In the row
// with URI characters "%" becomes %25, "?" becomes %3F and "#" becomes %23: "b%41" is written as
// "b%2541", so that decoding gives the real name back. Blanks and Chinese characters stay as they
// are.
void TestOdbcSource::registersDataSource_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("dbName");
    QTest::addColumn<QString>("alias");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QStringList>("expected"); // {prog} and {lib} are replaced
    QTest::addColumn<bool>("readOnly");

    // No port in the settings, so no Port line is written. The source is listed as "SQL Server",
    // although the driver comes from the FreeTDS entry.
    QTest::newRow("SQL Server, host only")
        << "SQL Server"
        << "db1"
        << "hr"
        << "QOVA"
        << "SQL Server" << QStringList{"Driver={lib}/libtdsodbc.so", "DataBase=hr",    "LastUser=sa", "Server=db1",
                                       "Trusted_Connection=No",      "TDS_Version=7.4"}
        << true;
    // "db1,1444" is split at the comma into Server=db1 and Port=1444. The driver name in small
    // letters shows that its case does not matter.
    QTest::newRow("SQL Server, host and port")
        << "sql server"
        << "db1,1444"
        << "hr"
        << "Att"
        << "SQL Server" << QStringList{"Driver={lib}/libtdsodbc.so", "DataBase=hr", "LastUser=sa",    "Server=db1",
                                       "Trusted_Connection=No",      "Port=1444",   "TDS_Version=7.4"}
        << true;
    // Server keeps the text of the settings, "pg,5433", while Servername and Port carry the two
    // parts.
    QTest::newRow("PostgreSQL") << "PostgreSQL"
                                << "pg,5433"
                                << "hr"
                                << "QOVA"
                                << "PostgreSQL Unicode"
                                << QStringList{"Driver={lib}/psqlodbcw.so",
                                               "DataBase=hr",
                                               "LastUser=sa",
                                               "Server=pg,5433",
                                               "Trusted_Connection=No",
                                               "Servername=pg",
                                               "Port=5433",
                                               "UseDeclareFetch=1",
                                               "Fetch=4096",
                                               "BoolsAsChar=0",
                                               "Debug=0",
                                               "CommLog=0"}
                                << true;
    // A relative file is taken from the program folder. Read-only turns the path into a file: URI
    // with mode=ro and adds NoCreat=1.
    QTest::newRow("SQLite, relative file") << "SQLite"
                                           << ""
                                           << "data/demo.db"
                                           << "QOVA"
                                           << "SQLite3"
                                           << QStringList{"Driver={lib}/libsqlite3odbc.so",
                                                          "DataBase=file://{prog}/data/demo.db?mode=ro",
                                                          "LastUser=sa",
                                                          "Server=",
                                                          "Trusted_Connection=No",
                                                          "StepAPI=1",
                                                          "NoCreat=1"}
                                           << true;
    // What would end or escape the URI's path is escaped; the rest stays.
    QTest::newRow("SQLite read-only, URI characters in the name")
        << "SQLite"
        << ""
        << "/srv/a b%41?x#y/資料.db"
        << "QOVA"
        << "SQLite3"
        << QStringList{"Driver={lib}/libsqlite3odbc.so",
                       "DataBase=file:///srv/a b%2541%3Fx%23y/資料.db?mode=ro",
                       "LastUser=sa",
                       "Server=",
                       "Trusted_Connection=No",
                       "StepAPI=1",
                       "NoCreat=1"}
        << true;
    // Without read-only the plain path is written, with neither the URI nor NoCreat.
    QTest::newRow("SQLite, absolute file") << "SQLite"
                                           << ""
                                           << "/srv/demo.db"
                                           << "QOVA"
                                           << "SQLite3"
                                           << QStringList{"Driver={lib}/libsqlite3odbc.so",
                                                          "DataBase=/srv/demo.db",
                                                          "LastUser=sa",
                                                          "Server=",
                                                          "Trusted_Connection=No",
                                                          "StepAPI=1"}
                                           << false;
    // A driver without special treatment gets the five common lines and is listed under its own
    // odbcinst.ini name.
    QTest::newRow("other odbcinst driver")
        << "Custom"
        << "h"
        << "d"
        << "QOVA"
        << "Custom"
        << QStringList{"Driver={lib}/libcustom.so", "DataBase=d", "LastUser=sa", "Server=h", "Trusted_Connection=No"}
        << true;
}

void TestOdbcSource::registersDataSource()
{
    QFETCH(QString, driver);
    QFETCH(QString, server);
    QFETCH(QString, dbName);
    QFETCH(QString, alias);
    QFETCH(QString, description);
    QFETCH(QStringList, expected);
    QFETCH(bool, readOnly);

    ConnectionSettings s;
    s.driver = driver;
    s.readOnly = readOnly;
    s.serverName = server;
    s.databaseName = dbName;
    s.userName = QStringLiteral("sa");
    s.aliasName = alias;
    const QString prog = m_dir->filePath(QStringLiteral("app"));
    // The result is the notice for the operator; no value means that the data source was
    // registered.
    const std::optional<QString> notice = OdbcSourceRegistrar({libDir()}).registerDataSource(s, prog);

    QVERIFY2(!notice, qPrintable(notice.value_or(QString())));
    // The folders are known only at run time, so the rows carry placeholders for them.
    expected.replaceInStrings(QStringLiteral("{prog}"), prog);
    expected.replaceInStrings(QStringLiteral("{lib}"), libDir());
    // SQLWriteDSNToIni puts "Driver" first; unixODBC matches keys ignoring
    // case, so the driver's "Database" and "Server" land on ours.
    QCOMPARE(sectionLines(alias), expected);
    // Exactly one line in the list, in the spelling of the alias from the settings.
    QCOMPARE(sectionLines(QStringLiteral("ODBC Data Sources")), QStringList{alias + '=' + description});
}

void TestOdbcSource::reRegisteringRewrites()
{
    // Driver and alias are left at their defaults, SQL Server and QOVA.
    ConnectionSettings s;
    s.serverName = QStringLiteral("db1,1444");
    s.databaseName = QStringLiteral("hr");
    OdbcSourceRegistrar registrar({libDir()});
    QCOMPARE(registrar.registerDataSource(s, m_dir->absolutePath()), std::nullopt);
    // Second start: no port any more, another database.
    s.serverName = QStringLiteral("db2");
    s.databaseName = QStringLiteral("pay");
    // Registered twice with the same values: the first call changes the entry, the second finds it
    // as it should be, and both must succeed.
    QCOMPARE(registrar.registerDataSource(s, m_dir->absolutePath()), std::nullopt);
    QCOMPARE(registrar.registerDataSource(s, m_dir->absolutePath()), std::nullopt);

    // The Port line of the first registration is gone. Changing keys one by one would have left
    // Port=1444 next to the new server.
    QCOMPARE(sectionLines(QStringLiteral("QOVA")),
             (QStringList{"Driver=" + libDir() + "/libtdsodbc.so", "DataBase=pay", "LastUser=", "Server=db2",
                          "Trusted_Connection=No", "TDS_Version=7.4"}));
    QCOMPARE(sectionLines(QStringLiteral("ODBC Data Sources")), QStringList{"QOVA=SQL Server"});
    // Counts in the raw file, because sectionLines() cannot tell one section from two that share a
    // name.
    QCOMPARE(readOdbcIni().count("[QOVA]"), 1);
}

// The notice gives the library's file name in capitals, without its folder. If odbcinst.ini has no
// entry to take the name from, the driver's usual library is named, as in the first two rows.
void TestOdbcSource::missingDriver_data()
{
    QTest::addColumn<QByteArray>("odbcinst");
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("message");
    QTest::newRow("no odbcinst entry") << QByteArray("[SQLite3]\nDriver=libsqlite3odbc.so\n") << "SQL Server"
                                       << "Not Found LIBTDSODBC.SO";
    QTest::newRow("no odbcinst.ini at all") << QByteArray() << "PostgreSQL"
                                            << "Not Found PSQLODBCW.SO";
    // Here the entry exists, so the library it names is reported and not the usual one.
    QTest::newRow("library file missing") << QByteArray("[FreeTDS]\nDriver=libnope.so\n") << "SQL Server"
                                          << "Not Found LIBNOPE.SO";
    QTest::newRow("absolute library path missing") << QByteArray("[SQLite3]\nDriver=/nowhere/libgone.so\n") << "SQLite"
                                                   << "Not Found LIBGONE.SO";
}

void TestOdbcSource::missingDriver()
{
    QFETCH(QByteArray, odbcinst);
    QFETCH(QString, driver);
    QFETCH(QString, message);
    // Empty content stands for no odbcinst.ini at all. The steps follow the order of
    // writeOdbcinst(), with the file removed instead of written.
    if (odbcinst.isEmpty()) {
        QFile::remove(m_dir->filePath(QStringLiteral("sys/odbcinst.ini")));
        forgetCachedIni();
        QFile::remove(odbcIni());
    } else
        writeOdbcinst(odbcinst);

    ConnectionSettings s;
    s.driver = driver;
    QCOMPARE(OdbcSourceRegistrar({libDir()}).registerDataSource(s, m_dir->absolutePath()), message);
    // The library is looked for before anything is written, so a missing driver leaves no
    // half-made entry behind.
    QVERIFY(!QFile::exists(odbcIni()));
}

void TestOdbcSource::unwritableIniReportsFailure()
{
    // odbc.ini is a folder: libodbcinst can write nothing, whoever we are.
    QVERIFY(QDir().mkpath(odbcIni()));
    // Default settings suffice: the library is there, so the attempt gets as far as writing and
    // fails there.
    ConnectionSettings s;
    QCOMPARE(OdbcSourceRegistrar({libDir()}).registerDataSource(s, m_dir->absolutePath()),
             QStringLiteral("Auto Create ODBC Failure"));
}

void TestOdbcSource::realDriverFolder()
{
    // The stock odbcinst.ini names bare files; they resolve in the system's
    // ODBC library folder.
    const QString stock = QStringLiteral("/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so");
    if (!QFile::exists(stock))
        QSKIP("FreeTDS is not installed in the multiarch folder");
    // Made without a folder, so it looks in the system's library folder and not in libDir().
    OdbcSourceRegistrar registrar;
    QCOMPARE(registrar.driverLibraryPath(QStringLiteral("FreeTDS")), stock);
    // A driver unknown to odbcinst.ini gives an empty path and no error.
    QCOMPARE(registrar.driverLibraryPath(QStringLiteral("NoSuchDriver")), QString());
}

void TestOdbcSource::noSettingsFile()
{
    // The program's folder holds no qtool.ini. The stock library folder is
    // not used here, so point odbcinst.ini at the stand-in by full path.
    writeOdbcinst("[FreeTDS]\nDriver=" + QDir(libDir()).filePath("libtdsodbc.so").toLocal8Bit() + "\n");
    // Placed under cfg, which init() does not create, so saving the engine configuration has to
    // make the folder.
    Session session(m_dir->filePath(QStringLiteral("cfg/engine.ini")));
    MemoryDatabase db(&session);
    ConnectionSetup setup(session, db, m_dir->filePath(QStringLiteral("bin/qtool.ini")),
                          m_dir->filePath(QStringLiteral("bin")));
    const ConnectionSetup::Preparation prepared = setup.prepare();

    QCOMPARE(prepared.notices, QStringList{});
    // A missing settings file is no failure: everything falls back to defaults and the entry is
    // registered all the same.
    QCOMPARE(prepared.failure, std::nullopt);
    QCOMPARE(setup.settings().aliasName, QStringLiteral("QOVA"));
    // The database gets no parameters for settings that are not given, whereas the alias lists its
    // keys with empty values.
    QCOMPARE(db.params(), QStringList{});
    QCOMPARE(setup.aliasParams(), (QStringList{"DATABASE NAME=", "USER NAME=", "ODBC DSN=QOVA"}));
    // Read through a new Session, so the alias is known to be in the file and not just in memory.
    const auto alias = Session(session.configPath()).findAlias(QStringLiteral("QOVA"));
    QVERIFY(alias.has_value());
    QCOMPARE(alias->driver, QStringLiteral("SQL SERVER"));
    QCOMPARE(alias->params, setup.aliasParams());
    QCOMPARE(sectionLines(QStringLiteral("QOVA")),
             (QStringList{"Driver=" + libDir() + "/libtdsodbc.so",
                          "DataBase=", "LastUser=", "Server=", "Trusted_Connection=No", "TDS_Version=7.4"}));
}

void TestOdbcSource::passwordWrittenNowhere()
{
    // The set-up uses its own registrar, which does not know libDir(), so the driver has to be
    // named by its full path.
    writeOdbcinst("[FreeTDS]\nDriver=" + QDir(libDir()).filePath("libtdsodbc.so").toLocal8Bit() + "\n");
    const QString prog = m_dir->filePath(QStringLiteral("bin/qtool"));
    QDir().mkpath(QFileInfo(prog).absolutePath());
    QVERIFY(TestFiles::writeFile(prog + QStringLiteral(".ini"),
                                 "[db Info]\r\nDBName=hr\r\nServerName=db1\r\nUserName=sa\r\nPwd=Pa55-Secret\r\n"));
    Session session(m_dir->filePath(QStringLiteral("cfg/engine.ini")));
    MemoryDatabase db(&session);
    ConnectionSetup setup(session, db, prog + QStringLiteral(".ini"), QFileInfo(prog).absolutePath());
    QCOMPARE(setup.prepare().failure, std::nullopt);
    QCOMPARE(setup.prepare().failure, std::nullopt); // second start: alias modified, not added

    // The one place where the password must arrive: the parameters of the database in memory, from
    // which it connects.
    QCOMPARE(db.params(), (QStringList{"SERVER NAME=db1", "DATABASE NAME=hr", "USER NAME=sa", "PASSWORD=Pa55-Secret"}));
    // Without this an odbc.ini that was not written would pass the next check.
    QVERIFY(!readOdbcIni().isEmpty());
    QVERIFY(!readOdbcIni().contains("Pa55-Secret"));
    QFile engine(session.configPath());
    QVERIFY(engine.open(QIODevice::ReadOnly));
    const QByteArray engineText = engine.readAll();
    QVERIFY(!engineText.contains("Pa55-Secret"));
    // Two preparations leave one alias section: the second modified what the first had added.
    QCOMPARE(engineText.count("[QOVA]"), 1);
}

namespace {

// Data sources of the operator's own, as a hand-edited file may hold them:
// comments, blanks around "=", no blank line at the end.
QByteArray othersFile(int count)
{
    // With a count of 0 only this comment line is written, a file with no section at all. With a
    // count of 2 a blank line follows [src0] and none follows [src1], so an entry appended later
    // has to bring its own separation.
    QByteArray content = "# the operator's data sources\n";
    for (int i = 0; i < count; ++i)
        content += "[src" + QByteArray::number(i) + "]\nDriver = libx.so\n; note " + QByteArray::number(i)
            + "\nDatabase=/data/" + QByteArray::number(i) + ".db\n" + (i + 1 < count ? "\n" : "");
    return content;
}

} // namespace

void TestOdbcSource::unchangedEntryNotWritten_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<bool>("written");
    // The entry exactly as the registrar writes it for the settings of this case, from which the
    // other rows are derived by one change each. The test puts the real folder in place of {lib}.
    const QByteArray current = "[ODBC Data Sources]\nQOVA=SQL Server\n\n[QOVA]\nDriver={lib}/libtdsodbc.so\n"
                               "DataBase=hr\nLastUser=\nServer=db1\nTrusted_Connection=No\nTDS_Version=7.4\n\n";
    QTest::newRow("same values") << current << false;
    // The comparison ignores the case of section names and keys and the blanks around "=", so a
    // file in the operator's own style is not rewritten at every start.
    QTest::newRow("same values, other spacing and letter case")
        << QByteArray("[odbc data sources]\nQOVA = SQL Server\n[qova]\ndriver = {lib}/libtdsodbc.so\n"
                      "DATABASE= hr\nLastUser=\nServer =db1\nTrusted_Connection=No\nTDS_Version=7.4\n")
        << false;
    QTest::newRow("another database") << QByteArray(current).replace("DataBase=hr", "DataBase=pay") << true;
    // A key that the registrar would not write counts as a difference, even if all its own lines
    // are right.
    QTest::newRow("a key left from elsewhere")
        << QByteArray(current).replace("TDS_Version", "Port=1\nTDS_Version") << true;
    // The section alone is not enough; the alias must be in the list as well.
    QTest::newRow("not listed") << QByteArray(current).replace("QOVA=SQL Server\n", "") << true;
    QTest::newRow("no file") << QByteArray() << true;
}

// Most starts find the entry as they would write it: the file is left
// alone (not even replaced by the same bytes).
void TestOdbcSource::unchangedEntryNotWritten()
{
    QFETCH(QByteArray, before);
    QFETCH(bool, written);
    // An empty row leaves the case without a file, since init() has removed odbc.ini.
    if (!before.isEmpty()) {
        QVERIFY(TestFiles::writeFile(odbcIni(), QByteArray(before).replace("{lib}", libDir().toLocal8Bit())));
    }
    // A write replaces the file: another inode.
    const auto inode = [this]() -> qint64 {
        // Gives -1 when there is no file, so in the row "no file" the inode made by the write
        // counts as a change.
        struct stat st {};
        return ::stat(QFile::encodeName(odbcIni()).constData(), &st) == 0 ? qint64(st.st_ino) : -1;
    };
    const qint64 oldInode = inode();
    ConnectionSettings s;
    s.serverName = QStringLiteral("db1");
    s.databaseName = QStringLiteral("hr");
    QCOMPARE(OdbcSourceRegistrar({libDir()}).registerDataSource(s, m_dir->absolutePath()), std::nullopt);

    QVERIFY(inode() >= 0);
    QCOMPARE(inode() != oldInode, written);
    if (!written) {
        // The same inode could still hold other bytes, so the content is compared as well, with
        // its spacing and letter case.
        QCOMPARE(readOdbcIni(), QByteArray(before).replace("{lib}", libDir().toLocal8Bit()));
        return;
    }
    // Each row that writes ends with the same lines; the foreign Port=1 is gone too.
    QCOMPARE(sectionLines(QStringLiteral("QOVA")),
             (QStringList{"Driver=" + libDir() + "/libtdsodbc.so", "DataBase=hr", "LastUser=", "Server=db1",
                          "Trusted_Connection=No", "TDS_Version=7.4"}));
}

// Each row gives the whole file before and after, so a blank line or comment that moves makes it
// fail.
void TestOdbcSource::otherSectionsKept_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after"); // {entry}: the registered section's lines
    // The entry is replaced where it stands and loses Old=1, while the blank line and the comment
    // that follow it stay with [B]. The missing list goes to the end of the file.
    QTest::newRow("entry between two others")
        << QByteArray("[A]\nx = 1\n\n[QOVA]\nDriver=old\nOld=1\n\n# about B\n[B]\n; note\ny=2\n")
        << QByteArray("[A]\nx = 1\n\n{entry}\n# about B\n[B]\n; note\ny=2\n\n[ODBC Data Sources]\nQOVA=SQL Server\n\n");
    // The first section in any letter case is rewritten in the settings' spelling, and the later
    // one is dropped with its lines.
    QTest::newRow("entry twice: one stays")
        << QByteArray("[qova]\nOld=1\n[A]\nx=1\n[QOVA]\nOld=2\n")
        << QByteArray("{entry}[A]\nx=1\n\n[ODBC Data Sources]\nQOVA=SQL Server\n\n");
    // The last line first gets a line end, since otherwise the new header would run on from "x=1".
    // The operator's \r\n stays, while the added lines end in \n.
    QTest::newRow("no line end at the end")
        << QByteArray("[A]\r\nx=1") << QByteArray("[A]\r\nx=1\n\n{entry}\n[ODBC Data Sources]\nQOVA=SQL Server\n\n");
    // The line in the list is replaced in its place between A and B, and the missing section is
    // added at the end.
    QTest::newRow("listed among others")
        << QByteArray("# mine\n[ODBC Data Sources]\nA=x\nqova=Old\nB=y\n\n[A]\nx=1\n")
        << QByteArray("# mine\n[ODBC Data Sources]\nA=x\nQOVA=SQL Server\nB=y\n\n[A]\nx=1\n\n{entry}\n");
    // The new line goes right after the last one in the list, ahead of the blank lines, so it does
    // not look cut off from the others.
    QTest::newRow("listed last, blank lines after")
        << QByteArray("[ODBC Data Sources]\nA=x\n\n\n[A]\nx=1\n\n")
        << QByteArray("[ODBC Data Sources]\nA=x\nQOVA=SQL Server\n\n\n[A]\nx=1\n\n{entry}\n");
}

// The registered section is written whole where it stands; every other
// line stays as the operator wrote it.
void TestOdbcSource::otherSectionsKept()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QVERIFY(TestFiles::writeFile(odbcIni(), before));
    ConnectionSettings s;
    s.serverName = QStringLiteral("db1");
    s.databaseName = QStringLiteral("hr");
    QCOMPARE(OdbcSourceRegistrar({libDir()}).registerDataSource(s, m_dir->absolutePath()), std::nullopt);
    // The placeholder is filled only here, because the library's path depends on the temporary
    // folder.
    const QByteArray entry = "[QOVA]\nDriver=" + libDir().toLocal8Bit()
        + "/libtdsodbc.so\nDataBase=hr\nLastUser=\nServer=db1\nTrusted_Connection=No\nTDS_Version=7.4\n";
    QCOMPARE(readOdbcIni(), after.replace("{entry}", entry));
}

// The difficult rows hold a section that looks like the entry but that libodbcinst does not find
// under the alias. If the registrar took it for the entry, it would leave the file alone and the
// lookup would fail. The row with a NUL uses QByteArrayLiteral, which keeps the full length; built
// from a plain C string, the content would end at the NUL.
void TestOdbcSource::driverManagerFindsSource_data()
{
    QTest::addColumn<QString>("alias");
    QTest::addColumn<QByteArray>("before"); // {lines}: the entry's lines as they would be written
    // libodbcinst compares names with strcasecmp: "[α]" is no "Α" to it, so
    // such a section is no entry already in place.
    QTest::newRow("Greek alias, the file's section in small letters")
        << QStringLiteral("Α") << QByteArray("[ODBC Data Sources]\n\xCE\xB1=SQL Server\n\n[\xCE\xB1]\n{lines}");
    // The same trap as the Greek row, with a name made up entirely of letters outside ASCII.
    QTest::newRow("full-width alias, the file's section in small letters")
        << QStringLiteral("ＱＯＶＡ")
        << QByteArray("[ODBC Data Sources]\n\xEF\xBD\x91\xEF\xBD\x8F\xEF\xBD\x96\xEF\xBD\x81=SQL Server\n\n"
                      "[\xEF\xBD\x91\xEF\xBD\x8F\xEF\xBD\x96\xEF\xBD\x81]\n{lines}");
    // It reads a line as a C string: "[QOVA" is the header, the rest of
    // that line is not there.
    QTest::newRow("NUL in a header line")
        << QStringLiteral("QOVA")
        << QByteArrayLiteral("[ODBC Data Sources]\nQOVA=SQL Server\n\n[QOVA\0x\nDriver=old\n");
    // The counterpart to the rows above: ASCII case is ignored by libodbcinst too, so this section
    // does count as the entry.
    QTest::newRow("ASCII letter case: the entry in place")
        << QStringLiteral("QOVA") << QByteArray("[ODBC Data Sources]\nqova=SQL Server\n\n[qova]\n{lines}");
}

// Whatever the file held, the driver manager finds the entry as registered.
void TestOdbcSource::driverManagerFindsSource()
{
    QFETCH(QString, alias);
    QFETCH(QByteArray, before);
    // In the registrar's own form, so that in the rows with {lines} the name of the section is the
    // one thing that can differ.
    const QByteArray lines = "Driver=" + libDir().toLocal8Bit()
        + "/libtdsodbc.so\nDataBase=hr\nLastUser=\nServer=db1\nTrusted_Connection=No\nTDS_Version=7.4\n";
    // Before the file is there: libodbcinst rewrites a file it writes to.
    forgetCachedIni();
    QVERIFY(TestFiles::writeFile(odbcIni(), before.replace("{lines}", lines)));
    ConnectionSettings s;
    s.aliasName = alias;
    s.serverName = QStringLiteral("db1");
    s.databaseName = QStringLiteral("hr");
    QCOMPARE(OdbcSourceRegistrar({libDir()}).registerDataSource(s, m_dir->absolutePath()), std::nullopt);
    const auto value = [&](const char* key) {
        SQLSetConfigMode(ODBC_USER_DSN);
        char buffer[1024] = {};
        const int n = SQLGetPrivateProfileString(alias.toLocal8Bit().constData(), key, "<none>", buffer, sizeof buffer,
                                                 "odbc.ini");
        SQLSetConfigMode(ODBC_BOTH_DSN);
        return QString::fromLocal8Bit(buffer, qMax(n, 0));
    };
    // In the NUL row this also shows that "Driver=old" from the damaged section is not what gets
    // found.
    QCOMPARE(value("Driver"), libDir() + QStringLiteral("/libtdsodbc.so"));
    QCOMPARE(value("DataBase"), QStringLiteral("hr"));
    QCOMPARE(value("Server"), QStringLiteral("db1"));
}

void TestOdbcSource::killDuringRegistration_data()
{
    QTest::addColumn<int>("others");
    // Many sections make the file longer, so there is more to lose if a write is cut short.
    QTest::newRow("30 data sources of the operator") << 30;
    QTest::newRow("no other data source") << 0;
}

// A registration killed at any moment leaves the file as it was or as the
// registration makes it: whole, the operator's data sources byte for byte.
void TestOdbcSource::killDuringRegistration()
{
    QFETCH(int, others);
    const QByteArray original = othersFile(others);
    // Every round must start from the same file, or what the previous round left would count as
    // written in this one.
    const auto writeOriginal = [&] { QVERIFY(TestFiles::writeFile(odbcIni(), original)); };
    // Two settings the child switches between, so that every registration
    // writes.
    ConnectionSettings a;
    // Long names of different lengths: a mixture of the two entries, or one cut short, cannot
    // equal a file in the set below.
    a.databaseName = QString(400, QLatin1Char('a'));
    a.serverName = QStringLiteral("db1");
    ConnectionSettings b;
    b.databaseName = QString(300, QLatin1Char('b'));
    b.serverName = QStringLiteral("db2,1444");
    OdbcSourceRegistrar registrar({libDir()});
    const QString prog = m_dir->absolutePath();
    // The contents allowed after a kill: the original, and the original with entry a or entry b.
    // Three are enough, although the child goes on from a to b and back, because an existing entry
    // is replaced in place and the result is the same as on a fresh file.
    QSet<QByteArray> whole{original};
    for (const ConnectionSettings* s : {&a, &b}) {
        writeOriginal();
        QCOMPARE(registrar.registerDataSource(*s, prog), std::nullopt);
        whole << readOdbcIni();
        // The operator's part stays at the front byte for byte, and the entry and the list come
        // after it.
        QVERIFY(readOdbcIni().startsWith(original));
    }

    // Seeded afresh on each run. The delay of up to 20 ms makes the kill hit a different point of
    // the work in each round.
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delayUs(0, 20000);
    int written = 0;
    for (int round = 0; round < 40; ++round) {
        writeOriginal();
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        // The child has to stay in this loop until it is killed. If it left, a second copy of the
        // test would go on running. SIGKILL cannot be caught, so no clean-up code gets the chance
        // to repair the file.
        if (child == 0) {
            for (;;) {
                (void)registrar.registerDataSource(a, prog);
                (void)registrar.registerDataSource(b, prog);
            }
        }
        ::usleep(useconds_t(delayUs(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        // Waits until the child is really gone, so nothing can change the file during the read
        // below, and no zombie process is left behind.
        QCOMPARE(::waitpid(child, &status, 0), child);
        const QByteArray now = readOdbcIni();
        // On failure the log shows the content that was found. An empty or missing file fails as
        // well, because the original has at least its comment line.
        QVERIFY2(whole.contains(now), now.constData());
        // Adds 1 for a round in which the child had replaced the file at least once before it was
        // killed.
        written += now != original;
    }
    // The kills did come while it was writing.
    QVERIFY(written > 0);
}

// Needs no display, as the guiless main makes a QCoreApplication. The .moc include supplies the
// meta-object code for the class defined in this .cpp.
QTEST_GUILESS_MAIN(TestOdbcSource)
#include "tst_odbcsource.moc"
