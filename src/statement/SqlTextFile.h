#pragma once

#include "common/ReplacedCharacters.h"

#include <QByteArray>
#include <QString>

#include <optional>

class QFile;

// The ".SQL" files of the query window: plain CP950 text.
namespace SqlTextFile {

// The Save/Open dialog filter, in Qt's form.
QString dialogFilter();

// Appends ".SQL" unless the name already ends in ".sql" in any case.
QString withSqlExtension(const QString& fileName);

// Writes text as CP950, nothing added. The old file is replaced only once
// every byte is written, so a failed save leaves it intact. Throws
// FileError "Cannot create file "<path>". <reason>". Returns the characters
// written as "?", by line from 1.
ReplacedCharacters save(const QString& path, const QString& text);

// No statement is longer: a larger file is refused before it is read.
constexpr qint64 MaxBytes = 16 << 20;
// Why a file was refused, for "<path>. <reason>" messages.
QString tooLargeReason();
// The whole of an open file; nothing when it is longer than MaxBytes (known
// from its size, or for a device or pipe, from reading one byte more).
std::optional<QByteArray> readLimited(QFile& file);

// Reads the whole file as CP950, line breaks as they are. Throws FileError
// "Cannot open file "<path>". <reason>".
QString load(const QString& path);

} // namespace SqlTextFile
