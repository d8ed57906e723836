/*
 * Turns the arguments of qtool-export into an Options value, or into an exit code when the run
 * ends here for help, the version or a usage error. parse() reads the arguments, lets a job file
 * add its own and reads them again, then passes one Options through a row of checks. Each check
 * fills its part and returns nothing to go on, or a code to stop. Their order matters: the output
 * name may decide the format, and the later checks ask the format what it takes. The statement is
 * only noted here, as a file name or as text.
 */
#include "export/cli/CommandLine.h"

#include "common/AppError.h"
#include "common/ErrorText.h"
#include "common/IoErrorText.h"
#include "common/NativeName.h"
#include "common/SecureWipe.h"
#include "engine/BackendDatabase.h"
#include "engine/BackendRegistry.h"
#include "engine/DatabaseName.h"
#include "engine/ParameterValues.h"
#include "engine/Session.h"
#include "export/ExportFormat.h"
#include "export/ExportRun.h"
#include "export/ScriptWorkbook.h"
#include "export/cli/ConsoleUi.h"
#include "export/cli/ExportSteps.h"
#include "export/cli/ExportWatch.h"
#include "export/cli/JobOptions.h"
#include "export/cli/ScriptExport.h"
#include "startup/ConnectionSettings.h"
#include "startup/ConnectionSetup.h"
#include "startup/ConnectionStart.h"
#include "startup/SettingsCheck.h"
#include "startup/SettingsLocation.h"
#include "statement/QueryRule.h"
#include "statement/ScriptSplitter.h"
#include "statement/SqlTextFile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <new>
#include <optional>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

namespace {

using namespace ExportSteps;

// "a, b or c".
QString orList(const QStringList& items)
{
    // An empty list gives an empty text and a single item stands alone, so below there is at least
    // one item in front of the " or ".
    if (items.size() < 2)
        return items.join(QString());
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" or ") + items.back();
}

// The formats qtool-export writes, each as fill() gives it; with an
// option, only those that take it.
QString formatList(const std::function<QString(const ExportFormat::Format&)>& fill,
                   ExportFormat::Option option = ExportFormat::NoOptions)
{
    // Built from the table of writable formats at each call, so that help and error messages name
    // a new format without a change here.
    QStringList items;
    for (const ExportFormat::Format* f : ExportFormat::writable()) {
        if (option == ExportFormat::NoOptions || f->takes(option))
            items << fill(*f);
    }
    return orList(items);
}

QString upperName(const ExportFormat::Format& f)
{
    return ExportFormat::name(f).toUpper();
}

// The values of --param NAME=VALUE; the first argument that is none, if
// any.
std::optional<QString> readParameters(const QStringList& arguments, ParameterValues& values)
{
    for (const QString& argument : arguments) {
        // As the statement's own text is read (see --query).
        const QString given = QString::fromUtf8(NativeName::encode(argument));
        // Cut at the first equals sign only, so the value may hold more of them: "cond=a=b" sets
        // cond to "a=b".
        const qsizetype eq = given.indexOf(QLatin1Char('='));
        // Refuses both a missing sign (-1) and an empty name (0). "NAME=" passes and gives the
        // parameter an empty text, which is not the same as leaving it without a value.
        if (eq <= 0)
            return given;
        values.set(given.left(eq), given.mid(eq + 1));
    }
    return std::nullopt;
}

QString formatNames()
{
    return formatList([](const ExportFormat::Format& f) { return ExportFormat::name(f); });
}

// The formats that --encoding is for, whether they take the full choice of encodings or just the
// Big5 ones; used when another format is given it.
QString encodingFormats()
{
    return formatList(upperName, ExportFormat::Option(ExportFormat::TakesEncoding | ExportFormat::TakesBig5Encoding));
}

// The options, the help and the checks of the command line.
class CommandLine {
public:
    CommandLine();
    // Ends the run for --help, --version and a usage error.
    OrExit<Options> parse(int argc, char** argv);

private:
    static QString description();
    int usage(const QString& problem) const;
    // The checks of one option each, filling options; an exit code ends
    // the run.
    std::optional<int> takeFormat(Options& options) const;
    std::optional<int> takeEncoding(Options& options) const;
    std::optional<int> takeTimeout(Options& options) const;
    std::optional<int> takeScript(Options& options) const;
    std::optional<int> takeOutput(Options& options) const;
    std::optional<int> takeExtra(Options& options) const;
    // --job FILE: its settings in front of the command line's; an exit
    // code ends the run.
    std::optional<int> takeJob(QStringList& arguments);

    QCommandLineParser m_parser;
    // The options are members so that parse() and the checks ask the parser with the same object
    // that was registered, not with a name spelled a second time. One added here must also go into
    // the list in the constructor, or the parser refuses it as unknown.
    const QCommandLineOption m_settings{QStringLiteral("settings"),
                                        QStringLiteral("Settings file (default: the first one found, see above)."),
                                        QStringLiteral("FILE")};
    const QCommandLineOption m_sql{
        QStringLiteral("sql"), QStringLiteral("Read the statement from a .SQL file (CP950)."), QStringLiteral("FILE")};
    const QCommandLineOption m_query{QStringLiteral("query"), QStringLiteral("The statement itself."),
                                     QStringLiteral("TEXT")};
    const QCommandLineOption m_format{QStringLiteral("format"),
                                      formatNames() + QStringLiteral(" (default: from the output file's extension)."),
                                      QStringLiteral("FORMAT")};
    const QCommandLineOption m_encoding{
        QStringLiteral("encoding"),
        formatList(upperName, ExportFormat::TakesEncoding)
            + QStringLiteral(": utf-8-bom (the default; Excel opens it right), utf-8, cp950 or big5-hkscs; ")
            + formatList(upperName, ExportFormat::TakesBig5Encoding)
            + QStringLiteral(": cp950 (the default) or big5-hkscs."),
        QStringLiteral("NAME")};
    const QCommandLineOption m_output{{QStringLiteral("o"), QStringLiteral("output")},
                                      QStringLiteral("The file to write (replaced when it exists). Placeholders: "
                                                     "{date:FMT} and {time:FMT} (the run's start, fields yyyy MM "
                                                     "dd HH mm ss), {roc:FMT} (yyy: the ROC year), {param:NAME}, "
                                                     "{sheet}, {n} (the part); {{ and }} for braces."),
                                      QStringLiteral("FILE")};
    const QCommandLineOption m_timeout{
        QStringLiteral("timeout"),
        QStringLiteral("Seconds a statement may run, or the database stay silent, before the export fails "
                       "(default: QueryTimeout of the settings; 0: no limit)."),
        QStringLiteral("N")};
    // Repeatable, so it is read with values(), which keeps every one in the order given; value()
    // would return just the last.
    const QCommandLineOption m_param{
        QStringLiteral("param"),
        QStringLiteral("The value of the statement's parameter :NAME, as text the database casts, bound apart "
                       "from the statement (repeatable; names ignore letter case, the last value given for a name "
                       "counts). A parameter without a value fails the export, naming it."),
        QStringLiteral("NAME=VALUE")};
    const QCommandLineOption m_script{
        QStringLiteral("script"),
        QStringLiteral("Run every statement of the text, one after another, each as a query of its own (the text is "
                       "cut at each ; outside quotes and comments, on SQL Server also at a line of GO alone); a "
                       "refused or failed statement stops there, named by its number and line. ")
            + formatList(upperName, ExportFormat::HoldsSheets)
            + QStringLiteral(" writes one workbook: a sheet a statement, named by a /* sheet: NAME */ comment at its "
                             "start, else 結果1, 結果2, …, and the sheet SQL (the statements, their rows and run "
                             "times, the database, the time of the export). The other formats write a file a "
                             "statement, named after the output and the sheet: -o out.csv gives out-結果1.csv, "
                             "out-結果2.csv, ….")};
    const QCommandLineOption m_sqlSheet{QStringLiteral("sql-sheet"),
                                        formatList(upperName, ExportFormat::HoldsSheets)
                                            + QStringLiteral(" only: the sheet SQL for a single statement too.")};
    // The options that JobOptions defines, --job among them. They are registered as a group and
    // handed back to JobOptions to be read.
    const JobOptions::Options m_jobs;
};

CommandLine::CommandLine()
{
    m_parser.setApplicationDescription(description());
    m_parser.addHelpOption();
    m_parser.addVersionOption();
    m_parser.addOptions(
        {m_settings, m_sql, m_query, m_format, m_encoding, m_output, m_timeout, m_param, m_script, m_sqlSheet});
    m_parser.addOptions(m_jobs.all());
}

QString CommandLine::description()
{
    // The exit codes and the places searched for settings are plain text here. Nothing ties them
    // to the code that acts on them, so a change there has to be repeated in this text.
    return QStringLiteral("Runs one query statement (with --script, each of several) and writes its rows to ")
        + formatList([](const ExportFormat::Format& f) {
               // The table's description is read as Latin-1, so a character outside it would come
               // out garbled in the help.
               return QString::fromLatin1(f.description) + QStringLiteral(" (.") + upperName(f) + QLatin1Char(')');
           })
        + QStringLiteral(
               ", as the export window does.\n"
               "Without --format the format follows the output file's extension.\n"
               "The connection comes from the same settings as the desktop program: --settings FILE, else the first "
               "of qtool.ini in this program's folder, $XDG_CONFIG_HOME/qtool/qtool.ini (~/.config/qtool/qtool.ini) "
               "and /etc/qtool/qtool.ini. A relative SQLite DBName is taken against the settings file's folder.\n"
               "Ctrl+C (SIGINT) or SIGTERM stops the export: an existing output file stays as it was.\n"
               "Exit codes: 0 done, 1 usage error (no settings file found too), 2 connection or database error "
               "(a timeout too), 3 refused (not a query), 4 file error (a settings file that cannot be read too), "
               "5 any other error (out of memory too), 6 stopped by Ctrl+C or SIGTERM.");
}

// Prints the problem, then the whole help, and returns the code instead of ending the process. The
// int converts to the result of parse() as well as to that of a check, so both can simply return
// usage(...).
int CommandLine::usage(const QString& problem) const
{
    ConsoleUi::printLine(QStringLiteral("qtool-export: ") + problem);
    ConsoleUi::printLine(m_parser.helpText());
    return UsageError;
}

OrExit<Options> CommandLine::parse(int argc, char** argv)
{
    // The arguments' own bytes, not QCoreApplication::arguments(): a file
    // name that is no UTF-8 (Big5 from a zh_TW shell) must name that file.
    QStringList arguments;
    // Starts at 0 because QCommandLineParser::parse() expects the program's name as the first item
    // and skips it.
    for (int i = 0; i < argc; ++i)
        arguments << NativeName::decode(QByteArray(argv[i]));
    // parse() and not process(): the latter prints its own messages and ends the process, leaving
    // no room for the job file or for this program's exit codes. It also means that --help and
    // --version must be looked for by hand below.
    if (!m_parser.parse(arguments))
        return usage(m_parser.errorText());
    // Before any option is looked at, so that everything below sees the job's settings and the
    // command line's as one.
    if (const std::optional<int> code = takeJob(arguments))
        return *code;
    // Asked for, they are the output: standard output.
    if (m_parser.isSet(QStringLiteral("help"))) {
        std::fputs((m_parser.helpText() + JobOptions::helpExamples()).toLocal8Bit().constData(), stdout);
        return Success;
    }
    if (m_parser.isSet(QStringLiteral("version"))) {
        // Joined by the compiler, so QTOOL_VERSION has to be a string literal. fputs adds no line
        // end of its own.
        std::fputs("qtool-export " QTOOL_VERSION "\n", stdout);
        return Success;
    }
    // Catches a statement left without quotes: of --query select 1 the option takes "select"
    // alone, and the "1" is refused here instead of being dropped.
    if (!m_parser.positionalArguments().isEmpty())
        return usage(QStringLiteral("unexpected argument ") + m_parser.positionalArguments().front());
    // Equal means both or neither were given, and both cases are refused: there has to be exactly
    // one source for the statement.
    if (m_parser.isSet(m_sql) == m_parser.isSet(m_query))
        return usage(QStringLiteral("give either --sql FILE or --query TEXT"));
    Options options;
    options.fromFile = m_parser.isSet(m_sql);
    // An option that was not given reads as an empty text, so one of these two stays empty and
    // fromFile tells which to use.
    options.sqlFile = m_parser.value(m_sql);
    options.query = m_parser.value(m_query);
    // Covers a missing -o and an empty name alike, so the checks below can rely on a name being
    // there.
    if (m_parser.value(m_output).isEmpty())
        return usage(QStringLiteral("-o FILE is required"));
    // The order is part of the checks. takeOutput() sets the name from which takeFormat() may read
    // the extension, and takeEncoding(), takeScript() and takeExtra() use the format without
    // testing that there is one. The first to return a code ends the run, so only one problem is
    // reported at a time.
    for (const auto take : {&CommandLine::takeOutput, &CommandLine::takeFormat, &CommandLine::takeEncoding,
                            &CommandLine::takeTimeout, &CommandLine::takeScript, &CommandLine::takeExtra}) {
        if (const std::optional<int> code = (this->*take)(options))
            return *code;
    }
    // The text handed back is the first argument that is no NAME=VALUE, so the message can quote
    // it. Those before it are already in options.parameters, which no longer matters as the run
    // ends.
    if (const std::optional<QString> bad = readParameters(m_parser.values(m_param), options.parameters))
        return usage(QStringLiteral("--param must be NAME=VALUE, not ") + *bad);
    // The settings' folder names objects.ini and a relative SQLite file,
    // which go on as text: a name Qt cannot keep is refused, not changed.
    options.settings = m_parser.value(m_settings);
    if (!NativeName::isUtf8(options.settings))
        return usage(QStringLiteral("--settings: the file name is not UTF-8; name the file in UTF-8 (a link "
                                    "will do)"));
    return options;
}
std::optional<int> CommandLine::takeJob(QStringList& arguments)
{
    // Without --job the arguments and the first parse stand as they are.
    if (!m_parser.isSet(m_jobs.job))
        return std::nullopt;
    if (const std::optional<int> refused
        = refusedBy([&] { arguments = JobOptions::withJob(m_parser, m_jobs, arguments); }))
        return refused;
    // The second parse replaces the results of the first. For an option with one value the parser
    // returns the last one given, so what is typed wins over the job: --timeout 60 in the file and
    // --timeout 10 on the command line give 10.
    if (!m_parser.parse(arguments))
        return usage(m_parser.errorText());
    return std::nullopt;
}

// Its placeholders' values, before anything runs.
std::optional<int> CommandLine::takeOutput(Options& options) const
{
    // A bad placeholder is a mistake in the command line, so the error's text is shown as a usage
    // error with the help.
    try {
        options.outputName
            = JobOptions::output(m_parser.value(m_output), JobOptions::params(m_parser), QDateTime::currentDateTime());
    } catch (const AppError& e) {
        return usage(e.message());
    }
    // takeFormat() looks at the extension of this name when there is no --format, so it must be
    // set even though outputName holds the pattern as well.
    options.output = options.outputName->first;
    return std::nullopt;
}

std::optional<int> CommandLine::takeExtra(Options& options) const
{
    try {
        // Reads *options.format, and so has to stay behind takeFormat() in the order that parse()
        // keeps.
        options.extra = JobOptions::values(m_parser, m_jobs, *options.format);
    } catch (const AppError& e) {
        return usage(e.message());
    }
    return std::nullopt;
}

std::optional<int> CommandLine::takeFormat(Options& options) const
{
    // A given --format decides alone: --format csv with -o out.txt writes CSV. A name it does not
    // know is refused even if the file's extension would have told the format.
    options.format = m_parser.isSet(m_format) ? ExportFormat::fromName(m_parser.value(m_format))
                                              : ExportFormat::fromFileName(options.output);
    if (options.format)
        return std::nullopt;
    // The conditional binds more loosely than +, so each message keeps its own list: the names for
    // a wrong --format, the extensions for an output file that tells nothing.
    return usage(m_parser.isSet(m_format) ? QStringLiteral("--format must be ") + formatNames()
                                          : QStringLiteral("give --format, or an output file ending in ")
                         + formatList([](const ExportFormat::Format& f) { return ExportFormat::extension(f); }));
}

std::optional<int> CommandLine::takeEncoding(Options& options) const
{
    // Leaves options.encoding at the value it starts with.
    if (!m_parser.isSet(m_encoding))
        return std::nullopt;
    // Three questions, from wide to narrow: does the format take an encoding at all, is the name
    // known, and does this format take that one. utf-8 for a format limited to Big5 passes the
    // first two and is refused by the third, whose message names the two that are left.
    if (!options.format->takes(ExportFormat::Option(ExportFormat::TakesEncoding | ExportFormat::TakesBig5Encoding)))
        return usage(QStringLiteral("--encoding is for ") + encodingFormats() + QStringLiteral(" only"));
    const std::optional<ExportFormat::Encoding> named = ExportFormat::encodingFromName(m_parser.value(m_encoding));
    if (!named)
        return usage(QStringLiteral("--encoding must be one of ")
                     + ExportFormat::encodingNames().join(QStringLiteral(", ")));
    if (!ExportFormat::takesEncoding(*options.format, *named))
        return usage(QStringLiteral("--encoding for %1 must be cp950 or big5-hkscs").arg(upperName(*options.format)));
    options.encoding = *named;
    return std::nullopt;
}

std::optional<int> CommandLine::takeTimeout(Options& options) const
{
    if (!m_parser.isSet(m_timeout))
        return std::nullopt;
    bool ok = false;
    options.timeout = m_parser.value(m_timeout).toInt(&ok);
    // toInt() gives 0 for text that is no number or does not fit an int, and 0 here means no
    // limit. Without the look at ok, a mistyped --timeout 6O would switch the timeout off.
    if (!ok || options.timeout < 0)
        return usage(QStringLiteral("--timeout must be a number of seconds"));
    // A number that reads well may still be refused by the rule for timeouts in SettingsCheck,
    // whose text is shown behind the option's name.
    if (std::optional<QString> problem = SettingsCheck::timeoutProblem(options.timeout))
        return usage(QStringLiteral("--timeout: ") + *problem);
    return std::nullopt;
}

// Checks the options that depend on how many statements run and on whether the format holds
// sheets. {sheet} in the output name makes sense only where each statement writes its own file: -o
// {sheet}.csv passes with --script, but is refused without it, and for a workbook format with or
// without it.
std::optional<int> CommandLine::takeScript(Options& options) const
{
    options.script = m_parser.isSet(m_script);
    options.sqlSheet = m_parser.isSet(m_sqlSheet);
    // Only a format with sheets has a place for the one that lists the statements. --script is not
    // required, as the option is meant for a single statement too.
    if (options.sqlSheet && !options.format->takes(ExportFormat::HoldsSheets))
        return usage(QStringLiteral("--sql-sheet is for ") + formatList(upperName, ExportFormat::HoldsSheets)
                     + QStringLiteral(" only"));
    // {sheet} names the file a statement of a script writes.
    if (options.outputName && options.outputName->pattern.namesSheet()
        && (!options.script || options.format->takes(ExportFormat::HoldsSheets)))
        return usage(QStringLiteral("{sheet} is for --script with a file a statement (not ")
                     + formatList(upperName, ExportFormat::HoldsSheets) + QStringLiteral(")"));
    return std::nullopt;
}

} // namespace

// The parser and its options live only for this call, so whatever the run needs later has to be in
// the Options returned.
OrExit<Options> parseCommandLine(int argc, char** argv)
{
    CommandLine commandLine;
    return commandLine.parse(argc, argv);
}
