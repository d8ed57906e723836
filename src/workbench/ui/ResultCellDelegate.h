#pragma once

#include <QStyledItemDelegate>

// Draws the result grid's cells: a NULL as a dimmed "NULL", so that it
// differs from an empty text. Drawing only: the cell's text stays empty.
class ResultCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static QString nullText() { return QStringLiteral("NULL"); }

    // Public: what a cell is drawn with, for tests.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
