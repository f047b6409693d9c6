/*
 * Mirrors a desktop tray icon as a QObject that takes mouse events. The pixmap and tip are kept
 * here whether or not the icon is shown, so show() can build a fresh tray object from them and
 * hide() can destroy it. Activations go through onActivated() and sendMouse() into event(), which
 * hands them to the virtual handlers, and these emit the signals or open the menu.
 */
#include "widgets/CTrayIcon.h"

#include "platform/ui/SystemTray.h"

#include <QCoreApplication>
#include <QMenu>
#include <QMouseEvent>

CTrayIcon::CTrayIcon(const QPixmap &icon, const QString &tip, QMenu *popup, QObject *parent, const char *name)
    : QObject(parent)
    , m_popup(popup)
    , m_icon(icon)
    , m_tip(tip)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
}

CTrayIcon::~CTrayIcon()
{
    hide();
}

void CTrayIcon::show()
{
    // A second show() would otherwise replace the live tray object and its connection.
    if (m_tray)
        return;
    m_tray = Platform::createSystemTray();
    connect(m_tray.get(), &Platform::SystemTray::activated, this, &CTrayIcon::onActivated);
    m_tray->setIcon(m_icon);
    // Only the desktop's copy is cut: with an 80-character tip it gets the first 63, while
    // toolTip() still returns all 80.
    m_tray->setToolTip(m_tip.left(MaxTipLength));
    m_tray->show();
}

void CTrayIcon::hide()
{
    if (!m_tray)
        return;
    m_tray->hide();
    m_tray.reset();
}

void CTrayIcon::setIcon(const QPixmap &icon)
{
    m_icon = icon;
    if (m_tray)
        m_tray->setIcon(m_icon);
}

void CTrayIcon::setToolTip(const QString &tip)
{
    m_tip = tip;
    if (m_tray)
        m_tray->setToolTip(m_tip.left(MaxTipLength));
}

void CTrayIcon::onActivated(Qt::MouseButton button, bool doubleClick, const QPoint &globalPos)
{
    if (doubleClick) {
        // As on a window: the double click, then the release that ends it.
        sendMouse(QEvent::MouseButtonDblClick, button, globalPos);
    }
    // Sent for single activations too, so a left double click emits doubleClicked and then
    // clicked.
    sendMouse(QEvent::MouseButtonRelease, button, globalPos);
}

void CTrayIcon::sendMouse(QEvent::Type type, Qt::MouseButton button, const QPoint &globalPos)
{
    // The local position stays at the origin, so handlers must read globalPosition().
    QMouseEvent event(type, QPointF(), QPointF(globalPos), button, button, Qt::NoModifier);
    QCoreApplication::sendEvent(this, &event);
}

bool CTrayIcon::event(QEvent *event)
{
    // The cast pointer may be used only in the mouse cases below; other events are not
    // QMouseEvents.
    auto *mouse = static_cast<QMouseEvent *>(event);
    switch (event->type()) {
    case QEvent::MouseMove:
        mouseMoveEvent(mouse);
        return true;
    case QEvent::MouseButtonPress:
        mousePressEvent(mouse);
        return true;
    case QEvent::MouseButtonRelease:
        mouseReleaseEvent(mouse);
        return true;
    case QEvent::MouseButtonDblClick:
        mouseDoubleClickEvent(mouse);
        return true;
    default:
        return QObject::event(event);
    }
}

void CTrayIcon::mouseMoveEvent(QMouseEvent *event)
{
    event->ignore();
}

void CTrayIcon::mousePressEvent(QMouseEvent *event)
{
    event->ignore();
}

void CTrayIcon::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint at = event->globalPosition().toPoint();
    switch (event->button()) {
    case Qt::LeftButton:
    case Qt::MiddleButton:
        emit clicked(at, int(event->button()));
        break;
    case Qt::RightButton:
        // The QPointer turns null if the menu is deleted elsewhere, and a right click then does
        // nothing.
        if (m_popup) {
            // Active before and after it opens, so the keyboard reaches the
            // menu and a click elsewhere closes it.
            m_popup->activateWindow();
            m_popup->popup(at);
            m_popup->activateWindow();
        }
        break;
    default:
        break;
    }
    event->ignore();
}

void CTrayIcon::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit doubleClicked(event->globalPosition().toPoint());
    event->ignore();
}
