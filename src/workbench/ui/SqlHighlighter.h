#pragma once

#include <QSyntaxHighlighter>
#include <QTextCharFormat>

// Colours SQL in the editor: keywords, strings, comments and numbers. A
// block comment or a string may run over several lines. A line longer than
// kMaxColouredLine characters stays without colours (it is coloured again
// on every change to it: 0.75 µs a character), but what it leaves open
// still colours the lines after it.
class SqlHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    enum class Kind { Keyword, String, Comment, Number };

    static constexpr qsizetype kMaxColouredLine = 20'000;

    explicit SqlHighlighter(QTextDocument* document);

    QTextCharFormat format(Kind kind) const;

protected:
    void highlightBlock(const QString& text) override;

private:
    // What the line before left open.
    enum State { Plain = -1, InComment = 1, InString = 2 };

    void mark(qsizetype start, qsizetype count, const QTextCharFormat& format);
    // Colours what the line before left open; returns where the rest
    // begins, -1 when the whole line stays inside it.
    qsizetype closeOpen(const QString& text);
    // Colours the line from i; returns what it leaves open.
    int highlightFrom(const QString& text, qsizetype i);

    bool m_colour = true;
    QTextCharFormat m_keyword;
    QTextCharFormat m_string;
    QTextCharFormat m_comment;
    QTextCharFormat m_number;
};
