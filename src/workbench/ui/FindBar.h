#pragma once

#include <QWidget>

class QAbstractItemView;
class QLabel;
class QLineEdit;
class QToolButton;

// Finds text in the rows a grid has fetched, from the current cell on,
// row by row, and makes the cell found current. Case is ignored. Enter
// finds the next, Shift+Enter the previous; Esc closes the bar.
class FindBar : public QWidget {
    Q_OBJECT
public:
    explicit FindBar(QAbstractItemView* view, QWidget* parent = nullptr);

    // Shows the bar with the text selected, ready to type.
    void activate();
    // False when nothing matches; the current cell stays.
    bool findNext();
    bool findPrevious();

    QLineEdit* textEdit() const { return m_text; }
    QLabel* statusLabel() const { return m_status; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool find(bool backward);

    QAbstractItemView* m_view;
    QLineEdit* m_text = nullptr;
    QToolButton* m_next = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_close = nullptr;
    QLabel* m_status = nullptr;
};
