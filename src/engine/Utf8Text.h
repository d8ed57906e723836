#pragma once

#include <QByteArrayView>

class RowBlock;

namespace Utf8Text {

// True when every byte is below 0x80.
bool isAscii(QByteArrayView bytes);

// Valid UTF-8 as UTF-16 at out (room for a unit a byte); -1 for anything
// QString::fromUtf8 might read otherwise (invalid or overlong sequences,
// surrogates, noncharacters). A U+FEFF in front is part of the value: it
// stays.
qsizetype decode(QByteArrayView utf8, char16_t* out);

// Appends utf8 as one text cell, the text QString::fromUtf8 gives but for
// a U+FEFF in front, which stays (the ODBC drivers keep it too): ASCII as
// it is, valid UTF-8 decoded straight into the block, only the rest
// through a QString.
void append(RowBlock& block, QByteArrayView utf8);

} // namespace Utf8Text
