#pragma once

#include "common/ReplacedCharacters.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

class QFile;

// The ".SQL" files of the query window: plain CP950 text, or UTF-8 where
// CP950 would lose characters; UTF-8 files of other editors read too.
namespace SqlTextFile {

enum class Encoding { Cp950, Utf8 };

// A file's text and how its bytes were read.
struct Text {
    QString text;
    Encoding encoding = Encoding::Cp950;
};

// The Save/Open dialog filter, in Qt's form.
QString dialogFilter();

// Appends ".SQL" unless the name already ends in ".sql" in any case.
QString withSqlExtension(const QString& fileName);

// The characters of text that CP950 lacks, by line from 1: what a CP950
// save writes as "?".
ReplacedCharacters lostInCp950(const QString& text);

// Writes text as CP950, nothing added, or as UTF-8 with a byte-order mark
// (which tells it from CP950 when it is read again). The old file is
// replaced only once every byte is written, so a failed save leaves it
// intact. Throws FileError "Cannot create file "<path>". <reason>". Returns
// the characters written as "?", by line from 1 (none in UTF-8).
ReplacedCharacters save(const QString& path, const QString& text, Encoding encoding = Encoding::Cp950);

// No statement is longer: a larger file is refused before it is read.
constexpr qint64 MaxBytes = 16 << 20;
// Why a file was refused, for "<path>. <reason>" messages.
QString tooLargeReason();
// The whole of an open file; nothing when it is longer than MaxBytes (known
// from its size, or for a device or pipe, from reading one byte more).
std::optional<QByteArray> readLimited(QFile& file);

// A file's bytes as text. CP950 when they are valid CP950: this program's
// own files, and those that are valid UTF-8 as well (a few short ones are)
// must not turn into other characters. Else UTF-8 when they are valid
// UTF-8, what other editors write. A UTF-8 byte-order mark in front decides
// for UTF-8 (and is dropped) when the rest is valid UTF-8, as it is for
// a UTF-8 file of ASCII, which is often valid CP950 too; a CP950 text that
// begins with 嚜 (EF BB) and a character of lead byte BF is lost to that.
// Bytes neither reads are CP950, the invalid sequences U+FFFD.
Text decode(QByteArrayView bytes);

// What the window's status bar says after reading a file as UTF-8.
QString readAsUtf8Text(const QString& path);

// Reads the whole file (see decode()), line breaks as they are. Throws
// FileError "Cannot open file "<path>". <reason>".
Text load(const QString& path);

} // namespace SqlTextFile
