/*
 * Scans SQL one text block at a time and colours its tokens. The block state ties the lines
 * together: highlightBlock lets closeOpen finish a comment or string begun above, highlightFrom
 * scans the rest from left to right, and its return value is the state the next block starts from.
 * Colours are set through mark alone, so a line too long to colour goes through the same scan and
 * leaves the same state behind.
 */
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

// Past the string whose opening quote is before from: past its closing
// quote, or n when the line ends inside it ('' stands for one quote).
qsizetype stringEnd(const QString& text, qsizetype from, bool& closed)
{
    const qsizetype n = text.size();
    for (qsizetype j = from; j < n; ++j) {
        if (text.at(j) != QLatin1Char('\''))
            continue;
        // A pair is stepped over whole. In 'it''s', with from at 1, the pair at 3 and 4 is skipped
        // and the quote at 6 closes, so 7 is returned.
        if (j + 1 < n && text.at(j + 1) == QLatin1Char('\'')) {
            ++j;
            continue;
        }
        closed = true;
        return j + 1;
    }
    closed = false;
    return n;
}

qsizetype digitsEnd(const QString& text, qsizetype j)
{
    while (j < text.size() && text.at(j).isDigit())
        ++j;
    return j;
}

// Past the number at i, with its exponent; number false when what
// follows makes it part of a name (2x, 1abc).
qsizetype numberEnd(const QString& text, qsizetype i, bool& number)
{
    const qsizetype n = text.size();
    qsizetype j = i;
    while (j < n && (text.at(j).isDigit() || text.at(j) == QLatin1Char('.')))
        ++j;
    if (j < n && (text.at(j) == QLatin1Char('e') || text.at(j) == QLatin1Char('E'))) {
        // The e counts only with a digit after it: 1.5e-3 is read to its end at 6, while in 1e+ j
        // stays on the e, which then makes it no number.
        qsizetype k = j + 1;
        if (k < n && (text.at(k) == QLatin1Char('+') || text.at(k) == QLatin1Char('-')))
            ++k;
        if (k < n && text.at(k).isDigit())
            j = digitsEnd(text, k);
    }
    number = !(j < n && isWordPart(text.at(j)));
    // The rest of the name is passed over too, or the scan would go on inside 1select and colour
    // select.
    while (j < n && isWordPart(text.at(j)))
        ++j;
    return j;
}

bool startsWith(const QString& text, qsizetype i, char a, char b)
{
    return text.at(i) == QLatin1Char(a) && i + 1 < text.size() && text.at(i + 1) == QLatin1Char(b);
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

void SqlHighlighter::mark(qsizetype start, qsizetype count, const QTextCharFormat& format)
{
    if (m_colour)
        setFormat(int(start), int(count), format);
}

qsizetype SqlHighlighter::closeOpen(const QString& text)
{
    const qsizetype n = text.size();
    // With no line before, Qt gives -1, which is Plain, so the first block falls through to 0.
    if (previousBlockState() == InComment) {
        const qsizetype end = text.indexOf(QStringLiteral("*/"));
        mark(0, end < 0 ? n : end + 2, m_comment);
        return end < 0 ? -1 : end + 2;
    }
    if (previousBlockState() == InString) {
        bool closed = false;
        const qsizetype end = stringEnd(text, 0, closed);
        mark(0, end, m_string);
        // An unclosed string gives -1 and not its end, because a string closed by the last
        // character also ends at n.
        return closed ? end : -1;
    }
    return 0;
}

void SqlHighlighter::highlightBlock(const QString& text)
{
    const qsizetype n = text.size();
    // A long line is read for what it leaves open, not coloured.
    m_colour = n <= kMaxColouredLine;
    // Finishes what the line before left open.
    qsizetype i = closeOpen(text);
    if (i < 0) {
        // The state is handed on unchanged, also across an empty line, where closeOpen returns -1
        // with nothing read.
        setCurrentBlockState(previousBlockState());
        return;
    }
    setCurrentBlockState(highlightFrom(text, i));
}

int SqlHighlighter::highlightFrom(const QString& text, qsizetype i)
{
    const qsizetype n = text.size();
    // Each branch moves i forward or returns, and a token is passed whole, so a -- inside a string
    // opens no comment.
    while (i < n) {
        const QChar c = text.at(i);
        if (startsWith(text, i, '-', '-')) {
            mark(i, n - i, m_comment);
            return Plain;
        }
        if (startsWith(text, i, '/', '*')) {
            const qsizetype end = text.indexOf(QStringLiteral("*/"), i + 2);
            mark(i, (end < 0 ? n : end + 2) - i, m_comment);
            if (end < 0)
                return InComment;
            i = end + 2;
        } else if (c == QLatin1Char('\'')) {
            bool closed = false;
            const qsizetype end = stringEnd(text, i + 1, closed);
            mark(i, end - i, m_string);
            if (!closed)
                return InString;
            i = end;
        } else if (c == QLatin1Char('"') || c == QLatin1Char('[') || c == QLatin1Char('`')) {
            // Quoted names are names, whatever they spell.
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            // A name left open ends with its line and carries no state on. In "a""b" the second
            // quote closes and the third opens again, which passes the whole name.
            const qsizetype end = text.indexOf(close, i + 1);
            i = end < 0 ? n : end + 1;
        } else if (c.isDigit() || (c == QLatin1Char('.') && i + 1 < n && text.at(i + 1).isDigit())) {
            bool number = false;
            const qsizetype end = numberEnd(text, i, number);
            if (number)
                mark(i, end - i, m_number);
            i = end;
        } else if (isWordStart(c)) {
            qsizetype j = i + 1;
            while (j < n && isWordPart(text.at(j)))
                ++j;
            // table.select is a column, not a keyword.
            const bool qualified = i > 0 && text.at(i - 1) == QLatin1Char('.');
            // The cheap tests come first: mid() copies the word, which a line without colours is
            // spared. A word that begins with _, @ or # is not looked up.
            if (m_colour && !qualified && c.isLetter() && SqlReservedWords::contains(text.mid(i, j - i)))
                mark(i, j - i, m_keyword);
            i = j;
        } else {
            ++i;
        }
    }
    return Plain;
}
