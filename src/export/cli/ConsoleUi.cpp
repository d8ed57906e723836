#include "export/cli/ConsoleUi.h"

#include "common/NativeName.h"

#include <QRegularExpression>

#include <cstdio>

void ConsoleUi::printLine(const QString& text)
{
    // The window's messages break lines with CR ("如下\r\r…"), which a
    // terminal would draw over; a line here ends in LF alone.
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(QRegularExpression(QStringLiteral("\r+")), QStringLiteral("\n"));
    // A file name that is no UTF-8 is shown in its own bytes, as the shell
    // that gave it shows them.
    const QByteArray bytes = NativeName::encode(lines);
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

void ConsoleUi::showDetailedError(const QString& text, const QString& detail)
{
    showError(text);
    if (!detail.isEmpty())
        printLine(detail);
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
