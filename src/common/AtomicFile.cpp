#include "common/AtomicFile.h"

#include "common/AppError.h"
#include "common/IoErrorText.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void raiseCreateError(const QString& target, int systemError, AtomicFile::CreateErrorStyle style)
{
    if (style == AtomicFile::CreateErrorStyle::NamedReason) {
        throw FileError(QStringLiteral("Cannot create file \"%1\". %2")
                            .arg(target, IoErrorText::systemReason(systemError)),
                        systemError);
    }
    const int code = IoErrorText::classicCode(systemError, true);
    throw FileError(IoErrorText::text(code), code);
}

} // namespace

AtomicFile::AtomicFile(const QString& fileName, CreateErrorStyle style)
    : m_target(QFileInfo(fileName).absoluteFilePath())
{
    const QByteArray target = QFile::encodeName(m_target);
    struct stat existing {};
    const bool exists = ::stat(target.constData(), &existing) == 0;
    // A folder of that name cannot be replaced by a file.
    if (exists && S_ISDIR(existing.st_mode))
        raiseCreateError(m_target, EISDIR, style);
    if (fileName.isEmpty() || m_target.endsWith(QLatin1Char('/')))
        raiseCreateError(m_target, ENOENT, style);

    const QFileInfo info(m_target);
    for (int attempt = 0;; ++attempt) {
        m_temporary = info.absolutePath() + QStringLiteral("/.") + info.fileName()
                      + QStringLiteral(".%1.tmp").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        const QByteArray tmp = QFile::encodeName(m_temporary);
        m_fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd >= 0)
            break;
        const int err = errno;
        if (err != EEXIST || attempt > 20)
            raiseCreateError(m_target, err, style);
    }
    // The replacement keeps the permissions of the file it replaces.
    if (exists)
        (void)::fchmod(m_fd, existing.st_mode & 07777);
    m_buffer.reserve(FlushSize + 4096);
}

AtomicFile::~AtomicFile()
{
    discard();
}

void AtomicFile::discard() noexcept
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.isEmpty()) {
        ::unlink(QFile::encodeName(m_temporary).constData());
        m_temporary.clear();
    }
}

void AtomicFile::raiseIoError(int systemError, bool creating) const
{
    const int code = IoErrorText::classicCode(systemError, creating);
    throw FileError(IoErrorText::text(code), code);
}

void AtomicFile::flush()
{
    const char* p = m_buffer.constData();
    qsizetype left = m_buffer.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            raiseIoError(errno, false);
        }
        if (n == 0)
            raiseIoError(ENOSPC, false);
        p += n;
        left -= n;
    }
    m_buffer.resize(0);   // keeps the capacity
}

void AtomicFile::commit()
{
    flush();
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        raiseIoError(errno, false);
    if (::rename(QFile::encodeName(m_temporary).constData(), QFile::encodeName(m_target).constData()) != 0)
        raiseIoError(errno, true);
    m_temporary.clear();
}
