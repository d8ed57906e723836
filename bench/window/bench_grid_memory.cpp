// What the query window's grid holds of a result that does not end, and
// what that costs: runs SQL in a window offscreen on the connection that
// qtool-export makes from the same settings file, presses Ctrl+End on the
// grid, and when the window is idle again prints the rows held, what the
// budget counts for them, the process's resident memory and its peak; then
// sorts by the first column and prints the peak again.
//   bench_grid_memory SETTINGS SQL [BUDGET_MB]
// Without BUDGET_MB the window's own budget (GridBudget::defaultBytes()).
#include "common/UiServices.h"
#include "engine/BackendDatabase.h"
#include "engine/DatabaseName.h"
#include "engine/ResultSet.h"
#include "engine/Session.h"
#include "startup/ConnectionSetup.h"
#include "startup/ConnectionStart.h"
#include "workbench/GridBudget.h"
#include "workbench/ResultGridModel.h"
#include "workbench/ui/AppContext.h"
#include "workbench/ui/QueryWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTableView>

#include <clocale>
#include <cstdio>

namespace {

class BenchUi : public UiServices {
public:
    void showMessage(const QString& text) override { std::printf("message: %s\n", qPrintable(text)); }
    void showError(const QString& text) override { std::printf("error box: %s\n", qPrintable(text)); }
    bool askYesNo(const QString&, const QString&) override { return true; }
    FileDialogResult runFileDialog(const FileDialogRequest&) override { return {}; }
    void showAbout(const QString&, const QString&) override {}
};

// "VmRSS:  123 kB" and the like from /proc/self/status, in MB.
double statusMb(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

void waitIdle(QueryWindow& window)
{
    if (window.activity() == QueryWindow::Activity::Idle)
        return;
    QEventLoop loop;
    QObject::connect(&window, &QueryWindow::activityChanged, &loop, [&](QueryWindow::Activity a) {
        if (a == QueryWindow::Activity::Idle)
            loop.quit();
    });
    loop.exec();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_grid_memory SETTINGS SQL [BUDGET_MB]\n");
        return 1;
    }
    std::setlocale(LC_ALL, "");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString settings = QString::fromLocal8Bit(argv[1]);
    BenchUi ui;
    Session session;
    BackendDatabase database(session, DatabaseName::value());
    ConnectionSetup setup(session, database, settings, QFileInfo(settings).absolutePath());
    if (!ConnectionStart::run(setup, ui))
        return 2;

    AppContext ctx;
    ctx.ui = &ui;
    ctx.session = &session;
    ctx.db = &database;
    ctx.programPath = QCoreApplication::applicationFilePath();
    QueryWindow window(ctx);
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    if (argc > 3)
        window.setGridByteBudget(qsizetype(QByteArray(argv[3]).toLongLong()) << 20);
    window.resize(1000, 700);
    window.show();
    waitIdle(window);
    const double before = statusMb("VmRSS:");
    std::printf("budget %lld MB; resident before %.0f MB\n", static_cast<long long>(window.gridByteBudget() >> 20),
                before);

    QElapsedTimer clock;
    clock.start();
    window.editor()->setPlainText(QString::fromLocal8Bit(argv[2]));
    window.runStatement();
    waitIdle(window);
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
    QApplication::sendEvent(window.grid(), &end);
    waitIdle(window);
    QCoreApplication::processEvents();
    const ResultSet& rows = window.result();
    const qsizetype held = rows.cacheBytes() + qsizetype(rows.fetchedRowCount()) * GridBudget::kRowBytes;
    std::printf("Ctrl+End: %.1f s, %d rows held, blocks %.1f MB, counted %.1f MB, capped %s; "
                "resident %.0f MB (+%.1f bytes a row), peak %.0f MB\n",
                double(clock.elapsed()) / 1000.0, rows.fetchedRowCount(), double(rows.cacheBytes()) / (1 << 20),
                double(held) / (1 << 20), rows.capped() ? "yes" : "no", statusMb("VmRSS:"),
                (statusMb("VmRSS:") - before) * (1 << 20) / std::max(1, rows.fetchedRowCount())
                    - double(rows.cacheBytes()) / std::max(1, rows.fetchedRowCount()),
                statusMb("VmHWM:"));
    clock.start();
    if (auto request = window.gridModel().sortRequest(0, true)) {
        if (auto sorted = GridSort::order(*request))
            window.gridModel().showOrder(std::move(*sorted), 0, true);
    }
    QCoreApplication::processEvents();
    std::printf("sort: %.1f s, resident %.0f MB, peak %.0f MB\n", double(clock.elapsed()) / 1000.0, statusMb("VmRSS:"),
                statusMb("VmHWM:"));
    return 0;
}
