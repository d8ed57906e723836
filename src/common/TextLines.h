#pragma once

#include <QByteArrayView>
#include <QChar>
#include <QStringView>

// The lines of a text, for the files and statements whose lines may end
// in CR LF, a lone CR or a lone LF: each ends one. Over bytes (CP950, whose
// characters hold neither CR nor LF) or UTF-16.
namespace TextLines {

inline bool isBreak(char c)
{
    return c == '\r' || c == '\n';
}
inline bool isBreak(QChar c)
{
    return c == u'\r' || c == u'\n';
}

// The line that starts at pos: it runs to end (its break, or the text's
// end); the next starts at next.
struct Line {
    qsizetype end;
    qsizetype next;
};
template <typename View>
Line lineAt(View text, qsizetype pos)
{
    const qsizetype n = text.size();
    qsizetype end = pos;
    while (end < n && !isBreak(text[end]))
        ++end;
    qsizetype next = end;
    if (next < n)
        next += text[next] == u'\r' && next + 1 < n && text[next + 1] == u'\n' ? 2 : 1;
    return {end, next};
}

// Calls take(line) for each line, without its break; a break at the end
// starts no empty last line.
template <typename View, typename Take>
void forEach(View text, Take take)
{
    for (qsizetype pos = 0; pos < text.size();) {
        const Line line = lineAt(text, pos);
        take(text.sliced(pos, line.end - pos));
        pos = line.next;
    }
}

// The line (from 1) that the character at pos stands on.
template <typename View>
int lineNumberAt(View text, qsizetype pos)
{
    int number = 1;
    for (qsizetype start = 0;;) {
        const Line line = lineAt(text, start);
        if (line.end >= pos || line.next > pos)
            return number;
        ++number;
        start = line.next;
    }
}

} // namespace TextLines
