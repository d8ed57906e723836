#pragma once

#include <QByteArray>
#include <QString>

// Code page 950 as Windows defines it (Big5 with Microsoft's extensions),
// through ICU. Every file the program reads or writes goes through here.
namespace Cp950 {

// Characters with no CP950 form become "?".
QByteArray encode(QStringView text);
// Invalid byte sequences become U+FFFD.
QString decode(QByteArrayView bytes);
// Appends the CP950 form of text to out; avoids a temporary per call.
void appendEncoded(QByteArray& out, QStringView text);

} // namespace Cp950
