#pragma once

#include "common/UiServices.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// A UiServices for tests: records every box and dialog in order and answers
// questions and file dialogs from queues. With an empty queue a question is
// answered by defaultYesNo and a file dialog is cancelled.
class FakeUiServices : public UiServices {
public:
    enum class Kind { Message, Error, Question, FileDialog, About };

    struct Call {
        Kind kind = Kind::Message;
        QString caption;           // Question: its caption; About: the name
        QString text;              // Message/Error/Question text; About: the version
        FileDialogRequest request; // FileDialog only
        QString detail;            // Message, Error: the detail text, if any
    };

    void showMessage(const QString& text) override;
    void showDetailedMessage(const QString& text, const QString& detail) override;
    void showError(const QString& text) override;
    void showDetailedError(const QString& text, const QString& detail) override;
    bool askYesNo(const QString& caption, const QString& text) override;
    FileDialogResult runFileDialog(const FileDialogRequest& request) override;
    void showAbout(const QString& name, const QString& version) override;

    // Queue helpers.
    void answerYesNo(bool yes) { yesNoAnswers.append(yes); }
    void answerFile(const QString& path, const QString& selectedFilter = {});
    void cancelFile() { fileDialogAnswers.append(FileDialogResult{}); }

    // The texts of the calls of one kind, in order.
    QStringList texts(Kind kind) const;
    QStringList messages() const { return texts(Kind::Message); }
    QStringList errors() const { return texts(Kind::Error); }
    QStringList questions() const { return texts(Kind::Question); }
    QList<FileDialogRequest> fileRequests() const;
    void clear() { calls.clear(); }

    QList<Call> calls;
    QList<bool> yesNoAnswers;
    bool defaultYesNo = false;
    QList<FileDialogResult> fileDialogAnswers;
    // Runs at every call, after it is recorded and before it returns: lets a
    // test look at the program's state while the "box" is up.
    std::function<void(const Call&)> onCall;

private:
    void record(Call call);
};
