#include "common/AtomicFile.h"

#include "common/AppError.h"
#include "common/IoErrorText.h"
#include "common/NativeName.h"

#include <QDir>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The named temporary files that exist now, for the signal handler to
// remove. Fixed slots of plain bytes and lock-free states: all a handler
// may touch.
namespace SignalCleanup {

enum State : int { Free, Filling, Ready };
constexpr int kSlots = 64;
constexpr size_t kPathBytes = 4096;

struct Slot {
    std::atomic<int> state{Free};
    char path[kPathBytes];
};
Slot entries[kSlots];

void removeAll() noexcept
{
    const int savedErrno = errno;
    for (Slot& slot : entries) {
        if (slot.state.load() == Ready)
            ::unlink(slot.path);
    }
    errno = savedErrno;
}

extern "C" void removeAndRaise(int sig)
{
    removeAll();
    // SA_RESETHAND restored the default action: the signal ends the
    // process as soon as this handler returns.
    ::raise(sig);
}

// Only where the default action would end the process: a handler of the
// program's own, or a signal it ignores, stays as it is.
void install()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction old {};
            if (::sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL)
                continue;
            struct sigaction action {};
            action.sa_handler = removeAndRaise;
            sigemptyset(&action.sa_mask);
            action.sa_flags = static_cast<int>(SA_RESETHAND);
            ::sigaction(sig, &action, nullptr);
        }
    });
}

// -1 when no slot is free or the path is too long: the file is then left
// behind by a signal, as any file would be.
int add(const QByteArray& path)
{
    if (size_t(path.size()) >= kPathBytes)
        return -1;
    install();
    for (int i = 0; i < kSlots; ++i) {
        int expected = Free;
        if (entries[i].state.compare_exchange_strong(expected, Filling)) {
            std::memcpy(entries[i].path, path.constData(), size_t(path.size()) + 1);
            entries[i].state.store(Ready);
            return i;
        }
    }
    return -1;
}

void remove(int slot) noexcept
{
    if (slot >= 0)
        entries[slot].state.store(Free);
}

} // namespace SignalCleanup

struct TakenName {
    QString name; // empty: none could be had
    int slot = -1;
    int error = 0;
};

// Tries fresh names until make(name) succeeds. Each is listed for the
// signal handler before it exists: a signal right after make() finds it.
template <typename Next, typename Make>
TakenName takeName(Next next, Make make)
{
    for (int attempt = 0;; ++attempt) {
        const QString name = next();
        const QByteArray bytes = NativeName::encode(name);
        const int slot = SignalCleanup::add(bytes);
        if (make(bytes))
            return {name, slot, 0};
        const int err = errno;
        SignalCleanup::remove(slot);
        if (err != EEXIST || attempt > 20)
            return {QString(), -1, err};
    }
}

// The file a chain of links ends at (the name itself when it is no link);
// nothing when the chain does not end. A relative link is taken against
// its own folder, unresolved, as the kernel takes it.
std::optional<QByteArray> linkTarget(QByteArray path)
{
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        QByteArray to(qsizetype(st.st_size > 0 ? st.st_size : 255) + 1, Qt::Uninitialized);
        ssize_t n;
        while ((n = ::readlink(path.constData(), to.data(), size_t(to.size()))) == to.size())
            to.resize(to.size() * 2);
        if (n < 0)
            return path;
        to.truncate(n);
        if (!to.startsWith('/'))
            to.prepend(path.left(path.lastIndexOf('/') + 1));
        path = to;
    }
    return std::nullopt;
}

// What a name that is no regular file, and could only be replaced by one,
// is; nothing for a regular file or a folder.
std::optional<QString> specialKind(mode_t mode)
{
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe (FIFO)");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return std::nullopt;
}

} // namespace

AtomicFile::AtomicFile(const QString& fileName, Style style)
    : m_style(style)
    , m_shownName(QDir::toNativeSeparators(fileName))
{
    // By the name's own bytes throughout: one that is no UTF-8 names this
    // file, not the one Qt's decoding would.
    // A link stays a link: the file it points at is the one replaced.
    const std::optional<QByteArray> resolved = linkTarget(NativeName::absolute(fileName));
    if (!resolved)
        failNamed(QStringLiteral("Filename refers to a loop of symbolic links"), ELOOP);
    const QByteArray target = *resolved;
    m_target = NativeName::decode(target);
    struct stat existing {};
    const bool exists = ::stat(target.constData(), &existing) == 0;
    if (!exists && errno == ELOOP)
        failNamed(QStringLiteral("Filename refers to a loop of symbolic links"), ELOOP);
    // A folder of that name cannot be replaced by a file.
    if (exists && S_ISDIR(existing.st_mode)) {
        if (style == Style::Document)
            failNamed(QStringLiteral("Filename refers to a directory"), EISDIR);
        fail(EISDIR, Step::Create);
    }
    // Nor may a pipe or a device become a regular file; nothing is written
    // into one either (a reader at a pipe would take a partial file).
    if (exists) {
        if (const std::optional<QString> kind = specialKind(existing.st_mode))
            failNamed(QStringLiteral("Filename refers to %1, not a regular file").arg(*kind), EINVAL);
    }
    if (fileName.isEmpty() || target.endsWith('/'))
        fail(ENOENT, Step::Create);
    // The rename would replace a file the user may not write; the kernel's
    // own check, so that root may, as root can.
    if (exists && ::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0) {
        if (style == Style::Document)
            failNamed(QStringLiteral("Existing file %1 is not writable").arg(m_shownName), EACCES);
        fail(errno, Step::Create);
    }

    // No name until commit(): whatever ends the process, nothing is left.
    const QByteArray folder = target.left(qMax(target.lastIndexOf('/'), qsizetype(1)));
    m_fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (m_fd < 0) {
        const int err = errno;
        // The file system (or an old kernel) lacks it.
        if (err != EOPNOTSUPP && err != EISDIR && err != EINVAL)
            fail(err, Step::Create);
        createNamed();
    }
    // The replacement keeps the owner (where allowed) and the permissions
    // of the file it replaces; the owner first, as a change of owner clears
    // set-id bits.
    if (exists) {
        // Only root may give a file away; anyone else keeps their own.
        // (A (void) cast does not quiet warn_unused_result under
        // _FORTIFY_SOURCE, which the package build sets.)
        if (::fchown(m_fd, existing.st_uid, existing.st_gid) != 0) {
        }
        (void)::fchmod(m_fd, existing.st_mode & 07777);
    }
    m_buffer.reserve(FlushSize + 4096);
}

AtomicFile::~AtomicFile()
{
    discard();
}

void AtomicFile::removeTemporaryFiles() noexcept
{
    SignalCleanup::removeAll();
}

QString AtomicFile::temporaryName() const
{
    // Split, not cleaned: ".." after a linked folder is the kernel's to take.
    const qsizetype slash = m_target.lastIndexOf(QLatin1Char('/'));
    return m_target.left(slash) + QStringLiteral("/.") + m_target.mid(slash + 1)
        + QStringLiteral(".%1.tmp").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

void AtomicFile::createNamed()
{
    const TakenName taken = takeName([this] { return temporaryName(); },
                                     [this](const QByteArray& tmp) {
                                         m_fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                                         return m_fd >= 0;
                                     });
    if (taken.name.isEmpty())
        fail(taken.error, Step::Create);
    m_temporary = taken.name;
    m_signalSlot = taken.slot;
}

void AtomicFile::linkUnnamed()
{
    const QByteArray self = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(m_fd);
    const TakenName taken
        = takeName([this] { return temporaryName(); },
                   [&](const QByteArray& tmp) {
                       // Through /proc, as linking the descriptor itself
                       // (AT_EMPTY_PATH) is for privileged processes only.
                       if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, tmp.constData(), AT_SYMLINK_FOLLOW) == 0)
                           return true;
                       return errno == ENOENT && ::linkat(m_fd, "", AT_FDCWD, tmp.constData(), AT_EMPTY_PATH) == 0;
                   });
    if (taken.name.isEmpty())
        fail(taken.error, Step::Replace);
    m_temporary = taken.name;
    m_signalSlot = taken.slot;
}

void AtomicFile::discard() noexcept
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.isEmpty()) {
        ::unlink(NativeName::encode(m_temporary).constData());
        m_temporary.clear();
    }
    SignalCleanup::remove(m_signalSlot);
    m_signalSlot = -1;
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

void AtomicFile::writeFully(const char* data, qsizetype size, qint64 offset)
{
    while (size > 0) {
        const ssize_t n
            = offset < 0 ? ::write(m_fd, data, size_t(size)) : ::pwrite(m_fd, data, size_t(size), off_t(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno, Step::Write);
        }
        if (n == 0)
            fail(ENOSPC, Step::Write);
        data += n;
        size -= n;
        if (offset >= 0)
            offset += n;
    }
}

void AtomicFile::flush()
{
    writeFully(m_buffer.constData(), m_buffer.size(), -1);
    m_buffer.resize(0); // keeps the capacity
}

void AtomicFile::writeAt(qint64 offset, const char* data, qsizetype size)
{
    writeFully(data, size, offset);
}

namespace {
std::atomic<bool> syncBeforeRename{true};
} // namespace

void AtomicFile::setSyncBeforeRename(bool on) noexcept
{
    syncBeforeRename.store(on, std::memory_order_relaxed);
}

void AtomicFile::commit()
{
    flush();
    // A crash right after the rename must not leave an empty settings file.
    if (m_style == Style::Document && syncBeforeRename.load(std::memory_order_relaxed) && ::fsync(m_fd) != 0
        && errno != EINVAL)
        fail(errno, Step::Write);
    // A link cannot replace a name; rename() can.
    if (m_temporary.isEmpty())
        linkUnnamed();
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        fail(errno, Step::Write);
    if (::rename(NativeName::encode(m_temporary).constData(), NativeName::encode(m_target).constData()) != 0)
        fail(errno, Step::Replace);
    m_temporary.clear();
    // After the rename: a signal in between still removes the temporary name.
    SignalCleanup::remove(m_signalSlot);
    m_signalSlot = -1;
}
