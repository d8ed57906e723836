// qtool-export: the exports without windows, for scripts and large results.

#include "common/AppError.h"
#include "common/ErrorText.h"
#include "common/IoErrorText.h"
#include "common/NativeName.h"
#include "common/SecureWipe.h"
#include "engine/BackendDatabase.h"
#include "engine/DatabaseName.h"
#include "engine/Session.h"
#include "export/ExportFormat.h"
#include "export/ExportRun.h"
#include "export/cli/ConsoleProgress.h"
#include "export/cli/ConsoleUi.h"
#include "export/cli/ExportWatch.h"
#include "export/cli/StatementRows.h"
#include "startup/ConnectionSettings.h"
#include "startup/ConnectionSetup.h"
#include "startup/ConnectionStart.h"
#include "startup/SettingsCheck.h"
#include "startup/SettingsLocation.h"
#include "statement/QueryRule.h"
#include "statement/SqlTextFile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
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
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum ExitCode {
    Success = 0,
    UsageError = 1,
    EngineFailure = 2,
    Refused = 3,
    FileFailure = 4,
    OtherFailure = 5,
    Cancelled = 6,
};

int usage(const QCommandLineParser& parser, const QString& problem)
{
    ConsoleUi::printLine(QStringLiteral("qtool-export: ") + problem);
    ConsoleUi::printLine(parser.helpText());
    return UsageError;
}

// "a, b or c".
QString orList(const QStringList& items)
{
    if (items.size() < 2)
        return items.join(QString());
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" or ") + items.back();
}

// The formats qtool-export writes, each as fill() gives it; with an
// option, only those that take it.
QString formatList(const std::function<QString(const ExportFormat::Format&)>& fill,
                   ExportFormat::Option option = ExportFormat::NoOptions)
{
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
        const qsizetype eq = given.indexOf(QLatin1Char('='));
        if (eq <= 0)
            return given;
        values.set(given.left(eq), given.mid(eq + 1));
    }
    return std::nullopt;
}

int run(int argc, char** argv)
{
    // unixODBC converts the wide-character calls with the process locale.
    std::setlocale(LC_ALL, "");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qtool-export"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QTOOL_VERSION));

    QCommandLineParser parser;
    const QString formats = formatList([](const ExportFormat::Format& f) { return ExportFormat::name(f); });
    const QString encodingFormats = formatList(upperName, ExportFormat::TakesEncoding);
    parser.setApplicationDescription(
        QStringLiteral("Runs one query statement and writes its rows to ")
        + formatList([](const ExportFormat::Format& f) {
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
            "5 any other error (out of memory too), 6 stopped by Ctrl+C or SIGTERM."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption settingsOption(QStringLiteral("settings"),
                                            QStringLiteral("Settings file (default: the first one found, see above)."),
                                            QStringLiteral("FILE"));
    const QCommandLineOption sqlOption(
        QStringLiteral("sql"), QStringLiteral("Read the statement from a .SQL file (CP950)."), QStringLiteral("FILE"));
    const QCommandLineOption queryOption(QStringLiteral("query"), QStringLiteral("The statement itself."),
                                         QStringLiteral("TEXT"));
    const QCommandLineOption formatOption(QStringLiteral("format"),
                                          formats + QStringLiteral(" (default: from the output file's extension)."),
                                          QStringLiteral("FORMAT"));
    const QCommandLineOption encodingOption(
        QStringLiteral("encoding"),
        encodingFormats
            + QStringLiteral(" only: utf-8-bom (the default; Excel opens it right), utf-8, cp950 or big5-hkscs."),
        QStringLiteral("NAME"));
    const QCommandLineOption outputOption({QStringLiteral("o"), QStringLiteral("output")},
                                          QStringLiteral("The file to write (replaced when it exists)."),
                                          QStringLiteral("FILE"));
    const QCommandLineOption timeoutOption(
        QStringLiteral("timeout"),
        QStringLiteral("Seconds a statement may run, or the database stay silent, before the export fails "
                       "(default: QueryTimeout of the settings; 0: no limit)."),
        QStringLiteral("N"));
    const QCommandLineOption paramOption(
        QStringLiteral("param"),
        QStringLiteral("The value of the statement's parameter :NAME, as text the database casts, bound apart "
                       "from the statement (repeatable; names ignore letter case, the last value given for a name "
                       "counts). A parameter without a value fails the export, naming it."),
        QStringLiteral("NAME=VALUE"));
    parser.addOptions({settingsOption, sqlOption, queryOption, formatOption, encodingOption, outputOption,
                       timeoutOption, paramOption});

    // The arguments' own bytes, not QCoreApplication::arguments(): a file
    // name that is no UTF-8 (Big5 from a zh_TW shell) must name that file.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << NativeName::decode(QByteArray(argv[i]));
    if (!parser.parse(arguments))
        return usage(parser, parser.errorText());
    // Asked for, they are the output: standard output.
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(parser.helpText().toLocal8Bit().constData(), stdout);
        return Success;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::fputs("qtool-export " QTOOL_VERSION "\n", stdout);
        return Success;
    }
    if (!parser.positionalArguments().isEmpty())
        return usage(parser, QStringLiteral("unexpected argument ") + parser.positionalArguments().front());
    if (parser.isSet(sqlOption) == parser.isSet(queryOption))
        return usage(parser, QStringLiteral("give either --sql FILE or --query TEXT"));
    const QString output = parser.value(outputOption);
    if (output.isEmpty())
        return usage(parser, QStringLiteral("-o FILE is required"));
    const ExportFormat::Format* format = parser.isSet(formatOption) ? ExportFormat::fromName(parser.value(formatOption))
                                                                    : ExportFormat::fromFileName(output);
    if (!format) {
        return usage(parser,
                     parser.isSet(formatOption) ? QStringLiteral("--format must be ") + formats
                                                : QStringLiteral("give --format, or an output file ending in ")
                             + formatList([](const ExportFormat::Format& f) { return ExportFormat::extension(f); }));
    }
    ExportFormat::Encoding encoding = ExportFormat::DefaultEncoding;
    if (parser.isSet(encodingOption)) {
        if (!format->takes(ExportFormat::TakesEncoding))
            return usage(parser, QStringLiteral("--encoding is for ") + encodingFormats + QStringLiteral(" only"));
        const std::optional<ExportFormat::Encoding> named
            = ExportFormat::encodingFromName(parser.value(encodingOption));
        if (!named)
            return usage(parser,
                         QStringLiteral("--encoding must be one of ")
                             + ExportFormat::encodingNames().join(QStringLiteral(", ")));
        encoding = *named;
    }
    int timeout = -1;
    if (parser.isSet(timeoutOption)) {
        bool ok = false;
        timeout = parser.value(timeoutOption).toInt(&ok);
        if (!ok || timeout < 0)
            return usage(parser, QStringLiteral("--timeout must be a number of seconds"));
        if (std::optional<QString> problem = SettingsCheck::timeoutProblem(timeout))
            return usage(parser, QStringLiteral("--timeout: ") + *problem);
    }

    ParameterValues parameters;
    if (const std::optional<QString> bad = readParameters(parser.values(paramOption), parameters))
        return usage(parser, QStringLiteral("--param must be NAME=VALUE, not ") + *bad);

    // The settings' folder names objects.ini and a relative SQLite file,
    // which go on as text: a name Qt cannot keep is refused, not changed.
    if (!NativeName::isUtf8(parser.value(settingsOption)))
        return usage(parser,
                     QStringLiteral("--settings: the file name is not UTF-8; name the file in UTF-8 (a link "
                                    "will do)"));

    QString sql;
    if (parser.isSet(sqlOption)) {
        const QString name = parser.value(sqlOption);
        const auto cannotRead = [&name](const QString& reason) {
            ConsoleUi::printLine(QStringLiteral("qtool-export: cannot read %1: %2").arg(name, reason));
            return FileFailure;
        };
        // Opened by its bytes; QFile would open the name Qt decodes.
        const int fd = ::open(NativeName::encode(name).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return cannotRead(IoErrorText::systemReason(errno));
        QFile file;
        if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return cannotRead(file.errorString());
        }
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
            return cannotRead(IoErrorText::systemReason(EISDIR));
        const std::optional<QByteArray> bytes = SqlTextFile::readLimited(file);
        if (!bytes)
            return cannotRead(SqlTextFile::tooLargeReason());
        // A UTF-8 file reads as the window reads it, without a word: the
        // statement is what the file says.
        sql = SqlTextFile::decode(*bytes).text;
    } else {
        // As Qt decodes it: a text's bytes that are no UTF-8 are U+FFFD.
        sql = QString::fromUtf8(NativeName::encode(parser.value(queryOption)));
    }
    if (!QueryRule::isQueryOnly(sql)) {
        // The window's box says why in its detail; here it follows the message.
        ConsoleUi::printLine(QueryRule::refusalMessage().trimmed());
        ConsoleUi::printLine(QueryRule::refusalReason(sql));
        return Refused;
    }

    // No demo here: an export from the wrong database is worse than none.
    SettingsPlaces places
        = SettingsPlaces::standard(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("qtool.ini")));
    places.explicitFile = parser.value(settingsOption);
    const SettingsLocation location = SettingsLocation::find(places);
    if (!location.found) {
        QStringList looked;
        for (const QString& path : location.searched)
            looked << QFileInfo(path).absoluteFilePath();
        ConsoleUi::printLine(
            QStringLiteral("qtool-export: no settings file %1").arg(looked.join(QStringLiteral(", "))));
        return UsageError;
    }
    const QString settings = location.file;

    // A settings file that cannot be read, or a value that cannot be
    // registered or kept, ends the run here: the set-up would only report
    // it, and the export would then run on a connection nobody asked for.
    // A relative SQLite database file lies beside the settings file.
    const QString settingsDir = QFileInfo(settings).absolutePath();
    int settingsTimeout = 0;
    try {
        // Read for the timeout alone; the set-up reads the settings again.
        ConnectionSettings read = ConnectionSettings::read(settings);
        const auto wipe = qScopeGuard([&read] { secureWipe(read.password); });
        ConnectionProfile checked = SettingsCheck::checkedProfile(read, settingsDir);
        secureWipe(checked.password);
        settingsTimeout = read.queryTimeout;
    } catch (const FileError& e) {
        ConsoleUi::printLine(QStringLiteral("qtool-export: ") + e.message());
        return FileFailure;
    } catch (const AppError& e) {
        ConsoleUi::printLine(QStringLiteral("qtool-export: ") + e.message());
        return UsageError;
    }

    // Before any thread starts: every thread inherits the blocked signals.
    ExportWatch watch(EngineFailure);
    ConsoleUi ui;
    Session session;
    BackendDatabase database(session, DatabaseName::value());
    {
        ConnectionSetup setup(session, database, settings, settingsDir);
        // Connecting may wait for a lock too (the SQLite driver reads the
        // schema): watched from here on.
        watch.setTimeout(timeout >= 0 ? timeout : settingsTimeout);
        // The row loop looks at this between rows.
        std::atomic<bool> stop{false};
        watch.setCancel([&database, &stop] {
            stop = true;
            database.cancel();
        });
        watch.alive();
        if (!ConnectionStart::run(setup, ui))
            return watch.stopSignal() != 0 ? Cancelled : EngineFailure;
        for (const QString& warning : database.sessionWarnings())
            ConsoleUi::printLine(QStringLiteral("qtool-export: ") + warning);
        if (timeout >= 0) {
            ConnectionProfile profile = database.profile();
            profile.queryTimeout = timeout;
            database.setProfile(profile);
        }

        ConsoleProgress progress(watch);
        try {
            watch.throwIfStopped();
            // Straight from the cursor: no result cache at all.
            watch.alive();
            StatementRows rows(database, sql, parameters);
            rows.setOnBlock([&watch] { watch.alive(); });
            watch.throwIfStopped();
            progress.setRange(0, 0);
            const ExportRowLoop::Result result
                = ExportRun::fromStatement(*format, {output, sql, encoding}, rows.columns(), rows, stop,
                                           [&progress](qint64 n) { progress.rowsWritten(n); });
            for (const QString& notice : result.notices)
                ConsoleUi::printLine(notice);
        } catch (const EngineError& e) {
            // A statement cut short by the cancel may fail with any error.
            if (watch.stopSignal() != 0) {
                ConsoleUi::printLine(QStringLiteral("qtool-export: stopped; no file written"));
                return Cancelled;
            }
            ui.showDetailedError(e.message(), e.detail());
            return EngineFailure;
        } catch (const RangeError& e) {
            // A value that does not fit the worksheet is no file's fault.
            ui.showError(e.message());
            return OtherFailure;
        } catch (const AppError& e) {
            ui.showError(e.message());
            return FileFailure;
        }
    }
    return Success;
}

} // namespace

// Holds Ctrl+C and SIGTERM back from the first instruction of the program
// on, before the libraries start threads: every thread inherits the mask,
// and the watcher reads what came meanwhile, so that every stop ends in
// exit code 6, never in the signal's default end.
__attribute__((constructor(101))) static void holdStopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// A stop that came before the watcher was there to read it.
static bool stopPending()
{
    sigset_t pending;
    sigemptyset(&pending);
    return sigpending(&pending) == 0 && (sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1);
}

int main(int argc, char** argv)
{
    // The settings' password lives in this process: no core dump, no
    // debugger of the same user reads it.
    ::prctl(PR_SET_DUMPABLE, 0);
    // Past the file-size limit a write fails (EFBIG) and is reported like a
    // full disk, instead of the signal ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    // Whatever escapes ends the program with a message and an exit code,
    // never with abort().
    try {
        const int code = run(argc, argv);
        return code != Success && stopPending() ? Cancelled : code;
    } catch (const std::bad_alloc&) {
        ConsoleUi::printLine(QStringLiteral("qtool-export: out of memory"));
    } catch (const std::exception& e) {
        ConsoleUi::printLine(QStringLiteral("qtool-export: ") + errorText(e));
    } catch (...) {
        ConsoleUi::printLine(QStringLiteral("qtool-export: unexpected error"));
    }
    return OtherFailure;
}
