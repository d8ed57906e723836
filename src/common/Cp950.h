#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// Code page 950 as Windows defines it (Big5 with Microsoft's extensions),
// as ICU maps it. Every file the program reads or writes goes through here.
// Encoding looks each UTF-16 unit up in a table filled from ICU the first
// time the unit is seen; only surrogate pairs go through ICU every time.
namespace Cp950 {

// Characters with no CP950 form become "?".
QByteArray encode(QStringView text);
// Invalid byte sequences become U+FFFD.
QString decode(QByteArrayView bytes);
// The text when every byte sequence is a CP950 character; nothing when
// one is invalid, unassigned or cut short at the end.
std::optional<QString> decodeExact(QByteArrayView bytes);
// Appends the CP950 form of text to out; avoids a temporary per call.
void appendEncoded(QByteArray& out, QStringView text);
// Writes the CP950 form of text at dst, which has room for two bytes a
// unit, and returns the end; nullptr (nothing counted) when text holds a
// surrogate, which appendEncoded() then takes.
char* encodeInto(char* dst, QStringView text);

// How many characters this thread has written as "?" so far. Callers that
// must tell the operator compare it before and after a conversion; only
// the converter's substitution path counts, so plain text costs nothing.
quint64 replacedCount();
// The characters of text that have no CP950 form, in order: what
// encode() writes as "?". The private-use characters that Windows maps to
// its end-user-defined area are not among them.
QList<char32_t> unmappable(QStringView text);

} // namespace Cp950
