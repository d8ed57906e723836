// The query window asks for the values of a statement's parameters in a
// dialog of its own, offscreen here, over an in-memory database.
#include "engine/Query.h"
#include "engine/ResultSet.h"
#include "engine/Session.h"
#include "export/ExportSource.h"
#include "support/FakeUiServices.h"
#include "support/MemoryDatabase.h"
#include "support/TestFiles.h"
#include "workbench/ParameterMemory.h"
#include "workbench/ResultGridModel.h"
#include "workbench/ui/AppContext.h"
#include "workbench/ui/ParameterDialog.h"
#include "workbench/ui/ParameterPrompt.h"
#include "workbench/ui/QueryWindow.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <semaphore>

#include <sys/stat.h>

namespace {

using T = FieldType;

const QString kStatement = QStringLiteral("select * from emp where b = :b and a = :a or b = :B");

struct Fixture {
    QTemporaryDir dir;
    FakeUiServices ui;
    Session session;
    MemoryDatabase db;
    AppContext ctx;
    QPointer<QueryWindow> w;

    explicit Fixture(bool keepFile = false) : session(dir.filePath("engine.ini")), db(&session)
    {
        TestFiles::writeFile(dir.filePath("objects.ini"), "emp=employees\r\n");
        ctx.ui = &ui;
        ctx.session = &session;
        ctx.db = &db;
        ctx.programPath = dir.filePath("qtool");
        if (keepFile)
            ctx.parametersPath = dir.filePath("config/qtool/parameters.json");
        db.addResult(kStatement, {MemoryDatabase::col("name", T::String)}, {{QStringLiteral("王小明")}});
        db.addResult("select * from emp", {MemoryDatabase::col("name", T::String)},
                     {{QStringLiteral("王小明")}, {QStringLiteral("李大同")}});
    }
    ~Fixture() { delete w.data(); }

    QueryWindow* open()
    {
        delete w.data();
        w = new QueryWindow(ctx);
        w->show();
        (void)QTest::qWaitFor([&] { return !w->databaseBusy(); });
        return w;
    }

    ParameterPrompt* prompt() const { return w->findChild<ParameterPrompt*>("parameterPrompt"); }

    // F5 on text: the dialog it opens, or null.
    ParameterDialog* press(const QString& text)
    {
        w->editor()->setPlainText(text);
        w->runStatement();
        return prompt()->dialog();
    }

    void settle()
    {
        QVERIFY(QTest::qWaitFor([&] { return w->activity() == QueryWindow::Activity::Idle && !prompt()->dialog(); }));
        // The run that follows the answer is queued behind it.
        QTest::qWait(0);
        QVERIFY(QTest::qWaitFor([&] { return w->activity() == QueryWindow::Activity::Idle; }));
    }

    // Fills the dialog's fields with values and takes them (確定).
    void answer(ParameterDialog* dialog, const QStringList& values)
    {
        QVERIFY(dialog);
        QCOMPARE(dialog->fieldCount(), int(values.size()));
        for (int i = 0; i < dialog->fieldCount(); ++i)
            dialog->field(i)->setText(values.at(i));
        dialog->accept();
        settle();
    }

    static QStringList fieldTexts(const ParameterDialog* dialog)
    {
        QStringList texts;
        for (int i = 0; i < dialog->fieldCount(); ++i)
            texts << dialog->field(i)->text();
        return texts;
    }
};

} // namespace

class TestParameterDialog : public QObject {
    Q_OBJECT
private slots:
    // One field per distinct name (letter case aside), in the order of first
    // use; 確定 runs the statement with the values bound, the editor's text
    // as it was.
    void fieldsInOrderOfFirstUse()
    {
        Fixture f;
        f.open();
        ParameterDialog* dialog = f.press(kStatement);
        QVERIFY(dialog);
        // Opened, not run in a loop of its own: F5 has returned, and the
        // window goes on.
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        QCOMPARE(dialog->parentWidget(), f.w.data());
        QCOMPARE(dialog->names(), (QStringList{"b", "a"}));
        QCOMPARE(dialog->fieldCount(), 2);
        QCOMPARE(Fixture::fieldTexts(dialog), (QStringList{"", ""}));
        const QList<QLabel*> labels = dialog->findChildren<QLabel*>();
        QStringList captions;
        for (const QLabel* label : labels)
            if (label->buddy())
                captions << label->text();
        QCOMPARE(captions, (QStringList{":b", ":a"}));
        QCOMPARE(dialog->okButton()->text(), QStringLiteral("確定"));
        QCOMPARE(dialog->cancelButton()->text(), QStringLiteral("取消"));
        const qsizetype before = f.db.executed().size();
        // Nothing reaches the database while the dialog is up.
        QTest::qWait(50);
        QCOMPARE(f.db.executed().size(), before);

        dialog->field(0)->setText("x' or '1'='1");
        dialog->field(1)->setText("二");
        QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
        f.settle();
        QVERIFY2(f.ui.calls.isEmpty(), qPrintable(f.ui.errors().join("\n")));
        QCOMPARE(f.db.executed().size(), before + 1);
        QCOMPARE(f.db.executed().last(), kStatement);
        QCOMPARE(f.db.executedValues().last(), (QStringList{"x' or '1'='1", "二"}));
        QVERIFY(f.w->result().isActive());
        QCOMPARE(f.w->gridModel().rowCount(), 1);
        QCOMPARE(f.w->editor()->toPlainText(), kStatement);
        QCOMPARE(f.w->result().sql(), kStatement);
    }

    // 取消 gives the error a statement with parameters gave before there
    // was a dialog; nothing reaches the database.
    void cancelGivesTheError()
    {
        Fixture f;
        f.open();
        ParameterDialog* dialog = f.press(kStatement);
        QVERIFY(dialog);
        const qsizetype before = f.db.executed().size();
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        f.settle();
        QCOMPARE(f.ui.errors(), QStringList{"MainData: No value for parameter 'b'"});
        QCOMPARE(f.db.executed().size(), before);
        QVERIFY(!f.w->result().isActive());
        QCOMPARE(f.w->editor()->toPlainText(), kStatement);
        // Esc is 取消 too; the values typed are not kept.
        dialog = f.press(kStatement);
        QVERIFY(dialog);
        dialog->field(0)->setText("typed");
        QTest::keyClick(dialog, Qt::Key_Escape);
        f.settle();
        QCOMPARE(f.ui.errors().size(), 2);
        dialog = f.press(kStatement);
        QVERIFY(dialog);
        QCOMPARE(Fixture::fieldTexts(dialog), (QStringList{"", ""}));
        dialog->reject();
        f.settle();
    }

    // A statement without parameters runs at once; one with them opens one
    // dialog, however often F5 comes meanwhile.
    void oneDialogAtATime()
    {
        Fixture f;
        f.open();
        QVERIFY(!f.press("select * from emp"));
        f.settle();
        QCOMPARE(f.w->gridModel().rowCount(), 2);
        ParameterDialog* dialog = f.press(kStatement);
        QVERIFY(dialog);
        f.w->runStatement();
        QCOMPARE(f.prompt()->dialog(), dialog);
        QCOMPARE(f.w->findChildren<ParameterDialog*>().size(), 1);
        // The result on show stays while the dialog is up.
        QCOMPARE(f.w->gridModel().rowCount(), 2);
        f.answer(dialog, {"1", "2"});
        QCOMPARE(f.w->gridModel().rowCount(), 1);
    }

    // An answer that comes while the window cannot run a statement (an
    // export runs) runs nothing, and is not taken by a later F5.
    void answerWhileBusy()
    {
        Fixture f;
        f.open();
        QVERIFY(!f.press("select * from emp"));
        f.settle();
        ParameterDialog* dialog = f.press(kStatement);
        QVERIFY(dialog);
        std::binary_semaphore release{0};
        bool done = false;
        ExportTask task;
        task.write = [&release](Query&, ProgressSink&, const std::atomic<bool>&) { release.acquire(); };
        task.done = [&done] { done = true; };
        QVERIFY(f.w->startExport(std::move(task)));
        const qsizetype before = f.db.executed().size();
        dialog->field(0)->setText("1");
        dialog->accept();
        QTest::qWait(0);
        QCOMPARE(f.w->activity(), QueryWindow::Activity::Exporting);
        release.release();
        QVERIFY(QTest::qWaitFor([&] { return done; }));
        f.settle();
        QCOMPARE(f.db.executed().size(), before);
        QVERIFY(f.press(kStatement));
        f.prompt()->dialog()->reject();
        f.settle();
    }

    // The fields start from the values given last time for their names,
    // letter case aside, in this window and, with a file, in the next.
    void valuesRemembered()
    {
        Fixture f(true);
        f.open();
        f.answer(f.press(kStatement), {"1", ""});
        QCOMPARE(f.db.executedValues().last(), (QStringList{"1", ""}));

        ParameterDialog* dialog = f.press("select * from emp where a = :A and c = :c");
        QVERIFY(dialog);
        QCOMPARE(Fixture::fieldTexts(dialog), (QStringList{"", ""}));
        f.answer(dialog, {"甲", "3"});

        // The user's own file: neither it nor the folder made for it is
        // readable by others.
        const QString file = f.ctx.parametersPath;
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
        QCOMPARE(::stat(QFile::encodeName(QFileInfo(file).absolutePath()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0700));

        // The next run of the window.
        f.open();
        dialog = f.press(kStatement);
        QVERIFY(dialog);
        QCOMPARE(Fixture::fieldTexts(dialog), (QStringList{"1", "甲"}));
        dialog->accept();
        f.settle();
        QCOMPARE(f.db.executedValues().last(), (QStringList{"1", "甲"}));
        QCOMPARE(ParameterMemory(file).valuesFor({"C", "B"}).entries(),
                 (QList<std::pair<QString, QString>>{{"C", "3"}, {"B", "1"}}));
    }

    // Without a file the values last for the window's life.
    void valuesForTheWindowOnly()
    {
        Fixture f;
        f.open();
        f.answer(f.press(kStatement), {"1", "2"});
        ParameterDialog* dialog = f.press(kStatement);
        QCOMPARE(Fixture::fieldTexts(dialog), (QStringList{"1", "2"}));
        dialog->reject();
        f.settle();
        f.open();
        dialog = f.press(kStatement);
        QCOMPARE(Fixture::fieldTexts(dialog), (QStringList{"", ""}));
        dialog->reject();
        f.settle();
    }

    // A file that cannot be written stops nothing: the statement runs, the
    // status bar says so.
    void fileNotWritten()
    {
        Fixture f(true);
        QVERIFY(TestFiles::writeFile(f.dir.filePath("config")));
        f.open();
        f.answer(f.press(kStatement), {"1", "2"});
        QCOMPARE(f.db.executedValues().last(), (QStringList{"1", "2"}));
        QVERIFY(f.w->result().isActive());
        QCOMPARE(f.ui.errors().size(), 1);
        QVERIFY2(f.ui.errors().first().startsWith("參數值沒有保存到 "), qPrintable(f.ui.errors().first()));
        // Told once in the program's run.
        ParameterDialog* dialog = f.press(kStatement);
        QCOMPARE(Fixture::fieldTexts(dialog), (QStringList{"1", "2"}));
        dialog->accept();
        f.settle();
        QCOMPARE(f.ui.errors().size(), 1);
    }

    // A file that is not ours is read as none and replaced.
    void strangeFile()
    {
        Fixture f(true);
        QVERIFY(QDir().mkpath(QFileInfo(f.ctx.parametersPath).absolutePath()));
        for (const QByteArray& bytes : {QByteArray("not json"), QByteArray("{\"parameters\": 3}"), QByteArray("[1, 2]"),
                                        QByteArray("{\"parameters\": [{\"name\": 1}]}")}) {
            QVERIFY(TestFiles::writeFile(f.ctx.parametersPath, bytes));
            ParameterMemory memory(f.ctx.parametersPath);
            QVERIFY(memory.valuesFor({"a"}).isEmpty());
            QCOMPARE(memory.remember(ParameterValues()), std::nullopt);
            ParameterValues given;
            given.set("a", "1");
            QCOMPARE(memory.remember(given), std::nullopt);
            QCOMPARE(ParameterMemory(f.ctx.parametersPath).valuesFor({"A"}).value("a"), QString("1"));
        }
    }

    // The memory keeps the names given last, up to its limit.
    void memoryLimit()
    {
        QTemporaryDir dir;
        ParameterMemory memory(dir.filePath("p.json"));
        for (int i = 0; i < ParameterMemory::kMaxNames + 10; ++i) {
            ParameterValues given;
            given.set(QString("n%1").arg(i), QString::number(i));
            QCOMPARE(memory.remember(given), std::nullopt);
        }
        const ParameterMemory again(dir.filePath("p.json"));
        QVERIFY(again.valuesFor({"n0", "n9"}).isEmpty());
        QCOMPARE(again.valuesFor({"n10"}).value("n10"), QString("10"));
        const QString last = QString("n%1").arg(ParameterMemory::kMaxNames + 9);
        QCOMPARE(again.valuesFor({last}).value(last), QString::number(ParameterMemory::kMaxNames + 9));
    }

    // An export that runs the statement again (rows past the grid's
    // budget, the text export) runs it with the values on show.
    void exportRunsWithTheValues()
    {
        Fixture f;
        f.open();
        f.answer(f.press(kStatement), {"1", "2"});
        const qsizetype before = f.db.executed().size();
        bool done = false;
        ExportTask task;
        task.write = [](Query& rows, ProgressSink&, const std::atomic<bool>&) {
            rows.close();
            rows.setSql(kStatement);
            rows.open();
        };
        task.done = [&done] { done = true; };
        task.failed = [](const std::exception_ptr&) { QFAIL("the export failed"); };
        QVERIFY(f.w->startExport(std::move(task)));
        QVERIFY(QTest::qWaitFor([&] { return done; }));
        QCOMPARE(f.db.executed().size(), before + 1);
        QCOMPARE(f.db.executedValues().last(), (QStringList{"1", "2"}));
    }
};

QTEST_MAIN(TestParameterDialog)
#include "tst_parameterdialog.moc"
