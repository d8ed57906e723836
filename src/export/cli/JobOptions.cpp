/*
 * Reads the export options that a job file can give too, and folds a job file into the command
 * line. withJob() turns the job's entries into ordinary arguments placed ahead of the given ones;
 * params() and values() read such arguments back from a parser, and output() works out the first
 * file name of an -o pattern. Bad input is reported by throwing AppError. Parameter names are
 * compared without regard to case throughout.
 */
#include "export/cli/JobOptions.h"

#include "common/AppError.h"
#include "export/ExportFormat.h"
#include "export/ExportJob.h"

#include <QDir>
#include <QFileInfo>

#include <QCommandLineParser>

#include <algorithm>

namespace JobOptions {

Output output(const QString& pattern, const QList<QPair<QString, QString>>& params, const QDateTime& start)
{
    Output out{OutputName::parse(pattern), {}, {}};
    out.run.start = start;
    out.run.params = params;
    // {sheet} is known only as a script runs: the rest is checked now.
    OutputName::Run check = out.run;
    // The name goes into the copy only: out.run keeps its sheet unset for the real run, while
    // out.first carries the word "sheet" where the pattern has {sheet}.
    if (out.pattern.namesSheet())
        check.sheet = QStringLiteral("sheet");
    out.first = out.pattern.name(check, 1);
    return out;
}

// The names "split-rows" and "date-style" appear again as literals in withJob() and
// checkTogether(), and have to stay the same there.
Options::Options()
    : job(QStringLiteral("job"),
          QStringLiteral("Run the export a job file describes (INI: [job] Settings, Sql or Query, Script, Format, "
                         "Output, Encoding, SplitRows, DateStyle, SqlSheet; [params]); options given here win."),
          QStringLiteral("FILE"))
    , splitRows(QStringLiteral("split-rows"),
                QStringLiteral("After N data rows go on in the next file, each with the header row: named by {n} in "
                               "-o, else with -2, -3, ... before the extension (XLS: at most 65535)."),
                QStringLiteral("N"))
    , dateStyle(QStringLiteral("date-style"),
                QStringLiteral("roc: dates with the year of the Republic of China, 115/01/02 (XLSX: real dates shown "
                               "so); default: each format's own."),
                QStringLiteral("STYLE"))
{
}

QList<QPair<QString, QString>> params(const QCommandLineParser& parser)
{
    QList<QPair<QString, QString>> list;
    for (const QString& given : parser.values(QStringLiteral("param"))) {
        const qsizetype eq = given.indexOf(QLatin1Char('='));
        // Refuses both a missing "=" (-1) and an empty name (0, as in "=D01"). An empty value
        // passes: "dept=" sets dept to nothing. Only the first "=" splits, so "a=b=c" gives a the
        // value "b=c".
        if (eq <= 0)
            throw AppError(QStringLiteral("--param must be NAME=VALUE, not ") + given);
        const QString name = given.left(eq);
        const auto same = std::find_if(list.begin(), list.end(), [&name](const auto& p) {
            return p.first.compare(name, Qt::CaseInsensitive) == 0;
        });
        // A later value replaces the earlier one in its place, with the first spelling kept:
        // "dept=D01" then "DEPT=D02" leaves the single entry dept, D02. withJob() relies on this
        // to let the command line win.
        if (same != list.end())
            same->second = given.mid(eq + 1);
        else
            list.append({name, given.mid(eq + 1)});
    }
    return list;
}

Values values(const QCommandLineParser& parser, const Options& options, const ExportFormat::Format& format)
{
    Values v;

    if (parser.isSet(options.splitRows)) {
        bool ok = false;
        v.splitRows = parser.value(options.splitRows).toLongLong(&ok);
        // Text that is no number clears ok; 0 and negative counts are refused too, since no file
        // could take a row.
        if (!ok || v.splitRows <= 0)
            throw AppError(QStringLiteral("--split-rows must be a number of rows"));
        // A maxRows of 0 means no limit. With a limit of 65535, 65535 passes and 65536 is refused.
        if (format.maxRows > 0 && v.splitRows > format.maxRows)
            throw AppError(QStringLiteral("--split-rows: a %1 file holds at most %2 rows")
                               .arg(ExportFormat::name(format).toUpper())
                               .arg(format.maxRows));
    }
    if (parser.isSet(options.dateStyle)) {
        const std::optional<ExportFormat::DateStyle> style
            = ExportFormat::dateStyleFromName(parser.value(options.dateStyle));
        if (!style)
            throw AppError(QStringLiteral("--date-style must be ")
                           + ExportFormat::dateStyleNames().join(QStringLiteral(" or ")));
        v.dateStyle = *style;
    }
    return v;
}

namespace {

// Where a job's Output lies: against the job's folder, whose braces are
// no placeholders.
QString jobOutput(const ExportJob& job, const QString& value)
{
    if (QDir::isAbsolutePath(value))
        return value;
    // Only the tilde is cut, so "~/out/a.csv" becomes the home folder plus "/out/a.csv". A form
    // such as "~name/a.csv" is not expanded and counts as relative to the job's folder.
    if (value == QLatin1String("~") || value.startsWith(QLatin1String("~/")))
        return OutputName::escaped(QDir::homePath()) + value.mid(1);
    // Only the folder is escaped. The value is appended as it is, so that its own placeholders,
    // such as {param:dept}, still work.
    return OutputName::escaped(job.folder() + QLatin1Char('/')) + value;
}

// What the job's values mean together with the command line's, checked
// here so that the messages name the job's lines.
void checkTogether(const ExportJob& job, const QCommandLineParser& parser, const QString& output,
                   const QList<QPair<QString, QString>>& params)
{
    const auto fail
        = [&job](const char* key, const QString& why) { throw AppError(job.where(key) + QStringLiteral(": ") + why); };
    // The format comes from --format, else the job's Format, else the output's file name. A source
    // that is given but unknown yields null and does not fall through to the next one.
    const ExportFormat::Format* format = parser.isSet(QStringLiteral("format"))
        ? ExportFormat::fromName(parser.value(QStringLiteral("format")))
        : job.value("Format") ? ExportFormat::fromName(job.value("Format")->value)
                              : ExportFormat::fromFileName(output);
    if (!format)
        return; // run() says what is missing
    // This check and the two below skip a job value that the command line overrides, since it will
    // not take effect.
    const std::optional<ExportJob::Entry> encoding = job.value("Encoding");
    if (encoding && !parser.isSet(QStringLiteral("encoding"))
        && !ExportFormat::takesEncoding(*format, *ExportFormat::encodingFromName(encoding->value)))
        fail("Encoding",
             QStringLiteral("%1 is not for %2").arg(encoding->value, ExportFormat::name(*format).toUpper()));
    const std::optional<ExportJob::Entry> split = job.value("SplitRows");
    // Text that is no number converts to 0 and passes here; values() refuses it as --split-rows.
    if (split && !parser.isSet(QStringLiteral("split-rows")) && format->maxRows > 0
        && split->value.toLongLong() > format->maxRows)
        fail("SplitRows",
             QStringLiteral("a %1 file holds at most %2 rows")
                 .arg(ExportFormat::name(*format).toUpper())
                 .arg(format->maxRows));
    if (job.value("Output") && !parser.isSet(QStringLiteral("output"))) {
        const OutputName name = OutputName::parse(output);
        // Looked up before the name is built, so that the message can say where to give the
        // missing value.
        for (const QString& param : name.parameterNames()) {
            if (std::none_of(params.cbegin(), params.cend(),
                             [&param](const auto& p) { return p.first.compare(param, Qt::CaseInsensitive) == 0; }))
                fail("Output",
                     QStringLiteral("{param:%1} has no value (give it in [params] or as --param %1=VALUE)").arg(param));
        }
        // The values too, before anything runs.
        try {
            (void)JobOptions::output(output, params, QDateTime::currentDateTime());
        } catch (const AppError& e) {
            // Cuts the leading "-o: " from the message, as fail() puts the job's own line in
            // front. The messages from output() have to begin with exactly that prefix.
            fail("Output", e.message().mid(QStringLiteral("-o: ").size()));
        }
    }
}

} // namespace

// parser holds the command line as given, and each job entry is added only where the parser lacks
// that option. For a job with Format and Encoding, run with --format, only --encoding comes from
// the job.
QStringList withJob(const QCommandLineParser& parser, const Options& options, const QStringList& arguments)
{
    const ExportJob job = ExportJob::read(parser.value(options.job));
    QStringList front;
    const auto add = [&](const char* key, const QString& option, bool path) {
        const std::optional<ExportJob::Entry> e = job.value(key);
        if (e && !parser.isSet(option))
            front << QStringLiteral("--") + option << (path ? job.resolved(e->value) : e->value);
    };
    add("Settings", QStringLiteral("settings"), true);
    // One statement: the command line's, else the job's.
    if (!parser.isSet(QStringLiteral("sql")) && !parser.isSet(QStringLiteral("query"))) {
        // Either option on the command line drops both of the job's, so that a job's Sql never
        // meets a --query given there.
        add("Sql", QStringLiteral("sql"), true);
        add("Query", QStringLiteral("query"), false);
    }
    add("Format", QStringLiteral("format"), false);
    add("Encoding", QStringLiteral("encoding"), false);
    add("SplitRows", QStringLiteral("split-rows"), false);
    add("DateStyle", QStringLiteral("date-style"), false);
    // Starts as the command line's value, because checkTogether() may need the file name to tell
    // the format even when the job's Output is not used.
    QString output = parser.value(QStringLiteral("output"));
    if (const std::optional<ExportJob::Entry> e = job.value("Output"); e && !parser.isSet(QStringLiteral("output"))) {
        output = jobOutput(job, e->value);
        front << QStringLiteral("-o") << output;
    }
    if (job.flag("Script") && !parser.isSet(QStringLiteral("script")))
        front << QStringLiteral("--script");
    if (job.flag("SqlSheet") && !parser.isSet(QStringLiteral("sql-sheet")))
        front << QStringLiteral("--sql-sheet");
    // The command line's come later: a name given there wins.
    QList<QPair<QString, QString>> merged = params(parser);
    for (const auto& [name, entry] : job.params()) {
        // Added even when the command line gives the same name, since params() keeps the last
        // value. merged does it the other way round: it starts from the command line's and takes
        // only names still absent. With dept=D01 in the job and --param dept=D02, both end with
        // D02.
        front << QStringLiteral("--param") << name + QLatin1Char('=') + entry.value;
        if (std::none_of(merged.cbegin(), merged.cend(),
                         [&key = name](const auto& p) { return p.first.compare(key, Qt::CaseInsensitive) == 0; }))
            merged.append({name, entry.value});
    }
    checkTogether(job, parser, output, merged);
    // The program name stays first, then the job's arguments, then the given ones. --job itself is
    // still among them, so the list must not be sent through here again.
    return QStringList{arguments.value(0)} + front + arguments.mid(1);
}

QString helpExamples()
{
    // %h is systemd's own specifier for the home directory and is printed as it stands. The keys
    // under [job] have to match those withJob() reads.
    return QStringLiteral(
        "\nExamples:\n"
        "  A job, ~/.config/qtool/jobs/monthly-late.job (INI, UTF-8; paths against its folder):\n"
        "    [job]\n"
        "    Sql=monthly-late.SQL\n"
        "    Output=reports/遲到_{roc:yyyMM}_{param:dept}.TXT\n"
        "    Encoding=big5-hkscs\n"
        "    DateStyle=roc\n"
        "    [params]\n"
        "    dept=D01\n"
        "  run every month by a user systemd timer: ~/.config/systemd/user/qtool-late.service\n"
        "    [Service]\n"
        "    Type=oneshot\n"
        "    ExecStart=/usr/bin/qtool-export --job %h/.config/qtool/jobs/monthly-late.job\n"
        "  and ~/.config/systemd/user/qtool-late.timer\n"
        "    [Timer]\n"
        "    OnCalendar=*-*-01 07:00:00\n"
        "    Persistent=true\n"
        "    [Install]\n"
        "    WantedBy=timers.target\n"
        "  enabled with: systemctl --user enable --now qtool-late.timer; loginctl enable-linger\n"
        "  Its result: systemctl --user status qtool-late.service (the exit code), journalctl --user -u "
        "qtool-late.service (what it said).\n"
        "  Without systemd, a crontab line:\n"
        "    0 7 1 * * /usr/bin/qtool-export --job \"$HOME/.config/qtool/jobs/monthly-late.job\" "
        "2>>\"$HOME/.config/qtool/jobs/late.log\"\n");
}

QString writtenLine(const QStringList& files)
{
    // An empty list would leave nothing after the colon, so this is for a run that finished at
    // least one file.
    return QStringLiteral("qtool-export: files written: ") + files.join(QStringLiteral(", "));
}

} // namespace JobOptions
