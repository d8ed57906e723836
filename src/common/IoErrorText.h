#pragma once

#include <QString>

// The classic input/output error codes and texts ("File access denied",
// "Disk full", ...) that file errors are reported with.
namespace IoErrorText {

// The classic code for a system errno. creating: the error came from creating
// a file, where a missing file means a missing folder (code 3).
int classicCode(int systemError, bool creating);
// "File not found", "Invalid filename", ..., or "I/O error <code>".
QString text(int classicCode);
// The system's own reason for an errno ("No such file or directory").
QString systemReason(int systemError);

} // namespace IoErrorText
