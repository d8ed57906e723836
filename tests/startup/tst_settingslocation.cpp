// Where the programs find their settings: the places in order, and the
// headless exporter run from a folder of its own on each of them.

#include "startup/SettingsLocation.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

// Three table-driven tests, each run once per row of the slot with _data after its name. find()
// searches made-up places, userFile() checks how the standard places follow the environment, and
// exporterFinds() starts the real program.
class TestSettingsLocation : public QObject {
    Q_OBJECT
private slots:
    void find_data();
    void find();
    void userFile_data();
    void userFile();
    void exporterFinds_data();
    void exporterFinds();
};

namespace {

// Places by their short names, under one temporary folder.
struct Places {
    // Deleted with its contents when the Places object goes out of scope, so the paths below hold
    // only as long as that object lives.
    QTemporaryDir dir;
    // The layout has to match how the exporter test runs: "beside" lies in bin, where the program
    // is copied, and "user" lies under config, which becomes XDG_CONFIG_HOME. An unknown short
    // name gives a null string, so a new place needs a branch here first.
    QString path(const QString& name) const
    {
        if (name == "explicit")
            return dir.filePath("given/custom.conf");
        if (name == "beside")
            return dir.filePath("bin/qtool.ini");
        if (name == "user")
            return dir.filePath("config/qtool/qtool.ini");
        if (name == "system")
            return dir.filePath("etc/qtool/qtool.ini");
        if (name == "demo")
            return dir.filePath("share/qtool/demo/qtool.ini");
        return {};
    }
    // With asFolder the folder takes the very path the settings file would have. A failed QVERIFY
    // marks the test as failed but returns only from this helper, so the caller carries on.
    void create(const QString& name, bool asFolder) const
    {
        const QString p = path(name);
        if (asFolder) {
            QVERIFY(QDir().mkpath(p));
            return;
        }
        QVERIFY(QDir().mkpath(QFileInfo(p).absolutePath()));
        QVERIFY(TestFiles::writeFile(p));
    }
};

// Makes a database with one row holding the value, by which a test can tell which file was read.
// The value goes into the SQL literal as it stands, so it must hold no single quote; the folder
// must exist already, as SQLite creates only the file.
void writeDatabase(const QString& file, const QString& value)
{
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
    char* error = nullptr;
    const QByteArray sql = "create table t(v varchar(10)); insert into t values('" + value.toUtf8() + "');";
    // The result is kept and compared last: a failing QCOMPARE returns at once and would skip
    // freeing the message and closing the database.
    const int rc = sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error);
    sqlite3_free(error);
    sqlite3_close(db);
    QCOMPARE(rc, SQLITE_OK);
}

} // namespace

void TestSettingsLocation::find_data()
{
    QTest::addColumn<QStringList>("existing"); // places with a file
    QTest::addColumn<QStringList>("folders");  // places with a folder of that name
    QTest::addColumn<bool>("explicitGiven");   // --settings given
    QTest::addColumn<bool>("withDemo");        // the window: demo as last resort
    QTest::addColumn<QString>("expected");     // the place read
    QTest::addColumn<bool>("found");
    QTest::addColumn<bool>("demo");
    QTest::addColumn<QStringList>("searched");

    // The fixed search order. The demo is not part of it: even the row that ends up reading the
    // demo expects only these three as searched.
    const QStringList all{"beside", "user", "system"};
    QTest::newRow("beside the program wins") << QStringList{"beside", "user", "system", "demo"} << QStringList{}
                                             << false << true << "beside" << true << false << QStringList{"beside"};
    QTest::newRow("user before system") << QStringList{"user", "system"} << QStringList{} << false << true << "user"
                                        << true << false << QStringList{"beside", "user"};
    QTest::newRow("system last") << QStringList{"system", "demo"} << QStringList{} << false << true << "system" << true
                                 << false << all;
    QTest::newRow("nothing: the demo") << QStringList{"demo"} << QStringList{} << false << true << "demo" << true
                                       << true << all;
    // With no file at all, the result still names a file, the one beside the program, and only
    // found == false tells that it is not there.
    QTest::newRow("nothing, no demo installed")
        << QStringList{} << QStringList{} << false << true << "beside" << false << false << all;
    // The demo file exists on disk here but is not offered to the search, so the result is the
    // same as with no demo installed.
    QTest::newRow("exporter: no demo") << QStringList{"demo"} << QStringList{} << false << false << "beside" << false
                                       << false << all;
    QTest::newRow("given file wins") << QStringList{"explicit", "beside", "user"} << QStringList{} << true << true
                                     << "explicit" << true << false << QStringList{"explicit"};
    // A file given explicitly ends the search even when it is missing: three other files exist,
    // yet only "explicit" is searched and named.
    QTest::newRow("given file missing: no other") << QStringList{"beside", "user", "demo"} << QStringList{} << true
                                                  << true << "explicit" << false << false << QStringList{"explicit"};
    // Read and reported as unreadable, rather than passed over.
    QTest::newRow("folder beside the program") << QStringList{"user"} << QStringList{"beside"} << false << true
                                               << "beside" << true << false << QStringList{"beside"};
}

void TestSettingsLocation::find()
{
    QFETCH(QStringList, existing);
    QFETCH(QStringList, folders);
    QFETCH(bool, explicitGiven);
    QFETCH(bool, withDemo);
    QFETCH(QString, expected);
    QFETCH(bool, found);
    QFETCH(bool, demo);
    QFETCH(QStringList, searched);

    Places p;
    QVERIFY(p.dir.isValid());
    for (const QString& name : existing)
        p.create(name, false);
    for (const QString& name : folders)
        p.create(name, true);

    // The explicit and demo places stay at their defaults unless the row asks for them. The other
    // three are filled in whether or not a file exists, since finding that out is the job of
    // find().
    SettingsPlaces places;
    if (explicitGiven)
        places.explicitFile = p.path("explicit");
    places.besideProgram = p.path("beside");
    places.userFile = p.path("user");
    places.systemFile = p.path("system");
    if (withDemo)
        places.demoFile = p.path("demo");

    const SettingsLocation location = SettingsLocation::find(places);
    QCOMPARE(location.file, p.path(expected));
    // The folder goes with the named file even when nothing was found, because the expected path
    // is built without looking at the disk.
    QCOMPARE(location.folder, QFileInfo(p.path(expected)).absolutePath());
    QCOMPARE(location.found, found);
    QCOMPARE(location.demo, demo);
    QStringList searchedPaths;
    for (const QString& name : searched)
        searchedPaths << p.path(name);
    QCOMPARE(location.searched, searchedPaths);
}

// The rows "unset" and "empty" differ only in QByteArray() being null and QByteArray("") being
// empty but not null. Both must lead to .config in the home folder.
void TestSettingsLocation::userFile_data()
{
    QTest::addColumn<QByteArray>("xdg"); // null: unset
    QTest::addColumn<QString>("expected");

    QTest::newRow("XDG_CONFIG_HOME") << QByteArray("/srv/cfg") << "/srv/cfg/qtool/qtool.ini";
    QTest::newRow("unset") << QByteArray() << QDir::homePath() + "/.config/qtool/qtool.ini";
    QTest::newRow("empty") << QByteArray("") << QDir::homePath() + "/.config/qtool/qtool.ini";
}

void TestSettingsLocation::userFile()
{
    QFETCH(QByteArray, xdg);
    QFETCH(QString, expected);
    // The environment belongs to the whole process, so the old value is put back before the first
    // comparison, which may leave the function early. The separate flag is needed to restore an
    // empty variable as empty rather than remove it.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    const bool wasSet = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    if (xdg.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", xdg);
    const SettingsPlaces places = SettingsPlaces::standard("/usr/bin/qtool.ini");
    if (wasSet)
        qputenv("XDG_CONFIG_HOME", saved);
    else
        qunsetenv("XDG_CONFIG_HOME");

    QCOMPARE(places.userFile, expected);
    QCOMPARE(places.besideProgram, QString("/usr/bin/qtool.ini"));
    QCOMPARE(places.systemFile, QString("/etc/qtool/qtool.ini"));
    // The standard places carry no demo; a caller that wants it as a last resort has to set
    // demoFile itself.
    QVERIFY(places.demoFile.isEmpty());
}

// A copy of qtool-export in a folder of its own, as an installed program:
// which settings it reads shows in the row it exports, each database file
// lying beside its settings file under the same relative name.
void TestSettingsLocation::exporterFinds_data()
{
    QTest::addColumn<QStringList>("settingsIn"); // "beside", "user", "explicit"
    QTest::addColumn<bool>("explicitGiven");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("expected"); // the exported row, or a part of the message

    QTest::newRow("user config, relative database") << QStringList{"user"} << false << 0 << "user";
    QTest::newRow("beside the program first") << QStringList{"beside", "user"} << false << 0 << "beside";
    QTest::newRow("--settings, any name") << QStringList{"explicit", "beside", "user"} << true << 0 << "explicit";
    QTest::newRow("none anywhere") << QStringList{} << false << 1 << "qtool-export: no settings file";
    QTest::newRow("--settings missing") << QStringList{"user"} << true << 1 << "qtool-export: no settings file";
}

void TestSettingsLocation::exporterFinds()
{
    QFETCH(QStringList, settingsIn);
    QFETCH(bool, explicitGiven);
    QFETCH(int, exitCode);
    QFETCH(QString, expected);

    // The system place is a fixed absolute path that the temporary folder cannot stand in for. A
    // real file there would be found in the rows that expect no settings, so the test steps aside.
    if (QFileInfo::exists("/etc/qtool/qtool.ini"))
        QSKIP("/etc/qtool/qtool.ini exists on this machine");
    Places p;
    QVERIFY(p.dir.isValid());
    QVERIFY(QDir().mkpath(p.dir.filePath("bin")));
    const QString exe = p.dir.filePath("bin/qtool-export");
    // The program is copied because its own folder decides what "beside" means. QFile::copy
    // creates no folders, hence the mkpath for bin before it.
    QVERIFY(QFile::copy(QStringLiteral(QTOOL_EXPORT_EXE), exe));

    for (const QString& name : settingsIn) {
        const QString settings = p.path(name);
        const QString folder = QFileInfo(settings).absolutePath();
        QVERIFY(QDir().mkpath(folder));
        // The same relative DBName goes into every settings file, so the right row comes out only
        // if it is resolved against the folder of the settings file. For "user" that is
        // config/qtool/data/rows.db, whose single row reads "user".
        QVERIFY(TestFiles::writeFile(settings, "[db Info]\nDriver=SQLite\nDBName=data/rows.db\n"));
        QVERIFY(QDir().mkpath(folder + "/data"));
        writeDatabase(folder + "/data/rows.db", name);
    }

    QProcess proc;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "C.UTF-8");
    env.insert("ODBCINI", p.dir.filePath("odbc.ini"));
    // Turns the user place of the child process into config/qtool/qtool.ini, the path Places gives
    // for "user", and keeps the real user's settings out of the run.
    env.insert("XDG_CONFIG_HOME", p.dir.filePath("config"));
    proc.setProcessEnvironment(env);
    // Messages may come on either channel; merged, they can be searched together and shown when a
    // check fails.
    proc.setProcessChannelMode(QProcess::MergedChannels);
    QStringList args{"--query", "select v from t", "--format", "txt", "-o", p.dir.filePath("out.txt")};
    if (explicitGiven)
        args << "--settings" << p.path("explicit");
    proc.start(exe, args);
    // Also false when the program could not be started, so the exit code below is that of a
    // finished run.
    QVERIFY(proc.waitForFinished(60000));
    const QString output = QString::fromUtf8(proc.readAll());
    QVERIFY2(proc.exitCode() == exitCode, qPrintable(output));
    if (exitCode != 0) {
        QVERIFY2(output.contains(expected), qPrintable(output));
        // A run that finds no settings must not leave an output file behind.
        QVERIFY(!QFileInfo::exists(p.dir.filePath("out.txt")));
        return;
    }
    QFile out(p.dir.filePath("out.txt"));
    QVERIFY(out.open(QIODevice::ReadOnly));
    // Only containment is checked, so other text in the file does no harm. No place name is part
    // of another, so a match is unambiguous.
    QVERIFY2(out.readAll().contains(expected.toLatin1()), qPrintable(output));
}

QTEST_GUILESS_MAIN(TestSettingsLocation)
#include "tst_settingslocation.moc"
