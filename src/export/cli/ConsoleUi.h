#pragma once

#include "common/UiServices.h"

// UiServices for the headless exporter: boxes become lines on stderr,
// questions are answered No and file dialogs are cancelled.
class ConsoleUi final : public UiServices {
public:
    void showMessage(const QString& text) override;
    void showError(const QString& text) override;
    // The detail's lines follow the message, as psql prints them.
    void showDetailedError(const QString& text, const QString& detail) override;
    bool askYesNo(const QString& caption, const QString& text) override;
    FileDialogResult runFileDialog(const FileDialogRequest& request) override;
    void showAbout(const QString& name, const QString& version) override;

    static void printLine(const QString& text);
};
