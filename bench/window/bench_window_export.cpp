// The query window's commands, offscreen, on the connection qtool-export
// makes from the same settings file: execute, optionally the record count,
// then the text or worksheet export through the export window. Prints each
// step's time and the longest gap between ticks of a GUI-thread timer.
//   bench_window_export SETTINGS txt|xls OUTPUT SQL [count]
#include "common/UiServices.h"
#include "engine/BackendDatabase.h"
#include "engine/DatabaseName.h"
#include "engine/Session.h"
#include "startup/ConnectionSetup.h"
#include "startup/ConnectionStart.h"
#include "workbench/ui/AppContext.h"
#include "workbench/ui/ExportCoordinator.h"
#include "workbench/ui/ExportDialog.h"
#include "workbench/ui/QueryWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTimer>

#include <sys/resource.h>

#include <clocale>
#include <cstdio>

namespace {

// Answers in place of a person, so that no step waits for input: questions get yes, file dialogs
// get the output path from the command line, and messages go to stderr, apart from the timings on
// stdout.
class BenchUi : public UiServices {
public:
    QString output;
    void showMessage(const QString& text) override { std::fprintf(stderr, "message: %s\n", qPrintable(text)); }
    void showError(const QString& text) override { std::fprintf(stderr, "error: %s\n", qPrintable(text)); }
    bool askYesNo(const QString&, const QString&) override { return true; }
    FileDialogResult runFileDialog(const FileDialogRequest&) override { return {true, output, {}}; }
    void showAbout(const QString&, const QString&) override {}
};

// The longest time between two ticks of a 1 ms timer, since reset().
class StallMeter {
public:
    // The timer lives on the GUI thread and ticks only while its event loop runs. Work that blocks
    // the thread therefore shows as a long gap between two ticks.
    StallMeter()
    {
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_longest = std::max(m_longest, m_sinceTick.restart()); });
        m_timer.start();
    }
    void reset()
    {
        m_sinceTick.start();
        m_longest = 0;
    }
    // Includes the gap still open. A step that blocks from start to end has no tick at all, and
    // its whole time would otherwise be missed.
    qint64 longest() const { return std::max(m_longest, m_sinceTick.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    qint64 m_longest = 0;
};

// User and system time of the whole process (both threads), in seconds.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Times one command until fn returns.
template <typename Fn>
void step(const char* name, StallMeter& stall, Fn&& fn)
{
    // Handles events left from earlier work first, so that their time is not charged to this step.
    QCoreApplication::processEvents();
    stall.reset();
    QElapsedTimer clock;
    clock.start();
    const double cpu = cpuSeconds();
    fn();
    const qint64 ms = clock.elapsed();
    std::printf("%-8s %8.3f s   cpu %7.3f s   longest GUI stall %lld ms\n", name, double(ms) / 1000.0,
                cpuSeconds() - cpu, static_cast<long long>(stall.longest()));
    // Brings the line out at once even when stdout is a pipe, so finished steps are visible while
    // a later one runs.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: bench_window_export SETTINGS txt|xls OUTPUT SQL [count]\n");
        return 1;
    }
    std::setlocale(LC_ALL, "");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString settings = QString::fromLocal8Bit(argv[1]);
    const bool text = qstrcmp(argv[2], "txt") == 0;

    BenchUi ui;
    ui.output = QString::fromLocal8Bit(argv[3]);
    Session session;
    BackendDatabase database(session, DatabaseName::value());
    ConnectionSetup setup(session, database, settings, QFileInfo(settings).absolutePath());
    if (!ConnectionStart::run(setup, ui))
        return 2;
    // Through the data source, as the figures in README.md were taken.
    ConnectionProfile odbc = database.profile();
    odbc.odbcAccess = true;
    database.close();
    database.setProfile(odbc);

    AppContext ctx;
    ctx.ui = &ui;
    ctx.session = &session;
    ctx.db = &database;
    ctx.programPath = QCoreApplication::applicationFilePath();
    {
        StallMeter stall;
        QueryWindow window(ctx);
        window.resize(1000, 700);
        window.show();
        window.editor()->setPlainText(QString::fromLocal8Bit(argv[4]));
        step("execute", stall, [&] { window.runStatement(); });
        if (argc > 5 && qstrcmp(argv[5], "count") == 0)
            step("count", stall, [&] { window.showRecordCount(); });
        ExportCoordinator exports(&window);
        ExportDialog dialog(ctx, window.exportSource(), exports);
        dialog.typeList()->setCurrentRow(text ? 3 : 0);
        step(text ? "txt" : "xls", stall, [&] { dialog.exportSelected(); });
    }
    return 0;
}
