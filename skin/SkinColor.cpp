#include "skin/SkinColor.h"

#include <QPainter>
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

void drawFocusFrame(QPainter &painter, const QRect &rect)
{
    if (rect.width() < 4 || rect.height() < 4)
        return;
    painter.save();
    // White XOR any colour is that colour inverted.
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    QPen pen(Qt::white, 0, Qt::DotLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect.adjusted(1, 1, -2, -2));
    painter.restore();
}
