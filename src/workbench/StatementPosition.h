#pragma once

#include <QString>

// The editor's text as the database gets it, and where a database's error
// position falls in it.
namespace StatementPosition {

// The editor ends a paragraph with U+2029 and Shift+Enter puts U+2028
// inside one; the database and the CP950 file know neither: both become
// CR LF.
QString withCrLf(QString editorText);

struct Place {
    int line = 0;   // from 1
    int column = 0; // from 1, in characters
    // The editor's cursor position: UTF-16 units, a line break one unit.
    int editorPosition = 0;
};

// position counts characters (code points) from 1, as PostgreSQL reports it,
// in text whose lines end in CR LF, CR or LF. A position past the end gives
// the end; below 1, the start.
Place locate(const QString& text, int position);

} // namespace StatementPosition
