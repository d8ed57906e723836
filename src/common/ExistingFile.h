#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Reading a file that may be missing: a missing file is an answer, one that
// exists but cannot be read is an error, so that nothing is ever taken for
// empty and then replaced.
namespace ExistingFile {

// The whole content, or nullopt when nothing exists at path. Throws a
// FileError naming the file when it exists but cannot be read (no
// permission, a folder).
std::optional<QByteArray> read(const QString& path);

} // namespace ExistingFile
