/*
 * Translates in two separate steps, errno to classic code and code to text, so that AtomicFile can
 * put both the number and the words into its FileError.
 */
#include "common/IoErrorText.h"

#include <cerrno>
#include <cstring>

namespace IoErrorText {

int classicCode(int systemError, bool creating)
{
    switch (systemError) {
    case ENOENT:
        // With ENOENT, opening gives 2, "File not found", and creating gives 3, "Invalid
        // filename".
        return creating ? 3 : 2;
    case ENOTDIR:
    case ENAMETOOLONG:
        return 3;
    case EMFILE:
    case ENFILE:
        return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
        return 5;
    // An exhausted quota or file-size limit reads as a full disk too.
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return 101;
    default:
        return systemError;
    }
}

QString text(int classicCode)
{
    switch (classicCode) {
    case 2:
        return QStringLiteral("File not found");
    case 3:
        return QStringLiteral("Invalid filename");
    case 4:
        return QStringLiteral("Too many open files");
    case 5:
        return QStringLiteral("File access denied");
    case 100:
        return QStringLiteral("Read beyond end of file");
    case 101:
        return QStringLiteral("Disk full");
    case 106:
        return QStringLiteral("Invalid numeric input");
    default:
        return QStringLiteral("I/O error %1").arg(classicCode);
    }
}

QString systemReason(int systemError)
{
    // strerror() answers in the locale's encoding.
    return QString::fromLocal8Bit(std::strerror(systemError));
}

} // namespace IoErrorText
