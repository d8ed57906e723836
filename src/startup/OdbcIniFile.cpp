#include "startup/OdbcIniFile.h"

#include "common/AppError.h"
#include "common/AtomicFile.h"
#include "common/IoErrorText.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <odbcinst.h>

namespace OdbcIniFile {

namespace {

// unixODBC's ini functions are byte based, in the process locale.
QByteArray local(const QString& s)
{
    return s.toLocal8Bit();
}

struct Line {
    qsizetype begin; // byte offsets into the content, end after the LF
    qsizetype end;
    QByteArray text; // without the line end, trimmed
};

QList<Line> linesOf(const QByteArray& content)
{
    QList<Line> lines;
    qsizetype pos = 0;
    while (pos < content.size()) {
        qsizetype lf = content.indexOf('\n', pos);
        const qsizetype end = lf < 0 ? content.size() : lf + 1;
        // libodbcinst reads a line as a C string: it ends at a NUL.
        const qsizetype nul = content.indexOf('\0', pos);
        const qsizetype textEnd = nul >= 0 && nul < end ? nul : end;
        lines.append({pos, end, content.sliced(pos, textEnd - pos).trimmed()});
        pos = end;
    }
    return lines;
}

// The name of a section header line, or nullopt for any other line.
std::optional<QString> headerName(const QByteArray& text)
{
    if (!text.startsWith('['))
        return std::nullopt;
    const qsizetype close = text.indexOf(']');
    return QString::fromLocal8Bit(text.sliced(1, (close < 0 ? text.size() : close) - 1)).trimmed();
}

// As libodbcinst compares names (strcasecmp): letter case aside in ASCII
// alone, so that "[α]" is no section "Α" for the driver manager either.
bool sameName(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c; };
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (lower(a.at(i).unicode()) != lower(b.at(i).unicode()))
            return false;
    }
    return true;
}

bool isComment(const QByteArray& text)
{
    return text.startsWith('#') || text.startsWith(';');
}

std::optional<Entry> entryOf(const QByteArray& text)
{
    if (text.isEmpty() || isComment(text))
        return std::nullopt;
    const qsizetype eq = text.indexOf('=');
    if (eq < 0)
        return Entry{QString::fromLocal8Bit(text), QString()};
    return Entry{QString::fromLocal8Bit(text.left(eq).trimmed()), QString::fromLocal8Bit(text.mid(eq + 1).trimmed())};
}

QByteArray lineOf(const Entry& e)
{
    return local(e.key) + '=' + local(e.value) + '\n';
}

// [first, last) line indexes of each section of that name, in file order.
QList<std::pair<qsizetype, qsizetype>> sectionsNamed(const QList<Line>& lines, const QString& name)
{
    QList<std::pair<qsizetype, qsizetype>> found;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const std::optional<QString> header = headerName(lines.at(i).text);
        if (!header || !sameName(*header, name))
            continue;
        qsizetype last = i + 1;
        while (last < lines.size() && !headerName(lines.at(last).text))
            ++last;
        found.append({i, last});
        i = last - 1;
    }
    return found;
}

// content with a section appended, a blank line before it.
QByteArray appended(QByteArray content, const QByteArray& block)
{
    if (!content.isEmpty() && !content.endsWith('\n'))
        content += '\n';
    if (!content.isEmpty() && !content.endsWith("\n\n"))
        content += '\n';
    return content + block;
}

} // namespace

bool Entry::operator==(const Entry& other) const
{
    return sameName(key, other.key) && value == other.value;
}

QString userPath()
{
    const QString set = qEnvironmentVariable("ODBCINI");
    if (!set.isEmpty())
        return set;
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty()) {
        if (const passwd* pw = getpwuid(getuid()))
            home = QFile::decodeName(pw->pw_dir);
    }
    return home + QStringLiteral("/.odbc.ini");
}

Lock::Lock(const QString& file)
{
    const QString path = file + QStringLiteral(".lock");
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        throw FileError(QStringLiteral("Cannot create file \"%1\". %2").arg(path, IoErrorText::systemReason(error)),
                        error);
    }
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            const int error = errno;
            ::close(fd);
            throw FileError(QStringLiteral("Cannot lock \"%1\". %2").arg(path, IoErrorText::systemReason(error)),
                            error);
        }
    }
    m_fd = fd;
}

Lock::~Lock()
{
    release();
}

Lock::Lock(Lock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

Lock& Lock::operator=(Lock&& other) noexcept
{
    if (this != &other) {
        release();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

void Lock::release() noexcept
{
    // Closing the only descriptor drops the lock.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

std::optional<QList<Entry>> section(const QByteArray& content, const QString& name)
{
    const QList<Line> lines = linesOf(content);
    const auto found = sectionsNamed(lines, name);
    if (found.isEmpty())
        return std::nullopt;
    QList<Entry> entries;
    for (qsizetype i = found.first().first + 1; i < found.first().second; ++i) {
        if (std::optional<Entry> e = entryOf(lines.at(i).text))
            entries.append(*e);
    }
    return entries;
}

QByteArray withSection(const QByteArray& content, const QString& name, const QList<Entry>& entries)
{
    QByteArray block = '[' + local(name) + "]\n";
    for (const Entry& e : entries)
        block += lineOf(e);

    const QList<Line> lines = linesOf(content);
    const auto found = sectionsNamed(lines, name);
    if (found.isEmpty())
        return appended(content, block + '\n');
    QByteArray out;
    qsizetype pos = 0;
    for (qsizetype n = 0; n < found.size(); ++n) {
        // From the header to the last entry: the blank lines and comments
        // after it stay, as they may belong to the next section.
        qsizetype last = found.at(n).first;
        for (qsizetype i = last + 1; i < found.at(n).second; ++i) {
            if (entryOf(lines.at(i).text))
                last = i;
        }
        const qsizetype begin = lines.at(found.at(n).first).begin;
        const qsizetype end = lines.at(last).end;
        out += content.sliced(pos, begin - pos);
        if (n == 0)
            out += block;
        pos = end;
    }
    out += content.sliced(pos);
    return out;
}

QByteArray withValue(const QByteArray& content, const QString& sectionName, const Entry& entry)
{
    const QList<Line> lines = linesOf(content);
    const auto found = sectionsNamed(lines, sectionName);
    if (found.isEmpty())
        return appended(content, '[' + local(sectionName) + "]\n" + lineOf(entry) + '\n');
    const auto [first, last] = found.first();
    qsizetype lastEntry = first;
    for (qsizetype i = first + 1; i < last; ++i) {
        const Line& line = lines.at(i);
        const std::optional<Entry> e = entryOf(line.text);
        if (!e)
            continue;
        lastEntry = i;
        if (sameName(e->key, entry.key)) {
            QByteArray out = content;
            return out.replace(line.begin, line.end - line.begin, lineOf(entry));
        }
    }
    // After the section's last entry, before the blank lines that end it.
    const qsizetype at = lines.at(lastEntry).end;
    QByteArray added = lineOf(entry);
    if (content.at(at - 1) != '\n')
        added.prepend('\n');
    QByteArray out = content;
    return out.insert(at, added);
}

void replace(const QString& path, const QByteArray& content)
{
    AtomicFile file(path, AtomicFile::Style::Document);
    file.buffer() = content;
    file.commit();
    // libodbcinst keeps the values it has read for a while and forgets them
    // only when it writes an ini file itself: one that keeps nothing.
    SQLWritePrivateProfileString("qtool", nullptr, nullptr, "/dev/null");
}

} // namespace OdbcIniFile
