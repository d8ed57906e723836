/*
 * Runs the editor's statements one after another, each into its own result tab. runScript splits
 * the text and collects parameter values, runScriptStatement starts one statement, and
 * continueScript moves on to the next until none is left or scriptStopped ends the run. The tabs
 * share a single grid widget, which showResultTab moves between pages while pointing m_current,
 * m_result and m_model at the tab on show. A statement therefore needs its tab shown before it
 * starts.
 */
#include "workbench/ui/QueryWindow.h"

#include "common/AppError.h"
#include "common/UiServices.h"
#include "engine/Database.h"
#include "engine/DatabaseName.h"
#include "engine/Query.h"
#include "engine/ResultSet.h"
#include "engine/Session.h"
#include "statement/QueryRule.h"
#include "workbench/QueryResult.h"
#include "workbench/ResultGridModel.h"
#include "workbench/ui/AppContext.h"
#include "workbench/ui/ParameterPrompt.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLayout>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>

#include <limits>

namespace {

// scriptStopped gives its label this object name and resultError finds it by the same name, so the
// label itself marks a tab as failed.
const QString kErrorLabel = QStringLiteral("resultError");

QString firstTabName()
{
    return QStringLiteral("資 料");
}

} // namespace

void QueryWindow::runScript()
{
    if (!allows(Command::Run))
        return;
    const QString text = editorWholeText();
    Script script{ScriptSplitter::split(text, ScriptSplitter::dialectFor(m_databaseKind)), 0, {}};
    if (script.statements.isEmpty()) {
        m_ctx.ui->showDetailedMessage(QueryRule::refusalMessage(), QueryRule::refusalReason(text));
        return;
    }
    // One dialog for the names of every statement, before the first runs.
    QStringList texts;
    for (const ScriptSplitter::Statement& s : script.statements)
        texts << s.text;
    // On false nothing has been changed yet. The callback enters runScript from the top, so the
    // editor's text is split afresh.
    if (!m_parameters->valuesFor(texts.join(QLatin1Char('\n')), script.values, [this] { runScript(); }))
        return;
    state().newResult();
    if (activity() == Activity::Fetching)
        m_runner->cancel();
    closeScriptTabs();
    // Stored only after the old tabs are closed; from here m_script being set means a script is
    // under way.
    m_script = std::move(script);
    runScriptStatement();
}

void QueryWindow::runScriptStatement()
{
    const ScriptSplitter::Statement& s = m_script->statements[m_script->next];
    // The first statement reuses the first tab. addResultTab also shows the new tab, so m_result
    // and m_current below already belong to this statement.
    if (m_script->next == 0)
        m_ui.resultPages->setTabText(0, s.sheet.isEmpty() ? firstTabName() : s.sheet);
    else
        addResultTab(s.sheet);
    // Checked statement by statement: a refused third one leaves the results of the first two in
    // their tabs.
    if (!QueryRule::isQueryOnly(s.text)) {
        scriptStopped(QueryRule::refusalMessage().trimmed() + QLatin1Char('\n') + QueryRule::refusalReason(s.text));
        return;
    }
    // Zeroes m_arrivedCost, which gridFetchBudget below would otherwise take off this statement's
    // budget.
    resetGridLimit();
    m_result->close();
    m_model->setFetchFailed(false);
    const bool ready = m_ctx.errors().guard([&] {
        const BoundStatement bound
            = Query::statementFor(m_result->objectName(), s.text, m_databaseKind, m_script->values);
        // Thrown inside the guard, an unknown database ends as ready == false, like a failure in
        // binding or execute.
        Database* db = m_ctx.session->findDatabase(DatabaseName::value());
        if (!db)
            throw EngineError(m_result->objectName()
                              + QStringLiteral(": Unknown database '%1'").arg(DatabaseName::value()));
        // Every row the grid may hold now: the next statement takes the
        // connection's cursor.
        m_waitingFor = m_resultBegan
            = m_runner->execute(db, bound, std::numeric_limits<int>::max(), gridFetchBudget(false));
        // Comes after execute, so a throw there leaves the owner unchanged. startExport compares
        // it with m_current to decide whether the cursor may be used.
        m_cursorOwner = m_current;
        m_result->setSql(s.text);
        m_result->setParameterValues(m_script->values);
        m_current->statementNumber() = s.number;
        m_current->sheet() = s.sheet;
    });
    if (!ready) {
        scriptStopped(QStringLiteral("執行失敗"));
        return;
    }
    setActivity(Activity::Running);
    state().setContinuation(QueryWindowState::RunScript{});
}

void QueryWindow::continueScript()
{
    if (!m_script)
        return;
    // With three statements next goes 0, 1, 2, and the step to 3 ends the script.
    if (++m_script->next < m_script->statements.size()) {
        runScriptStatement();
        return;
    }
    m_script.reset();
}

void QueryWindow::scriptStopped(const QString& why)
{
    if (!m_script)
        return;
    // A copy, because the reset on the next line destroys the statements while the message below
    // still needs the number and line.
    const ScriptSplitter::Statement s = m_script->statements[m_script->next];
    m_script.reset();
    QWidget* page = m_ui.resultPages->currentWidget();
    QLabel* label = resultError(m_ui.resultPages->currentIndex());
    // A page that already has a label gets the new text in it, so resultError finds one at most.
    if (!label) {
        label = new QLabel(page);
        label->setObjectName(kErrorLabel);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setMargin(6);
        page->layout()->addWidget(label);
    }
    label->setText(why);
    label->show();
    // The label stands in the grid's place; showResultTab keeps the grid hidden whenever this tab
    // is shown again.
    m_ui.grid->hide();
    m_ui.statusBar->showMessage(
        QStringLiteral("第 %1 句（第 %2 行）未能執行，其後的語句沒有執行").arg(s.number).arg(s.line));
}

// Null means the tab has no error or does not exist. Only direct children of the page are
// searched.
QLabel* QueryWindow::resultError(int tab) const
{
    QWidget* page = m_ui.resultPages->widget(tab);
    return page ? page->findChild<QLabel*>(kErrorLabel, Qt::FindDirectChildrenOnly) : nullptr;
}

QueryResult& QueryWindow::addResultTab(const QString& sheet)
{
    auto result = std::make_unique<QueryResult>(QStringLiteral("MainData"));
    connectModel(result->model());
    // Added to m_results before its page: the index is taken from resultCount(), and showResultTab
    // refuses an index outside it.
    m_results.push_back(std::move(result));
    const int index = resultCount() - 1;
    m_ui.resultPages->addTab(newResultPage(),
                             sheet.isEmpty() ? QStringLiteral("%1 %2").arg(firstTabName()).arg(index + 1) : sheet);
    showResultTab(index);
    return *m_results.back();
}

void QueryWindow::closeScriptTabs()
{
    // Must come first: deleting a page deletes the grid if it is still inside, and m_current must
    // not point at a result that the resize below destroys.
    showResultTab(0);
    // The grid stays on the first page.
    while (m_ui.resultPages->count() > 1)
        delete m_ui.resultPages->widget(m_ui.resultPages->count() - 1);
    m_results.resize(1);
    delete resultError(0);
    m_ui.grid->show();
    m_ui.resultPages->setTabText(0, firstTabName());
}

void QueryWindow::showResultTab(int index)
{
    if (index < 0 || index >= resultCount())
        return;
    QWidget* page = m_ui.resultPages->widget(index);
    // Adding the grid to this page's layout also takes it away from the page it was on.
    if (m_ui.grid->parentWidget() != page)
        page->layout()->addWidget(m_ui.grid);
    m_ui.grid->setVisible(!resultError(index));
    // Changing the tab emits currentChanged, which calls this method again. The inner call does
    // the switch, and the outer one then returns at the m_current test.
    if (m_ui.resultPages->currentIndex() != index)
        m_ui.resultPages->setCurrentIndex(index);
    QueryResult* shown = m_results[size_t(index)].get();
    if (shown == m_current)
        return;
    m_current = shown;
    m_result = &shown->rows();
    m_model = &shown->model();
    // The view leaves the old selection model to its owner.
    QItemSelectionModel* selection = m_ui.grid->selectionModel();
    m_ui.grid->setModel(m_model);
    delete selection;
    QHeaderView* titles = m_ui.grid->horizontalHeader();
    // A negative sort column means the model has no sort to show, so the indicator is hidden.
    titles->setSortIndicatorShown(m_model->sortColumn() >= 0);
    titles->setSortIndicator(m_model->sortColumn(),
                             m_model->sortDescending() ? Qt::DescendingOrder : Qt::AscendingOrder);
    if (m_result->isActive()) {
        sizeColumns();
        showResultText(Outcome::Rows, false);
    }
    if (m_result->capped())
        showGridLimit();
    else
        m_ui.gridLimitLabel->hide();
    describeGrid();
    updateCommands();
}

// The test against m_model is made when a signal arrives, not when it is connected, so one
// connection per model stays right however often the tabs change.
void QueryWindow::connectModel(ResultGridModel& model)
{
    // Only the model on show asks for rows and widens the grid.
    ResultGridModel* const which = &model;
    connect(which, &ResultGridModel::moreRowsWanted, this, [this, which](int rows) {
        if (which == m_model)
            fetchForGrid(rows);
    });
    const auto shown = [this, which](auto slot) {
        return [this, which, slot] {
            if (which == m_model)
                (this->*slot)();
        };
    };
    connect(which, &QAbstractItemModel::rowsInserted, this, shown(&QueryWindow::widenForDecimals));
    connect(which, &QAbstractItemModel::rowsInserted, this, shown(&QueryWindow::describeGrid));
    connect(which, &QAbstractItemModel::modelReset, this, shown(&QueryWindow::describeGrid));
}
