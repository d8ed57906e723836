/*
 * Adds shortcuts, context menus, copy keys, sorting by title click and a query history to a query
 * window whose widgets are already built. Input arrives through Qt signals and a grid event
 * filter, and work on statements or results is handed on to QueryWindowCommands. Outcomes come
 * back through statementRan() and statementFailed(), which both write to the history through
 * record(). m_editorChanged ties this together: editing sets it, record() clears it, and the
 * destructor stores the leftover text only if it is still set. windowGoing() has to run while the
 * editor still exists.
 */
#include "workbench/ui/QueryWindowTools.h"

#include "common/AppError.h"
#include "common/UiServices.h"
#include "engine/ResultSet.h"
#include "workbench/ResultGridModel.h"
#include "workbench/StatementPosition.h"
#include "workbench/ui/AppContext.h"
#include "workbench/ui/FindBar.h"
#include "workbench/ui/GridClipboard.h"
#include "workbench/ui/HistoryDialog.h"
#include "workbench/ui/QueryWindowCommands.h"
#include "workbench/ui/ResultCellDelegate.h"
#include "workbench/ui/SqlEditor.h"
#include "workbench/ui/SqlHighlighter.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QStatusBar>
#include <QTableView>
#include <QTextBlock>
#include <QToolButton>

namespace {

constexpr int kStatusMs = 5000;

bool isCopyWithHeaders(const QKeyEvent* key)
{
    return key->key() == Qt::Key_C && key->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier);
}

} // namespace

// The window becomes the QObject parent and so deletes this object. The widget pointers are
// copied; commands and ctx are kept by reference and must stay valid while slots can still run.
QueryWindowTools::QueryWindowTools(const QueryWindowUi& ui, QueryWindowCommands& commands, AppContext& ctx)
    : QObject(ui.window)
    , m_ui(ui)
    , m_commands(commands)
    , m_ctx(ctx)
{
    setObjectName(QStringLiteral("queryWindowTools"));
    // Without a path m_history stays empty, and its users here test for that first.
    if (!ctx.historyPath.isEmpty())
        m_history.emplace(ctx.historyPath);

    SqlEditor* editor = ui.editor;
    m_highlighter = new SqlHighlighter(editor->document());
    editor->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(editor, &QPlainTextEdit::customContextMenuRequested, this, &QueryWindowTools::showEditorMenu);
    // A paste or a drop that would make a line too long for the editor.
    connect(editor, &SqlEditor::insertRefused, this, [this](SqlEditor::LongestLine line) {
        m_ctx.ui->showMessage(QStringLiteral("沒有貼上：貼上後%1。").arg(SqlEditor::tooLongText(line)));
    });
    // The text itself is taken as the window goes (windowGoing()): a copy
    // on every keystroke costs 0.1 s in a 16 MB text.
    connect(editor, &QPlainTextEdit::textChanged, this, [this] { m_editorChanged = true; });

    QTableView* grid = ui.grid;
    grid->setItemDelegate(new ResultCellDelegate(grid));
    grid->installEventFilter(this);
    QHeaderView* titles = grid->horizontalHeader();
    connect(titles, &QHeaderView::sectionClicked, this, &QueryWindowTools::sortByColumn);
    // A new result comes unsorted.
    if (const auto* model = qobject_cast<const ResultGridModel*>(grid->model())) {
        connect(model, &QAbstractItemModel::modelReset, titles, [model, titles] {
            if (model->sortColumn() < 0)
                titles->setSortIndicatorShown(false);
        });
    }
    connect(ui.historyButton, &QToolButton::clicked, this, &QueryWindowTools::showHistory);

    buildGridMenu();
    addKeys();
}

void QueryWindowTools::windowGoing()
{
    if (m_editorChanged)
        m_editorText = m_commands.editorWholeText();
}

// When the window deletes its children the editor may be gone already, so this reads only the
// object's own members. A failure goes to the log instead of a message box.
QueryWindowTools::~QueryWindowTools()
{
    // The text typed since the last statement, kept as the window closes.
    if (!m_history || !m_editorChanged)
        return;
    QueryHistory::Entry entry;
    entry.text = m_editorText;
    entry.outcome = QueryHistory::Entry::Outcome::Closed;
    if (const std::optional<QString> failure = m_history->tryAdd(entry))
        qWarning("%s", qUtf8Printable(*failure));
}

// The shortcuts work while the window or one of its child widgets has the focus.
void QueryWindowTools::addKeys()
{
    const auto key = [this](const QKeySequence& sequence, auto slot) {
        auto* s = new QShortcut(sequence, m_ui.window);
        s->setContext(Qt::WidgetWithChildrenShortcut);
        connect(s, &QShortcut::activated, this, slot);
        return s;
    };
    const auto run = [this] {
        if (m_commands.allows(QueryWindowState::Command::Run))
            m_commands.runStatement();
    };
    key(QKeySequence(Qt::CTRL | Qt::Key_Return), run);
    key(QKeySequence(Qt::CTRL | Qt::Key_Enter), run);
    key(QKeySequence(Qt::CTRL | Qt::Key_S), [this] { m_commands.saveSql(); });
    key(QKeySequence(Qt::CTRL | Qt::Key_O), [this] {
        if (m_commands.allows(QueryWindowState::Command::LoadSql))
            m_commands.loadSql();
    });
    key(QKeySequence(Qt::CTRL | Qt::Key_F), [this] { m_ui.findBar->activate(); });
    // F3 steps to the next match only when the bar is open with a text in it; otherwise it opens
    // the bar. The void cast lets both arms of the conditional agree in type.
    key(QKeySequence(Qt::Key_F3), [this] {
        m_ui.findBar->isVisible() && !m_ui.findBar->textEdit()->text().isEmpty() ? void(m_ui.findBar->findNext())
                                                                                 : m_ui.findBar->activate();
    });
    key(QKeySequence(Qt::SHIFT | Qt::Key_F3), [this] {
        m_ui.findBar->isVisible() && !m_ui.findBar->textEdit()->text().isEmpty() ? void(m_ui.findBar->findPrevious())
                                                                                 : m_ui.findBar->activate();
    });
    key(QKeySequence(Qt::CTRL | Qt::Key_H), [this] { showHistory(); });
}

// The menu is built once and reused, so the enabled states that depend on the selection are worked
// out each time it is about to show.
void QueryWindowTools::buildGridMenu()
{
    QTableView* grid = m_ui.grid;
    m_gridMenu = new QMenu(grid);
    m_gridMenu->setObjectName(QStringLiteral("gridMenu"));
    // The keys are the grid's own (see eventFilter); the menu only names them.
    QAction* copy = m_gridMenu->addAction(QStringLiteral("複製\tCtrl+C"), this, [this] { copyCells(false); });
    copy->setObjectName(QStringLiteral("copyCellsAction"));
    QAction* withNames
        = m_gridMenu->addAction(QStringLiteral("含欄名複製\tCtrl+Shift+C"), this, [this] { copyCells(true); });
    withNames->setObjectName(QStringLiteral("copyWithNamesAction"));
    QAction* all = m_gridMenu->addAction(QStringLiteral("全選\tCtrl+A"), grid, &QTableView::selectAll);
    all->setObjectName(QStringLiteral("selectAllCellsAction"));
    m_gridMenu->addSeparator();
    QAction* find = m_gridMenu->addAction(QStringLiteral("尋找…\tCtrl+F"), this, [this] { m_ui.findBar->activate(); });
    find->setObjectName(QStringLiteral("findAction"));
    connect(m_gridMenu, &QMenu::aboutToShow, this, [grid, copy, withNames, all] {
        const bool any = GridClipboard::canCopy(*grid);
        copy->setEnabled(any);
        withNames->setEnabled(any);
        all->setEnabled(grid->model() && grid->model()->rowCount() > 0);
    });
}

// Extends Qt's standard edit menu, made anew for each request. The caller owns that menu and
// popup() returns at once, so WA_DeleteOnClose is what frees it.
void QueryWindowTools::showEditorMenu(const QPoint& at)
{
    QPlainTextEdit* editor = m_ui.editor;
    QMenu* menu = editor->createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addSeparator();
    menu->addAction(QStringLiteral("執行\tCtrl+Enter"), this,
                    [this] {
                        // Asked again on the click: popup() does not block, so the state may have
                        // changed since the entry was enabled.
                        if (m_commands.allows(QueryWindowState::Command::Run))
                            m_commands.runStatement();
                    })
        ->setEnabled(m_commands.allows(QueryWindowState::Command::Run));
    menu->addAction(QStringLiteral("查詢歷史…\tCtrl+H"), this, &QueryWindowTools::showHistory);
    menu->addAction(QStringLiteral("在結果中尋找…\tCtrl+F"), this, [this] { m_ui.findBar->activate(); });
    // For a scroll area Qt gives this point in viewport coordinates, so the viewport does the
    // mapping.
    menu->popup(editor->viewport()->mapToGlobal(at));
}

bool QueryWindowTools::eventFilter(QObject* watched, QEvent* event)
{
    QTableView* grid = m_ui.grid;
    if (watched == grid) {
        // The grid's copy keys win over any application-wide Ctrl+C.
        if (event->type() == QEvent::ShortcutOverride) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->matches(QKeySequence::Copy) || isCopyWithHeaders(key)) {
                key->accept();
                return true;
            }
        }
        // Accepting the override makes Qt deliver the same key as an ordinary KeyPress, and the
        // copy happens here. Copying in both branches would do it twice.
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->matches(QKeySequence::Copy) || isCopyWithHeaders(key)) {
                copyCells(isCopyWithHeaders(key));
                return true;
            }
        }
        if (event->type() == QEvent::ContextMenu) {
            const auto* menuEvent = static_cast<QContextMenuEvent*>(event);
            m_gridMenu->popup(menuEvent->globalPos());
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void QueryWindowTools::copyCells(bool withHeaders)
{
    // A large copy is one of the window's activities.
    m_commands.copyCells(withHeaders);
}

void QueryWindowTools::sortByColumn(int column)
{
    // A sort is one of the window's activities.
    m_commands.sortByColumn(column);
}

void QueryWindowTools::showHistory()
{
    if (!m_history) {
        m_ui.statusBar->showMessage(QStringLiteral("沒有保存查詢歷史"), kStatusMs);
        return;
    }
    QList<QueryHistory::Entry> entries;
    if (!m_ctx.errors().guard([&] { entries = m_history->entries(); }))
        return;
    HistoryDialog dialog(entries, m_ui.window);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString text = dialog.chosenText();
    // Null means nothing was chosen. A text that is empty but not null would go on and replace the
    // editor's content.
    if (text.isNull())
        return;
    // As typing would: Ctrl+Z brings the old text back. A line too long
    // for the editor leaves it as it was.
    SqlEditor* editor = m_ui.editor;
    if (!editor->replaceText(text, true)) {
        m_ctx.ui->showMessage(
            QStringLiteral("沒有放回編輯器：%1。").arg(SqlEditor::tooLongText(SqlEditor::longestLine(text))));
        return;
    }
    editor->setFocus(Qt::OtherFocusReason);
}

void QueryWindowTools::record(const QueryHistory::Entry& entry)
{
    if (!m_history)
        return;
    // The statement now stands in for the typed text, so closing adds no Closed entry unless the
    // editor changes again. Cleared even if the write below fails.
    m_editorChanged = false;
    if (const std::optional<QString> failure = m_history->tryAdd(entry)) {
        // After the statement's own work, and only once.
        const QString message = *failure;
        // The lambda holds its own copy of the message because failure is gone once the event loop
        // runs it. With this as context, Qt drops the call if the object is destroyed first.
        QMetaObject::invokeMethod(
            this, [this, message] { m_ctx.errors().reportMessage(message); }, Qt::QueuedConnection);
    }
}

// A statement that leaves no active result is kept with 0 rows and allRows true. An active one
// with 200 rows fetched and more to come is kept as 200 and false.
void QueryWindowTools::statementRan(const QString& statement)
{
    QueryHistory::Entry entry;
    entry.when = QDateTime::currentDateTime();
    entry.text = statement;
    entry.outcome = QueryHistory::Entry::Outcome::Rows;
    const ResultSet& result = m_commands.result();
    entry.rows = result.isActive() ? result.fetchedRowCount() : 0;
    entry.allRows = !result.isActive() || result.allFetched();
    record(entry);
}

// The selection is compared with the statement because it may have changed since, or the statement
// may not be from it; then no offset is known.
QString QueryWindowTools::textBefore(const QString& statement) const
{
    const QTextCursor selection = m_ui.editor->textCursor();
    if (!selection.hasSelection() || statement != m_commands.editorSelectedText())
        return {};
    QTextCursor before(m_ui.editor->document());
    before.setPosition(selection.selectionStart(), QTextCursor::KeepAnchor);
    return StatementPosition::withCrLf(before.selectedText());
}

// Rethrows the error to sort it by type, so error must not be null. Only an EngineError that names
// a place is replaced by a new exception; others are returned as they came.
std::exception_ptr QueryWindowTools::statementFailed(const QString& statement, const std::exception_ptr& error)
{
    QueryHistory::Entry entry;
    entry.when = QDateTime::currentDateTime();
    entry.text = statement;
    entry.outcome = QueryHistory::Entry::Outcome::Error;
    try {
        std::rethrow_exception(error);
    } catch (const EngineError& e) {
        entry.message = e.message();
        record(entry);
        // A position of 0 or less names no place, and a cancelled statement leaves the cursor
        // where it was.
        if (e.position() <= 0 || dynamic_cast<const CancelledError*>(&e))
            return error;
        const QString before = textBefore(statement);
        // The position counts from the statement's start, so the text before it is added, measured
        // in code points: toUcs4() counts a character beyond U+FFFF once, where QString holds two
        // units. With "SELECT 1;" and CR LF before the statement, 11 code points, position 8
        // becomes 19 in the joined text.
        const StatementPosition::Place place
            = StatementPosition::locate(before + statement, int(before.toUcs4().size()) + e.position());
        QTextCursor cursor(m_ui.editor->document());
        // characterCount() includes the closing paragraph mark: for "abc" it is 4 and the last
        // valid position is 3. The cap matters when the editor no longer holds the text that
        // failed.
        cursor.setPosition(qMin(place.editorPosition, m_ui.editor->document()->characterCount() - 1));
        m_ui.editor->setTextCursor(cursor);
        m_ui.editor->setFocus(Qt::OtherFocusReason);
        return std::make_exception_ptr(
            EngineError(e.message() + QStringLiteral(" (第 %1 行第 %2 字)").arg(place.line).arg(place.column),
                        e.sqlState(), e.nativeCode(), e.position(), e.detail()));
    } catch (const AppError& e) {
        entry.message = e.message();
    } catch (const std::exception& e) {
        entry.message = QString::fromUtf8(e.what());
    } catch (...) {
    }
    // The EngineError branch has recorded and returned already, so a failure is not entered twice.
    // An exception of unknown type is kept without a message.
    record(entry);
    return error;
}
