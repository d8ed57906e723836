#include "common/AppContext.h"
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
#include "workbench/QueryHistory.h"

#include <QFileInfo>
#include <QFont>
#include <QLibraryInfo>
#include <QScreen>
#include <QTranslator>

#include <clocale>
#include <memory>

int main(int argc, char** argv)
{
    // unixODBC converts the wide-character calls with the process locale.
    std::setlocale(LC_ALL, "");

    QtoolApplication app(argc, argv);
    const QString programPath = QCoreApplication::applicationFilePath();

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
    BackendDatabase database(session, DatabaseName::value(), DatabaseName::value());

    AppContext ctx;
    ctx.ui = &ui;
    ctx.session = &session;
    ctx.db = &database;
    ctx.programPath = programPath;
    ctx.historyPath = QueryHistory::defaultPath();

    // The main window first, so that it is the application's main window.
    auto mainWindow = std::make_unique<MainWindow>(ctx);
    auto setup = std::make_unique<ConnectionSetup>(session, database, ConnectionSettings::iniPathFor(programPath),
                                                   QFileInfo(programPath).absolutePath());
    if (!ConnectionStart::run(*setup, ui)) {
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
