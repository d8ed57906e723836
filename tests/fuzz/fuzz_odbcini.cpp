// The user's odbc.ini is anybody's: any bytes at all, written by hand, by
// other programs or by unixODBC itself. The start-up reads its data source
// from it and writes it back with that source replaced and listed; the
// sections it does not touch must stay as they were, the source must read
// back as written, by our reader and by libodbcinst, which the driver
// manager reads it with.
#include "startup/OdbcIniFile.h"
#include "startup/SettingsCheck.h"

#include <QDir>
#include <QTemporaryDir>

#include <odbcinst.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char* what, int line)
{
    std::fprintf(stderr, "fuzz_odbcini.cpp:%d: %s\n", line, what);
    std::abort();
}
#define check(ok) ((ok) ? void() : fail(#ok, __LINE__))

// The keys the registrar writes, one of each (keys match ignoring case).
const char* const kKeys[]
    = {"Driver",     "DataBase",        "LastUser", "Server", "Trusted_Connection", "Port", "TDS_Version",
       "Servername", "UseDeclareFetch", "StepAPI",  "NoCreat"};

// A line as libodbcinst reads it: a C string, blanks around it dropped.
QByteArray textOf(const QByteArray& line)
{
    const qsizetype nul = line.indexOf('\0');
    return (nul < 0 ? line : line.left(nul)).trimmed();
}

bool isHeader(const QByteArray& line)
{
    return textOf(line).startsWith('[');
}

QString headerName(const QByteArray& line)
{
    const QByteArray t = textOf(line);
    const qsizetype close = t.indexOf(']');
    return QString::fromLocal8Bit(t.mid(1, (close < 0 ? t.size() : close) - 1)).trimmed();
}

// The content split at its section headers: what comes before the first,
// then each section from its header to the next one, with its name.
struct Chunk {
    QString name; // empty before the first header
    QByteArray bytes;
};

QList<Chunk> chunksOf(const QByteArray& content)
{
    QList<Chunk> chunks{Chunk{}};
    qsizetype pos = 0;
    while (pos < content.size()) {
        const qsizetype lf = content.indexOf('\n', pos);
        const qsizetype end = lf < 0 ? content.size() : lf + 1;
        const QByteArray line = content.sliced(pos, end - pos);
        if (isHeader(line))
            chunks.append(Chunk{headerName(line), {}});
        chunks.last().bytes += line;
        pos = end;
    }
    return chunks;
}

// Names as libodbcinst compares them: letter case aside in ASCII alone.
bool sameName(const QString& a, const QString& b)
{
    return a.size() == b.size() && a.toUtf8().toLower() == b.toUtf8().toLower();
}

// Every section of content not named name is in out, byte for byte and in
// the same order; so is what comes before the first header.
void checkKept(const QByteArray& content, const QByteArray& out, const QString& name)
{
    const QList<Chunk> chunks = chunksOf(content);
    check(out.startsWith(chunks.first().bytes));
    qsizetype from = chunks.first().bytes.size();
    for (qsizetype i = 1; i < chunks.size(); ++i) {
        const Chunk& c = chunks.at(i);
        if (sameName(c.name, name))
            continue;
        // The file's last line may get the line end it lacked.
        const qsizetype at = out.indexOf(c.bytes, from);
        check(at >= 0);
        from = at + c.bytes.size();
    }
}

QString libodbcinstValue(const QString& section, const QString& key)
{
    char buffer[2048] = {};
    const int n = SQLGetPrivateProfileString(section.toLocal8Bit().constData(), key.toLocal8Bit().constData(),
                                             "\x01none", buffer, sizeof buffer, "odbc.ini");
    return QString::fromLocal8Bit(buffer, qMax(n, 0));
}

// False when libodbcinst cannot read the file at all.
bool libodbcinstReads()
{
    char buffer[4096] = {};
    return SQLGetPrivateProfileString(nullptr, nullptr, "", buffer, sizeof buffer, "odbc.ini") >= 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/fuzz_odbcini-XXXXXX"));
    qputenv("ODBCINI", dir.filePath(QStringLiteral("odbc.ini")).toLocal8Bit());
    SQLSetConfigMode(ODBC_USER_DSN);
    return 0;
}

// Input: the alias, NUL, its key=value lines (a key byte, then the value),
// NUL, then the file's bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype nul1 = input.indexOf('\0');
    const qsizetype nul2 = nul1 < 0 ? -1 : input.indexOf('\0', nul1 + 1);
    if (nul2 < 0)
        return 0;
    QString alias = QString::fromUtf8(input.left(nul1));
    if (SettingsCheck::aliasProblem(alias))
        alias = QStringLiteral("QOVA");
    QList<OdbcIniFile::Entry> entries;
    bool used[std::size(kKeys)] = {};
    for (const QByteArray& line : input.sliced(nul1 + 1, nul2 - nul1 - 1).split('\n')) {
        if (line.isEmpty())
            continue;
        const size_t k = uchar(line.at(0)) % std::size(kKeys);
        const QString value = QString::fromUtf8(line.mid(1));
        // The registrar refuses these before it writes; a key it writes once.
        if (used[k] || SettingsCheck::valueProblem(value))
            continue;
        used[k] = true;
        entries.append({QString::fromLatin1(kKeys[k]), value});
    }
    const QByteArray content = input.sliced(nul2 + 1);

    // Reading any bytes.
    (void)OdbcIniFile::section(content, alias);

    const QByteArray written = OdbcIniFile::withSection(content, alias, entries);
    qsizetype block = alias.toLocal8Bit().size() + 4;
    for (const OdbcIniFile::Entry& e : std::as_const(entries))
        block += e.key.toLocal8Bit().size() + e.value.toLocal8Bit().size() + 2;
    check(written.size() <= content.size() + block + 2);
    check(OdbcIniFile::section(written, alias) == entries);
    checkKept(content, written, alias);

    // Listed under the data sources, the source itself left as it is.
    const QString sources = QStringLiteral("ODBC Data Sources");
    const OdbcIniFile::Entry listed{alias, QStringLiteral("SQL Server")};
    const QByteArray after = OdbcIniFile::withValue(written, sources, listed);
    check(after.size() <= written.size() + block + sources.size() + 16);
    check(OdbcIniFile::section(after, alias) == entries);
    const std::optional<QList<OdbcIniFile::Entry>> list = OdbcIniFile::section(after, sources);
    check(list.has_value());
    const auto first = std::find_if(list->cbegin(), list->cend(),
                                    [&](const OdbcIniFile::Entry& e) { return sameName(e.key, alias); });
    check(first != list->cend() && first->value == listed.value);
    checkKept(written, after, sources);

    // The driver manager's reader finds what was written, in a file it can
    // read at all (it gives up on one with a line before the first section,
    // which stays as it is).
    const QString path = qEnvironmentVariable("ODBCINI");
    OdbcIniFile::replace(path, content);
    if (!libodbcinstReads())
        return 0;
    // Where the registrar finds its source and listing and writes nothing,
    // the driver manager must find them too.
    if (OdbcIniFile::section(content, alias) == entries) {
        const std::optional<QList<OdbcIniFile::Entry>> before = OdbcIniFile::section(content, sources);
        if (before && std::count(before->cbegin(), before->cend(), listed) == 1) {
            for (const OdbcIniFile::Entry& e : std::as_const(entries))
                check(libodbcinstValue(alias, e.key) == e.value);
            check(libodbcinstValue(sources, alias) == listed.value);
        }
    }
    OdbcIniFile::replace(path, after);
    check(libodbcinstReads());
    for (const OdbcIniFile::Entry& e : std::as_const(entries))
        check(libodbcinstValue(alias, e.key) == e.value);
    check(libodbcinstValue(sources, alias) == listed.value);
    return 0;
}
