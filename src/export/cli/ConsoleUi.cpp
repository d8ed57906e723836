/*
 * Turns requests for windows into lines on stderr, which leaves stdout unused, and answers at once
 * instead of waiting for input.
 */
#include "export/cli/ConsoleUi.h"

#include <cstdio>

void ConsoleUi::printLine(const QString& text)
{
    // Held in a variable because constData() points into it while fprintf() runs.
    const QByteArray bytes = text.toLocal8Bit();
    std::fprintf(stderr, "%s\n", bytes.constData());
    std::fflush(stderr);
}

void ConsoleUi::showMessage(const QString& text)
{
    printLine(text.trimmed());
}

void ConsoleUi::showError(const QString& text)
{
    printLine(QStringLiteral("qtool-export: ") + text);
}

bool ConsoleUi::askYesNo(const QString&, const QString& text)
{
    printLine(text);
    return false;
}

FileDialogResult ConsoleUi::runFileDialog(const FileDialogRequest&)
{
    return {};
}

void ConsoleUi::showAbout(const QString& name, const QString& version)
{
    printLine(name + QLatin1Char(' ') + version);
}
