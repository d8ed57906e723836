#pragma once

#include <QString>

// Where a database's error position falls in the editor's text.
namespace StatementPosition {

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
