#pragma once

#include "workbench/QueryHistory.h"
#include "workbench/ui/SqlEditor.h"

#include <QDialog>

class QLineEdit;
class QTreeWidget;

// The query history, newest first, with a filter; the chosen entry's text
// goes back into the editor (Enter, a double-click or "放回編輯器").
class HistoryDialog : public QDialog {
    Q_OBJECT
public:
    HistoryDialog(const QList<QueryHistory::Entry>& entries, QWidget* parent = nullptr);

    // The chosen entry's text, lines ending in LF as the editor takes them.
    QString chosenText() const;

    QLineEdit* filterEdit() const { return m_filter; }
    QTreeWidget* list() const { return m_list; }
    QPlainTextEdit* preview() const { return m_preview; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyFilter(const QString& text);
    void showCurrent();

    QList<QueryHistory::Entry> m_entries;
    QLineEdit* m_filter = nullptr;
    QTreeWidget* m_list = nullptr;
    SqlEditor* m_preview = nullptr;
};
