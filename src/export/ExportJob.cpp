/*
 * Reads a job file into checked entries and writes one from a draft. read() limits the size,
 * decodes strictly and feeds readLine() line by line, with the current section carried between the
 * calls by reference. A [job] value passes checkValue() before it is stored with its line number,
 * which later messages point to. What depends on several keys is checked once all lines are in.
 */
#include "export/ExportJob.h"

#include "common/AppError.h"
#include "common/IoErrorText.h"
#include "common/NativeName.h"
#include "export/ExportEncoding.h"
#include "export/ExportFormat.h"
#include "export/OutputName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// No job is longer; a larger file is no job.
constexpr qint64 kMaxJobBytes = 1 << 20;

// checkValue() accepts the words of both lists, while flag() looks at the true ones alone, so a
// missing key and a false word both read as false.
const QStringList kFlagTrue{QStringLiteral("1"), QStringLiteral("true"), QStringLiteral("yes")};
const QStringList kFlagFalse{QStringLiteral("0"), QStringLiteral("false"), QStringLiteral("no")};

QByteArray readBytes(const QString& path)
{
    const auto cannot
        = [&path](const QString& reason) { return FileError(QStringLiteral("cannot read %1: %2").arg(path, reason)); };
    // Opened by its bytes, as -o and --sql are.
    const int fd = ::open(NativeName::encode(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw cannot(IoErrorText::systemReason(errno));
    QFile file;
    // From a successful open on, the QFile closes the descriptor; when it fails, the descriptor is
    // still this function's to close.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw cannot(file.errorString());
    }
    // Asks for one byte more than the limit: a file of exactly 1048576 bytes passes, and a larger
    // one is noticed without being read whole.
    const QByteArray bytes = file.read(kMaxJobBytes + 1);
    if (file.error() != QFileDevice::NoError)
        throw cannot(QFileInfo(file).isDir() ? IoErrorText::systemReason(EISDIR) : file.errorString());
    if (bytes.size() > kMaxJobBytes)
        throw cannot(QStringLiteral("larger than a job file may be (1 MB)"));
    return bytes;
}

// A comment runs from a ";" or "#" after a blank to the line's end.
QString withoutComment(const QString& value)
{
    // Starts at 1 because a mark counts only after a blank: "a;b" stays whole, while "a ; b" gives
    // "a ", whose blank the caller trims.
    for (qsizetype i = 1; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if ((c == QLatin1Char(';') || c == QLatin1Char('#')) && value.at(i - 1).isSpace())
            return value.left(i);
    }
    return value;
}

} // namespace

ExportJob ExportJob::read(const QString& path)
{
    ExportJob job;
    job.m_fileName = path;
    job.m_folder = QFileInfo(path).absolutePath();
    QByteArray bytes = readBytes(path);
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // Stateless makes a sequence cut short at the end of the file an error instead of leaving it
    // waiting for more input.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError())
        throw AppError(QStringLiteral("%1: not UTF-8 text").arg(path));
    QString section;
    int number = 0;
    // Numbers start at 1 and count blank and comment lines too, so they match an editor's. The CR
    // of a CR LF ending goes with the trim in readLine().
    for (const QStringView line : QStringView(text).split(QLatin1Char('\n')))
        job.readLine(line.toString(), ++number, section);
    if (!job.m_hasJob)
        throw AppError(QStringLiteral("%1: no [job] section").arg(path));
    // The two keys may come in either order, so this waits for the last line. A job with neither
    // passes here.
    if (job.value("Sql") && job.value("Query"))
        job.fail(job.value("Query")->line, QStringLiteral("Query: give Sql or Query, not both"));
    return job;
}

void ExportJob::fail(int line, const QString& what) const
{
    throw AppError(QStringLiteral("%1:%2: %3").arg(m_fileName).arg(line).arg(what));
}

void ExportJob::readLine(const QString& raw, int number, QString& section)
{
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
        return;
    if (line.startsWith(QLatin1Char('['))) {
        const QString name = withoutComment(line).trimmed();
        if (!name.endsWith(QLatin1Char(']')))
            fail(number, QStringLiteral("a section's name ends in \"]\""));
        // Blanks inside the brackets are dropped as well: "[ Job ]" gives "job".
        section = name.mid(1, name.size() - 2).trimmed().toLower();
        if (section != QLatin1String("job") && section != QLatin1String("params"))
            fail(number,
                 QStringLiteral("unknown section [%1] (a job has [job] and [params])").arg(name.mid(1).chopped(1)));
        // Stays set once [job] was seen, so a later [params] does not clear it and sections may
        // come in any order.
        m_hasJob = m_hasJob || section == QLatin1String("job");
        return;
    }
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // Catches both a missing "=" (-1) and a line that starts with one (0), so the key is never
    // empty. Only the first "=" splits: a query may hold more of them.
    if (eq <= 0)
        fail(number, QStringLiteral("a line of its own is KEY=VALUE"));
    const QString key = line.left(eq).trimmed();
    // The comment is cut before the trim, for parameters too, so no value can hold a blank
    // followed by ";" or "#".
    const Entry entry{withoutComment(line.mid(eq + 1)).trimmed(), number};
    if (section == QLatin1String("params")) {
        // Parameter names are free but unique whatever their case; the list keeps the file's order
        // and spelling.
        for (const auto& p : std::as_const(m_params)) {
            if (p.first.compare(key, Qt::CaseInsensitive) == 0)
                fail(number, QStringLiteral("%1: given twice (line %2 first)").arg(key).arg(p.second.line));
        }
        m_params.append({key, entry});
        return;
    }
    // Unknown sections have already failed, so past this check the section can only be "job".
    if (section.isEmpty())
        fail(number, QStringLiteral("%1: a key before [job]").arg(key));
    for (const char* known : Keys) {
        if (key.compare(QLatin1StringView(known), Qt::CaseInsensitive) != 0)
            continue;
        // Looked up and stored under the spelling in Keys, so "format" and "FORMAT" count as the
        // same key.
        if (const auto it = m_values.find(QString::fromLatin1(known)); it != m_values.end())
            fail(number, QStringLiteral("%1: given twice (line %2 first)").arg(key).arg(it->second.line));
        checkValue(known, entry);
        m_values[QString::fromLatin1(known)] = entry;
        return;
    }
    fail(number,
         QStringLiteral("%1: unknown key (a job takes %2)")
             .arg(key, QStringList(std::begin(Keys), std::end(Keys)).join(QStringLiteral(", "))));
}

void ExportJob::checkValue(const char* key, const Entry& entry) const
{
    const QString k = QString::fromLatin1(key);
    const QString& v = entry.value;
    // Ends in fail(), which throws, so the checks after a bad value do not run.
    const auto bad = [&](const QString& why) { fail(entry.line, k + QStringLiteral(": ") + why); };
    if (v.isEmpty())
        bad(QStringLiteral("no value"));
    if (k == QLatin1String("Format") && !ExportFormat::fromName(v)) {
        QStringList names;
        for (const ExportFormat::Format* f : ExportFormat::writable())
            names << ExportFormat::name(*f);
        bad(QStringLiteral("must be one of ") + names.join(QStringLiteral(", ")));
    }
    if (k == QLatin1String("Encoding") && !ExportFormat::encodingFromName(v))
        bad(QStringLiteral("must be one of ") + ExportFormat::encodingNames().join(QStringLiteral(", ")));
    if (k == QLatin1String("DateStyle") && !ExportFormat::dateStyleFromName(v))
        bad(QStringLiteral("must be default or roc"));
    if (k == QLatin1String("SplitRows")) {
        bool ok = false;
        // The conversion comes first in the condition because it sets ok. "65535" passes; "0",
        // "-5" and "1e3" are refused.
        if (v.toLongLong(&ok) <= 0 || !ok)
            bad(QStringLiteral("must be a number of rows"));
    }
    if ((k == QLatin1String("Script") || k == QLatin1String("SqlSheet")) && !kFlagTrue.contains(v, Qt::CaseInsensitive)
        && !kFlagFalse.contains(v, Qt::CaseInsensitive))
        bad(QStringLiteral("must be 1 or 0"));
    if (k == QLatin1String("Output")) {
        // Parsed for its errors alone; the result is dropped.
        try {
            (void)OutputName::parse(v);
        } catch (const AppError& e) {
            // Cuts the length of "-o: " without looking for it, so the messages of parse() must
            // begin with that prefix to read properly after "Output: ".
            bad(e.message().mid(QStringLiteral("-o: ").size()));
        }
    }
}

// The lookup is exact: key must be spelled as in Keys, and "sql" would find nothing.
std::optional<ExportJob::Entry> ExportJob::value(const char* key) const
{
    const auto it = m_values.find(QString::fromLatin1(key));
    if (it == m_values.end())
        return std::nullopt;
    return it->second;
}

QString ExportJob::where(const char* key) const
{
    const std::optional<Entry> e = value(key);
    // The line is 0 when the file does not give the key.
    return QStringLiteral("%1:%2: %3").arg(m_fileName).arg(e ? e->line : 0).arg(QLatin1StringView(key));
}

QString ExportJob::resolved(const QString& path) const
{
    // mid(1) keeps the slash: "~/a.sql" becomes the home path and "/a.sql". "~name/a.sql" is not
    // expanded and counts as relative.
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    if (QDir::isAbsolutePath(path))
        return path;
    // Relative to the job's own folder, not the working directory, so a job means the same
    // wherever it is started.
    return QDir(m_folder).filePath(path);
}

bool ExportJob::flag(const char* key) const
{
    const std::optional<Entry> e = value(key);
    return e && kFlagTrue.contains(e->value, Qt::CaseInsensitive);
}

QByteArray ExportJob::text(const Draft& draft)
{
    QString out = QStringLiteral("[job]\n");
    // An empty value must be left out, as checkValue() would refuse "Key=" when the file is read
    // back.
    const auto line = [&out](const char* key, const QString& value) {
        if (!value.isEmpty())
            out += QLatin1StringView(key) + QLatin1Char('=') + value + QLatin1Char('\n');
    };
    line("Sql", draft.sqlFile);
    line("Format", draft.format);
    line("Output", draft.output);
    line("Encoding", draft.encoding);
    if (!draft.params.isEmpty()) {
        // Comes after the [job] keys, since a section runs until the next header. Parameters are
        // written even when empty; readLine() accepts that.
        out += QStringLiteral("[params]\n");
        for (const auto& [name, value] : draft.params)
            out += name + QLatin1Char('=') + value + QLatin1Char('\n');
    }
    return out.toUtf8();
}
