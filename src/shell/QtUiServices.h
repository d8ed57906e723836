#pragma once

#include "common/UiServices.h"

#include <QString>

// The real boxes and dialogs: QMessageBox and QFileDialog, parented to the
// active window, captioned with the application title.
class QtUiServices : public UiServices {
public:
    explicit QtUiServices(QString appTitle) : m_title(std::move(appTitle)) {}

    void showMessage(const QString& text) override;
    void showError(const QString& text) override;
    bool askYesNo(const QString& caption, const QString& text) override;
    FileDialogResult runFileDialog(const FileDialogRequest& request) override;
    void showAbout(const QString& name, const QString& version) override;

    const QString& title() const { return m_title; }

private:
    QString m_title;
};
