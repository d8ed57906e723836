/*
 * Paints the edit tool bar's 16×16 pictures with QPainter and hands them out as icons. A request
 * goes through a cache that lives as long as the program: the first call for a picture draws it on
 * a transparent pixmap and stores the icon, later calls return a copy of the stored one. Since
 * pixmaps are involved, icons can be asked for only once the QApplication exists, and from the GUI
 * thread.
 */
#include "shell/EditIcons.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// Fills r white with a dark outline, then rules it with text lines. The rulings start 3 below the
// top and stop before the last unit: a top of 1.5 and a height of 10 give lines at 4.5, 6.5 and
// 8.5, while 10.5 is no longer below the limit of 10.5.
void page(QPainter& p, QRectF r)
{
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
    p.setBrush(Qt::white);
    p.drawRect(r);
    p.setPen(QPen(QColor(0x80, 0x80, 0xA0), 1));
    for (qreal y = r.top() + 3; y < r.bottom() - 1; y += 2)
        p.drawLine(QPointF(r.left() + 2, y), QPointF(r.right() - 2, y));
}

QPixmap draw(EditIcons::Picture picture)
{
    QPixmap pm(16, 16);
    // A new QPixmap has undefined contents, so it must be cleared before anything is painted.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    switch (picture) {
    case EditIcons::Picture::Copy:
        page(p, QRectF(1.5, 1.5, 8, 10));
        // Painted second because its white fill has to cover the corner of the page behind it.
        page(p, QRectF(6.5, 4.5, 8, 10));
        break;
    case EditIcons::Picture::Cut:
        p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1.4));
        p.drawLine(QPointF(4, 1), QPointF(10, 10));
        p.drawLine(QPointF(12, 1), QPointF(6, 10));
        p.setPen(QPen(QColor(0xC0, 0x20, 0x20), 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(4.5, 12.5), 2.5, 2.5);
        p.drawEllipse(QPointF(11.5, 12.5), 2.5, 2.5);
        break;
    case EditIcons::Picture::Paste:
        p.setPen(QPen(QColor(0x60, 0x40, 0x10), 1));
        p.setBrush(QColor(0xC8, 0x96, 0x50));
        p.drawRoundedRect(QRectF(1.5, 2.5, 10, 12), 1, 1);
        p.setBrush(QColor(0x90, 0x90, 0x90));
        p.drawRect(QRectF(4.5, 1.5, 4, 2));
        page(p, QRectF(6.5, 6.5, 8, 8.5));
        break;
    case EditIcons::Picture::Undo: {
        p.setPen(QPen(QColor(0x20, 0x50, 0xB0), 2));
        p.setBrush(Qt::NoBrush);
        QPainterPath arc;
        arc.moveTo(4, 7);
        arc.cubicTo(7, 3, 14, 4, 13, 10);
        arc.cubicTo(12.5, 13, 10, 14, 8, 14);
        p.drawPath(arc);
        // Without a pen the arrow head keeps exactly these corners; the 2-wide pen of the arc
        // would fatten it.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x20, 0x50, 0xB0));
        p.drawPolygon(QPolygonF{QPointF(1, 4), QPointF(7, 4.5), QPointF(2.5, 10)});
        break;
    }
    case EditIcons::Picture::SelectAll:
        p.setPen(QPen(QColor(0x20, 0x20, 0x80), 1, Qt::DotLine));
        p.setBrush(QColor(0xB8, 0xD0, 0xF0));
        p.drawRect(QRectF(1.5, 2.5, 13, 11));
        p.setPen(QPen(QColor(0x20, 0x20, 0x80), 1));
        for (qreal y = 5.5; y < 12; y += 2.5)
            p.drawLine(QPointF(4, y), QPointF(12, y));
        break;
    case EditIcons::Picture::Delete:
        p.setPen(QPen(QColor(0xD0, 0x10, 0x10), 2.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
        p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
        break;
    case EditIcons::Picture::CloseWindow:
        p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1.5, 2.5, 13, 11));
        p.setBrush(QColor(0x0A, 0x24, 0x6A));
        p.drawRect(QRectF(1.5, 2.5, 13, 3));
        p.setPen(QPen(QColor(0xD0, 0x10, 0x10), 1.6));
        p.drawLine(QPointF(6, 8), QPointF(10, 12));
        p.drawLine(QPointF(10, 8), QPointF(6, 12));
        break;
    case EditIcons::Picture::Exit:
        p.setPen(QPen(QColor(0x50, 0x30, 0x10), 1));
        p.setBrush(QColor(0xA0, 0x70, 0x40));
        p.drawRect(QRectF(2.5, 1.5, 7, 13));
        p.setPen(QPen(QColor(0x10, 0x80, 0x10), 2));
        p.drawLine(QPointF(7, 8), QPointF(14, 8));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x10, 0x80, 0x10));
        p.drawPolygon(QPolygonF{QPointF(15.5, 8), QPointF(11.5, 4.5), QPointF(11.5, 11.5)});
        break;
    case EditIcons::Picture::Help: {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x20, 0x60, 0xC0));
        p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
        QFont f = p.font();
        f.setBold(true);
        // A size in pixels, not points, keeps the mark inside the disc whatever the screen's
        // resolution.
        f.setPixelSize(12);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("?"));
        break;
    }
    }
    return pm;
}

} // namespace

QIcon EditIcons::icon(Picture picture)
{
    static QHash<int, QIcon> cache;
    const int key = int(picture);
    auto it = cache.find(key);
    // The iterator returned by insert replaces the failed one, so both paths end at a valid entry.
    if (it == cache.end())
        it = cache.insert(key, QIcon(draw(picture)));
    return *it;
}
