/*
 * Reads a font from a skin section and sets it on a widget.
 */
#include "skin/SkinFont.h"

#include "skin/CSkinedObject.h"

#include <QWidget>

bool skinFont(const CSkinedObject &object, QFont &font)
{
    const QString name = object.GetString("font_name");
    const int size = object.GetLong("font_size");
    // Returns before font is written, so the caller's font stays as it was when the name or a
    // positive size is lacking.
    if (name.isEmpty() || size <= 0)
        return false;
    font = QFont(name, size, QFont::Normal, false);
    return true;
}

void applySkinFont(QWidget *widget, const CSkinedObject &object)
{
    QFont font;
    if (skinFont(object, font))
        widget->setFont(font);
}
