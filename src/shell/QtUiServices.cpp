#include "shell/QtUiServices.h"

#include "shell/ReadableFileDialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

namespace {

bool isShownOnTop(const QWidget* w)
{
    return w->isVisible() && w->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

// Climbs the parent chain and tests windows only, so any widget inside an on-top window counts
// too. A null w gives false, which boxParent() relies on when no window is active.
bool staysOnTop(const QWidget* w)
{
    for (; w; w = w->parentWidget())
        if (w->isWindow() && isShownOnTop(w))
            return true;
    return false;
}

// A box as a dialog: a title and a close button, no minimise or maximise,
// and wide enough that the window manager shows its whole title.
void shapeBox(QMessageBox& box)
{
    box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    QFont titleFont = box.font();
    titleFont.setBold(true);
    // The title bar's buttons and icon beside the text.
    const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + 140;
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0,
                      1, grid->columnCount());
}

} // namespace

QWidget* QtUiServices::boxParent()
{
    // A modal widget comes first, so a box opened from a dialog stacks on that dialog and not on
    // the window it blocks.
    QWidget* active = QApplication::activeModalWidget();
    if (!active)
        active = QApplication::activeWindow();
    if (staysOnTop(active))
        return active;
    // A window kept above the others (the export's progress window) would
    // cover a box opened over any other; the window manager keeps a box
    // above its parent.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows)
        if (isShownOnTop(w))
            return w;
    // May be null; the box then opens without a parent.
    return active;
}

// Has to run before exec(): changing a window flag hides a widget that is already showing.
void QtUiServices::prepare(QWidget& box)
{
    // Stays on top too, for window managers that stack a child below
    // another window kept on top.
    if (staysOnTop(box.parentWidget()))
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
}

void QtUiServices::showMessage(const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, m_title, text, QMessageBox::Ok, boxParent());
    shapeBox(box);
    prepare(box);
    box.exec();
}

void QtUiServices::showDetailedMessage(const QString& text, const QString& detail)
{
    QMessageBox box(QMessageBox::NoIcon, m_title, text, QMessageBox::Ok, boxParent());
    box.setInformativeText(detail);
    shapeBox(box);
    prepare(box);
    box.exec();
}

void QtUiServices::showError(const QString& text)
{
    QMessageBox box(QMessageBox::Critical, m_title, text, QMessageBox::Ok, boxParent());
    shapeBox(box);
    prepare(box);
    box.exec();
}

void QtUiServices::showDetailedError(const QString& text, const QString& detail)
{
    QMessageBox box(QMessageBox::Critical, m_title, text, QMessageBox::Ok, boxParent());
    box.setInformativeText(detail);
    shapeBox(box);
    prepare(box);
    box.exec();
}

bool QtUiServices::askYesNo(const QString& caption, const QString& text)
{
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, boxParent());
    box.setDefaultButton(QMessageBox::Yes);
    shapeBox(box);
    prepare(box);
    return box.exec() == QMessageBox::Yes;
}

FileDialogResult QtUiServices::runFileDialog(const FileDialogRequest& request)
{
    QFileDialog dialog(boxParent(), request.title);
    ReadableFileDialog::prepare(dialog);
    prepare(dialog);
    dialog.setAcceptMode(request.mode == FileDialogRequest::Mode::Save ? QFileDialog::AcceptSave
                                                                       : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.mode == FileDialogRequest::Mode::Save ? QFileDialog::AnyFile
                                                                     : QFileDialog::ExistingFile);
    if (!request.filter.isEmpty())
        dialog.setNameFilters(request.filter.split(QStringLiteral(";;")));
    if (!request.selectedFilter.isEmpty())
        dialog.selectNameFilter(request.selectedFilter);
    dialog.setDefaultSuffix(request.defaultSuffix);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
    if (!request.initialPath.isEmpty())
        dialog.selectFile(request.initialPath);

    FileDialogResult result;
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return result;
    result.accepted = true;
    result.path = dialog.selectedFiles().constFirst();
    result.selectedFilter = dialog.selectedNameFilter();
    return result;
}

void QtUiServices::showAbout(const QString& name, const QString& version)
{
    // As QMessageBox::about() builds it, which gives no hold on the box.
    QMessageBox box(QMessageBox::Information, m_title, name + QStringLiteral("\n") + QStringLiteral("版本 ") + version,
                    QMessageBox::Ok, boxParent());
    const QIcon icon = box.windowIcon();
    box.setIconPixmap(icon.pixmap(icon.actualSize(QSize(64, 64))));
    shapeBox(box);
    prepare(box);
    box.exec();
}
