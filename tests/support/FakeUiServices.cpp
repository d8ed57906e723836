/*
 * All the show, ask and dialog calls go through record(), which appends to one log and then runs
 * the test's hook. The answering methods take their reply from the queue only after that, so a
 * hook can still queue the answer to the very question it is looking at. texts() and
 * fileRequests() filter the log by kind and keep its order.
 */
#include "support/FakeUiServices.h"

void FakeUiServices::record(Call call)
{
    calls.append(call);
    // The hook gets a reference to the stored entry, so it must be done with it before it clears
    // calls or brings up another box.
    if (onCall)
        onCall(calls.constLast());
}

void FakeUiServices::showMessage(const QString& text)
{
    record({Kind::Message, {}, text, {}, {}});
}

void FakeUiServices::showDetailedMessage(const QString& text, const QString& detail)
{
    record({Kind::Message, {}, text, {}, detail});
}

void FakeUiServices::showDetailedError(const QString& text, const QString& detail)
{
    record({Kind::Error, {}, text, {}, detail});
}

void FakeUiServices::showError(const QString& text)
{
    record({Kind::Error, {}, text, {}, {}});
}

bool FakeUiServices::askYesNo(const QString& caption, const QString& text)
{
    record({Kind::Question, caption, text, {}, {}});
    // Answers are used up: with {true} queued and defaultYesNo false, two questions get true, then
    // false.
    return yesNoAnswers.isEmpty() ? defaultYesNo : yesNoAnswers.takeFirst();
}

FileDialogResult FakeUiServices::runFileDialog(const FileDialogRequest& request)
{
    record({Kind::FileDialog, request.title, {}, request, {}});
    if (fileDialogAnswers.isEmpty())
        return {};
    return fileDialogAnswers.takeFirst();
}

void FakeUiServices::showAbout(const QString& name, const QString& version)
{
    record({Kind::About, name, version, {}, {}});
}

void FakeUiServices::answerFile(const QString& path, const QString& selectedFilter)
{
    FileDialogResult r;
    r.accepted = true;
    r.path = path;
    r.selectedFilter = selectedFilter;
    fileDialogAnswers.append(r);
}

QStringList FakeUiServices::texts(Kind kind) const
{
    QStringList out;
    for (const Call& c : calls)
        if (c.kind == kind)
            out.append(c.text);
    return out;
}

QList<FileDialogRequest> FakeUiServices::fileRequests() const
{
    QList<FileDialogRequest> out;
    for (const Call& c : calls)
        if (c.kind == Kind::FileDialog)
            out.append(c.request);
    return out;
}
