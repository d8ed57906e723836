/*
 * Works out how many bytes of a result the grid may hold, from what the system reports about
 * memory. currentMemory() takes a snapshot from sysconf, getrlimit, /proc and the control group
 * files, and bytesFor() reduces it to one number by taking the smallest bound. A source that
 * cannot be read leaves a value that sets no bound, or a use of 0, so nothing here fails.
 */
#include "workbench/GridBudget.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <algorithm>
#include <limits>

#include <sys/resource.h>
#include <unistd.h>

namespace {

QByteArray readSmallFile(const QString& path)
{
    // Files in /proc report a size of 0, so the read asks for a fixed maximum instead of the
    // file's size.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(64 * 1024) : QByteArray();
}

qint64 rlimitBytes(int resource)
{
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return -1;
    // rlim_t is unsigned: without the cap, a huge limit would turn negative and pass for no limit.
    return qint64(std::min<rlim_t>(limit.rlim_cur, rlim_t(std::numeric_limits<qint64>::max())));
}

// "VmSize:   123456 kB" in /proc/self/status, in bytes.
qint64 statusKb(const QByteArray& status, const QByteArray& key)
{
    for (const QByteArray& line : status.split('\n')) {
        if (!line.startsWith(key))
            continue;
        bool ok = false;
        // The example above gives 123456, and so 126418944 bytes.
        const qint64 kb = line.mid(key.size()).trimmed().split(' ').value(0).toLongLong(&ok);
        return ok ? kb * 1024 : 0;
    }
    return 0;
}

// cgroup v2: "0::/path" in /proc/self/cgroup, its memory.max.
qint64 groupLimit()
{
    for (const QByteArray& line : readSmallFile(QStringLiteral("/proc/self/cgroup")).split('\n')) {
        if (!line.startsWith("0::"))
            continue;
        const QByteArray max = readSmallFile(QStringLiteral("/sys/fs/cgroup") + QString::fromUtf8(line.mid(3))
                                             + QStringLiteral("/memory.max"))
                                   .trimmed();
        bool ok = false;
        const qint64 bytes = max.toLongLong(&ok);
        // A group without a limit holds the word "max", which fails to parse and gives -1, as a
        // missing file does.
        return ok && bytes > 0 ? bytes : -1;
    }
    return -1;
}

} // namespace

namespace GridBudget {

Memory currentMemory()
{
    Memory m;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0)
        m.physical = qint64(pages) * pageSize;
    m.groupLimit = groupLimit();
    m.addressLimit = rlimitBytes(RLIMIT_AS);
    m.dataLimit = rlimitBytes(RLIMIT_DATA);
    const QByteArray status = readSmallFile(QStringLiteral("/proc/self/status"));
    m.addressUsed = statusKb(status, "VmSize:");
    m.dataUsed = statusKb(status, "VmData:");
    return m;
}

qsizetype bytesFor(const Memory& memory)
{
    qint64 budget = kMostBytes;
    if (memory.physical > 0)
        budget = std::min(budget, memory.physical / 8);
    if (memory.groupLimit > 0)
        budget = std::min(budget, memory.groupLimit / 8);
    // A limit of 0 is a real one, hence >= here. With a limit of 2 GiB and 1 GiB in use, the bound
    // is 256 MiB; use above the limit counts as 0 free.
    if (memory.addressLimit >= 0)
        budget = std::min(budget, std::max<qint64>(0, memory.addressLimit - memory.addressUsed) / 4);
    if (memory.dataLimit >= 0)
        budget = std::min(budget, std::max<qint64>(0, memory.dataLimit - memory.dataUsed) / 4);
    // The floor comes last, so it wins over every bound above.
    return qsizetype(std::max<qint64>(budget, kLeastBytes));
}

qsizetype defaultBytes()
{
    return bytesFor(currentMemory());
}

} // namespace GridBudget
