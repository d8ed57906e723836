/*
 * Table-driven Qt tests for how a settings file becomes connection settings and which values pass
 * the check. Every test slot pairs with a _data slot that fills a table, and Qt Test calls the
 * test once per row. The rows start with the raw ini lookup in ProfileIni, go on to the typed
 * fields and defaults that ConnectionSettings builds from a file, and end with the values
 * SettingsCheck refuses and files that cannot be opened. Tests that need a file write it into a
 * temporary folder of their own, so no row depends on another.
 */
#include "common/AppError.h"
#include "common/Cp950.h"
#include "startup/ConnectionSettings.h"
#include "startup/ProfileIni.h"
#include "startup/SettingsCheck.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

// Qt Test finds the private slots through the meta-object and matches a test with its table by
// name: profileRules() gets the rows of profileRules_data(). Renaming one of a pair without the
// other leaves the test without its columns, and QFETCH then fails.
class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void profileRules_data();
    void profileRules();
    void iniPath_data();
    void iniPath();
    void readSettings_data();
    void readSettings();
    void odbcAccess_data();
    void odbcAccess();
    void serverPort_data();
    void serverPort();
    void settingValues_data();
    void settingValues();
    void unreadableSettings_data();
    void unreadableSettings();
    void queryTimeout_data();
    void queryTimeout();
};

namespace {
// Passed as the fallback of readString(), so a row can tell a missing key, which gives this text,
// from a key that is present with an empty value, which gives an empty string.
const QString kMissing = QStringLiteral("<default>");
}

void TestSettings::profileRules_data()
{
    // Each row must stream its values in the order and with the types of these columns. Qt Test
    // turns a plain string literal into a QString, so the file content has to be spelled out as a
    // QByteArray.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    const QByteArray basic = "[db Info]\r\nDBName=demo\r\n";
    QTest::newRow("plain") << basic << "db Info"
                           << "DBName"
                           << "demo";
    QTest::newRow("section case") << basic << "DB INFO"
                                  << "DBName"
                                  << "demo";
    QTest::newRow("key case") << basic << "db Info"
                              << "dbname"
                              << "demo";
    QTest::newRow("missing key") << basic << "db Info"
                                 << "Pwd" << kMissing;
    QTest::newRow("missing section") << basic << "other"
                                     << "DBName" << kMissing;
    QTest::newRow("empty file") << QByteArray() << "db Info"
                                << "DBName" << kMissing;
    // A present key with nothing after the equals sign yields an empty string; the fallback is for
    // absent keys.
    QTest::newRow("empty value is not missing") << QByteArray("[db Info]\nPwd=\n") << "db Info"
                                                << "Pwd"
                                                << "";
    QTest::newRow("blanks only value") << QByteArray("[db Info]\nPwd=  \t \n") << "db Info"
                                       << "Pwd"
                                       << "";
    QTest::newRow("trimmed value") << QByteArray("[db Info]\nDBName=   my db \t\n") << "db Info"
                                   << "DBName"
                                   << "my db";
    // Blanks are dropped in front of the bracket, inside the brackets and around the key, so "[
    // db Info  ]" is found as "db Info".
    QTest::newRow("blanks around key and section") << QByteArray("  [  db Info  ]  \n   DBName   = x\n") << "db Info"
                                                   << "DBName"
                                                   << "x";
    // Quotes are the way to keep outer blanks: trimming stops at the quotes, and what stood
    // between them comes back untouched, here with a blank at both ends.
    QTest::newRow("double quotes removed") << QByteArray("[db Info]\nPwd=\" a b \"\n") << "db Info"
                                           << "Pwd"
                                           << " a b ";
    QTest::newRow("single quotes removed") << QByteArray("[db Info]\nPwd='x'\n") << "db Info"
                                           << "Pwd"
                                           << "x";
    // Only the outermost pair goes: ""x"" becomes "x" with one quote left on each side.
    QTest::newRow("only one pair removed") << QByteArray("[db Info]\nPwd=\"\"x\"\"\n") << "db Info"
                                           << "Pwd"
                                           << "\"x\"";
    // The first and last character must be the same quote sign to count as a pair; a double quote
    // closed by a single one stays as written.
    QTest::newRow("unmatched quotes kept") << QByteArray("[db Info]\nPwd=\"x'\n") << "db Info"
                                           << "Pwd"
                                           << "\"x'";
    // A single quote character is both first and last in the value, yet it is not a pair.
    // Stripping needs at least two characters, as in the next row, where two quotes give an empty
    // value.
    QTest::newRow("lone quote kept") << QByteArray("[db Info]\nPwd=\"\n") << "db Info"
                                     << "Pwd"
                                     << "\"";
    QTest::newRow("quoted empty") << QByteArray("[db Info]\nPwd=\"\"\n") << "db Info"
                                  << "Pwd"
                                  << "";
    // The line is split at its first equals sign, so later ones belong to the value: Pwd=a=b reads
    // as a=b.
    QTest::newRow("equals inside value") << QByteArray("[db Info]\nPwd=a=b\n") << "db Info"
                                         << "Pwd"
                                         << "a=b";
    // A semicolon starts a comment at the beginning of a line, not in the middle of a value.
    QTest::newRow("semicolon inside value") << QByteArray("[db Info]\nDBName=a ; b\n") << "db Info"
                                            << "DBName"
                                            << "a ; b";
    QTest::newRow("comment line") << QByteArray("[db Info]\n;DBName=old\nDBName=new\n") << "db Info"
                                  << "DBName"
                                  << "new";
    QTest::newRow("commented key is not seen") << QByteArray("[db Info]\n;DBName=old\n") << "db Info"
                                               << "DBName" << kMissing;
    QTest::newRow("key before any section") << QByteArray("DBName=x\n[db Info]\n") << "db Info"
                                            << "DBName" << kMissing;
    // A bare word is not a key with an empty value; the lookup falls back as if the line were
    // absent.
    QTest::newRow("line without equals") << QByteArray("[db Info]\nDBName\n") << "db Info"
                                         << "DBName" << kMissing;
    QTest::newRow("duplicate key first wins") << QByteArray("[db Info]\nDBName=a\nDBName=b\n") << "db Info"
                                              << "DBName"
                                              << "a";
    // Section names are compared without regard to case, so [DB INFO] repeats [db Info], and the
    // value comes from the earlier of the two.
    QTest::newRow("duplicate section first wins")
        << QByteArray("[db Info]\nDBName=a\n[DB INFO]\nDBName=b\n") << "db Info"
        << "DBName"
        << "a";
    // The search stays within the first matching section. Pwd stands only under the second [db
    // Info], so the fallback is returned instead of b.
    QTest::newRow("key only in second duplicate section")
        << QByteArray("[db Info]\nDBName=a\n[db Info]\nPwd=b\n") << "db Info"
        << "Pwd" << kMissing;
    QTest::newRow("key of another section") << QByteArray("[x]\nDBName=a\n[db Info]\nPwd=b\n") << "db Info"
                                            << "DBName" << kMissing;
    // The last line has no line end and must still be read.
    QTest::newRow("LF lines") << QByteArray("[s]\na=1\nb=2") << "s"
                              << "b"
                              << "2";
    QTest::newRow("CR lines") << QByteArray("[s]\ra=1\rb=2\r") << "s"
                              << "b"
                              << "2";
    QTest::newRow("CR LF lines") << QByteArray("[s]\r\na=1\r\nb=2\r\n") << "s"
                                 << "a"
                                 << "1";
    // Mixes all three line ends: the lone CR just before a=1 closes an empty line, and a=1 still
    // belongs to [s].
    QTest::newRow("blank lines") << QByteArray("\n\n[s]\n\n\r\n\ra=1\n") << "s"
                                 << "a"
                                 << "1";
    QTest::newRow("CP950 value") << (QByteArray("[db Info]\nDBName=") + Cp950::encode(u"考勤資料") + "\n") << "db Info"
                                 << "DBName" << QStringLiteral("考勤資料");
    // The file holds CP950 bytes while the caller asks with Unicode names, so section and key have
    // to match across the two encodings.
    QTest::newRow("CP950 section and key")
        << (QByteArray("[") + Cp950::encode(u"設定") + "]\n" + Cp950::encode(u"名稱") + "=v\n")
        << QStringLiteral("設定") << QStringLiteral("名稱") << "v";
    // The limit applies to the value alone: "k=" is not counted, and 2047 of the 3000 bytes
    // remain. The next row has exactly 2047 bytes and loses nothing.
    QTest::newRow("value cut at 2047 bytes") << (QByteArray("[s]\nk=") + QByteArray(3000, 'a') + "\n") << "s"
                                             << "k" << QString(2047, 'a');
    QTest::newRow("value of exactly 2047 bytes") << (QByteArray("[s]\nk=") + QByteArray(2047, 'b') + "\n") << "s"
                                                 << "k" << QString(2047, 'b');
    // 1100 double-byte characters: the 1024th would end at byte 2048.
    QTest::newRow("cut keeps whole double-byte characters")
        << (QByteArray("[s]\nk=") + Cp950::encode(QString(1100, QChar(u'考'))) + "\n") << "s"
        << "k" << QString(1023, QChar(u'考'));
    // The leading single byte shifts the count: 1 + 1023 * 2 = 2047 bytes, so the limit is met
    // exactly. The row above stops at 2046, because one more byte would be half a character.
    QTest::newRow("cut counts bytes, not characters")
        << (QByteArray("[s]\nk=a") + Cp950::encode(QString(1100, QChar(u'考'))) + "\n") << "s"
        << "k" << (QStringLiteral("a") + QString(1023, QChar(u'考')));
}

void TestSettings::profileRules()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);

    // Created anew for each row and deleted with its content when the function returns, so it has
    // to stay in scope until the file has been read.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.ini"));
    QVERIFY(TestFiles::writeFile(path, content));

    const ProfileIni ini = ProfileIni::fromFile(path);
    QCOMPARE(ini.readString(section, key, kMissing), expected);
}

void TestSettings::iniPath_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no extension") << "/opt/app/qtool"
                                  << "/opt/app/qtool.ini";
    QTest::newRow("extension replaced") << "/opt/app/tool.exe"
                                        << "/opt/app/tool.ini";
    QTest::newRow("last extension only") << "/opt/app/q.tool.bin"
                                         << "/opt/app/q.tool.ini";
    // The extension is looked for in the file name, not in the whole path. Cutting at the last dot
    // of this path would give /opt/app.ini instead.
    QTest::newRow("dot in folder, no extension") << "/opt/app.v2/qtool"
                                                 << "/opt/app.v2/qtool.ini";
    QTest::newRow("dot in folder, extension") << "/opt/app.v2/qtool.exe"
                                              << "/opt/app.v2/qtool.ini";
    QTest::newRow("relative") << "qtool"
                              << "qtool.ini";
}

void TestSettings::iniPath()
{
    QFETCH(QString, program);
    QFETCH(QString, expected);
    QCOMPARE(ConnectionSettings::iniPathFor(program), expected);
}

void TestSettings::readSettings_data()
{
    QTest::addColumn<QByteArray>("content");   // null: no file at all
    QTest::addColumn<QStringList>("expected"); // DBName ServerName UserName Pwd AliasName Driver
    QTest::addColumn<bool>("readOnly");

    // A file that does not exist is no error: it gives the same defaults as a file without the
    // section. A file that exists but cannot be opened is a different case, tested in
    // unreadableSettings().
    QTest::newRow("no file") << QByteArray() << QStringList{"", "", "", "", "QOVA", "SQL Server"} << true;
    QTest::newRow("no section") << QByteArray("[other]\nDBName=x\n")
                                << QStringList{"", "", "", "", "QOVA", "SQL Server"} << true;
    // ServerName keeps its text as written, port included; host() and port() split it later, see
    // serverPort().
    QTest::newRow("all keys") << QByteArray("[db Info]\nDBName=hr\nServerName=db1,1433\nUserName=sa\nPwd=secret\n"
                                            "AliasName=Att\nDriver=PostgreSQL\n")
                              << QStringList{"hr", "db1,1433", "sa", "secret", "Att", "PostgreSQL"} << true;
    const QStringList defaults{"", "", "", "", "QOVA", "SQL Server"};
    QTest::newRow("ReadOnly=0 turns it off") << QByteArray("[db Info]\nReadOnly=0\n") << defaults << false;
    QTest::newRow("ReadOnly trimmed and quoted") << QByteArray("[db Info]\nreadonly = \"0\" \n") << defaults << false;
    QTest::newRow("ReadOnly=1") << QByteArray("[db Info]\nReadOnly=1\n") << defaults << true;
    // Only 0 turns it off: a mistyped or empty value keeps the guard.
    QTest::newRow("ReadOnly empty") << QByteArray("[db Info]\nReadOnly=\n") << defaults << true;
    QTest::newRow("ReadOnly=no") << QByteArray("[db Info]\nReadOnly=no\n") << defaults << true;
    // The value is compared as text, not as a number: 00 equals zero but is not "0", so read-only
    // stays on.
    QTest::newRow("ReadOnly=00") << QByteArray("[db Info]\nReadOnly=00\n") << defaults << true;
    // QOVA replaces a missing AliasName, not an empty one. The empty alias gets through reading
    // and is refused later by SettingsCheck.
    QTest::newRow("empty alias stays empty")
        << QByteArray("[db Info]\nAliasName=\n") << QStringList{"", "", "", "", "", "SQL Server"} << true;
}

void TestSettings::readSettings()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);
    QFETCH(bool, readOnly);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("qtool.ini"));
    // A null QByteArray means that no file is written. An empty but non-null one would create an
    // empty file, so isEmpty() would not do here.
    if (!content.isNull()) {
        QVERIFY(TestFiles::writeFile(path, content));
    }
    const ConnectionSettings s = ConnectionSettings::read(path);
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas
    // into several macro arguments. The order of the fields must follow the one noted at the
    // expected column.
    QCOMPARE((QStringList{s.databaseName, s.serverName, s.userName, s.password, s.aliasName, s.driver}), expected);
    QCOMPARE(s.readOnly, readOnly);
}

void TestSettings::odbcAccess_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("odbc");
    // Without an Access key the answer is false, even though a Driver is set.
    QTest::newRow("no key") << QByteArray("[db Info]\nDriver=SQLite\n") << false;
    QTest::newRow("ODBC") << QByteArray("[db Info]\nAccess=ODBC\n") << true;
    QTest::newRow("letter case and blanks") << QByteArray("[db Info]\naccess = odbc \n") << true;
    QTest::newRow("empty") << QByteArray("[db Info]\nAccess=\n") << false;
    QTest::newRow("anything else") << QByteArray("[db Info]\nAccess=native\n") << false;
}

void TestSettings::odbcAccess()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, odbc);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("qtool.ini"));
    QVERIFY(TestFiles::writeFile(path, content));
    QCOMPARE(ConnectionSettings::read(path).odbcAccess(), odbc);
}

void TestSettings::queryTimeout_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("seconds");
    // Zero stands for no limit. A missing key, a negative number and text that is no number all
    // end up there, so callers never see a value below zero from these rows.
    QTest::newRow("missing: no limit") << QByteArray("[db Info]\nDBName=x\n") << 0;
    QTest::newRow("seconds") << QByteArray("[db Info]\nQueryTimeout=30\n") << 30;
    QTest::newRow("trimmed and quoted") << QByteArray("[db Info]\nquerytimeout = \"5\" \n") << 5;
    QTest::newRow("zero: no limit") << QByteArray("[db Info]\nQueryTimeout=0\n") << 0;
    QTest::newRow("negative: no limit") << QByteArray("[db Info]\nQueryTimeout=-3\n") << 0;
    QTest::newRow("no number: no limit") << QByteArray("[db Info]\nQueryTimeout=soon\n") << 0;
}

void TestSettings::queryTimeout()
{
    QFETCH(QByteArray, content);
    QFETCH(int, seconds);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("qtool.ini"));
    QVERIFY(TestFiles::writeFile(path, content));
    QCOMPARE(ConnectionSettings::read(path).queryTimeout, seconds);
}

void TestSettings::serverPort_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::newRow("host only") << "db1"
                               << "db1"
                               << "";
    QTest::newRow("host and port") << "db1,1433"
                                   << "db1"
                                   << "1433";
    // Blanks on both sides of the comma are dropped, so neither the host nor the port carries
    // them.
    QTest::newRow("blanks") << "db1 , 1433"
                            << "db1"
                            << "1433";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
}

void TestSettings::serverPort()
{
    QFETCH(QString, server);
    QFETCH(QString, host);
    QFETCH(QString, port);
    // No file is involved: host() and port() work from serverName alone, so setting that one field
    // is enough.
    ConnectionSettings s;
    s.serverName = server;
    QCOMPARE(s.host(), host);
    QCOMPARE(s.port(), port);
}

void TestSettings::settingValues_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("reason"); // empty: accepted

    // These texts are compared word for word with the end of the message from SettingsCheck, so a
    // change of wording there has to be repeated here.
    const QString tooLong = QStringLiteral("longer than 900 bytes");
    const QString control = QStringLiteral("line break or control character");
    const QString blanks = QStringLiteral("blanks at the start or end");
    const QString notCp950 = QStringLiteral("characters outside code page 950");
    const QString notDsn
        = QStringLiteral("not a data source name (at most 32 bytes, none of []{}(),;?*=!@\\ or a leading #)");
    const QString reserved = QStringLiteral("reserved data source name");
    // This row and the next pin the limit: 900 bytes pass, 901 do not.
    QTest::newRow("UserName of 900 bytes") << "UserName" << QString(900, 'u') << "";
    QTest::newRow("UserName of 901 bytes") << "UserName" << QString(901, 'u') << tooLong;
    // libodbcinst would split the line at byte 999: the tail a key of its own.
    QTest::newRow("990 bytes then a key") << "UserName" << (QString(990, 'u') + "NoCreat=1") << tooLong;
    // Bytes as libodbcinst gets them: three per character in UTF-8.
    QTest::newRow("DBName of 300 Chinese characters") << "DBName" << QString(300, QChar(u'考')) << "";
    // 301 characters at three bytes each make 903 bytes, over the limit of 900; the 300 of the row
    // above make exactly 900.
    QTest::newRow("DBName of 301 Chinese characters") << "DBName" << QString(301, QChar(u'考')) << tooLong;
    QTest::newRow("Driver too long") << "Driver" << QString(901, 'd') << tooLong;
    QTest::newRow("line feed") << "ServerName"
                               << "db1\nNoCreat=1" << control;
    QTest::newRow("carriage return") << "DBName"
                                     << "hr\r" << control;
    QTest::newRow("tab inside") << "UserName"
                                << "s\ta" << control;
    QTest::newRow("leading blank") << "ServerName"
                                   << " db1" << blanks;
    QTest::newRow("trailing blank") << "DBName"
                                    << "hr " << blanks;
    QTest::newRow("inner blank") << "DBName"
                                 << "my db"
                                 << "";
    // The literal is split in two because a hex escape takes in every hex digit that follows:
    // written in one piece, \x20a would be read as a single escape. 0x81 opens a double-byte
    // character that a blank cannot complete.
    QTest::newRow("invalid CP950 bytes read") << "UserName"
                                              << Cp950::decode("s\x81\x20"
                                                               "a")
                                              << notCp950;
    QTest::newRow("character CP950 lacks") << "DBName" << QStringLiteral("hr\U0001F600") << notCp950;
    // Signs with a meaning in ini files are accepted inside an ordinary value; the alias rows
    // further down refuse several of them, since the alias must serve as a data source name.
    QTest::newRow("ini signs inside a value") << "DBName"
                                              << "a=b;c#[d]"
                                              << "";

    QTest::newRow("alias QOVA") << "AliasName"
                                << "QOVA"
                                << "";
    QTest::newRow("alias with a blank inside") << "AliasName"
                                               << "Q A"
                                               << "";
    QTest::newRow("alias in Chinese") << "AliasName" << QStringLiteral("考勤") << "";
    QTest::newRow("alias of 32 bytes") << "AliasName" << QString(32, 'a') << "";
    QTest::newRow("alias of 33 bytes") << "AliasName" << QString(33, 'a') << notDsn;
    // The alias limit counts UTF-8 bytes as well: 11 characters of three bytes are 33, one more
    // than the 32 allowed.
    QTest::newRow("alias of 11 Chinese characters") << "AliasName" << QString(11, QChar(u'考')) << notDsn;
    // The last column is the word "empty", the reason expected in the message. An empty string
    // there would mean that the value is accepted.
    QTest::newRow("alias empty") << "AliasName"
                                 << ""
                                 << "empty";
    QTest::newRow("alias ODBC Data Sources") << "AliasName"
                                             << "ODBC Data Sources" << reserved;
    // The lower-case spelling is refused too. Like the name in the row above, it matches a section
    // that odbc.ini uses for itself, where a data source of the same name would collide.
    QTest::newRow("alias odbc") << "AliasName"
                                << "odbc" << reserved;
    QTest::newRow("alias with ]") << "AliasName"
                                  << "Q]" << notDsn;
    QTest::newRow("alias with [") << "AliasName"
                                  << "[Q" << notDsn;
    QTest::newRow("alias with =") << "AliasName"
                                  << "Q=1" << notDsn;
    QTest::newRow("alias with ;") << "AliasName"
                                  << "Q;" << notDsn;
    QTest::newRow("alias starting with #") << "AliasName"
                                           << "#Q" << notDsn;
    QTest::newRow("alias with blanks around") << "AliasName"
                                              << " Q " << blanks;
    // This value breaks two rules, a line break and brackets. The expected reason fixes which one
    // is reported: the control character comes before the data source name rule.
    QTest::newRow("alias with a line break") << "AliasName"
                                             << "Q\n[ODBC]" << control;
    QTest::newRow("alias of invalid CP950 bytes") << "AliasName" << Cp950::decode("Q\x81") << notCp950;
}

// What may reach the data-source and alias files, and how a refusal reads.
void TestSettings::settingValues()
{
    QFETCH(QString, setting);
    QFETCH(QString, value);
    QFETCH(QString, reason);
    ConnectionSettings s;
    // Picks the field that the row names. Every name not listed ends at aliasName, so rows for a
    // further setting need a branch of their own here.
    QString* field = setting == "DBName" ? &s.databaseName
        : setting == "ServerName"        ? &s.serverName
        : setting == "UserName"          ? &s.userName
        : setting == "Driver"            ? &s.driver
                                         : &s.aliasName;
    *field = value;
    // Stays empty when check() accepts the settings. Since one field is changed per row, the
    // accepted rows also need the untouched defaults to pass.
    QString message;
    try {
        SettingsCheck::check(s);
    } catch (const AppError& e) {
        message = e.message();
    }
    // For the row with 901 letters the expected text is "Invalid UserName in settings: longer than
    // 900 bytes". Setting name and reason are both compared, so a refusal that blames another
    // field fails the row.
    QCOMPARE(message, reason.isEmpty() ? QString() : "Invalid " + setting + " in settings: " + reason);
}

void TestSettings::unreadableSettings_data()
{
    QTest::addColumn<bool>("folder"); // else a file without read permission
    QTest::addColumn<QString>("reason");
    QTest::newRow("a folder") << true << "file to open is a directory";
    QTest::newRow("no read permission") << false << "Permission denied";
}

// A settings file that exists but cannot be read is an error naming it,
// never the defaults.
void TestSettings::unreadableSettings()
{
    QFETCH(bool, folder);
    QFETCH(QString, reason);
    // Root reads any file whatever its mode; a folder fails for root too.
    if (!folder && ::geteuid() == 0)
        QSKIP("root may read a file without read permission");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("qtool.ini"));
    if (folder) {
        QVERIFY(QDir().mkdir(path));
    } else {
        QVERIFY(TestFiles::writeFile(path, "[db Info]\nDBName=hr\n"));
        // Leaves the owner write permission alone, so opening for reading is refused. The
        // temporary folder can still delete the file, as that depends on the rights of the folder.
        QVERIFY(QFile::setPermissions(path, QFile::WriteOwner));
    }
    QString message;
    try {
        // The returned settings are dropped, as only the exception counts. If read() came back
        // with defaults, message would stay empty and the comparison below would fail.
        ConnectionSettings::read(path);
    } catch (const FileError& e) {
        message = e.message();
    }
    QCOMPARE(message, "Cannot open file \"" + path + "\". " + reason);
}

// Supplies a main() with a QCoreApplication, so the tests run without a display. The moc output is
// included after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
