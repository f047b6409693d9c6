#pragma once

#include "skin/CSkinButton.h"
#include "skin/CSkinedObject.h"
#include "skin/WindowFlags.h"

#include <QDialog>
#include <QPixmap>
#include <QPoint>
#include <QPointer>

// A frameless top-level window painted by its skin section: the background
// gives its size and shape, a title band of title_height pixels (0: the
// whole window) drags it, and it carries the skinned minimize, maximize,
// close and logo buttons (each hidden while its _x and _y are both 0) and a
// status light (sysled_x, sysled_y; system_led_online, system_led_offline).
// The icon key names the window icon in section icons.
//
// The constructor reads no skin value: the concrete window calls
// OnSkinChanged() once its own children exist.
class CTopSkinWindow : public QDialog, public CSkinedObject
{
    Q_OBJECT
public:
    CTopSkinWindow(const char *section, QWidget *parent = nullptr, const char *name = nullptr,
        bool modal = false, WFlags f = 0);

    // Point in screen coordinates.
    virtual bool isInCaption(int x, int y);
    virtual void fitToBackground();
    virtual void maximizeWindow();
    virtual void restoreWindow();
    virtual void closeWindow();

    void OnSkinChanged() override;

    // Moves the window to the centre of the screen that holds it.
    void centerOnScreen();

    // The button that Return and Enter press wherever the focus is, unless the
    // focused control takes the key itself (a skinned button presses itself).
    void setDefaultButton(CSkinButton *button) { m_defaultButton = button; }
    CSkinButton *defaultButton() const { return m_defaultButton; }

    bool ledOnline = false; // which status light is shown

    CSkinButton *minimizeButton() const { return m_minimizeButton; }
    CSkinButton *maximizeButton() const { return m_maximizeButton; }
    CSkinButton *closeButton() const { return m_closeButton; }
    CSkinButton *logoButton() const { return m_logoButton; }
    QPoint ledPosition() const { return QPoint(m_ledX, m_ledY); }
    int titleHeight() const { return m_titleHeight; }
    const QPixmap &background() const { return m_background; }
    bool isDragging() const { return m_dragging; }

public slots:
    virtual void close();
    void showMaximized();
    void showNormal();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

    void drawLed(QPainter &p);

    QPixmap m_background;
    QPixmap m_ledOnlineImage;
    QPixmap m_ledOfflineImage;
    int m_ledX = 0;
    int m_ledY = 0;
    int m_titleHeight = 0;

private:
    void placeButton(CSkinButton *button, const char *xKey, const char *yKey);

    bool m_dragging = false;
    QPoint m_pressPos; // in window coordinates
    CSkinButton *m_minimizeButton;
    CSkinButton *m_maximizeButton;
    CSkinButton *m_closeButton;
    CSkinButton *m_logoButton;
    QPointer<CSkinButton> m_defaultButton;
    QMetaObject::Connection m_maximizeAction;
};
