#include "skin/SkinColor.h"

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
