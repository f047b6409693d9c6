/*
 * Applies the section's paper colour and font to a rich-text edit and draws a focus frame on its
 * viewport, which is repainted whenever focus comes or goes.
 */
#include "skin/CSkinRichEdit.h"

#include "skin/SkinColor.h"
#include "skin/SkinFont.h"

#include <QPainter>

CSkinRichEdit::CSkinRichEdit(const char *section, QWidget *parent, const char *name)
    : CSafeTextEdit(parent)
    , CSkinedObject(section)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    OnSkinChanged();
}

void CSkinRichEdit::ParentResize(QRect &r)
{
    CalcGeometry(r, width(), height());
}

void CSkinRichEdit::OnSkinChanged()
{
    CSkinedObject::OnSkinChanged();
    // The paper is the viewport's base colour.
    setSkinBackground(this, skinColor(GetLong("background_color")));
    viewport()->setAutoFillBackground(true);
    QFont font;
    // When the skin gives no font, the current and default fonts stay as they were.
    if (skinFont(*this, font)) {
        setCurrentFont(font);
        // Text typed or inserted later takes the same font.
        document()->setDefaultFont(font);
    }
}

void CSkinRichEdit::paintEvent(QPaintEvent *event)
{
    CSafeTextEdit::paintEvent(event);
    if (!hasFocus())
        return;
    // A scroll area's paint event belongs to its viewport, so the painter has to open there and
    // not on the widget itself.
    QPainter p(viewport());
    drawFocusFrame(p, viewport()->rect());
}

void CSkinRichEdit::focusInEvent(QFocusEvent *event)
{
    CSafeTextEdit::focusInEvent(event);
    // The frame runs along the whole edge, so the entire viewport is repainted, not just the text
    // cursor's area.
    viewport()->update();
}

void CSkinRichEdit::focusOutEvent(QFocusEvent *event)
{
    CSafeTextEdit::focusOutEvent(event);
    viewport()->update();
}
