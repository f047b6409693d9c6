/*
 * Puts Qt's tray icon behind the SystemTray interface and translates its activation reasons into
 * mouse buttons. Two process-wide functions can stand in for the desktop: one makes the icons, the
 * other says whether there is a place for them. They are independent, and both are looked up at
 * the time of the call, so an icon already handed out is not affected by a later change.
 */
#include "platform/ui/SystemTray.h"

#include <QCursor>
#include <QSystemTrayIcon>

namespace
{

Platform::SystemTrayFactory &factory()
{
    static Platform::SystemTrayFactory fn;
    return fn;
}

Platform::SystemTrayProbe &probe()
{
    static Platform::SystemTrayProbe fn;
    return fn;
}

class DesktopTray : public Platform::SystemTray
{
public:
    DesktopTray()
    {
        connect(&m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            // The activation signal carries no position, so the pointer is read as soon as it
            // arrives.
            const QPoint at = QCursor::pos();
            switch (reason) {
            case QSystemTrayIcon::Trigger:
                emit activated(Qt::LeftButton, false, at);
                break;
            case QSystemTrayIcon::DoubleClick:
                emit activated(Qt::LeftButton, true, at);
                break;
            case QSystemTrayIcon::MiddleClick:
                emit activated(Qt::MiddleButton, false, at);
                break;
            case QSystemTrayIcon::Context:
                emit activated(Qt::RightButton, false, at);
                break;
            // No button is known here, so nothing is emitted.
            case QSystemTrayIcon::Unknown:
                break;
            }
        });
    }

    void setIcon(const QPixmap &icon) override { m_icon.setIcon(QIcon(icon)); }
    void setToolTip(const QString &text) override { m_icon.setToolTip(text); }
    void show() override { m_icon.show(); }
    void hide() override { m_icon.hide(); }
    bool isVisible() const override { return m_icon.isVisible(); }

private:
    // Lives and dies with the tray object, so destroying that also takes the icon away.
    QSystemTrayIcon m_icon;
};

} // namespace

namespace Platform
{

std::unique_ptr<SystemTray> createSystemTray()
{
    if (factory())
        return factory()();
    return std::make_unique<DesktopTray>();
}

void setSystemTrayFactory(SystemTrayFactory fn)
{
    factory() = std::move(fn);
}

bool systemTrayAvailable()
{
    if (probe())
        return probe()();
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void setSystemTrayProbe(SystemTrayProbe fn)
{
    probe() = std::move(fn);
}

} // namespace Platform
