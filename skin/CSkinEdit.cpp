/*
 * Colours and fonts a line edit from its skin section, at construction and on each skin change,
 * and paints a focus frame last.
 */
#include "skin/CSkinEdit.h"

#include "skin/SkinColor.h"
#include "skin/SkinFont.h"

#include <QPainter>

CSkinEdit::CSkinEdit(const char *section, QWidget *parent, const char *name)
    : QLineEdit(parent)
    , CSkinedObject(section)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    setFrame(false);
    OnSkinChanged();
}

void CSkinEdit::ParentResize(QRect &r)
{
    CalcGeometry(r, width(), height());
}

void CSkinEdit::OnSkinChanged()
{
    CSkinedObject::OnSkinChanged();
    setSkinBackground(this, skinColor(GetLong("background_color")));
    applySkinFont(this, *this);
}

void CSkinEdit::paintEvent(QPaintEvent *event)
{
    // The toolkit paints first; drawn earlier, the frame would be covered by the edit's own
    // background.
    QLineEdit::paintEvent(event);
    if (!hasFocus())
        return;
    QPainter p(this);
    drawFocusFrame(p, rect());
}
