/*
 * Turns a click on the window's background picture into the colour under the pointer.
 * OnSkinChanged() keeps a copy of the picture with one image pixel per window pixel, and
 * mouseReleaseEvent() reads the colour from that copy and emits it.
 */
#include "chat/CColorSelectWindow.h"

#include <QMouseEvent>

CColorSelectWindow::CColorSelectWindow(const char *section, QWidget *parent, const char *name, WFlags f)
    : CSkinWindow(section, parent, name, f)
{
    setCursor(Qt::CrossCursor);
    setToolTip(tr("Left Click to change font color, Right Click to change name color"));
}

void CColorSelectWindow::OnSkinChanged()
{
    CSkinWindow::OnSkinChanged();
    // Picked by the pointer's position, in the window's pixels.
    m_palette = background().devicePixelRatio() == 1
        ? background()
        : background().scaled(skinSize(background()), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    m_palette.setDevicePixelRatio(1);
}

void CColorSelectWindow::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    // A release can land outside the picture, for instance after a drag. A null image has an empty
    // rect and so refuses every point.
    if (!m_palette.rect().contains(pos))
        return;
    const QRgb pixel = m_palette.pixel(pos);
    const QColor color(qRed(pixel), qGreen(pixel), qBlue(pixel));
    m_lastColor = color;
    // Any button other than the right one picks the text colour.
    emit OnColorChanged(color, event->button() == Qt::RightButton);
}
