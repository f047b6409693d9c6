/*
 * Implements a dialog whose size, shape, title, buttons and indicator picture come from its
 * section of the current skin. OnSkinChanged does the loading: it reads the background first, then
 * fits the window to it, places the four child buttons and keeps the indicator and title height
 * for later. The mouse handlers use that title height to decide which presses drag the window, and
 * painting uses the stored pixmaps. Maximizing and restoring swap the action of one button, so a
 * title double click goes through the same button to stay in step.
 */
#include "skin/CTopSkinWindow.h"

#include "platform/ui/WindowSystem.h"
#include "skin/CSkinBase.h"
#include "skin/CSkinButton.h"
#include "skin/CurrentSkin.h"
#include "skin/SkinFont.h"

#include <QBitmap>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>

CTopSkinWindow::CTopSkinWindow(const char *section, QWidget *parent, const char *name, bool modal, WFlags f)
    : QDialog(parent)
    , CSkinedObject(section)
    , m_minimizeButton(new CSkinButton("system_button_minimize", this))
    , m_maximizeButton(new CSkinButton("system_button_maximize", this))
    , m_closeButton(new CSkinButton("system_button_close", this))
    , m_logoButton(new CSkinButton("logo_button", this))
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    applyWFlags(this, f);
    setModal(modal);
    // The title band's buttons are for the mouse, as on any window: the
    // keyboard starts in the window's own controls.
    for (CSkinButton *button : { m_minimizeButton, m_maximizeButton, m_closeButton, m_logoButton })
        button->setFocusPolicy(Qt::NoFocus);
    connect(m_closeButton, &QAbstractButton::clicked, this, &CTopSkinWindow::close);
    // The connection is kept because showMaximized and showNormal replace it to turn this button
    // into a toggle.
    m_maximizeAction
        = connect(m_maximizeButton, &QAbstractButton::clicked, this, &CTopSkinWindow::showMaximized);
    connect(m_minimizeButton, &QAbstractButton::clicked, this, &QWidget::showMinimized);
}

bool CTopSkinWindow::isInCaption(int x, int y)
{
    // A title height of 0 makes the whole window draggable; the position is then not checked at
    // all.
    if (m_titleHeight == 0)
        return true;
    const QRect g = geometry();
    // Takes screen coordinates, and the borders themselves are excluded: with the top at 50 and a
    // title height of 20, y from 51 to 69 counts.
    return x > g.left() && x < g.right() && y > g.top() && y < g.top() + m_titleHeight;
}

void CTopSkinWindow::fitToBackground()
{
    // The size is in widget pixels: an 800x600 background of pixel ratio 2 gives a 400x300 window.
    // Without a background the window shrinks to nothing.
    setFixedSize(m_background.isNull() ? QSize(0, 0) : m_background.deviceIndependentSize().toSize());
    const QBitmap shape = skinShape(m_background.toImage());
    if (!shape.isNull())
        setMask(shape);
}

void CTopSkinWindow::maximizeWindow()
{
    // The qualified call matters: this class's own showMaximized calls this method, so an
    // unqualified name would recurse without end.
    QDialog::showMaximized();
}

void CTopSkinWindow::restoreWindow()
{
    QDialog::showNormal();
}

void CTopSkinWindow::closeWindow()
{
    QDialog::close();
}

void CTopSkinWindow::close()
{
    closeWindow();
}

void CTopSkinWindow::showMaximized()
{
    // The old action goes first; otherwise one click would run both maximize and restore.
    disconnect(m_maximizeAction);
    m_maximizeAction
        = connect(m_maximizeButton, &QAbstractButton::clicked, this, &CTopSkinWindow::showNormal);
    maximizeWindow();
}

void CTopSkinWindow::showNormal()
{
    disconnect(m_maximizeAction);
    m_maximizeAction
        = connect(m_maximizeButton, &QAbstractButton::clicked, this, &CTopSkinWindow::showMaximized);
    restoreWindow();
}

void CTopSkinWindow::OnSkinChanged()
{
    const QString iconName = GetString("icon");
    if (!iconName.isEmpty() && currentSkin()) {
        QImage icon;
        // The text under "icon" is itself a key in the "icons" section; when no such picture is
        // found, the window keeps its present icon.
        if (currentSkin()->GetImage(icon, "icons", iconName.toLatin1().constData()))
            setWindowIcon(QIcon(QPixmap::fromImage(icon)));
    }
    CSkinedObject::OnSkinChanged();
    setWindowTitle(GetString("caption"));
    applySkinFont(this, *this);

    GetPixmap(m_background, "background");
    fitToBackground();

    placeButton(m_minimizeButton, "system_button_minimize_x", "system_button_minimize_y");
    placeButton(m_maximizeButton, "system_button_maximize_x", "system_button_maximize_y");
    placeButton(m_closeButton, "system_button_close_x", "system_button_close_y");
    placeButton(m_logoButton, "logo_button_x", "logo_button_y");

    m_ledX = GetLong("sysled_x");
    m_ledY = GetLong("sysled_y");
    GetPixmap(m_ledOnlineImage, "system_led_online");
    GetPixmap(m_ledOfflineImage, "system_led_offline");
    m_titleHeight = GetLong("title_height");
    update();
}

void CTopSkinWindow::placeButton(CSkinButton *button, const char *xKey, const char *yKey)
{
    const int x = GetLong(xKey);
    const int y = GetLong(yKey);
    // Only both coordinates at 0 hide the button, so (0, 5) is still a valid place.
    if (x || y)
        button->move(x, y);
    button->setVisible(x || y);
}

void CTopSkinWindow::centerOnScreen()
{
    QScreen *screen = this->screen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    const QRect frame = frameGeometry();
    // On a 1920 pixel wide screen starting at 0, a 400 pixel frame lands at 960 - 200 = 760.
    move(area.left() + area.width() / 2 - frame.width() / 2,
        area.top() + area.height() / 2 - frame.height() / 2);
}

void CTopSkinWindow::mousePressEvent(QMouseEvent *event)
{
    const QPoint global = event->globalPosition().toPoint();
    if (event->button() == Qt::LeftButton && isInCaption(global.x(), global.y())) {
        m_pressPos = event->position().toPoint();
        m_dragging = true;
        // Where windows cannot place themselves the window system drags.
        if (Platform::windowSystemPlacesWindows() && !isMaximized() && windowHandle()
            && windowHandle()->startSystemMove())
            m_dragging = false;
    }
    QDialog::mousePressEvent(event);
}

void CTopSkinWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (!isMaximized() && (event->buttons() & Qt::LeftButton)) {
        const QPoint global = event->globalPosition().toPoint();
        if (m_dragging || isInCaption(global.x(), global.y())) {
            const QPoint clientOffset = geometry().topLeft() - frameGeometry().topLeft();
            // The press position is relative to the client area, but move places the frame, so the
            // frame's offset is taken off too. Pointer at x 500, press at 10 and a border of 1
            // give 489.
            move(global - m_pressPos - clientOffset);
        }
    }
    QDialog::mouseMoveEvent(event);
}

void CTopSkinWindow::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragging = false;
    QDialog::mouseReleaseEvent(event);
}

void CTopSkinWindow::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QPoint global = event->globalPosition().toPoint();
    if (isInCaption(global.x(), global.y()))
        QTimer::singleShot(0, m_maximizeButton, &QAbstractButton::click);
    QDialog::mouseDoubleClickEvent(event);
}

void CTopSkinWindow::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Keypad Enter carries the keypad modifier, so that one is ignored; any other modifier leaves
    // the key to QDialog.
    if (enter && !(event->modifiers() & ~Qt::KeypadModifier) && m_defaultButton
        && m_defaultButton->isVisible()) {
        // The key is consumed even if the button is disabled or the key repeats, so holding Enter
        // clicks once and QDialog never sees it.
        event->accept();
        if (m_defaultButton->isEnabled() && !event->isAutoRepeat())
            m_defaultButton->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CTopSkinWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawPixmap(0, 0, m_background);
    // As with the buttons, a position of (0, 0) means there is no indicator to draw.
    if (m_ledX || m_ledY)
        drawLed(p);
}

void CTopSkinWindow::drawLed(QPainter &p)
{
    p.drawPixmap(m_ledX, m_ledY, ledOnline ? m_ledOnlineImage : m_ledOfflineImage);
}
