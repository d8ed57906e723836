#pragma once

#include <QApplication>

class UiServices;

// The application object. Errors that escape an event handler end that
// handler only: they are shown by the default error handler and the loop
// goes on.
class QtoolApplication : public QApplication {
    Q_OBJECT
public:
    QtoolApplication(int& argc, char** argv);

    void setUiServices(UiServices* ui) { m_ui = ui; }
    bool notify(QObject* receiver, QEvent* event) override;

private:
    UiServices* m_ui = nullptr;
};
