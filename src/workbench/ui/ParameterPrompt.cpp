#include "workbench/ui/ParameterPrompt.h"

#include "engine/ParameterScan.h"
#include "workbench/ui/AppContext.h"
#include "workbench/ui/ParameterDialog.h"
#include "workbench/ui/QueryWindow.h"

ParameterPrompt::ParameterPrompt(QueryWindow& window, AppContext& ctx)
    : QObject(&window)
    , m_window(window)
    , m_ctx(ctx)
    , m_memory(ctx.parametersPath)
{
    setObjectName(QStringLiteral("parameterPrompt"));
}

bool ParameterPrompt::valuesFor(const QString& statement, ParameterValues& values, std::function<void()> again)
{
    if (m_answer && m_answer->statement == statement) {
        values = std::exchange(m_answer, std::nullopt)->values;
        return true;
    }
    m_answer.reset();
    const QStringList names = ParameterScan::distinctNames(statement);
    if (names.isEmpty()) {
        values = {};
        return true;
    }
    if (m_dialog) {
        m_dialog->raise();
        m_dialog->activateWindow();
        return false;
    }
    auto* dialog = new ParameterDialog(names, m_memory.valuesFor(names), &m_window);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QDialog::accepted, this,
            [this, dialog, statement, again] { answered(statement, dialog->values(), again); });
    connect(dialog, &QDialog::rejected, this, [this, statement, again] { answered(statement, std::nullopt, again); });
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    m_dialog = dialog;
    dialog->open();
    return false;
}

void ParameterPrompt::answered(const QString& statement, const std::optional<ParameterValues>& values,
                               const std::function<void()>& again)
{
    m_dialog = nullptr;
    const std::optional<QString> failure = values ? m_memory.remember(*values) : std::nullopt;
    m_answer = Answer{statement, values.value_or(ParameterValues())};
    // Once the dialog is gone: the run may put up a box of its own. A file
    // that could not be written stops nothing: told after the run began.
    // A run the window could not start now leaves no answer behind for a
    // later F5.
    QMetaObject::invokeMethod(
        this,
        [this, again] {
            again();
            m_answer.reset();
        },
        Qt::QueuedConnection);
    if (failure) {
        QMetaObject::invokeMethod(
            this, [this, message = *failure] { m_ctx.errors().reportMessage(message); }, Qt::QueuedConnection);
    }
}
