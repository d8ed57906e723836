/*
 * Drives a real QueryWindow through its asynchronous work: open() shows it, run() puts in the SQL
 * and starts it, and settle() keeps events running until the window is idle. MemoryWindowFixture
 * points ctx at its own members, so open() has a session and database to pass on.
 */
#include "support/QueryWindowFixture.h"

#include "common/Cp950.h"
#include "support/TestFiles.h"
#include "workbench/ResultGridModel.h"
#include "workbench/ui/QueryWindow.h"

#include <QTest>

QueryWindowFixture::~QueryWindowFixture()
{
    destroyWindow();
}

void QueryWindowFixture::destroyWindow()
{
    // The tester watches the window's grid model, so it goes first. Deleting the window clears the
    // QPointer, which makes the second call, from the base destructor, harmless.
    tester.reset();
    delete window.data();
}

QueryWindow* QueryWindowFixture::open(QSize size, int timeoutMs)
{
    window = new QueryWindow(ctx);
    tester = std::make_unique<QAbstractItemModelTester>(&window->gridModel(),
                                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
    if (size.isValid())
        window->resize(size);
    window->show();
    window->activateWindow();
    // The table list comes from the connection's worker.
    (void)QTest::qWaitFor([&] { return !window->databaseBusy(); }, timeoutMs);
    // A timeout is not a failure here: the window is returned even if it is still busy.
    return window;
}

void QueryWindowFixture::run(const QString& sql)
{
    window->editor()->setPlainText(sql);
    window->runStatement();
    settle();
}

void QueryWindowFixture::settle()
{
    QVERIFY(QTest::qWaitFor([&] { return window->activity() == QueryWindow::Activity::Idle; }, settleMs));
}

QStringList QueryWindowFixture::column(int index) const
{
    QStringList out;
    const ResultGridModel& m = window->gridModel();
    for (int r = 0; r < m.rowCount(); ++r)
        out << m.index(r, index).data().toString();
    return out;
}

// The order matters: dir supplies the path for session, and db registers itself in session.
MemoryWindowFixture::MemoryWindowFixture() : session(dir.filePath(QStringLiteral("engine.ini"))), db(&session)
{
    ctx.ui = &ui;
    ctx.session = &session;
    ctx.db = &db;
    ctx.programPath = dir.filePath(QStringLiteral("qtool"));
}

MemoryWindowFixture::~MemoryWindowFixture()
{
    // The window goes before the database it reads.
    destroyWindow();
}

void MemoryWindowFixture::writeObjectsIni(const QStringList& lines)
{
    QVERIFY(TestFiles::writeFile(dir.filePath(QStringLiteral("objects.ini")),
                                 Cp950::encode(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"))));
}
