/*
 * Turns a caught exception into at most one message box: a silent stop shows nothing, an engine
 * error with detail gets the detailed box, and the rest goes through errorText() to the plain one.
 */
#include "common/ErrorReporter.h"

#include "common/AppError.h"
#include "common/ErrorText.h"
#include "common/UiServices.h"

void ErrorReporter::report(const std::exception& error) const
{
    if (dynamic_cast<const SilentStop*>(&error))
        return;
    if (auto* engine = dynamic_cast<const EngineError*>(&error); engine && !engine->detail().isEmpty()) {
        m_ui.showDetailedError(boxText(engine->message()), engine->detail());
        return;
    }
    reportMessage(errorText(error));
}

void ErrorReporter::reportMessage(const QString& message) const
{
    m_ui.showError(boxText(message));
}

QString ErrorReporter::boxText(const QString& message)
{
    // The emptiness test must come first, as back() needs a character. "Done!" stays as it is,
    // "Sure?" becomes "Sure?.", and an empty message becomes ".".
    if (!message.isEmpty() && message.back() <= QLatin1Char('.'))
        return message;
    return message + QLatin1Char('.');
}
