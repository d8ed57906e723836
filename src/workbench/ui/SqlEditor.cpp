#include "workbench/ui/SqlEditor.h"

#include <QLocale>
#include <QMimeData>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

namespace {

// The lines of a text to be inserted: the first's and the last's lengths
// (they join what stands before and after the insertion), and the longest
// of all with its index (from 0).
struct Lines {
    qsizetype count = 1;
    qsizetype first = 0;
    qsizetype last = 0;
    qsizetype longest = 0;
    qsizetype longestIndex = 0;
};

Lines linesOf(QStringView text)
{
    Lines lines;
    qsizetype length = 0;
    const auto endLine = [&] {
        if (lines.count == 1)
            lines.first = length;
        if (length > lines.longest) {
            lines.longest = length;
            lines.longestIndex = lines.count - 1;
        }
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar::ParagraphSeparator) {
            if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
                ++i;
            endLine();
            ++lines.count;
            length = 0;
            continue;
        }
        ++length;
    }
    endLine();
    lines.last = length;
    return lines;
}

} // namespace

SqlEditor::LongestLine SqlEditor::longestLine(QStringView text)
{
    const Lines lines = linesOf(text);
    return {lines.longestIndex + 1, lines.longest};
}

QString SqlEditor::tooLongText(LongestLine line)
{
    const QLocale locale = QLocale::system();
    return QStringLiteral("第 %1 行有 %2 個字元，編輯器一行最多 %3 個字元")
        .arg(locale.toString(line.line), locale.toString(line.length), locale.toString(kMaxLineLength));
}

SqlEditor::SqlEditor(QWidget* parent) : QPlainTextEdit(parent)
{
    connect(document(), &QTextDocument::contentsChange, this, &SqlEditor::onContentsChange);
}

bool SqlEditor::replaceText(const QString& text, bool undoable)
{
    const LongestLine longest = longestLine(text);
    if (longest.length > kMaxLineLength)
        return false;
    // Before the text goes in: it is laid out as it goes in.
    wrapFor(longest.length);
    if (!undoable) {
        setPlainText(text);
        return true;
    }
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    cursor.insertText(text);
    setTextCursor(cursor);
    return true;
}

void SqlEditor::insertFromMimeData(const QMimeData* source)
{
    if (!source || !source->hasText() || isReadOnly()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    // The lines the text makes where it goes: its first line joins what
    // stands before the selection, its last what stands after it.
    const QTextCursor at = textCursor();
    const QTextBlock startBlock = document()->findBlock(at.selectionStart());
    const QTextBlock endBlock = document()->findBlock(at.selectionEnd());
    const qsizetype before = at.selectionStart() - startBlock.position();
    const qsizetype after = endBlock.position() + endBlock.length() - 1 - at.selectionEnd();
    const Lines lines = linesOf(source->text());
    LongestLine made{lines.longestIndex, lines.longest};
    if (lines.count == 1) {
        made = {0, before + lines.first + after};
    } else {
        if (before + lines.first > made.length)
            made = {0, before + lines.first};
        if (lines.last + after > made.length)
            made = {lines.count - 1, lines.last + after};
    }
    made.line += startBlock.blockNumber() + 1;
    if (made.length > kMaxLineLength) {
        emit insertRefused(made);
        return;
    }
    if (made.length >= kWrapAnywhereFrom)
        wrapFor(made.length);
    QPlainTextEdit::insertFromMimeData(source);
}

void SqlEditor::onContentsChange(int position, int removed, int added)
{
    if (!wrapsAnywhere()) {
        // Only the lines the change touched can have grown long.
        const QTextBlock last = document()->findBlock(position + added);
        for (QTextBlock b = document()->findBlock(position); b.isValid(); b = b.next()) {
            if (b.length() - 1 >= kWrapAnywhereFrom) {
                wrapFor(b.length() - 1);
                return;
            }
            if (b == last)
                break;
        }
        return;
    }
    // A long line may have gone, if the change was in it: then the block
    // lengths are at hand.
    if (removed > 0 && document()->findBlock(position).length() - 1 + removed >= kWrapAnywhereFrom)
        wrapFor(longestBlock());
}

void SqlEditor::wrapFor(qsizetype longest)
{
    const QTextOption::WrapMode mode
        = longest >= kWrapAnywhereFrom ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere;
    if (wordWrapMode() != mode)
        setWordWrapMode(mode);
}

qsizetype SqlEditor::longestBlock() const
{
    qsizetype longest = 0;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
        longest = std::max<qsizetype>(longest, b.length() - 1);
    return longest;
}
