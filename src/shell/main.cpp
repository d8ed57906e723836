#include "common/AppTitle.h"
#include "engine/BackendDatabase.h"
#include "engine/DatabaseName.h"
#include "engine/Session.h"
#include "shell/MainWindow.h"
#include "shell/QtUiServices.h"
#include "shell/QtoolApplication.h"
#include "startup/ConnectionSettings.h"
#include "startup/ConnectionSetup.h"
#include "startup/ConnectionStart.h"
#include "startup/SettingsLocation.h"
#include "workbench/ParameterMemory.h"
#include "workbench/QueryHistory.h"
#include "workbench/ui/AppContext.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QLibraryInfo>
#include <QScreen>
#include <QTranslator>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/prctl.h>

namespace {

const char kHelp[] = "Usage: qtool [--settings FILE] [Qt options]\n"
                     "The query workbench: a Traditional-Chinese desktop window for looking into a database\n"
                     "(SQL Server, PostgreSQL, SQLite) and exporting results to .XLS, .TXT, .xlsx or .csv.\n"
                     "\n"
                     "Options:\n"
                     "  --settings FILE  Read the connection from FILE. Without it the first one found of: the\n"
                     "                   program's name with .ini beside it, $XDG_CONFIG_HOME/qtool/qtool.ini\n"
                     "                   (~/.config/qtool/qtool.ini), /etc/qtool/qtool.ini; with none of them,\n"
                     "                   the installed demo database, named in the title bar.\n"
                     "                   objects.ini and a relative SQLite DBName are taken from the settings\n"
                     "                   file's folder.\n"
                     "  -h, --help       Show this help and exit.\n"
                     "  -v, --version    Show the version and exit.\n";

// Help and version before the application object, so that they need no display.
bool printedInfo(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kHelp, stdout);
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-v") == 0) {
            std::fputs("qtool " QTOOL_VERSION "\n", stdout);
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (printedInfo(argc, argv))
        return 0;
    // The settings' password lives in this process: no core dump, no
    // debugger of the same user reads it.
    ::prctl(PR_SET_DUMPABLE, 0);
    // unixODBC converts the wide-character calls with the process locale.
    std::setlocale(LC_ALL, "");

    QtoolApplication app(argc, argv);
    const QString programPath = QCoreApplication::applicationFilePath();

    // What Qt left of the command line: --settings FILE only.
    QCommandLineParser parser;
    const QCommandLineOption settingsOption(QStringLiteral("settings"), QString(), QStringLiteral("FILE"));
    parser.addOption(settingsOption);
    if (!parser.parse(QCoreApplication::arguments()) || !parser.positionalArguments().isEmpty()) {
        const QString problem = parser.errorText().isEmpty()
            ? QStringLiteral("unexpected argument ") + parser.positionalArguments().front()
            : parser.errorText();
        std::fprintf(stderr, "qtool: %s\n%s", qPrintable(problem), kHelp);
        return 1;
    }
    SettingsPlaces places = SettingsPlaces::standard(ConnectionSettings::iniPathFor(programPath));
    places.explicitFile = parser.value(settingsOption);
    // A first start of the installed program, before the operator wrote
    // any settings, shows the demo rather than a failed connection.
    places.demoFile = SettingsPlaces::installedDemo();
    const SettingsLocation location = SettingsLocation::find(places);

    // Traditional-Chinese captions need a CJK face whatever the desktop has.
    QFont font = QApplication::font();
    QStringList families{QStringLiteral("Noto Sans CJK TC"), QStringLiteral("Noto Sans CJK SC")};
    families.prepend(font.family());
    font.setFamilies(families);
    QApplication::setFont(font);

    // Qt's own dialogs and buttons speak the interface's language, whatever
    // the desktop's locale.
    QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_zh_TW"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTexts);

    QtUiServices ui(appTitleFromPath(programPath));
    app.setUiServices(&ui);

    Session session;
    BackendDatabase database(session, DatabaseName::value());

    AppContext ctx;
    ctx.ui = &ui;
    ctx.session = &session;
    ctx.db = &database;
    ctx.programPath = programPath;
    ctx.settingsFolder = location.folder;
    ctx.historyPath = QueryHistory::defaultPath();
    ctx.parametersPath = ParameterMemory::defaultPath();

    // The main window first, so that it is the application's main window.
    auto mainWindow = std::make_unique<MainWindow>(ctx);
    if (location.demo)
        mainWindow->setWindowTitle(
            mainWindow->windowTitle()
            + QStringLiteral("　（示範資料庫：%1）").arg(QDir::toNativeSeparators(location.file)));
    auto setup = std::make_unique<ConnectionSetup>(session, database, location.file, location.folder);
    const bool started = ConnectionStart::run(*setup, ui);
    mainWindow->setDatabaseKind(setup->settings().driverKind());
    if (!started) {
        // Posted, so that it takes effect once the loop runs; exit() rather
        // than quit(): quit() would ask the main window to close first, and
        // a failed start asks no close confirmation.
        QMetaObject::invokeMethod(
            &app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        mainWindow->setApplicationTerminated(true);
    }
    // Maximised is the window manager's business; without one the window
    // would come up at its default size, so start it as large as the screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        mainWindow->setGeometry(screen->availableGeometry());
    mainWindow->showMaximized();
    const int rc = QApplication::exec();
    // The windows go before the set-up closes the database.
    mainWindow.reset();
    setup.reset();
    return rc;
}
