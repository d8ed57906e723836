/*
 * Searches the displayed text of a view's cells, ignoring case, and makes the hit the current
 * cell. The buttons and Enter in the text field all end in find, which walks the model from the
 * current cell in either direction and goes on from the other end. The bar keeps no position of
 * its own: selecting another cell in the view moves the starting point.
 */
#include "workbench/ui/FindBar.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>

FindBar::FindBar(QAbstractItemView* view, QWidget* parent) : QWidget(parent), m_view(view)
{
    setObjectName(QStringLiteral("findBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(4);
    auto* caption = new QLabel(QStringLiteral("尋找："), this);
    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("findText"));
    m_text->setAccessibleName(QStringLiteral("在結果中尋找"));
    m_text->setClearButtonEnabled(true);
    m_text->setMaximumWidth(260);
    caption->setBuddy(m_text);
    m_next = new QToolButton(this);
    m_next->setObjectName(QStringLiteral("findNextButton"));
    m_next->setText(QStringLiteral("下一個"));
    m_next->setToolTip(QStringLiteral("下一個（Enter、F3）"));
    m_previous = new QToolButton(this);
    m_previous->setObjectName(QStringLiteral("findPreviousButton"));
    m_previous->setText(QStringLiteral("上一個"));
    m_previous->setToolTip(QStringLiteral("上一個（Shift+Enter、Shift+F3）"));
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("findCloseButton"));
    m_close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    m_close->setAutoRaise(true);
    m_close->setToolTip(QStringLiteral("關閉尋找（Esc）"));
    m_close->setAccessibleName(QStringLiteral("關閉尋找"));
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("findStatus"));
    row->addWidget(caption);
    row->addWidget(m_text);
    row->addWidget(m_next);
    row->addWidget(m_previous);
    row->addWidget(m_status, 1);
    row->addWidget(m_close);

    connect(m_next, &QToolButton::clicked, this, &FindBar::findNext);
    connect(m_previous, &QToolButton::clicked, this, &FindBar::findPrevious);
    connect(m_close, &QToolButton::clicked, this, [this] {
        hide();
        m_view->setFocus(Qt::OtherFocusReason);
    });
    // The status belongs to the last search, so editing the text clears it.
    connect(m_text, &QLineEdit::textChanged, m_status, &QLabel::clear);
    m_text->installEventFilter(this);
    hide();
}

void FindBar::activate()
{
    show();
    m_text->setFocus(Qt::ShortcutFocusReason);
    m_text->selectAll();
}

bool FindBar::findNext()
{
    return find(false);
}

bool FindBar::findPrevious()
{
    return find(true);
}

bool FindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_text && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            find(key->modifiers() & Qt::ShiftModifier);
            return true;
        }
        // Does what the close button does, and consumes the key so that no parent widget acts on
        // it as well.
        if (key->key() == Qt::Key_Escape) {
            hide();
            m_view->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool FindBar::find(bool backward)
{
    const QString needle = m_text->text();
    QAbstractItemModel* model = m_view->model();
    if (needle.isEmpty() || !model)
        return false;
    const int rows = model->rowCount();
    const int columns = model->columnCount();
    // Counted in 64 bits: 300,000 rows of 10,000 columns make 3,000,000,000 cells, too many for a
    // 32-bit int.
    const qint64 cells = qint64(rows) * columns;
    if (cells == 0) {
        m_status->setText(QStringLiteral("找不到"));
        return false;
    }
    // Cells in reading order; the search starts beside the current one.
    const QModelIndex current = m_view->currentIndex();
    // With no current cell, -1 makes a forward search begin at cell 0, and 0 makes a backward one
    // begin at the last cell.
    qint64 start = current.isValid() ? qint64(current.row()) * columns + current.column() : (backward ? 0 : -1);
    const qint64 step = backward ? -1 : 1;
    // The last round, k == cells, returns to the current cell, so a lone hit there is found again
    // and counts as wrapped.
    for (qint64 k = 1; k <= cells; ++k) {
        // The remainder of a negative number is negative in C++, hence the second step: with 4
        // rows of 3 columns, going back from cell 0 gives -1, then 11, which is row 3, column 2.
        const qint64 at = ((start + step * k) % cells + cells) % cells;
        const QModelIndex index = model->index(int(at / columns), int(at % columns));
        if (!model->data(index, Qt::DisplayRole).toString().contains(needle, Qt::CaseInsensitive))
            continue;
        const bool wrapped = backward ? at >= start : at <= start;
        m_view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        m_view->scrollTo(index);
        // A backward search without a current cell starts at 0, where any hit satisfies at >=
        // start, so the notice also requires a valid current index.
        m_status->setText(wrapped && current.isValid() ? QStringLiteral("已從另一端繼續") : QString());
        return true;
    }
    m_status->setText(QStringLiteral("找不到「%1」").arg(needle));
    return false;
}
