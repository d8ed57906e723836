#include "common/AtomicFile.h"

#include "common/AppError.h"
#include "common/IoErrorText.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file a chain of links ends at; the name itself when it is no link or
// the chain does not end.
QString linkTarget(const QString& path)
{
    QFileInfo info(path);
    for (int depth = 0; info.isSymLink(); ++depth) {
        if (depth == 128)
            return path;
        info.setFile(info.symLinkTarget());
    }
    return info.absoluteFilePath();
}

} // namespace

AtomicFile::AtomicFile(const QString& fileName, Style style)
    : m_style(style)
    , m_shownName(QDir::toNativeSeparators(fileName))
    , m_target(QFileInfo(fileName).absoluteFilePath())
{
    if (style == Style::Document && QFileInfo(m_target).isDir())
        failNamed(QStringLiteral("Filename refers to a directory"), EISDIR);
    // A link stays a link: the file it points at is the one replaced.
    m_target = linkTarget(m_target);
    const QByteArray target = QFile::encodeName(m_target);
    struct stat existing {};
    const bool exists = ::stat(target.constData(), &existing) == 0;
    // A folder of that name cannot be replaced by a file.
    if (exists && S_ISDIR(existing.st_mode))
        fail(EISDIR, Step::Create);
    if (fileName.isEmpty() || m_target.endsWith(QLatin1Char('/')))
        fail(ENOENT, Step::Create);
    // The rename would replace a file the user may not write; the kernel's
    // own check, so that root may, as root can.
    if (exists && ::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0) {
        if (style == Style::Document)
            failNamed(QStringLiteral("Existing file %1 is not writable").arg(fileName), EACCES);
        fail(errno, Step::Create);
    }

    const QFileInfo info(m_target);
    for (int attempt = 0;; ++attempt) {
        m_temporary = info.absolutePath() + QStringLiteral("/.") + info.fileName()
            + QStringLiteral(".%1.tmp").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        const QByteArray tmp = QFile::encodeName(m_temporary);
        m_fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd >= 0)
            break;
        const int err = errno;
        if (err != EEXIST || attempt > 20) {
            m_temporary.clear();
            fail(err, Step::Create);
        }
    }
    // The replacement keeps the owner (where allowed) and the permissions
    // of the file it replaces; the owner first, as a change of owner clears
    // set-id bits.
    if (exists) {
        (void)::fchown(m_fd, existing.st_uid, existing.st_gid);
        (void)::fchmod(m_fd, existing.st_mode & 07777);
    }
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

void AtomicFile::failNamed(const QString& reason, int systemError) const
{
    throw FileError(QStringLiteral("Cannot create file \"%1\". %2").arg(m_shownName, reason), systemError);
}

void AtomicFile::fail(int systemError, Step step) const
{
    const bool named = m_style == Style::Document || (m_style == Style::NamedCreateError && step == Step::Create);
    if (named)
        failNamed(IoErrorText::systemReason(systemError), systemError);
    // A missing folder while creating or renaming is a bad name, not a
    // missing file.
    const int code = IoErrorText::classicCode(systemError, step != Step::Write);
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
            fail(errno, Step::Write);
        }
        if (n == 0)
            fail(ENOSPC, Step::Write);
        p += n;
        left -= n;
    }
    m_buffer.resize(0); // keeps the capacity
}

void AtomicFile::commit()
{
    flush();
    // A crash right after the rename must not leave an empty settings file.
    if (m_style == Style::Document && ::fsync(m_fd) != 0 && errno != EINVAL)
        fail(errno, Step::Write);
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        fail(errno, Step::Write);
    if (::rename(QFile::encodeName(m_temporary).constData(), QFile::encodeName(m_target).constData()) != 0)
        fail(errno, Step::Replace);
    m_temporary.clear();
}
