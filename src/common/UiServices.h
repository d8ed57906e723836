#pragma once

#include <QString>
#include <QStringList>

// Everything the windows ask of the user goes through this one service, so
// that tests can read the texts and give the answers.
struct FileDialogRequest {
    enum class Mode { Open, Save };
    Mode mode = Mode::Save;
    QString title;
    QString filter;         // Qt filter string, entries separated by ";;"
    QString selectedFilter; // entry chosen at start
    QString defaultSuffix;  // without dot, added to a name typed without one
    QString initialPath;    // full file name the dialog starts from
    bool confirmOverwrite = false;
};

struct FileDialogResult {
    bool accepted = false;
    QString path;
    QString selectedFilter;
};

class UiServices {
public:
    virtual ~UiServices() = default;
    // Modal box, one OK button, the application title as caption.
    virtual void showMessage(const QString& text) = 0;
    // The same box with a second, smaller text that says why; where boxes
    // have no room for one, the text alone.
    virtual void showDetailedMessage(const QString& text, const QString& /*detail*/) { showMessage(text); }
    // The default error handler's box: error icon, OK, application title.
    virtual void showError(const QString& text) = 0;
    // The same with the database's further words as its smaller text;
    // where boxes have no room for one, the text alone.
    virtual void showDetailedError(const QString& text, const QString& /*detail*/) { showError(text); }
    // Yes/No question with its own caption; true for Yes.
    virtual bool askYesNo(const QString& caption, const QString& text) = 0;
    virtual FileDialogResult runFileDialog(const FileDialogRequest& request) = 0;
    // About box with the program's name and version.
    virtual void showAbout(const QString& name, const QString& version) = 0;
};
