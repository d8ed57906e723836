#include "workbench/StatementPosition.h"

namespace StatementPosition {

QString withCrLf(QString editorText)
{
    editorText.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
    editorText.replace(QChar::LineSeparator, QStringLiteral("\r\n"));
    return editorText;
}

Place locate(const QString& text, int position)
{
    Place place{1, 1, 0};
    int remaining = position - 1;
    qsizetype i = 0;
    while (remaining > 0 && i < text.size()) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            // CR LF is two characters to the database, one break in the editor.
            const bool pair = c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n');
            if (pair && remaining == 1)
                break; // on the LF of CR LF: the end of the line
            remaining -= pair ? 2 : 1;
            i += pair ? 2 : 1;
            ++place.line;
            place.column = 1;
            ++place.editorPosition;
            continue;
        }
        const int units = (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ? 2 : 1;
        i += units;
        place.editorPosition += units;
        ++place.column;
        --remaining;
    }
    return place;
}

} // namespace StatementPosition
