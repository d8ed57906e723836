#pragma once

#include "engine/Session.h"
#include "support/FakeUiServices.h"
#include "support/MemoryDatabase.h"
#include "workbench/ui/AppContext.h"

#include <QAbstractItemModelTester>
#include <QPointer>
#include <QSize>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class QueryWindow;

// One query window under test, given ctx (filled in by whoever holds the
// database), created and shown as the main window does, its grid model
// checked by QAbstractItemModelTester.
class QueryWindowFixture {
public:
    QueryWindowFixture() = default;
    QueryWindowFixture(const QueryWindowFixture&) = delete;
    QueryWindowFixture& operator=(const QueryWindowFixture&) = delete;
    virtual ~QueryWindowFixture();

    // Created, shown and active, the table list answered. size: the
    // window's, before it shows (none: its own).
    QueryWindow* open(QSize size = {}, int timeoutMs = 5000);
    // The window goes (as its close would, without asking it).
    void destroyWindow();
    // The SQL in the editor, run, its answer waited for.
    void run(const QString& sql);
    // Waits for the window's database work to answer (a failed check when
    // it does not).
    void settle();
    // A column of the grid as it shows, top to bottom.
    QStringList column(int index) const;

    AppContext ctx;
    QPointer<QueryWindow> window;
    std::unique_ptr<QAbstractItemModelTester> tester;
    // How long settle() waits.
    int settleMs = 5000;
};

// The same over an in-memory database, with its folder (for objects.ini,
// the history and settings) and fake UI services.
struct MemoryWindowFixture : QueryWindowFixture {
    QTemporaryDir dir;
    FakeUiServices ui;
    Session session;
    MemoryDatabase db;

    MemoryWindowFixture();
    ~MemoryWindowFixture() override;
    // objects.ini beside the program, in CP950 (lines joined by CR LF).
    void writeObjectsIni(const QStringList& lines);
};
