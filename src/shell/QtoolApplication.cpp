/*
 * Wraps event delivery so that a std::exception thrown by a handler is reported, through the UI
 * services once set, otherwise on stderr.
 */
#include "shell/QtoolApplication.h"

#include "common/ErrorReporter.h"

#include <cstdio>

QtoolApplication::QtoolApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool QtoolApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        if (m_ui)
            ErrorReporter(*m_ui).report(e);
        else
            std::fprintf(stderr, "%s\n", e.what());
    }
    return false;
}
