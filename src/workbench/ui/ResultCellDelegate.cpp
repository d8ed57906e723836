#include "workbench/ui/ResultCellDelegate.h"

#include "workbench/ResultGridModel.h"

void ResultCellDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (!index.data(ResultGridModel::NullRole).toBool())
        return;
    option->text = nullText();
    option->font.setItalic(true);
    // Grey on the plain background; the selection keeps its own colours.
    const QColor dim = option->palette.color(QPalette::Disabled, QPalette::Text);
    option->palette.setColor(QPalette::Text, dim);
}
