/*
 * Draws window backgrounds for the skin as images: a hard-edged frame shape, the rounded content
 * area over it, then the title, rail glyph and grip dots where the frame asks for them.
 * contentRect works out the content area from the frame's measures, and background uses that one
 * rectangle both for the fill and for placing the grip. The decorate callback runs last, so its
 * strokes land on top of the rest.
 */
#include "Windows.h"

#include "Icons.h"
#include "Paint.h"
#include "Palette.h"

#include <QPainter>

using namespace Paint;

namespace Windows
{

QRect contentRect(const Frame &frame)
{
    // A rail takes the place of the left border and is not added to it.
    const int left = frame.rail ? frame.rail : frame.border;
    // Both corners are inclusive, hence the - 1: a width of 200 with a border of 4 ends the
    // content at x = 195 and leaves 196 to 199 as border.
    return QRect(QPoint(left, frame.titleHeight),
        QPoint(frame.size.width() - 1 - frame.border, frame.size.height() - 1 - frame.border));
}

QImage background(const Frame &frame, const std::function<void(QPainter &)> &decorate)
{
    // The outline becomes the window's one-bit shape, so it is made hard
    // before anything is drawn inside it.
    QImage image = hardShape(frame.size, 10, Palette::frame);
    QPainter p(&image);
    prepare(p);

    const QRect content = contentRect(frame);
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::content);
    p.drawRoundedRect(QRectF(content).adjusted(0, 0, 1, 1), 7, 7);

    if (frame.titleHeight) {
        const int iconSize = 16;
        const int y = (frame.titleHeight - iconSize) / 2;
        p.drawImage(QRect(6, y, iconSize, iconSize), Icons::appIcon(48));
        p.setPen(Palette::frameText);
        p.setFont(font(11, true));
        p.drawText(QRect(27, 0, frame.size.width() - 27, frame.titleHeight), Qt::AlignVCenter | Qt::AlignLeft,
            frame.heading);
    }
    if (frame.railGlyph)
        frame.railGlyph(p, QRectF((frame.rail - 26) / 2.0, frame.titleHeight + 16, 26, 26),
            withAlpha(Palette::frameText, 200));
    if (frame.grip) {
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::faint);
        const QPoint corner = content.bottomRight();
        for (int i = 0; i < 3; ++i) {
            // Diagonal i holds i + 1 dots, six in all, which fill a triangle pointing into the
            // corner.
            for (int j = 0; j <= i; ++j)
                p.drawEllipse(QPointF(corner.x() - 3 - 3.5 * j, corner.y() - 3 - 3.5 * (i - j)), 0.9, 0.9);
        }
    }
    if (decorate)
        decorate(p);
    return image;
}

void separator(QPainter &p, int x1, int x2, int y)
{
    p.fillRect(QRect(QPoint(x1, y), QPoint(x2, y)), Palette::separator);
}

void verticalSeparator(QPainter &p, int x, int y1, int y2)
{
    p.fillRect(QRect(QPoint(x, y1), QPoint(x, y2)), Palette::separator);
}

void fieldBorder(QPainter &p, const QRect &field, int grow, qreal radius)
{
    p.save();
    p.setPen(QPen(Palette::border, 1));
    p.setBrush(Palette::content);
    // The half-pixel shift puts the one-pixel pen on pixel centres, so a straight edge does not
    // smear over two rows.
    p.drawRoundedRect(
        QRectF(field.adjusted(-grow, -grow, grow, grow)).adjusted(0.5, 0.5, 0.5, 0.5), radius, radius);
    p.restore();
}

void caption(QPainter &p, const QPoint &at, const QString &text)
{
    p.save();
    p.setPen(Palette::muted);
    p.setFont(font(10, true));
    p.drawText(at, text);
    p.restore();
}

QImage panel(const QSize &size)
{
    QImage image = hardShape(size, 7, Palette::border);
    QPainter p(&image);
    prepare(p);
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::content);
    p.drawRoundedRect(area(image).adjusted(1, 1, -1, -1), 6, 6);
    return image;
}

} // namespace Windows
