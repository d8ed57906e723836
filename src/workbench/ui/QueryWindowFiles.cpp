/*
 * Writes the editor's text to an SQL file and reads one back into the editor. Both ways start with
 * a file dialog and do the file work inside the error guard. Saving uses CP950 unless characters
 * would be lost and the operator declines that; loading normalises line ends first and then lets
 * the editor accept or refuse the text.
 */
#include "workbench/ui/QueryWindow.h"

#include "common/UiServices.h"
#include "engine/Query.h"
#include "statement/SqlTextFile.h"
#include "workbench/ui/AppContext.h"

#include <QDir>
#include <QFileInfo>
#include <QStatusBar>

void QueryWindow::saveSql()
{
    FileDialogRequest request;
    request.mode = FileDialogRequest::Mode::Save;
    request.filter = SqlTextFile::dialogFilter();
    request.selectedFilter = request.filter;
    request.confirmOverwrite = false;
    const FileDialogResult chosen = m_ctx.ui->runFileDialog(request);
    if (!chosen.accepted || chosen.path.isEmpty())
        return;
    const QString path = SqlTextFile::withSqlExtension(chosen.path);
    const QString text = editorWholeText();
    // Characters CP950 lacks would become "?": the operator may keep them
    // in UTF-8 instead. CP950 stays the answer that needs no thought.
    auto encoding = SqlTextFile::Encoding::Cp950;
    if (const ReplacedCharacters lost = SqlTextFile::lostInCp950(text); !lost.isEmpty()) {
        // Yes keeps CP950 and accepts the replacements, no switches to UTF-8. Text that loses
        // nothing is saved without a question.
        if (!m_ctx.ui->askYesNo(QStringLiteral("Save SQL"), lost.saveQuestion()))
            encoding = SqlTextFile::Encoding::Utf8;
    }
    m_ctx.errors().guard([&] { SqlTextFile::save(path, text, encoding); });
}

void QueryWindow::loadSql()
{
    if (!allows(Command::LoadSql))
        return;
    FileDialogRequest request;
    request.mode = FileDialogRequest::Mode::Open;
    request.filter = SqlTextFile::dialogFilter();
    request.selectedFilter = request.filter;
    const FileDialogResult chosen = m_ctx.ui->runFileDialog(request);
    if (!chosen.accepted || chosen.path.isEmpty())
        return;
    SqlTextFile::Text loaded;
    // A failed load returns before the editor is touched, so its text survives.
    if (!m_ctx.errors().guard([&] { loaded = SqlTextFile::load(chosen.path); }))
        return;
    QString& text = loaded.text;
    // The pairs go first: were the lone returns replaced before them, "a\r\nb" would become two
    // line breaks instead of one.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // A line too long for the editor to lay out quickly: the file is not
    // taken, the editor stays as it was.
    if (!m_ui.editor->replaceText(text, false)) {
        m_ctx.ui->showDetailedMessage(
            QStringLiteral("沒有載入 %1：%2。")
                .arg(QDir::toNativeSeparators(QFileInfo(chosen.path).absoluteFilePath()),
                     SqlEditor::tooLongText(SqlEditor::longestLine(text))),
            QStringLiteral("編輯器的內容沒有改變。這個檔案可用 qtool-export --sql 導出結果。"));
        return;
    }
    // Told only once the editor has taken the text, as a refused file returns above.
    if (loaded.encoding == SqlTextFile::Encoding::Utf8)
        m_ui.statusBar->showMessage(SqlTextFile::readAsUtf8Text(chosen.path), StatusMs);
}
