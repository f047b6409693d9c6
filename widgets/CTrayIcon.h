#pragma once

#include <QEvent>
#include <QMenu>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>

#include <memory>

class QMouseEvent;

namespace Platform
{
class SystemTray;
}

// The program's icon in the notification area, with a tooltip: a left or
// middle click gives clicked, a left double click doubleClicked, and a right
// click pops up the menu when there is one. The desktop's icon exists only
// while shown; bringing it back after the notification area restarts is the
// desktop's part.
class CTrayIcon : public QObject
{
    Q_OBJECT
public:
    // The desktop shows at most this many characters of a tooltip.
    static constexpr int MaxTipLength = 63;

    CTrayIcon(const QPixmap &icon, const QString &tip, QMenu *popup = nullptr, QObject *parent = nullptr,
        const char *name = nullptr);
    ~CTrayIcon() override;

    QPixmap icon() const { return m_icon; }
    QString toolTip() const { return m_tip; }
    QMenu *popup() const { return m_popup; }
    bool isShown() const { return m_tray != nullptr; }

    bool event(QEvent *event) override;

public slots:
    void setIcon(const QPixmap &icon);
    void setToolTip(const QString &tip);
    void show();
    void hide();

signals:
    void clicked(const QPoint &globalPos, int button);
    void doubleClicked(const QPoint &globalPos);
    // Declared for owners that end with the icon; this class never emits it.
    void closed();

protected:
    virtual void mouseMoveEvent(QMouseEvent *event);
    virtual void mousePressEvent(QMouseEvent *event);
    virtual void mouseReleaseEvent(QMouseEvent *event);
    virtual void mouseDoubleClickEvent(QMouseEvent *event);

private:
    // Turns what the desktop reports into mouse events sent to this object,
    // so event filters see them as they see a widget's.
    void onActivated(Qt::MouseButton button, bool doubleClick, const QPoint &globalPos);
    void sendMouse(QEvent::Type type, Qt::MouseButton button, const QPoint &globalPos);

    QPointer<QMenu> m_popup;
    QPixmap m_icon;
    QString m_tip;
    std::unique_ptr<Platform::SystemTray> m_tray; // null while hidden
};
