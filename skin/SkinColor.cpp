#include "skin/SkinColor.h"

#include <QPainter>
#include <QRegion>
#include <QWidget>

void setSkinBackground(QWidget *widget, const QColor &colour)
{
    QPalette pal = widget->palette();
    for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        pal.setColor(group, QPalette::Window, colour);
        pal.setColor(group, QPalette::Base, colour);
        pal.setColor(group, QPalette::Button, colour);
    }
    widget->setPalette(pal);
    widget->setAutoFillBackground(true);
}

QRegion focusFrameRegion(const QRect &rect)
{
    if (rect.width() < 6 || rect.height() < 6)
        return QRegion();
    const QRect ring = rect.adjusted(2, 2, -2, -2);
    return QRegion(ring).subtracted(QRegion(ring.adjusted(1, 1, -1, -1)));
}

void drawFocusFrame(QPainter &painter, const QRect &rect)
{
    const QRegion band = focusFrameRegion(rect);
    if (band.isEmpty())
        return;
    painter.save();
    // White XOR any colour is that colour inverted. The ring is solid and one
    // of the widget's pixels wide, so a dense screen draws it as thick.
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Filled as separate bands: a corner inverted twice would not show.
    for (const QRect &part : band)
        painter.fillRect(part, Qt::white);
    painter.restore();
}
