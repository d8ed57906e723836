#pragma once

#include "common/UiServices.h"

#include <QString>

class QWidget;

// The real boxes and dialogs: QMessageBox and QFileDialog, parented to the
// active window, or to a window kept on top while one shows, captioned with
// the application title.
class QtUiServices : public UiServices {
public:
    explicit QtUiServices(QString appTitle) : m_title(std::move(appTitle)) {}

    void showMessage(const QString& text) override;
    void showDetailedMessage(const QString& text, const QString& detail) override;
    void showDetailedError(const QString& text, const QString& detail) override;
    void showError(const QString& text) override;
    bool askYesNo(const QString& caption, const QString& text) override;
    FileDialogResult runFileDialog(const FileDialogRequest& request) override;
    void showAbout(const QString& name, const QString& version) override;

    const QString& title() const { return m_title; }

private:
    // The window a box or dialog opened now is parented to.
    static QWidget* boxParent();
    static void prepare(QWidget& box);
    QString m_title;
};
