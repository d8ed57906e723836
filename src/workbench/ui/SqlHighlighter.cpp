#include "workbench/ui/SqlHighlighter.h"

#include "workbench/SqlReservedWords.h"

namespace {

bool isWordStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_') || c == QLatin1Char('@') || c == QLatin1Char('#');
}

bool isWordPart(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$') || c == QLatin1Char('@')
        || c == QLatin1Char('#');
}

} // namespace

SqlHighlighter::SqlHighlighter(QTextDocument* document) : QSyntaxHighlighter(document)
{
    m_keyword.setForeground(QColor(0x00, 0x00, 0xC0));
    m_string.setForeground(QColor(0xA3, 0x15, 0x15));
    m_comment.setForeground(QColor(0x00, 0x80, 0x00));
    m_comment.setFontItalic(true);
    m_number.setForeground(QColor(0x09, 0x86, 0x58));
}

QTextCharFormat SqlHighlighter::format(Kind kind) const
{
    switch (kind) {
    case Kind::Keyword:
        return m_keyword;
    case Kind::String:
        return m_string;
    case Kind::Comment:
        return m_comment;
    case Kind::Number:
        break;
    }
    return m_number;
}

void SqlHighlighter::highlightBlock(const QString& text)
{
    const qsizetype n = text.size();
    // A long line is read for what it leaves open, not coloured.
    const bool colour = n <= kMaxColouredLine;
    const auto mark = [this, colour](qsizetype start, qsizetype count, const QTextCharFormat& format) {
        if (colour)
            setFormat(int(start), int(count), format);
    };
    qsizetype i = 0;
    int state = previousBlockState();
    // Finishes what the line before left open.
    if (state == InComment) {
        const qsizetype end = text.indexOf(QStringLiteral("*/"));
        if (end < 0) {
            mark(0, n, m_comment);
            setCurrentBlockState(InComment);
            return;
        }
        i = end + 2;
        mark(0, i, m_comment);
    } else if (state == InString) {
        qsizetype j = 0;
        for (;;) {
            const qsizetype q = text.indexOf(QLatin1Char('\''), j);
            if (q < 0) {
                mark(0, n, m_string);
                setCurrentBlockState(InString);
                return;
            }
            if (q + 1 < n && text.at(q + 1) == QLatin1Char('\'')) {
                j = q + 2; // '' stands for one quote
                continue;
            }
            i = q + 1;
            break;
        }
        mark(0, i, m_string);
    }
    state = Plain;

    while (i < n) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('-') && i + 1 < n && text.at(i + 1) == QLatin1Char('-')) {
            mark(i, n - i, m_comment);
            break;
        }
        if (c == QLatin1Char('/') && i + 1 < n && text.at(i + 1) == QLatin1Char('*')) {
            const qsizetype end = text.indexOf(QStringLiteral("*/"), i + 2);
            if (end < 0) {
                mark(i, n - i, m_comment);
                state = InComment;
                break;
            }
            mark(i, end + 2 - i, m_comment);
            i = end + 2;
            continue;
        }
        if (c == QLatin1Char('\'')) {
            qsizetype j = i + 1;
            bool closed = false;
            while (j < n) {
                if (text.at(j) == QLatin1Char('\'')) {
                    if (j + 1 < n && text.at(j + 1) == QLatin1Char('\'')) {
                        j += 2;
                        continue;
                    }
                    closed = true;
                    ++j;
                    break;
                }
                ++j;
            }
            mark(i, j - i, m_string);
            if (!closed) {
                state = InString;
                break;
            }
            i = j;
            continue;
        }
        // Quoted names are names, whatever they spell.
        if (c == QLatin1Char('"') || c == QLatin1Char('[') || c == QLatin1Char('`')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            const qsizetype end = text.indexOf(close, i + 1);
            i = end < 0 ? n : end + 1;
            continue;
        }
        if (c.isDigit() || (c == QLatin1Char('.') && i + 1 < n && text.at(i + 1).isDigit())) {
            qsizetype j = i;
            while (j < n && (text.at(j).isDigit() || text.at(j) == QLatin1Char('.')))
                ++j;
            if (j < n && (text.at(j) == QLatin1Char('e') || text.at(j) == QLatin1Char('E'))) {
                qsizetype k = j + 1;
                if (k < n && (text.at(k) == QLatin1Char('+') || text.at(k) == QLatin1Char('-')))
                    ++k;
                if (k < n && text.at(k).isDigit()) {
                    j = k;
                    while (j < n && text.at(j).isDigit())
                        ++j;
                }
            }
            // 2x or 1abc is part of a name, not a number.
            if (j < n && isWordPart(text.at(j))) {
                while (j < n && isWordPart(text.at(j)))
                    ++j;
            } else {
                mark(i, j - i, m_number);
            }
            i = j;
            continue;
        }
        if (isWordStart(c)) {
            qsizetype j = i + 1;
            while (j < n && isWordPart(text.at(j)))
                ++j;
            // table.select is a column, not a keyword.
            const bool qualified = i > 0 && text.at(i - 1) == QLatin1Char('.');
            if (colour && !qualified && c.isLetter() && SqlReservedWords::contains(text.mid(i, j - i)))
                mark(i, j - i, m_keyword);
            i = j;
            continue;
        }
        ++i;
    }
    setCurrentBlockState(state);
}
