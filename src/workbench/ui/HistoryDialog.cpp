/*
 * Lists history entries, narrows them by the text typed, and hands back the statement of the row
 * that is current when the dialog is accepted. Each row carries its entry's index in m_entries,
 * and the filter, the preview and chosenText() all find the entry through it. Typing runs
 * applyFilter(), which hides rows and moves the current row to the first one left, and the preview
 * follows the current row. The event filter joins the filter line and the list, so that either can
 * have the focus while the operator types or moves.
 */
#include "workbench/ui/HistoryDialog.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Line ends become LF. The pairs go first: "a\r\nb" gives "a\nb", while replacing the single CR
// first would leave "a\n\nb", an empty line too many.
QString editorText(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// The statement on one line, for the list.
QString oneLine(const QString& text)
{
    // simplified() turns line breaks and runs of blanks into one space each, so the 300 characters
    // are counted after the blanks are gone.
    return editorText(text).simplified().left(300);
}

} // namespace

HistoryDialog::HistoryDialog(const QList<QueryHistory::Entry>& entries, QWidget* parent)
    : QDialog(parent)
    , m_entries(entries)
{
    setObjectName(QStringLiteral("historyDialog"));
    setWindowTitle(QStringLiteral("查詢歷史"));
    // A dialog: a title and a close button, nothing to shrink or enlarge.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    resize(760, 480);

    auto* layout = new QVBoxLayout(this);
    auto* caption = new QLabel(QStringLiteral("篩選(&F)："), this);
    m_filter = new QLineEdit(this);
    m_filter->setObjectName(QStringLiteral("historyFilter"));
    m_filter->setClearButtonEnabled(true);
    m_filter->setPlaceholderText(QStringLiteral("語句或結果中的文字"));
    m_filter->setAccessibleName(QStringLiteral("篩選查詢歷史"));
    caption->setBuddy(m_filter);
    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(caption);
    filterRow->addWidget(m_filter, 1);
    layout->addLayout(filterRow);

    auto* split = new QSplitter(Qt::Vertical, this);
    m_list = new QTreeWidget(split);
    m_list->setObjectName(QStringLiteral("historyList"));
    m_list->setAccessibleName(QStringLiteral("查詢歷史"));
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setHeaderLabels({QStringLiteral("時間"), QStringLiteral("結果"), QStringLiteral("語句")});
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    for (int i = 0; i < m_entries.size(); ++i) {
        const QueryHistory::Entry& e = m_entries.at(i);
        auto* item = new QTreeWidgetItem(
            m_list, {e.when.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")), e.outcomeText(), oneLine(e.text)});
        // The index and not the text is kept, since the list shows the statement shortened. It
        // stays right as long as m_entries is not reordered.
        item->setData(0, Qt::UserRole, i);
        // The outcome column has room for a short text only; an error's full message is in the
        // tooltip.
        item->setToolTip(1, e.outcome == QueryHistory::Entry::Outcome::Error ? e.message : QString());
    }
    m_list->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_list->header()->resizeSection(1, 160);
    m_list->header()->setStretchLastSection(true);
    // Laid out as the query window's editor lays out a long line.
    m_preview = new SqlEditor(split);
    m_preview->setObjectName(QStringLiteral("historyPreview"));
    m_preview->setAccessibleName(QStringLiteral("語句全文"));
    m_preview->setReadOnly(true);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    layout->addWidget(split, 1);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* use = buttons->addButton(QStringLiteral("放回編輯器"), QDialogButtonBox::AcceptRole);
    use->setObjectName(QStringLiteral("useButton"));
    // Enter in the filter line presses this button, as a QLineEdit leaves the key to the dialog's
    // default button.
    use->setDefault(true);
    buttons->addButton(QStringLiteral("關閉"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);

    // With a filter that matches nothing there is no current row, and the dialog stays open
    // instead of returning an empty statement.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (m_list->currentItem() && !m_list->currentItem()->isHidden())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_list, &QTreeWidget::itemActivated, this, [this] { accept(); });
    // Connected before the first row is made current below, so that the change fills the preview
    // as the dialog opens.
    connect(m_list, &QTreeWidget::currentItemChanged, this, &HistoryDialog::showCurrent);
    connect(m_filter, &QLineEdit::textChanged, this, &HistoryDialog::applyFilter);
    m_filter->installEventFilter(this);
    m_list->installEventFilter(this);
    if (m_list->topLevelItemCount() > 0)
        m_list->setCurrentItem(m_list->topLevelItem(0));
    // The operator comes to find a statement: what is typed filters.
    m_filter->setFocus(Qt::OtherFocusReason);
    // Depends on the entries alone: a filter without a match leaves the button enabled, and the
    // check in its handler does the rest.
    use->setEnabled(!m_entries.isEmpty());
}

// Empty when no row is current or the current one is hidden. The text comes from the entry itself,
// so it is whole even where the list cut it at 300 characters.
QString HistoryDialog::chosenText() const
{
    const QTreeWidgetItem* item = m_list->currentItem();
    if (!item || item->isHidden())
        return {};
    return editorText(m_entries.at(item->data(0, Qt::UserRole).toInt()).text);
}

bool HistoryDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Up and Down in the filter move in the list.
    if (watched == m_filter && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down || key->key() == Qt::Key_PageUp
            || key->key() == Qt::Key_PageDown) {
            // The copy carries no text. The list's key presses pass through this same filter, and
            // the branch for typed text below lets a key without text go on to the list.
            QKeyEvent copy(key->type(), key->key(), key->modifiers());
            QCoreApplication::sendEvent(m_list, &copy);
            return true;
        }
    }
    // Text typed in the list filters too, instead of jumping by its
    // first letter.
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        // Enter and Esc give control characters, which are not printable, so they keep their
        // meaning in the list; keys with Ctrl or Alt stay shortcuts.
        if (!text.isEmpty() && text.at(0).isPrint() && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            m_filter->setFocus(Qt::OtherFocusReason);
            // The character that moved the focus is put in by hand, as its key event went to the
            // list; the ones after it reach the filter directly.
            m_filter->insert(text);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void HistoryDialog::applyFilter(const QString& text)
{
    QTreeWidgetItem* firstShown = nullptr;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_list->topLevelItem(i);
        const QueryHistory::Entry& e = m_entries.at(item->data(0, Qt::UserRole).toInt());
        // Searches the entry's full text, so a word past the 300 characters listed is found too.
        // An empty filter shows every row.
        const bool shown = text.isEmpty() || e.text.contains(text, Qt::CaseInsensitive)
            || e.outcomeText().contains(text, Qt::CaseInsensitive);
        item->setHidden(!shown);
        if (shown && !firstShown)
            firstShown = item;
    }
    // Enter takes the first match shown, whatever was current before.
    m_list->setCurrentItem(firstShown);
    // setCurrentItem() signals only a change of item. This call brings the preview up to date when
    // the first match was current already.
    showCurrent();
}

void HistoryDialog::showCurrent()
{
    const QTreeWidgetItem* item = m_list->currentItem();
    if (!item || item->isHidden()) {
        m_preview->clear();
        return;
    }
    const QueryHistory::Entry& e = m_entries.at(item->data(0, Qt::UserRole).toInt());
    const QString text = editorText(e.text);
    // A line too long to lay out quickly is not shown (nor put back).
    if (!m_preview->replaceText(text, false))
        m_preview->setPlainText(SqlEditor::tooLongText(SqlEditor::longestLine(text)) + QStringLiteral("，不能顯示。"));
}
