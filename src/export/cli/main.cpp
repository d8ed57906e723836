// qtool-export: the exports without windows, for scripts and large results.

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

#include "export/cli/CommandLine.h"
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

// The text of --sql FILE, read as the window reads it.
OrExit<QString> readSqlFile(const QString& name)
{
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
    return SqlTextFile::decode(*bytes).text;
}

// Refused unless a query: said, with why.
bool refused(const QString& sql)
{
    if (QueryRule::isQueryOnly(sql))
        return false;
    // The window's box says why in its detail; here it follows the message.
    ConsoleUi::printLine(QueryRule::refusalMessage().trimmed());
    ConsoleUi::printLine(QueryRule::refusalReason(sql));
    return true;
}

// The statement to run, from --sql or --query; refused unless a query (a
// script's statements are each tested before they run).
OrExit<QString> statementOf(const Options& options)
{
    QString sql;
    if (options.fromFile) {
        OrExit<QString> read = readSqlFile(options.sqlFile);
        if (const int* code = std::get_if<int>(&read))
            return *code;
        sql = std::get<QString>(std::move(read));
    } else {
        // As Qt decodes it: a text's bytes that are no UTF-8 are U+FFFD.
        sql = QString::fromUtf8(NativeName::encode(options.query));
    }
    if (!options.script && refused(sql))
        return Refused;
    return sql;
}

// The settings file the run connects with.
struct Settings {
    QString file;
    // Names objects.ini; a relative SQLite database file lies here.
    QString dir;
    int queryTimeout = 0;
    // The settings' Driver, and the kind it names.
    QString driver;
    DatabaseKind kind = DatabaseKind::SqlServer;
};

// The settings file found and checked. A settings file that cannot be
// read, or a value that cannot be registered or kept, ends the run here:
// the set-up would only report it, and the export would then run on a
// connection nobody asked for.
OrExit<Settings> settingsOf(const Options& options)
{
    // No demo here: an export from the wrong database is worse than none.
    SettingsPlaces places
        = SettingsPlaces::standard(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("qtool.ini")));
    places.explicitFile = options.settings;
    const SettingsLocation location = SettingsLocation::find(places);
    if (!location.found) {
        QStringList looked;
        for (const QString& path : location.searched)
            looked << QFileInfo(path).absoluteFilePath();
        ConsoleUi::printLine(
            QStringLiteral("qtool-export: no settings file %1").arg(looked.join(QStringLiteral(", "))));
        return UsageError;
    }
    Settings settings;
    settings.file = location.file;
    settings.dir = QFileInfo(location.file).absolutePath();
    if (const std::optional<int> code = refusedBy([&] {
            // Read for the timeout alone; the set-up reads the settings again.
            ConnectionSettings read = ConnectionSettings::read(settings.file);
            const auto wipe = qScopeGuard([&read] { secureWipe(read.password); });
            ConnectionProfile checked = SettingsCheck::checkedProfile(read, settings.dir);
            secureWipe(checked.password);
            settings.queryTimeout = read.queryTimeout;
            settings.driver = read.driver.trimmed();
            settings.kind = checked.kind;
        }))
        return *code;
    return settings;
}

// One statement's rows into one file, or several split ones: its exit
// code.
int exportStatement(const Connected& run, const ExportFormat::Format& format, const Options& options,
                    const QString& sql)
{
    ExportFormat::Target target{options.output, sql, options.encoding};
    target.dateStyle = options.extra.dateStyle;
    target.splitRows = options.extra.splitRows;
    target.partName = [&options](int n) { return options.outputName->part(n); };
    // A split export that ends early says which files it left.
    QStringList written;
    target.written = [&written](const QString& file) { written << file; };
    try {
        const ExportRowLoop::Result result = runStatement(run, sql, options.parameters, format, target);
        for (const QString& notice : result.notices)
            ConsoleUi::printLine(notice);
    } catch (const AppError&) {
        const int code = failure(std::current_exception(), run.watch, run.ui, !written.isEmpty());
        if (!written.isEmpty())
            ConsoleUi::printLine(JobOptions::writtenLine(written));
        return code;
    }
    return Success;
}

// What the workbook's sheet "SQL" says the statements ran on.
XlsxWriter::DatabaseRecord databaseRecord(const Settings& settings, const ConnectionProfile& profile)
{
    return ScriptWorkbook::databaseOf(profile, settings.driver);
}

// The statements a script's text holds, or, without --script, the text
// as one (with its sheet "SQL", Sheet1 and on as ever).
OrExit<ScriptExport::Script> scriptOf(const Options& options, const Settings& settings, const QString& sql)
{
    ScriptExport::Script script{
        *options.format, {options.output, sql, options.encoding}, {}, options.parameters, options.script, {}, {}};
    script.target.dateStyle = options.extra.dateStyle;
    if (options.outputName && options.outputName->pattern.namesSheet()) {
        const JobOptions::Output& name = *options.outputName;
        script.fileFor = [name](const QString& sheet) { return name.forSheet(sheet); };
    }
    if (!options.script) {
        script.statements = {{1, 1, 0, sql, QString()}};
        return script;
    }
    script.statements = ScriptSplitter::split(sql, ScriptSplitter::dialectFor(settings.kind));
    // Nothing but blanks and comments: no query to run.
    if (script.statements.isEmpty()) {
        if (!refused(sql)) {
            ConsoleUi::printLine(QueryRule::refusalMessage().trimmed());
            ConsoleUi::printLine(QStringLiteral("腳本中沒有語句"));
        }
        return Refused;
    }
    return script;
}

// Connects with the settings and runs the export: its exit code.
int connectAndExport(const Options& options, const Settings& settings, const QString& sql)
{
    // The row loop looks at this between rows.
    std::atomic<bool> stop{false};
    // Before any thread starts: every thread inherits the blocked signals.
    ExportWatch watch(EngineFailure);
    ConsoleUi ui;
    Session session;
    BackendDatabase database(session, DatabaseName::value());
    ConnectionSetup setup(session, database, settings.file, settings.dir);
    // Connecting may wait for a lock too (the SQLite driver reads the
    // schema): watched from here on.
    watch.setTimeout(options.timeout >= 0 ? options.timeout : settings.queryTimeout);
    watch.setCancel([&database, &stop] {
        stop = true;
        database.cancel();
    });
    watch.alive();
    if (!ConnectionStart::run(setup, ui))
        return watch.stopSignal() != 0 ? Cancelled : EngineFailure;
    for (const QString& warning : database.sessionWarnings())
        ConsoleUi::printLine(QStringLiteral("qtool-export: ") + warning);
    if (options.timeout >= 0) {
        ConnectionProfile profile = database.profile();
        profile.queryTimeout = options.timeout;
        database.setProfile(profile);
    }
    const Connected connected{database, watch, ui, stop};
    if (!options.script && !options.sqlSheet)
        return exportStatement(connected, *options.format, options, sql);
    OrExit<ScriptExport::Script> script = scriptOf(options, settings, sql);
    if (const int* code = std::get_if<int>(&script))
        return *code;
    std::get<ScriptExport::Script>(script).database = databaseRecord(settings, database.profile());
    return ScriptExport::run(connected, std::get<ScriptExport::Script>(script));
}

int run(int argc, char** argv)
{
    // unixODBC converts the wide-character calls with the process locale.
    std::setlocale(LC_ALL, "");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qtool-export"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QTOOL_VERSION));

    const OrExit<Options> options = parseCommandLine(argc, argv);
    if (const int* code = std::get_if<int>(&options))
        return *code;
    const OrExit<QString> sql = statementOf(std::get<Options>(options));
    if (const int* code = std::get_if<int>(&sql))
        return *code;
    const OrExit<Settings> settings = settingsOf(std::get<Options>(options));
    if (const int* code = std::get_if<int>(&settings))
        return *code;
    return connectAndExport(std::get<Options>(options), std::get<Settings>(settings), std::get<QString>(sql));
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
