/*
 * Builds a three-level tree on a tab page and tells when the user chooses something in it.
 * showRoot makes the fixed upper nodes and showTables hangs the tables under them, each with its
 * real name stored beside the caption. The event filter emits tableChosen without a name,
 * whichever node is selected; selectedTable gives the name, or null when the selection is not at
 * the table level.
 */
#include "workbench/ui/TableTreePanel.h"

#include <QEvent>
#include <QKeyEvent>
#include <QStyle>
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

TableTreePanel::TableTreePanel(QWidget* parent) : QTabWidget(parent)
{
    setObjectName(QStringLiteral("treePages"));
    setTabPosition(QTabWidget::South);
    m_tree = new QTreeWidget;
    m_tree->setObjectName(QStringLiteral("tableTree"));
    m_tree->setAccessibleName(QStringLiteral("資料表"));
    m_tree->setHeaderHidden(true);
    m_tree->setIndentation(19);
    m_tree->setRootIsDecorated(true);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setFrameShadow(QFrame::Sunken);
    // Both are watched because keys go to the tree and mouse events to its viewport.
    m_tree->installEventFilter(this);
    m_tree->viewport()->installEventFilter(this);
    addTab(m_tree, QStringLiteral("Database"));
}

void TableTreePanel::showRoot()
{
    auto* root = new QTreeWidgetItem(m_tree, {TableTreeBuilder::rootCaption()});
    root->setIcon(0, style()->standardIcon(QStyle::SP_DriveHDIcon));
    m_tables = new QTreeWidgetItem(root, {TableTreeBuilder::tablesCaption()});
    m_tables->setIcon(0, style()->standardIcon(QStyle::SP_FileDialogListView));
}

void TableTreePanel::showTables(const QList<TableNode>& nodes)
{
    // The upper nodes must exist before a table can hang under them. Tables are added to those
    // already there.
    if (!m_tables)
        showRoot();
    const QIcon tableIcon = style()->standardIcon(QStyle::SP_FileDialogListView);
    for (const TableNode& node : nodes) {
        auto* item = new QTreeWidgetItem(m_tables, {node.caption});
        item->setData(0, Qt::UserRole, node.tableName);
        item->setIcon(0, tableIcon);
    }
}

QString TableTreePanel::selectedTable() const
{
    const QList<QTreeWidgetItem*> selected = m_tree->selectedItems();
    if (selected.isEmpty() || levelOf(selected.first()) != 2)
        return {};
    // The caption cannot tell the name: a name may hold "<" itself.
    return selected.first()->data(0, Qt::UserRole).toString();
}

bool TableTreePanel::eventFilter(QObject* watched, QEvent* event)
{
    // The selected node counts, wherever the double-click lands; the press
    // before it has already moved the selection.
    if (watched == m_tree->viewport() && event->type() == QEvent::MouseButtonDblClick)
        emit tableChosen();
    // Enter on the tree does what a double-click does.
    if (watched == m_tree && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad's Enter comes with KeypadModifier, which is masked out; with Ctrl, Shift or
        // Alt the key is left to the tree.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && !(key->modifiers() & ~Qt::KeypadModifier)) {
            emit tableChosen();
            // The key stops here, while a double-click goes on to the tree as well.
            return true;
        }
    }
    return QTabWidget::eventFilter(watched, event);
}
