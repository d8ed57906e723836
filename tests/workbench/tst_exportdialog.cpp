/*
 * Drives the export window end to end against an in-memory database and scripted boxes and file
 * dialogs. A test queues the answers the user would give, picks a format, presses a button and
 * then waits for the background export to answer. The outcome is read from the recorded calls, the
 * bytes on disk, the status bar and the progress window. The export coordinator belongs to the
 * fixture, not to an export window, so a running export and a progress window left over from a
 * failure carry from one export window to the next. Answers and hooks must be in place before the
 * click that uses them.
 */
#include "support/ExportTestKit.h"

#include "common/AppError.h"
#include "export/CsvWriter.h"
#include "export/ExportJob.h"
#include "export/ExportSource.h"
#include "export/QueryRowSource.h"
#include "statement/QueryRule.h"
#include "support/FakeUiServices.h"
#include "support/QueryWindowFixture.h"
#include "workbench/ui/AppContext.h"
#include "workbench/ui/ExportCoordinator.h"
#include "workbench/ui/ExportDialog.h"
#include "workbench/ui/ParameterDialog.h"
#include "workbench/ui/ProgressWindow.h"
#include "workbench/ui/QueryWindow.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <semaphore>

using namespace ExportTestKit;
using T = FieldType;

namespace {

// Registered and run by the fixture's constructor. saveAsJob() also compares against it to tell
// whether another statement must be run first.
const QString kShown = QStringLiteral("select * from emp");

// A query window on an in-memory database, its result open, and an export
// window over it.
struct WindowFixture : MemoryFixture {
    // Declaration order matters: the context keeps raw pointers to this object, and members are
    // destroyed in reverse order, so it has to stand before the query window and the export window
    // to outlive them.
    FakeUiServices ui;
    QueryWindowFixture query;
    // Both references point into query, so it must be declared first. The QPointer turns null when
    // the window is deleted, which is how a test that closes the window early can still be torn
    // down.
    AppContext& ctx = query.ctx;
    QPointer<QueryWindow>& queryWindow = query.window;
    // Shared by every window that newDialog() makes. That sharing is what lets one export turn
    // another away and lets a second window take over the progress window of a failed export.
    ExportCoordinator exports;
    std::unique_ptr<ExportDialog> dialog;

    // The order is fixed: the context is filled before a window is built on it, the results are
    // registered before a statement asks for them, and the query window exists before the export
    // window takes its export source.
    WindowFixture()
    {
        ctx.ui = &ui;
        ctx.session = &session;
        ctx.db = &db;
        ctx.programPath = dir.filePath(QStringLiteral("qtool"));
        // Two rows, A001 and A002. The "2 / 2" and "2 列" texts and the CSV bytes expected further
        // down count on just these.
        db.addResult(kShown, {MemoryDatabase::col(QStringLiteral("WorkNo"), T::String)},
                     {{QStringLiteral("A001")}, {QStringLiteral("A002")}});
        // One row, so that an export of this statement can be told from an export of the two-row
        // result on show.
        db.addResult(QStringLiteral("select 'x'"), {MemoryDatabase::col(QStringLiteral("c"), T::String)},
                     {{QStringLiteral("x")}});
        queryWindow = new QueryWindow(ctx);
        showResult(kShown);
        dialog = newDialog();
        // Drops whatever the set-up recorded, so that tests can compare the whole list of calls
        // with what they caused themselves.
        ui.clear();
    }
    // Runs sql in the query window and waits for its result.
    void showResult(const QString& sql)
    {
        // A failing QVERIFY leaves this helper alone and not the test that called it: the failure
        // is recorded and the caller carries on.
        query.run(sql);
        QVERIFY(queryWindow->result().isActive());
    }
    // Waits for the export that runs to answer.
    bool exportEnded()
    {
        // Turns the event loop until the coordinator reports no export, or gives false after
        // qWaitFor's default five seconds. With no export started it is true at once, so callers
        // also check a message or a file.
        return QTest::qWaitFor([&] { return !exports.exportRunning(); });
    }
    // The export window goes first, while the query window it exports from is still there. For a
    // test that closed the query window itself, destroyWindow() runs a second time here.
    ~WindowFixture()
    {
        dialog.reset();
        query.destroyWindow();
    }
    std::unique_ptr<ExportDialog> newDialog()
    {
        // Reads queryWindow at the time of the call, so the query window must still be open.
        auto d = std::make_unique<ExportDialog>(ctx, queryWindow->exportSource(), exports);
        d->show();
        return d;
    }
    ProgressWindow* progressWindow() const { return exports.progressWindow(); }
    // A negative index clears the selection. Others count the list's entries in the order layout()
    // checks: 0 is the worksheet, 1 Word, 2 Html, 3 text, 4 xlsx and 5 CSV.
    void select(ExportDialog& f, int index)
    {
        if (index < 0)
            f.typeList()->clearSelection();
        else
            f.typeList()->item(index)->setSelected(true);
    }
};

} // namespace

// Has no fields: a test builds what it needs on its own stack, so tests can run alone or in a
// different order. A slot with a _data twin runs once for each row that the twin adds.
class TestExportDialog : public QObject {
    Q_OBJECT
private slots:
    void layout();
    void labelFollowsSelection();
    void helpButton();
    void exports_data();
    void exports();
    void doubleClickExports_data();
    void doubleClickExports();
    void doNothingChoices_data();
    void doNothingChoices();
    void cancelledDialog();
    void ruleRefusesText_data();
    void ruleRefusesText();
    void dialogRemembersLastChoice();
    void lastNameTakesTypeExtension_data();
    void lastNameTakesTypeExtension();
    void noQueryWindow_data();
    void noQueryWindow();
    void oneExportAtATime();
    void cancelHidesProgressOnly();
    void rowsLeftOutAreReported();
    void stopLeavesOldFile_data();
    void stopLeavesOldFile();
    void stopAtTheEnd_data();
    void stopAtTheEnd();
    void replacedCharactersAreReported_data();
    void replacedCharactersAreReported();
    void failureKeepsProgressWindow();
    void progressCentredOverFrame();
    void saveAsJob_data();
    void saveAsJob();
    void saveAsJobRefused_data();
    void saveAsJobRefused();
};

// Pins captions, sizes and window flags exactly, then shows that Enter starts nothing. A
// deliberate change to the look of either window has to be repeated here.
void TestExportDialog::layout()
{
    WindowFixture fx;
    ExportDialog& f = *fx.dialog;
    QCOMPARE(f.windowTitle(), QStringLiteral("工具->導出資料"));
    QCOMPARE(f.size(), QSize(480, 157));
    QVERIFY(f.windowFlags() & Qt::WindowContextHelpButtonHint);
    QVERIFY(!(f.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QStringList captions;
    for (int i = 0; i < f.typeList()->count(); ++i)
        captions << f.typeList()->item(i)->text();
    QCOMPARE(captions,
             (QStringList{QStringLiteral("Microsoft Excel"), QStringLiteral("Microsoft Word"),
                          QStringLiteral("Html(*.htm)"), QStringLiteral("Text(*.txt)"),
                          QStringLiteral("Excel 2007+(*.xlsx)"), QStringLiteral("CSV(*.csv)")}));
    // Nothing is chosen at the start, so the label still shows its prompt rather than a format's
    // caption.
    QVERIFY(f.typeList()->selectedItems().isEmpty());
    QCOMPARE(f.typeList()->iconSize(), QSize(32, 32));
    QCOMPARE(f.typeLabel()->text(), QStringLiteral("請選擇 "));
    QCOMPARE(f.exportButton()->text(), QStringLiteral("導 出"));
    QVERIFY(f.findChild<QLabel*>(QStringLiteral("captionLabel"))->text() == QStringLiteral("導出類型 :  "));
    // Enter runs no button; on the list it exports (doubleClickExports).
    // The job's button beside 導 出.
    QCOMPARE(f.jobButton()->text(), QStringLiteral("另存為工作…"));
    // QRect::right() is the last pixel inside the rectangle, so adding 4 leaves three free pixels:
    // a button ending at x = 109 is followed by one starting at 113, with 110 to 112 between them.
    QCOMPARE(f.jobButton()->geometry().right() + 4, f.exportButton()->geometry().left());
    QVERIFY(f.jobButton()->geometry().left() > f.typeLabel()->geometry().right());
    // Qt makes push buttons inside a QDialog auto-default unless told otherwise, and Enter would
    // then click the focused one. The properties are checked first, then the key itself is sent to
    // each button.
    for (QPushButton* b : {f.helpButton(), f.jobButton(), f.exportButton(), f.closeButton()}) {
        QVERIFY2(!b->isDefault() && !b->autoDefault(), qPrintable(b->text()));
        b->setFocus();
        QTest::keyClick(b, Qt::Key_Return);
    }
    // Now Enter goes to the window itself. An empty call list rules out a box as well as a file
    // dialog, and the window must not have closed either.
    QTest::keyClick(&f, Qt::Key_Return);
    QVERIFY(fx.ui.calls.isEmpty());
    QVERIFY(f.isVisible());

    // Built alone and not shown: size, child geometry and flags have to be right from
    // construction, without an export behind them.
    ProgressWindow wait;
    QCOMPARE(wait.windowTitle(), QStringLiteral("系統處理中"));
    QCOMPARE(wait.size(), QSize(283, 77));
    QCOMPARE(wait.progressBar()->geometry(), QRect(0, 21, 273, 17));
    QCOMPARE(wait.cancelButton()->geometry(), QRect(102, 48, 57, 25));
    QCOMPARE(wait.cancelButton()->text(), QStringLiteral("取 消"));
    QVERIFY(wait.windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(!(wait.windowFlags() & Qt::WindowCloseButtonHint));
}

void TestExportDialog::labelFollowsSelection()
{
    WindowFixture fx;
    fx.select(*fx.dialog, 2);
    QCOMPARE(fx.dialog->typeLabel()->text(), QStringLiteral("Html(*.htm)"));
    // Clearing the selection does not bring the prompt back: the label keeps the last caption
    // chosen.
    fx.select(*fx.dialog, -1);
    QCOMPARE(fx.dialog->typeLabel()->text(), QStringLiteral("Html(*.htm)"));
}

void TestExportDialog::helpButton()
{
    WindowFixture fx;
    fx.dialog->helpButton()->click();
    // The comparison is exact, so the blanks at both ends of the message count.
    QCOMPARE(fx.ui.messages(), QStringList{QStringLiteral(" 系統暫無此工功能! ")});
}

void TestExportDialog::exports_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("filter");
    // Compared as a prefix of the file, so a row gives only as many bytes as tell its format
    // apart.
    QTest::addColumn<QByteArray>("fileStart");
    // What the progress window says at the end.
    QTest::addColumn<QString>("progress");

    // Progress texts differ by format. Worksheet and text are measured against the rows of the
    // result on show: the worksheet writes 2 of 2, while the text export writes the single row of
    // the editor's statement, 1 of 2, hence 50%. The other two formats give a bare count without a
    // total.
    QTest::newRow("Microsoft Excel") << 0 << QStringLiteral("XLS") << QStringLiteral("*.XLS (*.XLS);;*.* (*)")
                                     << QByteArray::fromHex("09 08 06 00 00 00 10 00 00 00")
                                     << QStringLiteral("已寫 2 / 2 列（100%）");
    // The text export runs the editor's text, not the result shown.
    QTest::newRow("Text(*.txt)") << 3 << QStringLiteral("TXT") << QStringLiteral("*.TXT (*.TXT);;*.* (*)")
                                 << QByteArray("x\r\n----------:N_Data_END\r\n")
                                 << QStringLiteral("已寫 1 / 2 列（50%）");
    // These two write the result shown, as the worksheet does.
    QTest::newRow("Excel 2007+(*.xlsx)") << 4 << QStringLiteral("xlsx") << QStringLiteral("*.xlsx (*.xlsx);;*.* (*)")
                                         << QByteArray("PK\x03\x04") << QStringLiteral("已寫 2 列");
    // The bytes spell out the UTF-8 mark, the column name as a heading line and both rows, with
    // CRLF after each line.
    QTest::newRow("CSV(*.csv)") << 5 << QStringLiteral("csv") << QStringLiteral("*.csv (*.csv);;*.* (*)")
                                << QByteArray("\xEF\xBB\xBFWorkNo\r\nA001\r\nA002\r\n") << QStringLiteral("已寫 2 列");
}

void TestExportDialog::exports()
{
    QFETCH(int, index);
    QFETCH(QString, suffix);
    QFETCH(QString, filter);
    QFETCH(QByteArray, fileStart);
    QFETCH(QString, progress);
    WindowFixture fx;
    // Typed but not run: the result on show stays the two-row one, so the file's content reveals
    // which of the two was exported.
    fx.queryWindow->editor()->setPlainText(QStringLiteral("select 'x'"));
    // The fixture has already run a statement, so only the growth of this list counts.
    const qsizetype executed = fx.db.executed().size();
    const QString file = fx.path(QStringLiteral("out.") + suffix);
    fx.ui.answerFile(file);
    bool progressShownAtSuccess = false;
    QString progressAtSuccess;
    // Runs inside the call that shows the success box. The progress window is gone once the export
    // has ended, so its visibility and text have to be caught here.
    fx.ui.onCall = [&](const FakeUiServices::Call& call) {
        if (call.text == QStringLiteral("ExportSuccessfully")) {
            progressShownAtSuccess = fx.progressWindow() && fx.progressWindow()->isVisible() && !fx.dialog->isVisible();
            if (fx.progressWindow())
                progressAtSuccess = fx.progressWindow()->rowsLabel()->text();
        }
    };
    fx.select(*fx.dialog, index);
    fx.dialog->exportButton()->click();
    QVERIFY(fx.exportEnded());

    QVERIFY(readFile(file).startsWith(fileStart));
    // Only the text export runs a statement again.
    QCOMPARE(fx.db.executed().size() - executed, index == 3 ? 1 : 0);
    QCOMPARE(fx.ui.messages(), QStringList{QStringLiteral("ExportSuccessfully")});
    QVERIFY(fx.ui.errors().isEmpty());
    QVERIFY(progressShownAtSuccess);
    QCOMPARE(progressAtSuccess, progress);
    // Once the box has been answered the windows have changed places again: progress window gone,
    // export window back.
    QVERIFY(!fx.progressWindow());
    QVERIFY(fx.dialog->isVisible());
    const QList<FileDialogRequest> requests = fx.ui.fileRequests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].mode, FileDialogRequest::Mode::Save);
    QCOMPARE(requests[0].defaultSuffix, suffix);
    QCOMPARE(requests[0].filter, filter);
    // The part before the first ";;" is the format's own filter: "*.XLS (*.XLS);;*.* (*)" gives
    // "*.XLS (*.XLS)". That one is preselected rather than the one for all files.
    QCOMPARE(requests[0].selectedFilter, filter.section(QStringLiteral(";;"), 0, 0));
    QVERIFY(requests[0].confirmOverwrite);
    // A fresh export window has no earlier name to offer.
    QVERIFY(requests[0].initialPath.isEmpty());
}

void TestExportDialog::doubleClickExports_data()
{
    QTest::addColumn<bool>("byEnter");
    QTest::newRow("double-click") << false;
    QTest::newRow("Enter on the list") << true;
}

// Two ways to export without the button. The answer for the file dialog is queued first, since
// either one leads straight to it.
void TestExportDialog::doubleClickExports()
{
    QFETCH(bool, byEnter);
    WindowFixture fx;
    const QString file = fx.path(QStringLiteral("dbl.XLS"));
    fx.ui.answerFile(file);
    QListWidgetItem* excel = fx.dialog->typeList()->item(0);
    if (byEnter) {
        fx.dialog->typeList()->setFocus();
        fx.dialog->typeList()->setCurrentItem(excel);
        QTest::keyClick(fx.dialog->typeList(), Qt::Key_Return);
    } else {
        // Emitting the signal does not select the item as a real double-click would, so the
        // isSelected() check below holds only if the handler selects it.
        emit fx.dialog->typeList()->itemDoubleClicked(excel);
    }
    QVERIFY(fx.exportEnded());
    QVERIFY(excel->isSelected());
    QCOMPARE(fx.ui.messages(), QStringList{QStringLiteral("ExportSuccessfully")});
    QVERIFY(QFile::exists(file));
}

void TestExportDialog::doNothingChoices_data()
{
    QTest::addColumn<int>("index");
    // select() turns -1 into an empty selection.
    QTest::newRow("nothing selected") << -1;
    QTest::newRow("Microsoft Word") << 1;
    QTest::newRow("Html(*.htm)") << 2;
}

void TestExportDialog::doNothingChoices()
{
    QFETCH(int, index);
    WindowFixture fx;
    fx.select(*fx.dialog, index);
    fx.dialog->exportButton()->click();
    // click() runs the handler before it returns, so the check can follow without waiting. No call
    // at all means no refusal box either: these choices are passed over in silence.
    QVERIFY(fx.ui.calls.isEmpty());
    QVERIFY(fx.dialog->isVisible());
    QVERIFY(!fx.progressWindow());
}

void TestExportDialog::cancelledDialog()
{
    WindowFixture fx;
    // Queues a dismissed file dialog in place of a file name.
    fx.ui.cancelFile();
    fx.select(*fx.dialog, 0);
    fx.dialog->exportButton()->click();
    QCOMPARE(fx.ui.fileRequests().size(), 1);
    QVERIFY(fx.ui.messages().isEmpty());
    QVERIFY(fx.dialog->isVisible());
    QVERIFY(!fx.progressWindow());
    // Nothing may be created in the folder before a name has been chosen.
    QCOMPARE(fx.files(), QStringList{});
}

void TestExportDialog::ruleRefusesText_data()
{
    QTest::addColumn<QString>("editor");
    QTest::newRow("update") << QStringLiteral("update t set a = 1");
    QTest::newRow("empty editor") << QString();
    // Refused although it begins with select: a comment in the text is enough.
    QTest::newRow("comment") << QStringLiteral("select a -- note");
}

// Refused before any dialog; the query and its result stay as they were.
void TestExportDialog::ruleRefusesText()
{
    QFETCH(QString, editor);
    WindowFixture fx;
    // Sets the text without running it, and type 3 is chosen below because the text export is the
    // one that takes the editor's text.
    fx.queryWindow->editor()->setPlainText(editor);
    const qsizetype executed = fx.db.executed().size();
    fx.select(*fx.dialog, 3);
    fx.dialog->exportButton()->click();
    QCOMPARE(fx.ui.messages(), QStringList{QStringLiteral(" 只能執行查詢語句 ! ")});
    QVERIFY(fx.ui.fileRequests().isEmpty());
    QCOMPARE(fx.db.executed().size(), executed);
    // The first cell still reads A001, so the refusal did not touch the open result.
    QCOMPARE(fx.queryWindow->result().cellText(0, 0), QStringLiteral("A001"));
    QVERIFY(fx.dialog->isVisible());
}

void TestExportDialog::dialogRemembersLastChoice()
{
    WindowFixture fx;
    const QString file = fx.path(QStringLiteral("both.TXT"));
    // The second argument is the filter the user leaves selected. It differs from the preselected
    // one, so finding it again in the next request shows that it was remembered.
    fx.ui.answerFile(file, QStringLiteral("*.* (*)"));
    fx.select(*fx.dialog, 3);
    fx.dialog->exportButton()->click();
    QVERIFY(fx.exportEnded());
    // The same file is named again, so the worksheet replaces the text file; the check of its
    // first bytes below relies on that.
    fx.ui.answerFile(file, QStringLiteral("*.* (*)"));
    fx.select(*fx.dialog, 0);
    fx.dialog->exportButton()->click();
    QVERIFY(fx.exportEnded());
    const QList<FileDialogRequest> requests = fx.ui.fileRequests();
    QCOMPARE(requests.size(), 2);
    // The remembered name comes back with the extension of the format now chosen: both.TXT is
    // offered as both.XLS.
    QCOMPARE(requests[1].initialPath, fx.path(QStringLiteral("both.XLS")));
    QCOMPARE(requests[1].selectedFilter, QStringLiteral("*.* (*)"));
    QVERIFY(readFile(file).startsWith(QByteArray::fromHex("09 08")));
    // Another export window starts afresh.
    auto other = fx.newDialog();
    // Only the request matters here, so the dialog is dismissed. Its empty initial path shows that
    // the memory belongs to one export window and not to the shared coordinator.
    fx.ui.cancelFile();
    fx.select(*other, 0);
    other->exportButton()->click();
    QVERIFY(fx.ui.fileRequests().last().initialPath.isEmpty());
}

void TestExportDialog::lastNameTakesTypeExtension_data()
{
    QTest::addColumn<int>("firstType");
    QTest::addColumn<QString>("firstName");
    QTest::addColumn<int>("secondType");
    QTest::addColumn<QString>("offered");
    // Columns are the first export's format and file name, then the second format and the name its
    // dialog must offer. Only the text after the last dot is replaced: a.b.XLS becomes a.b.TXT.
    QTest::newRow("worksheet, then text") << 0 << "clockin2.XLS" << 3 << "clockin2.TXT";
    QTest::newRow("text, then worksheet") << 3 << "out.txt" << 0 << "out.XLS";
    // The extension is matched without regard to case: a.xls already fits the worksheet, so it is
    // not rewritten to a.XLS.
    QTest::newRow("same type: name kept") << 0 << "a.xls" << 0 << "a.xls";
    QTest::newRow("no extension") << 0 << "report" << 3 << "report.TXT";
    QTest::newRow("last extension only") << 0 << "a.b.XLS" << 3 << "a.b.TXT";
    // Choosing the same format twice does not keep a foreign extension: the text export wrote
    // data.csv, yet data.TXT is offered next.
    QTest::newRow("other extension") << 3 << "data.csv" << 3 << "data.TXT";
}

void TestExportDialog::lastNameTakesTypeExtension()
{
    QFETCH(int, firstType);
    QFETCH(QString, firstName);
    QFETCH(int, secondType);
    QFETCH(QString, offered);
    WindowFixture fx;
    fx.ui.answerFile(fx.path(firstName));
    fx.select(*fx.dialog, firstType);
    fx.dialog->exportButton()->click();
    QVERIFY(fx.exportEnded());
    // Makes sure that the first export really went through under the given name before the second
    // dialog is judged by it.
    QCOMPARE(fx.ui.messages(), QStringList{QStringLiteral("ExportSuccessfully")});
    // The second export need not run; the path offered in its request is all that is compared.
    fx.ui.cancelFile();
    fx.select(*fx.dialog, secondType);
    fx.dialog->exportButton()->click();
    QCOMPARE(fx.ui.fileRequests().size(), 2);
    QCOMPARE(fx.ui.fileRequests().last().initialPath, fx.path(offered));
}

void TestExportDialog::noQueryWindow_data()
{
    QTest::addColumn<bool>("whileChoosingFile");
    QTest::newRow("before the export") << false;
    QTest::newRow("while the file dialog is up") << true;
}

void TestExportDialog::noQueryWindow()
{
    QFETCH(bool, whileChoosingFile);
    WindowFixture fx;
    if (whileChoosingFile) {
        fx.ui.answerFile(fx.path(QStringLiteral("gone.XLS")));
        // Closes the query window from within the file dialog's call. The window was there when
        // the export button was pressed, so one check before the dialog is not enough: it has to
        // be looked for again once a name is chosen.
        fx.ui.onCall = [&](const FakeUiServices::Call& call) {
            if (call.kind == FakeUiServices::Kind::FileDialog)
                fx.query.destroyWindow();
        };
    } else {
        fx.query.destroyWindow();
    }
    fx.select(*fx.dialog, 0);
    fx.dialog->exportButton()->click();
    QCOMPARE(fx.ui.messages(), QStringList{QStringLiteral("查詢窗口已關閉")});
    // With the window gone beforehand the user is not even asked for a name; otherwise the one
    // request was already made.
    QCOMPARE(fx.ui.fileRequests().size(), whileChoosingFile ? 1 : 0);
    QVERIFY(!fx.progressWindow());
    // A chosen name must not leave an empty file behind.
    QVERIFY(!QFile::exists(fx.path(QStringLiteral("gone.XLS"))));
}

// A second export started while one runs is turned away; the first one
// finishes.
void TestExportDialog::oneExportAtATime()
{
    WindowFixture fx;
    auto second = fx.newDialog();
    fx.select(*second, 0);
    // One answer for two clicks: the second window must be turned away before it asks for a file.
    fx.ui.answerFile(fx.path(QStringLiteral("first.XLS")));
    fx.select(*fx.dialog, 0);
    fx.dialog->exportButton()->click();
    // Follows the first click without a turn of the event loop between them. The test counts on
    // the first export still being marked as running, hence the order of the two messages below.
    second->exportButton()->click();
    QVERIFY(fx.exportEnded());
    QCOMPARE(fx.ui.messages(), (QStringList{QStringLiteral("正在導出，請稍候"), QStringLiteral("ExportSuccessfully")}));
    QCOMPARE(fx.ui.fileRequests().size(), 1);
    QVERIFY(!fx.exports.exportRunning());
}

void TestExportDialog::cancelHidesProgressOnly()
{
    WindowFixture fx;
    fx.ui.answerFile(fx.path(QStringLiteral("c.XLS")));
    bool hiddenButAlive = false;
    // Looks at the progress window while the success box is up. After that it is gone, and hidden
    // could no longer be told from deleted.
    fx.ui.onCall = [&](const FakeUiServices::Call& call) {
        if (call.text == QStringLiteral("ExportSuccessfully"))
            hiddenButAlive = fx.progressWindow() && !fx.progressWindow()->isVisible();
    };
    fx.select(*fx.dialog, 0);
    fx.dialog->exportButton()->click();
    QVERIFY(fx.progressWindow());
    // Puts the window out of sight while the export goes on to its success message, unlike
    // stopButton(), which ends the export.
    fx.progressWindow()->cancelButton()->click();
    QVERIFY(fx.exportEnded());
    QVERIFY(hiddenButAlive);
    QCOMPARE(fx.ui.messages(), QStringList{QStringLiteral("ExportSuccessfully")});
    QVERIFY(!fx.progressWindow());
}

void TestExportDialog::rowsLeftOutAreReported()
{
    WindowFixture fx;
    QList<QVariantList> rows;
    // 65537 rows are two more than the 65535 the notice names as written, which gives its "略去 2
    // 列".
    for (int i = 0; i < 65537; ++i)
        rows.append(QVariantList{i % 1000});
    fx.db.addResult(QStringLiteral("select big"), {MemoryDatabase::col(QStringLiteral("n"), T::Integer)}, rows);
    fx.showResult(QStringLiteral("select big"));
    fx.ui.answerFile(fx.path(QStringLiteral("big.XLS")));
    fx.select(*fx.dialog, 0);
    fx.dialog->exportButton()->click();
    QVERIFY(fx.exportEnded());
    // Two boxes in this order: the count of rows left out, then the usual success message.
    QCOMPARE(fx.ui.messages(),
             (QStringList{QStringLiteral("已將 65535 列寫入「%1」。\n結果超過 65535 列，已略去 2 列。")
                              .arg(fx.path(QStringLiteral("big.XLS"))),
                          QStringLiteral("ExportSuccessfully")}));
}

// "停止" on the progress window: nothing written, the old file as it was,
// no box; the query window's status bar says so.
void TestExportDialog::stopLeavesOldFile_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("worksheet") << 0;
    QTest::newRow("text") << 3;
    QTest::newRow("xlsx") << 4;
    QTest::newRow("csv") << 5;
}

void TestExportDialog::stopLeavesOldFile()
{
    QFETCH(int, type);
    WindowFixture fx;
    QList<QVariantList> rows;
    // Far more rows than are fetched for display, so the export has to fetch again and runs into
    // the hook below.
    for (int i = 0; i < 60000; ++i)
        rows.append(QVariantList{i});
    fx.db.addResult(QStringLiteral("select many"), {MemoryDatabase::col(QStringLiteral("n"), T::Integer)}, rows);
    // The export's first fetch after the rows on show waits for the stop.
    std::binary_semaphore fetchMayGo{0};
    std::atomic<bool> stopped = false;
    // Set before the statement runs, as the call number must cover the fetches for display too.
    // Those below 2 pass freely; holding them would keep showResult() from ever finishing.
    fx.db.setBeforeFetch([&](int call) {
        if (call >= 2 && !stopped)
            fetchMayGo.acquire();
    });
    fx.showResult(QStringLiteral("select many"));
    const QString file = fx.path(QStringLiteral("kept.out"));
    // Puts known content in place so that an untouched file can be told from one that was
    // rewritten or removed.
    writeFile(file, "old");
    fx.ui.answerFile(file);
    fx.select(*fx.dialog, type);
    fx.dialog->exportButton()->click();
    QVERIFY(fx.progressWindow());
    fx.progressWindow()->stopButton()->click();
    // The flag must be set before the release. The semaphore hands out a single permit: with the
    // order reversed, the export could take it, reach its next fetch while the flag is still false
    // and wait forever.
    stopped = true;
    fetchMayGo.release();
    QVERIFY(fx.exportEnded());
    QCOMPARE(readFile(file), QByteArray("old"));
    // Also rules out a half-written temporary file left beside the old one.
    QCOMPARE(fx.files(), QStringList{QStringLiteral("kept.out")});
    QVERIFY(fx.ui.messages().isEmpty());
    QVERIFY(fx.ui.errors().isEmpty());
    QCOMPARE(fx.queryWindow->statusBar()->currentMessage(), QStringLiteral("已停止導出"));
    QVERIFY(!fx.progressWindow());
    QVERIFY(fx.dialog->isVisible());
}

namespace {

// A CSV writer that waits at one point of its end until the test has
// pressed 停止.
class HeldAtEnd final : public ExportWriter {
public:
    // Keeps references to both semaphores, so they must outlive the writer.
    HeldAtEnd(const QString& path, bool afterCommit, std::binary_semaphore& reached, std::binary_semaphore& stopped)
        : m_inner(path)
        , m_afterCommit(afterCommit)
        , m_reached(reached)
        , m_stopped(stopped)
    {
    }
    void begin(const QList<ColumnInfo>& columns) override { m_inner.begin(columns); }
    bool writeRow(const RowBlock& block, int row) override { return m_inner.writeRow(block, row); }
    void prepare(const std::atomic<bool>& stop) override
    {
        // Held before the inner writer finishes the file, so the stop flag is already set by the
        // time m_inner.prepare() receives it.
        if (!m_afterCommit)
            hold();
        m_inner.prepare(stop);
    }
    void commit() override
    {
        // Held only after the inner commit has returned: by then the new file stands under its
        // final name and a stop can no longer undo it.
        m_inner.commit();
        if (m_afterCommit)
            hold();
    }

private:
    // Hand-over in two steps: tells the test that the point is reached, then blocks the export
    // until the test has pressed stop. m_afterCommit picks one of the two callers, so it runs once
    // in an export and one permit each way is enough.
    void hold()
    {
        m_reached.release();
        m_stopped.acquire();
    }
    CsvWriter m_inner;
    bool m_afterCommit;
    std::binary_semaphore& m_reached;
    std::binary_semaphore& m_stopped;
};

} // namespace

void TestExportDialog::stopAtTheEnd_data()
{
    QTest::addColumn<bool>("afterCommit");
    QTest::newRow("while the end is written") << false;
    QTest::newRow("once the file is in place") << true;
}

// 停止 while the file's end is written stops the export; once the file is
// in place it is too late and the export is done, whatever the flag says.
void TestExportDialog::stopAtTheEnd()
{
    QFETCH(bool, afterCommit);
    WindowFixture fx;
    const QString file = fx.path(QStringLiteral("out.csv"));
    writeFile(file, "old");
    std::binary_semaphore reached{0};
    std::binary_semaphore stopped{0};
    enum class Answer { None, Done, Failed, Cancelled };
    // A plain variable, so done and failed must be called on the test's own thread while qWaitFor
    // turns the event loop.
    Answer answer = Answer::None;
    ExportTask task;
    // Has to run on another thread, because the test blocks in reached.acquire() meanwhile. It
    // captures locals by reference, which must stay alive until an answer has come.
    task.write = [&](Query& rows, ProgressSink& progress, const std::atomic<bool>& stop) {
        QueryRowSource source(rows);
        ExportRowLoop::run(rows.columns(), source, std::make_unique<HeldAtEnd>(file, afterCommit, reached, stopped),
                           stop, ExportRowLoop::stepping(progress));
    };
    task.done = [&] { answer = Answer::Done; };
    // Rethrows to learn the type: CancelledError becomes Cancelled, whereas other exceptions leave
    // the answer at Failed, so a real error is not mistaken for a stop.
    task.failed = [&](const std::exception_ptr& error) {
        answer = Answer::Failed;
        try {
            std::rethrow_exception(error);
        } catch (const CancelledError&) {
            answer = Answer::Cancelled;
        } catch (...) {
        }
    };
    QVERIFY(fx.queryWindow->exportSource().startExport(std::move(task)));
    // Blocks until the writer stands at its holding point. Stopping comes next and the release
    // last; releasing earlier would let the export finish before the stop arrives.
    reached.acquire();
    fx.queryWindow->exportSource().stopExport();
    stopped.release();
    QVERIFY(QTest::qWaitFor([&] { return answer != Answer::None; }));
    if (afterCommit) {
        QCOMPARE(int(answer), int(Answer::Done));
        // The complete new content, both rows included, although the stop was requested before the
        // export had answered.
        QCOMPARE(readFile(file), QByteArray("\xEF\xBB\xBFWorkNo\r\nA001\r\nA002\r\n"));
        QVERIFY(fx.queryWindow->statusBar()->currentMessage() != QStringLiteral("已停止導出"));
    } else {
        QCOMPARE(int(answer), int(Answer::Cancelled));
        QCOMPARE(readFile(file), QByteArray("old"));
        QCOMPARE(fx.queryWindow->statusBar()->currentMessage(), QStringLiteral("已停止導出"));
    }
    // One file in either case, with no temporary one left over.
    QCOMPARE(fx.files(), QStringList{QStringLiteral("out.csv")});
}

// The two formats whose notice speaks of Big5 (CP950); both must give the same message.
void TestExportDialog::replacedCharactersAreReported_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("file");
    QTest::newRow("worksheet") << 0 << QStringLiteral("n.XLS");
    QTest::newRow("text") << 3 << QStringLiteral("n.TXT");
}

// The count comes before "ExportSuccessfully", as the rows-cut notice does.
void TestExportDialog::replacedCharactersAreReported()
{
    QFETCH(int, type);
    QFETCH(QString, file);
    WindowFixture fx;
    // The first row can be written whole. In the second, 王 fits and 堃 does not, so the notice
    // counts one character in one value and points to row 2, column 1.
    fx.db.addResult(QStringLiteral("select names"), {MemoryDatabase::col(QStringLiteral("name"), T::WideString)},
                    {{QStringLiteral("林")}, {QStringLiteral("王堃")}});
    fx.showResult(QStringLiteral("select names"));
    fx.ui.answerFile(fx.path(file));
    fx.select(*fx.dialog, type);
    fx.dialog->exportButton()->click();
    QVERIFY(fx.exportEnded());
    QCOMPARE(fx.ui.messages(),
             (QStringList{QStringLiteral(
                              "已將 2 列寫入「%1」。\n"
                              "有 1 個字元無法以 Big5 (CP950) 表示，已寫成「?」，共 1 個欄位值：第 2 列第 1 欄「堃」。")
                              .arg(fx.path(file)),
                          QStringLiteral("ExportSuccessfully")}));
}

// After a failure the error is reported, the progress window stays with its
// bar where it stopped and the export window stays hidden; the next export
// from another export window uses that progress window and ends it.
void TestExportDialog::failureKeepsProgressWindow()
{
    WindowFixture fx;
    // The folder "missing" is not created, so opening the file fails whatever the format.
    const QString bad = fx.path(QStringLiteral("missing/out.XLS"));
    fx.ui.answerFile(bad);
    fx.select(*fx.dialog, 0);
    fx.dialog->exportButton()->click();
    QVERIFY(fx.exportEnded());
    QCOMPARE(fx.ui.errors(),
             QStringList{QStringLiteral("Cannot create file \"%1\". No such file or directory.").arg(bad)});
    QVERIFY(fx.ui.messages().isEmpty());
    QVERIFY(fx.progressWindow());
    QVERIFY(fx.progressWindow()->isVisible());
    QVERIFY(!fx.dialog->isVisible());
    QVERIFY(!fx.exports.exportRunning());

    // Kept to compare addresses later: the next export must reuse this very window and not open a
    // second one.
    ProgressWindow* stayed = fx.progressWindow();
    bool sameWindow = false;
    fx.ui.onCall = [&](const FakeUiServices::Call& call) {
        if (call.text == QStringLiteral("ExportSuccessfully"))
            sameWindow = fx.progressWindow() == stayed;
    };
    // Opened while that window stays up, it opens above it.
    auto second = fx.newDialog();
    // The progress window stays on top (see layout()), so a normal export window would open
    // beneath it.
    QVERIFY(second->windowFlags() & Qt::WindowStaysOnTopHint);
    fx.ui.answerFile(fx.path(QStringLiteral("ok.XLS")));
    fx.select(*second, 0);
    second->exportButton()->click();
    QVERIFY(fx.exportEnded());
    QVERIFY(sameWindow);
    QVERIFY(second->isVisible());
    // Once that progress window is gone the hint is dropped again, and the window behaves like a
    // normal one.
    QVERIFY(!(second->windowFlags() & Qt::WindowStaysOnTopHint));
    QVERIFY(!fx.progressWindow());
    // The success of the second window does not bring back the one whose export failed.
    QVERIFY(!fx.dialog->isVisible());
}

// Centred over the window it is told of, not over the screen.
void TestExportDialog::progressCentredOverFrame()
{
    QWidget frame;
    frame.setGeometry(40, 60, 400, 300);
    frame.show();
    // The frame's real place and its decorations are settled only once it is on screen, so the
    // comparison below uses frameGeometry() and not the numbers asked for above.
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    ExportCoordinator exports(&frame);
    ProgressWindow& progress = exports.showProgressWindow();
    // Within the window frame's few pixels.
    const QPoint off = progress.geometry().center() - frame.frameGeometry().center();
    // Sideways and vertical offsets are added together: 3 and 5 pixels just pass, 5 and 5 do not.
    QVERIFY2(off.manhattanLength() <= 8, qPrintable(QStringLiteral("%1,%2").arg(off.x()).arg(off.y())));
}

void TestExportDialog::saveAsJob_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("editor"); // the editor's text, run first
    QTest::addColumn<QString>("chosen"); // the job file named in the dialog
    QTest::addColumn<QByteArray>("sql"); // the .SQL file's bytes
    // The job file names the statement's file relative to itself. Output takes the job's base name
    // plus a date placeholder; as braces mark placeholders there, those in the name are doubled,
    // names{1} becoming names{{1}}, while Sql keeps them single. The worksheet rows have no
    // Encoding line.
    QTest::addColumn<QByteArray>("job");
    // One value per parameter, in the order of the dialog's fields. Left empty, the parameters are
    // listed in the job without values.
    QTest::addColumn<QStringList>("values"); // given in the parameter dialog
    // The worksheet writes the result on show; the statement is its.
    QTest::newRow("Microsoft Excel") << 0 << kShown << QStringLiteral("monthly.job") << kShown.toLatin1()
                                     << QByteArray("[job]\nSql=monthly.SQL\nFormat=xls\n"
                                                   "Output=monthly_{date:yyyyMMdd}.XLS\n")
                                     << QStringList();
    // The result on show ran with values: the job keeps them.
    QTest::newRow("Microsoft Excel, parameters given")
        << 0 << QStringLiteral("select 'x' where :n = '1' or :who = 'a'") << QStringLiteral("given.job")
        << QByteArray("select 'x' where :n = '1' or :who = 'a'")
        << QByteArray("[job]\nSql=given.SQL\nFormat=xls\nOutput=given_{date:yyyyMMdd}.XLS\n"
                      "[params]\nn=1\nwho=陳\n")
        << QStringList{QStringLiteral("1"), QStringLiteral("陳")};
    // The text export runs the editor's text: that is the job's statement,
    // its parameters listed for values.
    QTest::newRow("Text(*.txt), parameters")
        << 3 << QStringLiteral("select 'x' where 1 = :n or :who = 'a'") << QStringLiteral("遲到.job")
        << QByteArray("select 'x' where 1 = :n or :who = 'a'")
        << QByteArray("[job]\nSql=遲到.SQL\nFormat=txt\n"
                      "Output=遲到_{date:yyyyMMdd}.TXT\nEncoding=cp950\n"
                      "[params]\nn=\nwho=\n")
        << QStringList();
    // Characters CP950 lacks keep the statement in UTF-8 with its mark;
    // the dialog adds the extension.
    QTest::newRow("CSV(*.csv), a name CP950 lacks")
        << 5 << QStringLiteral("select '堃'") << QStringLiteral("names{1}") << QByteArray("\xEF\xBB\xBFselect '堃'")
        << QByteArray("[job]\nSql=names{1}.SQL\nFormat=csv\nOutput=names{{1}}_{date:yyyyMMdd}.csv\n"
                      "Encoding=utf-8-bom\n")
        << QStringList();
}

// 另存為工作… writes the statement beside the job file, and the job file
// with the format, the encoding and the statement's parameters; it says
// the command that runs it, and the job reads back as written.
void TestExportDialog::saveAsJob()
{
    QFETCH(int, index);
    QFETCH(QString, editor);
    QFETCH(QString, chosen);
    QFETCH(QByteArray, sql);
    QFETCH(QByteArray, job);
    QFETCH(QStringList, values);
    WindowFixture fx;
    // The fixture already shows kShown; another statement first needs a result registered under
    // its exact text.
    if (editor != kShown) {
        fx.db.addResult(editor, {MemoryDatabase::col(QStringLiteral("c"), T::String)}, {{QStringLiteral("x")}});
        // The text export takes the editor's text; the others the result on show.
        if (index == 3) {
            fx.queryWindow->editor()->setPlainText(editor);
        } else if (!values.isEmpty()) {
            // Calls run() directly instead of showResult(): the statement waits for its
            // parameters, so no new result is there to check yet.
            fx.query.run(editor);
            auto* asked = fx.queryWindow->findChild<ParameterDialog*>();
            QVERIFY(asked);
            // Needs a value for every field, since at() does not accept an index past the end.
            for (int i = 0; i < asked->fieldCount(); ++i)
                asked->field(i)->setText(values.at(i));
            asked->accept();
            // The run follows the answer.
            QVERIFY(QTest::qWaitFor([&] { return fx.queryWindow->result().sql() == editor; }));
            fx.query.settle();
        } else {
            fx.showResult(editor);
        }
        // Leaves only what the job button causes, as the requests and messages are counted below.
        fx.ui.clear();
    }
    // Builds the full name with its extension, which the fake dialog then hands back as the user's
    // choice.
    const QString jobPath = fx.path(chosen.endsWith(QLatin1String(".job")) ? chosen : chosen + QStringLiteral(".job"));
    fx.ui.answerFile(jobPath);
    fx.select(*fx.dialog, index);
    fx.dialog->jobButton()->click();
    QCOMPARE(fx.ui.fileRequests().size(), 1);
    QCOMPARE(fx.ui.fileRequests().front().defaultSuffix, QStringLiteral("job"));
    // Cuts only the last extension, so names{1}.job gives names{1}, the base name that the
    // statement's file shares.
    const QString base = QFileInfo(jobPath).completeBaseName();
    QCOMPARE(readFile(fx.path(base + QStringLiteral(".SQL"))), sql);
    QCOMPARE(readFile(jobPath), job);
    QCOMPARE(fx.ui.messages().size(), 1);
    // Only the end of the message is compared, where the command stands. A path with a brace is
    // put in single quotes, because a shell could give braces a meaning of their own.
    QVERIFY2(fx.ui.messages().front().endsWith(
                 QStringLiteral("執行它的命令：\nqtool-export --job ")
                 + (chosen.contains(QLatin1Char('{')) ? QLatin1Char('\'') + jobPath + QLatin1Char('\'') : jobPath)),
             qPrintable(fx.ui.messages().front()));
    // Reads the file back through the job's own parser; the relative Sql entry has to resolve to
    // the file beside the job, whatever the current folder is.
    const ExportJob read = ExportJob::read(jobPath);
    QCOMPARE(read.resolved(read.value("Sql")->value), fx.path(base + QStringLiteral(".SQL")));
    QVERIFY(fx.dialog->isVisible());
}

void TestExportDialog::saveAsJobRefused_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("editor");
    QTest::addColumn<QString>("message");
    // The first two rows use a statement that may be exported, so the missing or unsupported
    // format is the only ground for refusal.
    QTest::newRow("no format chosen") << -1 << kShown << QStringLiteral("請先選擇導出類型");
    QTest::newRow("a format that writes nothing") << 1 << kShown << QStringLiteral("請先選擇導出類型");
    // Taken from the rule itself, so this row follows a change of wording, while ruleRefusesText()
    // spells the text out.
    QTest::newRow("not a query") << 3 << QStringLiteral("delete from emp") << QueryRule::refusalMessage();
}

// Nothing to save: a box says why, no file dialog, no file.
void TestExportDialog::saveAsJobRefused()
{
    QFETCH(int, index);
    QFETCH(QString, editor);
    QFETCH(QString, message);
    WindowFixture fx;
    fx.queryWindow->editor()->setPlainText(editor);
    fx.select(*fx.dialog, index);
    fx.dialog->jobButton()->click();
    QCOMPARE(fx.ui.messages(), QStringList{message});
    QVERIFY(fx.ui.fileRequests().isEmpty());
    QCOMPARE(fx.files(), QStringList());
}

// Supplies main() with the application object that widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestExportDialog)
#include "tst_exportdialog.moc"
