/*
 * Turns a view's selection into a copy and puts it on the clipboard. copy() does it in one call:
 * it takes a builder, runs it to the end and hands the result to put(). A copy built in steps
 * shares builder() and put() but does the stepping in between itself.
 */
#include "workbench/ui/GridClipboard.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QLocale>
#include <QMimeData>

#include <limits>

namespace GridClipboard {

std::unique_ptr<GridCopy::Builder> builder(const QAbstractItemView& view, bool withHeaders)
{
    const QItemSelectionModel* selection = view.selectionModel();
    if (!view.model() || !selection)
        return nullptr;
    return std::make_unique<GridCopy::Builder>(*view.model(), selection->selection(), withHeaders);
}

GridCopy::Copied copy(const QAbstractItemView& view, bool withHeaders)
{
    const std::unique_ptr<GridCopy::Builder> b = builder(view, withHeaders);
    if (!b)
        return {};
    // No selection has more cells than this limit, so one step covers them all and take() has the
    // whole copy.
    b->step(std::numeric_limits<qsizetype>::max());
    GridCopy::Copied copied = b->take();
    put(copied);
    return copied;
}

void put(const GridCopy::Copied& copied)
{
    // A copy without rows leaves on the clipboard what was there.
    if (copied.rows == 0)
        return;
    auto* data = new QMimeData;
    data->setText(copied.text);
    if (!copied.html.isEmpty())
        data->setHtml(copied.html);
    // The clipboard owns data from here on.
    QApplication::clipboard()->setMimeData(data);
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
