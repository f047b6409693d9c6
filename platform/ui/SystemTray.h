#pragma once

#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QString>

#include <functional>
#include <memory>

// The program's icon in the desktop's notification area.
namespace Platform
{

class SystemTray : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void setIcon(const QPixmap &icon) = 0;
    virtual void setToolTip(const QString &text) = 0;
    // A shown icon comes back by itself when the notification area restarts.
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual bool isVisible() const = 0;

signals:
    // The user released a button on the icon (left, middle or right), or
    // double-clicked it; globalPos is the pointer's place on the screen.
    void activated(Qt::MouseButton button, bool doubleClick, const QPoint &globalPos);
};

// A new, hidden icon.
std::unique_ptr<SystemTray> createSystemTray();

// Tests hand out icons that record what they show; an empty function
// restores the desktop's icon.
using SystemTrayFactory = std::function<std::unique_ptr<SystemTray>()>;
void setSystemTrayFactory(SystemTrayFactory factory);

// Whether the desktop has a notification area to put an icon into.
bool systemTrayAvailable();
// Tests decide the answer; an empty function asks the desktop again.
using SystemTrayProbe = std::function<bool()>;
void setSystemTrayProbe(SystemTrayProbe probe);

} // namespace Platform
