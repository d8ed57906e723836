#include "workbench/ui/QueryWindow.h"

#include "common/AppError.h"
#include "common/UiServices.h"
#include "engine/Database.h"
#include "engine/DatabaseName.h"
#include "engine/JobProgress.h"
#include "engine/Query.h"
#include "engine/ResultSet.h"
#include "engine/RowBlock.h"
#include "engine/Session.h"
#include "statement/QueryRule.h"
#include "statement/SqlTextFile.h"
#include "workbench/GridBudget.h"
#include "workbench/QueryResult.h"
#include "workbench/ResultGridModel.h"
#include "workbench/StatementPosition.h"
#include "workbench/TableTreeBuilder.h"
#include "workbench/ui/AppContext.h"
#include "workbench/ui/GridClipboard.h"
#include "workbench/ui/GridCopyJob.h"
#include "workbench/ui/ParameterPrompt.h"
#include "workbench/ui/QueryExportSource.h"
#include "workbench/ui/QueryWindowTools.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiSubWindow>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>

#include <limits>
#include <new>

QueryWindow::QueryWindow(AppContext& ctx, QWidget* parent) : QWidget(parent), m_ctx(ctx)
{
    setObjectName(QStringLiteral("QueryWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("數據搜索"));

    m_exportSource = new QueryExportSource(*this);
    m_runner = new FetchRunner(this);
    m_results.push_back(std::make_unique<QueryResult>(QStringLiteral("MainData")));
    m_current = m_results.front().get();
    m_result = &m_current->rows();
    m_model = &m_current->model();
    m_gridBudget = GridBudget::defaultBytes();
    connect(m_runner, &FetchRunner::opened, this, &QueryWindow::onOpened);
    connect(m_runner, &FetchRunner::rowsArrived, this, &QueryWindow::onRowsArrived);
    connect(m_runner, &FetchRunner::rowsCounted, this, &QueryWindow::onRowsCounted);
    connect(m_runner, &FetchRunner::progressed, this, &QueryWindow::onProgressed);
    connect(m_runner, &FetchRunner::finished, this, &QueryWindow::onFinished);
    connect(m_runner, &FetchRunner::failed, this, &QueryWindow::onFailed);
    connect(m_runner, &FetchRunner::answersDelivered, this, &QueryWindow::showArrivedRows);
    // Told after the answer it came with, which clears older messages.
    connect(m_runner, &FetchRunner::reconnected, this, [this] {
        QTimer::singleShot(0, this,
                           [this] { m_ui.statusBar->showMessage(QStringLiteral("連線已中斷，已重新連線"), StatusMs); });
    });
    connectModel(*m_model);

    buildLayout();
    loadDescriptions();
    m_parameters = new ParameterPrompt(*this, m_ctx);
}

QueryWindow::~QueryWindow()
{
    m_tools->windowGoing();
    // A sort running finishes on its own; nobody takes its answer.
    if (activity() == Activity::Sorting)
        stopSort();
    // Its thread ends before the window's members go.
    delete m_sortRunner;
    m_sortRunner = nullptr;
    // The grid and its model go before the query they read.
    delete m_ui.grid;
    m_ui.grid = nullptr;
    // The runner stops and drops its statement before the rows go.
    delete m_runner;
    m_runner = nullptr;
    m_model = nullptr;
    m_result = nullptr;
    m_current = nullptr;
    m_results.clear();
}

QueryWindowState& QueryWindow::state()
{
    return m_current->state();
}

const QueryWindowState& QueryWindow::state() const
{
    return m_current->state();
}

QueryWindow::Activity QueryWindow::activity() const
{
    return state().activity();
}

bool QueryWindow::allows(Command command) const
{
    return state().allows(command);
}

void QueryWindow::cancelRunning()
{
    if (activity() == Activity::Copying) {
        stopCopy();
        return;
    }
    if (activity() == Activity::Sorting) {
        state().stop();
        stopSort();
        return;
    }
    if (state().holds<QueryWindowState::CopyRows>())
        m_ui.statusBar->showMessage(QStringLiteral("已停止複製，剪貼簿沒有改變"), StatusMs);
    state().stop();
    m_runner->cancel();
}

void QueryWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && (m_runner->busy() || allows(Command::Stop))) {
        cancelRunning();
        return;
    }
    QWidget::keyPressEvent(event);
}

void QueryWindow::setBlockRows(int rows)
{
    m_blockRows = rows > 0 ? rows : 1;
    m_runner->setBlockRows(m_blockRows);
}

void QueryWindow::setActivity(Activity activity)
{
    const bool wasSorting = this->activity() == Activity::Sorting;
    if (!state().setActivity(activity))
        return;
    // A sort runs on no connection: the busy indicator is the window's.
    if (wasSorting || activity == Activity::Sorting)
        onBusyChanged(m_runner->busy());
    if (activity == Activity::Running || activity == Activity::Fetching || activity == Activity::Counting)
        m_requestClock.start();
    updateCommands();
    // A fetch's end may tell that no more rows come.
    describeGrid();
    emit activityChanged(activity);
}

void QueryWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window can be shown again after being hidden, and a second onFirstShow would add a second
    // root to the tree. The flag is set before the call, so a show event arriving meanwhile does
    // not start it again.
    if (!m_shown) {
        m_shown = true;
        onFirstShow();
    }
}

void QueryWindow::onFirstShow()
{
    // The profile is set before the worker first runs and is read under its
    // lock.
    setWindowTitle(m_ctx.db ? titleFor(m_ctx.db->profile()) : QStringLiteral("導出數據"));
    buildTableTree();
    // The operator comes to type SQL; the window's activation, in or out of
    // the MDI area, gives the focus to this child.
    m_ui.editor->setFocus(Qt::OtherFocusReason);
}

const ResultSet& QueryWindow::result() const
{
    return *m_result;
}

QString QueryWindow::editorWholeText() const
{
    QStringList blocks;
    for (QTextBlock b = m_ui.editor->document()->begin(); b.isValid(); b = b.next())
        blocks << b.text();
    return StatementPosition::withCrLf(blocks.join(QChar::ParagraphSeparator));
}

QString QueryWindow::editorSelectedText() const
{
    return StatementPosition::withCrLf(m_ui.editor->textCursor().selectedText());
}

void QueryWindow::runStatement()
{
    if (!allows(Command::Run))
        return;
    const std::optional<QString> statement = QueryRule::runnableStatement(editorSelectedText(), editorWholeText());
    if (!statement) {
        // The result on show stays; the detail says why.
        m_ctx.ui->showDetailedMessage(
            QueryRule::refusalMessage(),
            QueryRule::refusalReason(QueryRule::chooseStatement(editorSelectedText(), editorWholeText())));
        return;
    }
    // The values of its parameters first: a dialog asks for them and runs
    // the statement again once answered.
    ParameterValues values;
    if (!m_parameters->valuesFor(*statement, values, [this] { runStatement(); }))
        return;
    // The new statement replaces the result and a fetch for it, and the
    // copy of its rows that waited for that fetch; it goes to the first tab.
    state().newResult();
    if (activity() == Activity::Fetching)
        m_runner->cancel();
    closeScriptTabs();
    resetGridLimit();
    m_result->close();
    m_model->setFetchFailed(false);
    const bool ready = m_ctx.errors().guard([&] {
        const BoundStatement bound = Query::statementFor(m_result->objectName(), *statement, m_databaseKind, values);
        Database* db = m_ctx.session->findDatabase(DatabaseName::value());
        if (!db)
            throw EngineError(m_result->objectName()
                              + QStringLiteral(": Unknown database '%1'").arg(DatabaseName::value()));
        m_waitingFor = m_resultBegan = m_runner->execute(db, bound, m_blockRows, gridFetchBudget(false));
        m_cursorOwner = m_current;
        m_result->setSql(*statement);
        m_result->setParameterValues(values);
    });
    if (ready)
        setActivity(Activity::Running);
}

void QueryWindow::onOpened(FetchRunner::Token token, const QList<ColumnInfo>& columns)
{
    if (token != m_waitingFor)
        return;
    // An export that runs the statement again begins a new result.
    m_resultBegan = token;
    resetGridLimit();
    m_result->close();
    m_model->setFetchFailed(false);
    m_result->open(columns);
}

void QueryWindow::onRowsArrived(FetchRunner::Token token, const std::shared_ptr<const RowBlock>& block)
{
    if (token < m_resultBegan || !m_result->isActive())
        return;
    // Past the budget (an export's or a count's rows) the grid keeps no
    // more. The block that reaches it is the last kept: one fetched for the
    // grid was cut to the budget (FetchRunner::Budget); an export's, of
    // its own size, is kept only where it fits.
    const qsizetype cost = block->memoryBytes() + qsizetype(block->rowCount()) * GridBudget::kRowBytes;
    const qsizetype held = heldCost();
    if (m_result->capped() || held >= m_gridBudget
        || (activity() == Activity::Exporting && held + cost > m_gridBudget && held > 0)) {
        m_current->rowsNotHeld() += block->rowCount();
        m_result->setCapped();
        capGrid();
        return;
    }
    // Shown together with the others that came at the same time: one
    // insertion for the view, not one a block.
    m_arrivedCost += cost;
    m_arrived.push_back(block);
}

void QueryWindow::onRowsCounted(FetchRunner::Token token, qint64 rows)
{
    if (token < m_resultBegan || !m_result->isActive())
        return;
    m_current->rowsNotHeld() += rows;
    m_result->setCapped();
    capGrid();
}

void QueryWindow::showArrivedRows()
{
    if (m_arrived.empty())
        return;
    const auto blocks = std::exchange(m_arrived, {});
    m_arrivedCost = 0;
    if (!m_result->isActive())
        return;
    const int before = m_result->fetchedRowCount();
    try {
        m_result->append(blocks);
        // The rows that came before the budget was reached.
        if (m_result->capped())
            showGridLimit();
        showResultText(Outcome::Rows, false);
    } catch (const std::bad_alloc&) {
        // The rows taken stay; the others are dropped, and a fetch for the
        // grid stops.
        qint64 arrived = 0;
        for (const auto& b : blocks)
            arrived += b->rowCount();
        m_current->rowsNotHeld() += arrived - (m_result->fetchedRowCount() - before);
        gridOutOfMemory();
        if (activity() == Activity::Fetching)
            m_runner->cancel();
    }
}

void QueryWindow::onProgressed(FetchRunner::Token token, qint64 value, qint64 maximum)
{
    if (token == m_waitingFor && activity() == Activity::Exporting && m_export.progressed)
        m_export.progressed(value, maximum);
}

QueryWindow::Activity QueryWindow::endActivity()
{
    const Activity ended = activity();
    setActivity(Activity::Idle);
    // A table asked for during a grid fetch runs now, instead of whatever
    // followed the fetch.
    if (auto table = state().take<QueryWindowState::RunTable>()) {
        runTable(table->name);
        return Activity::Idle;
    }
    return ended;
}

void QueryWindow::resumeContinuation()
{
    if (activity() != Activity::Idle)
        return;
    if (state().holds<QueryWindowState::GoToEnd>()) {
        continueToEnd();
    } else if (auto copy = state().take<QueryWindowState::CopyRows>()) {
        startCopy(std::move(copy->copy));
    } else if (auto sort = state().take<QueryWindowState::SortRows>()) {
        sortRows(*sort);
    } else if (state().take<QueryWindowState::RunScript>()) {
        continueScript();
    }
}

void QueryWindow::showRecordCountMessage()
{
    m_ctx.ui->showMessage(QStringLiteral("記錄總數為 : ")
                          + QString::number(qint64(m_result->fetchedRowCount()) + m_current->rowsNotHeld()));
}

void QueryWindow::onFinished(FetchRunner::Token token, bool atEnd)
{
    showArrivedRows();
    if (token >= m_resultBegan && atEnd && m_result->isActive())
        m_result->setAllFetched();
    if (token >= m_resultBegan)
        capGrid();
    if (token != m_waitingFor)
        return;
    const Activity ended = endActivity();
    if (ended == Activity::Running || ended == Activity::Fetching || ended == Activity::Counting)
        showResultText(Outcome::Rows, true);
    reportOutOfMemory();
    switch (ended) {
    case Activity::Running:
        sizeColumns();
        showRow(0);
        // The history keeps the statement (QueryWindowTools).
        m_tools->statementRan(m_result->sql());
        break;
    case Activity::Counting:
        showRecordCountMessage();
        break;
    case Activity::Exporting: {
        setEnabled(true);
        showRow(m_exportEndRow && *m_exportEndRow >= 0 ? *m_exportEndRow : m_exportKeptRow);
        const ExportTask task = std::exchange(m_export, {});
        if (task.done)
            task.done();
        break;
    }
    case Activity::Fetching:
    case Activity::Copying:
    case Activity::Sorting:
    case Activity::Idle:
        break;
    }
    resumeContinuation();
}

void QueryWindow::onFailed(FetchRunner::Token token, const std::exception_ptr& error)
{
    showArrivedRows();
    if (token == m_listing) {
        // Reported; the window opens all the same, with an empty tree.
        m_ctx.errors().guard([&] { std::rethrow_exception(error); });
        return;
    }
    if (token >= m_resultBegan)
        capGrid();
    if (token != m_waitingFor)
        return;
    const Activity ended = endActivity();
    bool cancelled = false;
    bool outOfMemory = false;
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError&) {
        cancelled = true;
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    } catch (...) {
    }
    // Out of memory while rows came for the grid: the rows held stay, the
    // grid stops there, and the box says so, instead of the error's.
    // Ctrl+End goes to the last row held.
    if (outOfMemory && (ended == Activity::Fetching || ended == Activity::Counting)) {
        gridOutOfMemory();
        reportOutOfMemory();
        resumeContinuation();
        return;
    }
    // Stopped for the memory the window ran out of, not by the operator.
    if (cancelled && m_outOfMemory) {
        reportOutOfMemory();
        resumeContinuation();
        return;
    }
    // What needs every row does not follow a failure.
    if (!cancelled)
        state().failed();
    switch (ended) {
    case Activity::Running: {
        // The history keeps the statement; a failure's place moves the
        // cursor and joins the message (QueryWindowTools).
        const std::exception_ptr shown = m_tools->statementFailed(m_result->sql(), error);
        m_result->close();
        // The operator asked for it: no error box.
        if (cancelled) {
            m_ui.resultLabel->clear();
            m_ui.statusBar->showMessage(QStringLiteral("已取消"));
            m_script.reset();
        } else {
            showResultText(Outcome::Failed, true);
            reportEngineError(shown);
            // A script stops at it; its tab tells why.
            scriptStopped(errorText(shown));
        }
        break;
    }
    case Activity::Fetching:
        showResultText(Outcome::Rows, true);
        // The rows so far stay; no more are fetched for this result.
        if (!cancelled) {
            m_model->setFetchFailed(true);
            reportEngineError(error);
        }
        break;
    case Activity::Counting:
        showResultText(Outcome::Rows, true);
        if (cancelled)
            m_ui.statusBar->showMessage(QStringLiteral("已取消"));
        else
            reportEngineError(error);
        break;
    case Activity::Exporting: {
        setEnabled(true);
        if (cancelled)
            m_ui.statusBar->showMessage(QStringLiteral("已停止導出"));
        const ExportTask task = std::exchange(m_export, {});
        if (task.failed)
            task.failed(error);
        break;
    }
    case Activity::Copying:
    case Activity::Sorting:
    case Activity::Idle:
        break;
    }
    // The rows fetched so far stay, and a copy of them can go on.
    resumeContinuation();
}

QString QueryWindow::errorText(const std::exception_ptr& error) const
{
    try {
        std::rethrow_exception(error);
    } catch (const EngineError& e) {
        // Named after the result, as its box says it.
        return e.message().startsWith(m_result->objectName())
            ? e.message()
            : m_result->objectName() + QStringLiteral(": ") + e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("執行失敗");
}

void QueryWindow::reportEngineError(const std::exception_ptr& error)
{
    m_ctx.errors().guard([&] {
        try {
            std::rethrow_exception(error);
        } catch (const EngineError& e) {
            Query::throwNamed(m_result->objectName(), e);
        }
    });
}

void QueryWindow::closeWindow()
{
    // A copy or a sort has nothing to wait for: it stops and the window goes.
    stopLocalWork();
    if (!allows(Command::Close))
        return;
    // Inside the main window the subwindow closes, taking this with it.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* sub = qobject_cast<QMdiSubWindow*>(w)) {
            sub->close();
            return;
        }
    }
    close();
}

void QueryWindow::closeEvent(QCloseEvent* event)
{
    stopLocalWork();
    if (!allows(Command::Close)) {
        event->ignore();
        return;
    }
    m_descriptions.clear();
    state().stop();
    m_script.reset();
    if (activity() == Activity::Fetching)
        m_runner->cancel();
    for (const auto& result : m_results)
        result->rows().close();
    event->accept();
}

void QueryWindow::stopLocalWork()
{
    if (activity() == Activity::Copying)
        stopCopy();
    if (activity() == Activity::Sorting)
        stopSort();
}

void QueryWindow::updateCommands()
{
    m_ui.loadSqlButton->setEnabled(allows(Command::LoadSql));
    m_ui.executeButton->setEnabled(allows(Command::Run));
    m_ui.runScriptButton->setEnabled(allows(Command::Run));
    m_ui.resultPages->tabBar()->setEnabled(allows(Command::ShowResult));
    m_ui.closeButton->setEnabled(allows(Command::Close));
    // The export window tells why it cannot start while an export runs.
    m_ui.exportButton->setEnabled(allows(Command::AskExport));
    m_ui.recordCountButton->setEnabled(allows(Command::Count));
}
