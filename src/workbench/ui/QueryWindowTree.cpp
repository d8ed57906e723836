#include "workbench/ui/QueryWindow.h"

#include "common/UiServices.h"
#include "engine/Database.h"
#include "engine/Query.h"
#include "engine/Session.h"
#include "workbench/TableTreeBuilder.h"
#include "workbench/ui/AppContext.h"

#include <QKeyEvent>
#include <QLabel>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QTreeWidget>

namespace {

// The tree's levels: 0 the database, 1 "Tables", 2 a table.
int levelOf(const QTreeWidgetItem* item)
{
    int level = 0;
    for (const QTreeWidgetItem* p = item->parent(); p; p = p->parent())
        ++level;
    return level;
}

} // namespace

void QueryWindow::loadDescriptions()
{
    // Reported before the window shows; the window opens all the same.
    m_ctx.errors().guard([this] { m_descriptions.load(ObjectDescriptions::filePath(m_ctx.settingsDir())); });
}

void QueryWindow::buildTableTree()
{
    const QIcon databaseIcon = style()->standardIcon(QStyle::SP_DriveHDIcon);
    const QIcon tableIcon = style()->standardIcon(QStyle::SP_FileDialogListView);
    auto* root = new QTreeWidgetItem(m_tableTree, {TableTreeBuilder::rootCaption()});
    root->setIcon(0, databaseIcon);
    auto* tables = new QTreeWidgetItem(root, {TableTreeBuilder::tablesCaption()});
    tables->setIcon(0, tableIcon);
    if (!m_ctx.db)
        return;
    // The names and how to quote them come from the connection's worker;
    // the tree fills in when they arrive.
    Database* db = m_ctx.db;
    m_listing = m_runner->run([this, db, tables, tableIcon](FetchRunner::Job& job) {
        const QList<TableName> names = db->tableNames();
        const IdentifierRules rules = db->identifierRules();
        const QStringList warnings = db->sessionWarnings();
        job.deliver([this, names, rules, warnings, tables, tableIcon] {
            m_identifierRules = rules;
            if (!warnings.isEmpty()) {
                // Stays for the window's life, beside whatever else it says.
                auto* warning = new QLabel(warnings.join(QLatin1Char(' ')), m_statusBar);
                warning->setObjectName(QStringLiteral("sessionWarning"));
                m_statusBar->insertPermanentWidget(0, warning);
            }
            const QList<TableNode> nodes = TableTreeBuilder::build(names, m_descriptions);
            for (const TableNode& node : nodes) {
                auto* item = new QTreeWidgetItem(tables, {node.caption});
                item->setData(0, Qt::UserRole, node.tableName);
                item->setIcon(0, tableIcon);
            }
        });
        return false;
    });
}

bool QueryWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The view goes to the last row it has; the rest follows.
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_End && (key->modifiers() & Qt::ControlModifier))
            fetchToEnd(GoToEnd::LastRow);
    }
    // The selected node counts, wherever the double-click lands; the press
    // before it has already moved the selection.
    if (m_tableTree && watched == m_tableTree->viewport() && event->type() == QEvent::MouseButtonDblClick)
        runSelectedTable();
    // Enter on the tree does what a double-click does.
    if (m_tableTree && watched == m_tableTree && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && !(key->modifiers() & ~Qt::KeypadModifier)) {
            runSelectedTable();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void QueryWindow::runSelectedTable()
{
    if (!allows(Command::Run))
        return;
    const QList<QTreeWidgetItem*> selected = m_tableTree->selectedItems();
    if (selected.isEmpty() || levelOf(selected.first()) != 2)
        return;
    // The caption cannot tell the name: a name may hold "<" itself.
    runTable(selected.first()->data(0, Qt::UserRole).toString());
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
    m_editor->setPlainText(TableTreeBuilder::selectAllText(name, m_identifierRules));
    runStatement();
}
