#pragma once

#include "engine/ParameterValues.h"
#include "workbench/ParameterMemory.h"
#include "workbench/ui/ParameterDialog.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

struct AppContext;
class QueryWindow;

// The values of a statement's parameters, asked for as the query window
// runs it: a ParameterDialog, window-modal and opened without a loop of its
// own, so that the window goes on answering its database meanwhile. Once
// the dialog is answered the window runs the statement again and finds the
// answer here: the values given (kept as the ones last given, in
// AppContext::parametersPath; a file that cannot be written is told once
// in the program's run), or none after 取消, so that the run fails as it
// would without a dialog. Lives as the window's child.
class ParameterPrompt : public QObject {
    Q_OBJECT
public:
    ParameterPrompt(QueryWindow& window, AppContext& ctx);

    // True, with values, when statement has no parameters or the dialog
    // has just answered for this very statement. False when the dialog has
    // been opened for it (or is still open): again runs once it is
    // answered (F5 runs the statement again, 執行全部 the script).
    bool valuesFor(const QString& statement, ParameterValues& values, std::function<void()> again);

    // The dialog on show, if any.
    ParameterDialog* dialog() const { return m_dialog; }

private:
    void answered(const QString& statement, const std::optional<ParameterValues>& values,
                  const std::function<void()>& again);

    struct Answer {
        QString statement;
        ParameterValues values;
    };

    QueryWindow& m_window;
    AppContext& m_ctx;
    ParameterMemory m_memory;
    QPointer<ParameterDialog> m_dialog;
    std::optional<Answer> m_answer;
};
