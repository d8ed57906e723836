#include "workbench/ui/QueryWindow.h"

#include "common/UiServices.h"
#include "engine/Database.h"
#include "engine/Query.h"
#include "engine/Session.h"
#include "workbench/TableTreeBuilder.h"
#include "workbench/ui/AppContext.h"
#include "workbench/ui/TableTreePanel.h"

#include <QKeyEvent>
#include <QLabel>
#include <QStatusBar>
#include <QTableView>

void QueryWindow::loadDescriptions()
{
    // Reported before the window shows; the window opens all the same.
    m_ctx.errors().guard([this] { m_descriptions.load(ObjectDescriptions::filePath(m_ctx.settingsDir())); });
}

void QueryWindow::buildTableTree()
{
    m_ui.tables->showRoot();
    if (!m_ctx.db)
        return;
    // The names and how to quote them come from the connection's worker;
    // the tree fills in when they arrive.
    Database* db = m_ctx.db;
    m_listing = m_runner->run([this, db](FetchRunner::Job& job) {
        const QList<TableName> names = db->tableNames();
        const IdentifierRules rules = db->identifierRules();
        const QStringList warnings = db->sessionWarnings();
        job.deliver([this, names, rules, warnings] {
            m_identifierRules = rules;
            if (!warnings.isEmpty()) {
                // Stays for the window's life, beside whatever else it says.
                auto* warning = new QLabel(warnings.join(QLatin1Char(' ')), m_ui.statusBar);
                warning->setObjectName(QStringLiteral("sessionWarning"));
                m_ui.statusBar->insertPermanentWidget(0, warning);
            }
            m_ui.tables->showTables(TableTreeBuilder::build(names, m_descriptions));
        });
        return false;
    });
}

bool QueryWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The view goes to the last row it has; the rest follows.
    if (watched == m_ui.grid && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_End && (key->modifiers() & Qt::ControlModifier))
            fetchToEnd(GoToEnd::LastRow);
    }
    return QWidget::eventFilter(watched, event);
}

void QueryWindow::runSelectedTable()
{
    if (!allows(Command::Run))
        return;
    const QString table = m_ui.tables->selectedTable();
    if (!table.isNull())
        runTable(table);
}

void QueryWindow::runTable(const QString& name)
{
    // The table's statement replaces the result: a fetch for it stops
    // before the connection is asked how to quote the name.
    if (activity() == Activity::Fetching) {
        state().setContinuation(QueryWindowState::RunTable{name});
        m_runner->cancel();
        return;
    }
    m_ui.editor->setPlainText(TableTreeBuilder::selectAllText(name, m_identifierRules));
    runStatement();
}
