#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QStringView>

// The query window's SQL editor: a QPlainTextEdit that lays out what it is
// given in time linear in its size (bench/window/README.md).
//
// A line (a text block) is laid out whole on every change to it, on the GUI
// thread. Wrapped at word boundaries, a word longer than the editor is wide
// costs the square of its length (0.5 MB without a blank: 6 s); from
// kWrapAnywhereFrom characters in a line the editor wraps anywhere instead,
// which is linear, and goes back when no such line is left. Even so a line
// costs about 0.15 µs a character on every keystroke in it: a text with a
// line longer than kMaxLineLength is not taken (load, paste, drop, the
// history's put-back), and the editor stays as it was.
class SqlEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    // From this length (characters) a line is wrapped anywhere.
    static constexpr qsizetype kWrapAnywhereFrom = 10'000;
    // The longest line the editor takes.
    static constexpr qsizetype kMaxLineLength = 500'000;

    // The longest line of a text: its number (from 1) and its length in
    // characters. CR LF, CR, LF and U+2029 end a line.
    struct LongestLine {
        qsizetype line = 0;
        qsizetype length = 0;
    };
    static LongestLine longestLine(QStringView text);
    // "第 3 行有 600,000 個字元，編輯器一行最多 500,000 個字元", for the boxes
    // of a text not taken.
    static QString tooLongText(LongestLine line);

    explicit SqlEditor(QWidget* parent = nullptr);

    // Replaces the whole text, unless a line of it is longer than
    // kMaxLineLength (false: nothing changed). Undoable: as typing would,
    // Ctrl+Z brings the old text back; otherwise as setPlainText.
    bool replaceText(const QString& text, bool undoable);
    // Wraps anywhere now if a line of the text is long (see above).
    bool wrapsAnywhere() const { return wordWrapMode() == QTextOption::WrapAnywhere; }

signals:
    // A paste or a drop was not taken: the line it would have made.
    void insertRefused(SqlEditor::LongestLine line);

protected:
    void insertFromMimeData(const QMimeData* source) override;

private:
    void onContentsChange(int position, int removed, int added);
    // The wrap for a document whose longest line is this long.
    void wrapFor(qsizetype longest);
    qsizetype longestBlock() const;
};
