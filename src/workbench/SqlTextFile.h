#pragma once

#include "common/ReplacedCharacters.h"

#include <QString>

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

// Reads the whole file as CP950, line breaks as they are. Throws FileError
// "Cannot open file "<path>". <reason>".
QString load(const QString& path);

} // namespace SqlTextFile
