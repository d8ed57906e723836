#pragma once

#include <QByteArray>
#include <QString>

// File names as the system has them: bytes. Qt decodes argv and file names
// as UTF-8 and replaces whatever is not (a Big5 name from a zh_TW shell)
// with U+FFFD, so that such a name would open, or replace, another file.
// Here each byte that is no part of valid UTF-8 is kept in the text as the
// lone surrogate U+DC80..U+DCFF (which no valid UTF-8 decodes to), and
// encode() gives the very bytes back. For a name that is valid UTF-8 both
// are QFile::decodeName()/encodeName().
namespace NativeName {

QString decode(const QByteArray& bytes);
QByteArray encode(const QString& name);
// False when name holds bytes that are no UTF-8 (Qt's own file calls would
// change them).
bool isUtf8(const QString& name);
// The absolute form of name, against the current folder's own bytes.
QByteArray absolute(const QString& name);

} // namespace NativeName
