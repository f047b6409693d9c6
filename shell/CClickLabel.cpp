/*
 * Turns a text label into a link-like control: mouse and keyboard both end in openReminder(),
 * which blocks in a modal dialog and ignores its result.
 */
#include "shell/CClickLabel.h"

#include "shell/CDlgRetrPwd.h"
#include "skin/SkinColor.h"

#include <QKeyEvent>
#include <QPainter>

CClickLabel::CClickLabel(QWidget *parent)
    : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
}

void CClickLabel::mouseReleaseEvent(QMouseEvent *)
{
    openReminder();
}

void CClickLabel::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // A held key opens the reminder once. Its repeats are still accepted, so they do not
        // travel on to the parent window.
        if (!event->isAutoRepeat())
            openReminder();
        event->accept();
        break;
    default:
        QLabel::keyPressEvent(event);
    }
}

void CClickLabel::paintEvent(QPaintEvent *event)
{
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    // The text fills the label: the frame goes round its edge.
    QPainter p(this);
    drawFocusFrame(p, rect().adjusted(-2, -2, 2, 2));
}

void CClickLabel::openReminder()
{
    CDlgRetrPwd dialog(parentWidget());
    dialog.exec();
}
