#include "common/AppError.h"
#include "common/AppTitle.h"
#include "common/Cp950.h"
#include "common/ErrorReporter.h"
#include "common/LocaleCompare.h"
#include "common/UiServices.h"

#include <QTest>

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

QTEST_GUILESS_MAIN(tst_Common)
#include "tst_common.moc"
