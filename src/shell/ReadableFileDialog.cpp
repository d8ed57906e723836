/*
 * Makes Qt's own file dialog show its details list with times in one fixed format. prepare() turns
 * the native dialog off and puts a proxy between the file model and the view. The proxy answers
 * for the date column's text through timeText() and passes other requests on.
 */
#include "shell/ReadableFileDialog.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QTreeView>

namespace {

// The file system model's column of modification times.
constexpr int kDateColumn = 3;

class FileTimeProxy : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == Qt::DisplayRole && index.column() == kDateColumn) {
            // lastModified() takes the file model's own index, hence mapToSource(). Under another
            // source model the base class's text stands.
            if (const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel()))
                return ReadableFileDialog::timeText(files->lastModified(mapToSource(index)));
        }
        return QIdentityProxyModel::data(index, role);
    }
};

} // namespace

namespace ReadableFileDialog {

QString timeText(const QDateTime& time)
{
    return time.isValid() ? time.toLocalTime().toString(QStringLiteral("yyyy/MM/dd HH:mm")) : QString();
}

void prepare(QFileDialog& dialog)
{
    // The widget dialog: the one whose columns and times are ours to set.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // Has an effect only once the native dialog is off. The dialog, as parent, deletes the proxy.
    dialog.setProxyModel(new FileTimeProxy(&dialog));
    dialog.setViewMode(QFileDialog::Detail);
    // Only ever enlarges: 640 x 480 becomes 780 x 480.
    dialog.resize(qMax(dialog.width(), 780), qMax(dialog.height(), 460));
    if (auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = view->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int c = 1; c < header->count(); ++c)
            header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    }
}

} // namespace ReadableFileDialog
