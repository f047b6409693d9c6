/*
 * Draws a tool button from four images and masks it to the transparent shape of the one shown. A
 * skin change or setButtonPixmap fills the images and fixes the size to the up image. Hover
 * changes only set a flag and ask for a repaint; painting then picks the image through
 * currentImage() and renews the mask when image or focus differ from those last masked.
 */
#include "skin/CSkinButton.h"

#include "skin/SkinColor.h"

#include <QBitmap>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionToolButton>

CSkinButton::CSkinButton(const char *section, QWidget *parent, const char *name)
    : QToolButton(parent)
    , CSkinedObject(section)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    resize(41, 41);
    connect(this, &QAbstractButton::clicked, this, &CSkinButton::internalClickedSlot);
    OnSkinChanged();
}

void CSkinButton::internalClickedSlot()
{
    emit clicked2(this);
}

// A which outside 0 to 4 replaces no image but still stores useSkin. A null up image shrinks the
// button to 0 by 0.
void CSkinButton::setButtonPixmap(const QPixmap &pm, bool useSkin, int which)
{
    m_useSkin = useSkin;
    const QImage image = pm.toImage();
    switch (which) {
    case 0:
        m_up = m_down = m_disabled = m_over = image;
        break;
    case 1:
        m_up = image;
        break;
    case 2:
        m_down = image;
        break;
    case 3:
        m_disabled = image;
        break;
    case 4:
        m_over = image;
        break;
    default:
        break;
    }
    fixSizeToUpImage();
    update();
}

// Only rewrites r from the parent's area to the button's place; the button is not moved here. With
// offcet_right 10 as the sole horizontal margin, r.right() 299 and width 41, x runs from 249 to
// 289.
void CSkinButton::ParentResize(QRect &r)
{
    CalcGeometry(r, width(), height());
}

void CSkinButton::OnSkinChanged()
{
    CSkinedObject::OnSkinChanged();
    // The margins above follow the new skin even when the images are the owner's.
    if (!m_useSkin)
        return;
    GetImage(m_up, "button_up");
    GetImage(m_down, "button_down");
    GetImage(m_over, "button_over");
    if (m_over.isNull())
        m_over = m_up;
    GetImage(m_disabled, "button_disabled");
    if (m_disabled.isNull())
        m_disabled = m_up;
    fixSizeToUpImage();
    update();
}

void CSkinButton::fixSizeToUpImage()
{
    setFixedSize(m_up.isNull() ? QSize(0, 0) : skinSize(m_up));
}

const QImage &CSkinButton::currentImage() const
{
    if (!isEnabled())
        return m_disabled;
    // A checkable button shows its checked state only: neither hovering nor holding the mouse down
    // changes its image.
    if (isCheckable())
        return isChecked() ? m_down : m_up;
    if (isDown())
        return m_down;
    if (m_hovered)
        return m_over;
    return m_up;
}

void CSkinButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QToolButton::enterEvent(event);
}

void CSkinButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QToolButton::leaveEvent(event);
}

void CSkinButton::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The keypad's Enter carries KeypadModifier, so that one modifier is let through; auto-repeat
    // is kept out so a held key does not click repeatedly.
    if (!enter || (event->modifiers() & ~Qt::KeypadModifier) || event->isAutoRepeat()) {
        QToolButton::keyPressEvent(event);
        return;
    }
    event->accept();
    if (!isEnabled())
        return;
    if (menu()) {
        // showMenu() returns only after the menu has closed, and an action run meanwhile may
        // delete this button; members may be touched only while the guard is set.
        QPointer<CSkinButton> alive(this);
        showMenu();
        if (alive)
            hoverAfterMenu();
    } else {
        click();
    }
}

void CSkinButton::mousePressEvent(QMouseEvent *event)
{
    QPointer<CSkinButton> alive(this);
    QToolButton::mousePressEvent(event);
    if (alive && menu())
        hoverAfterMenu();
}

void CSkinButton::hoverAfterMenu()
{
    m_hovered = rect().contains(mapFromGlobal(QCursor::pos()));
    update();
}

void CSkinButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    drawButton(&p);
    if (hasFocus())
        drawFocusFrame(p, rect());
}

void CSkinButton::drawButton(QPainter *p)
{
    const QImage &image = currentImage();
    if (!image.isNull()) {
        // Setting a mask is costly, so it is redone only on a change. Images sharing their data
        // share a cache key: an over image that fell back to the up image causes no new mask.
        if (image.cacheKey() != m_maskedImage || hasFocus() != m_maskedFocus)
            updateShape();
        p->drawImage(0, 0, image);
    }
    drawButtonLabel(p);
}

void CSkinButton::updateShape()
{
    const QImage &image = currentImage();
    // Noted before the early return, so an image without alpha does not bring every paint back
    // here.
    m_maskedImage = image.cacheKey();
    m_maskedFocus = hasFocus();
    if (image.isNull() || !image.hasAlphaChannel())
        return;
    // Transparent parts of the image are not part of the button, so a click
    // there reaches the window behind it; the focus frame is, while shown.
    const QBitmap shape = skinShape(image);
    if (shape.isNull())
        return;
    // The mask clips painting too: without the added region the focus frame would vanish over
    // transparent parts.
    QRegion region(shape);
    if (m_maskedFocus)
        region += focusFrameRegion(rect());
    setMask(region);
}

void CSkinButton::focusInEvent(QFocusEvent *event)
{
    QToolButton::focusInEvent(event);
    updateShape();
}

void CSkinButton::focusOutEvent(QFocusEvent *event)
{
    QToolButton::focusOutEvent(event);
    updateShape();
}

void CSkinButton::drawButtonLabel(QPainter *p)
{
    if (text().isEmpty() && icon().isNull())
        return;
    QStyleOptionToolButton option;
    initStyleOption(&option);
    style()->drawControl(QStyle::CE_ToolButtonLabel, &option, p, this);
}
