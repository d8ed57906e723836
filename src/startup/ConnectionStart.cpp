/*
 * Drives the set-up's two steps, prepare() then open(), and turns their results into message boxes
 * and a go-on-or-end answer.
 */
#include "startup/ConnectionStart.h"

#include "common/ErrorReporter.h"
#include "common/ErrorText.h"
#include "common/UiServices.h"
#include "startup/ConnectionSetup.h"

namespace ConnectionStart {

bool run(ConnectionSetup& setup, UiServices& ui)
{
    const ConnectionSetup::Preparation prepared = setup.prepare();
    // Shown even when a failure follows: prepare() can collect a notice and then fail on the
    // alias.
    for (const QString& notice : prepared.notices)
        ui.showMessage(notice);
    if (prepared.failure) {
        ErrorReporter(ui).reportMessage(*prepared.failure);
        return true;
    }
    try {
        setup.open();
    } catch (const std::exception& e) {
        ui.showMessage(errorText(e));
        return false;
    }
    return true;
}

} // namespace ConnectionStart
