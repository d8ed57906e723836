#pragma once

#include "workbench/TableTreeBuilder.h"

#include <QTabWidget>

class QTreeWidget;
class QTreeWidgetItem;

// The database's tables, on the page left of the editor: the database,
// "Tables" under it, and a node a table with its description. A
// double-click on a table, or Enter, chooses it.
class TableTreePanel : public QTabWidget {
    Q_OBJECT
public:
    explicit TableTreePanel(QWidget* parent = nullptr);

    QTreeWidget* tree() const { return m_tree; }
    // The database and "Tables", empty.
    void showRoot();
    // The tables under "Tables".
    void showTables(const QList<TableNode>& nodes);
    // The selected table's name; null unless a table is selected.
    QString selectedTable() const;

signals:
    void tableChosen();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTreeWidget* m_tree = nullptr;
    QTreeWidgetItem* m_tables = nullptr;
};
