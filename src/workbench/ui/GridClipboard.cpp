#include "workbench/ui/GridClipboard.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QLocale>
#include <QMimeData>

namespace GridClipboard {

GridCopy::Copied copy(const QAbstractItemView& view, bool withHeaders)
{
    const QItemSelectionModel* selection = view.selectionModel();
    if (!view.model() || !selection)
        return {};
    GridCopy::Copied copied = GridCopy::copy(*view.model(), selection->selection(), withHeaders);
    if (copied.rows == 0)
        return copied;
    auto* data = new QMimeData;
    data->setText(copied.text);
    if (!copied.html.isEmpty())
        data->setHtml(copied.html);
    QApplication::clipboard()->setMimeData(data);
    return copied;
}

bool canCopy(const QAbstractItemView& view)
{
    return view.selectionModel() && view.selectionModel()->hasSelection();
}

QString copiedText(const GridCopy::Copied& copied)
{
    const QLocale locale = QLocale::system();
    return QStringLiteral("已複製 %1 列 %2 欄").arg(locale.toString(copied.rows), locale.toString(copied.columns));
}

} // namespace GridClipboard
