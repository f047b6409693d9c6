#include "core/ui/CBLayerView.h"

#include "core/ui/CBLayer.h"
#include "mainwindow/CMainWindow.h"
#include "skin/Dialogs.h"

void CBLayerView::tell(Box box, const QString &caption, const QString &text, bool overMainWindow)
{
    QWidget *parent = overMainWindow ? m_controller.mainWindow() : nullptr;
    switch (box) {
    case Box::Information:
        Dialogs::information(parent, caption, text);
        break;
    case Box::Warning:
        Dialogs::warning(parent, caption, text);
        break;
    case Box::Critical:
        Dialogs::critical(parent, caption, text);
        break;
    }
}

bool CBLayerView::ask(const QString &caption, const QString &text, bool overMainWindow)
{
    return Dialogs::question(overMainWindow ? m_controller.mainWindow() : nullptr, caption, text);
}

void CBLayerView::sendMessage(const CMessage &message)
{
    m_controller.sendMessage(message);
}

void CBLayerView::updateBannerFlag()
{
    m_controller.updateBannerFlag();
}

void CBLayerView::joinRoom(const GROUP_PROP &room)
{
    m_controller.joinRoom(room);
}

void CBLayerView::roomJoined(const GROUP_PROP &room)
{
    m_controller.roomJoined(room);
}

void CBLayerView::showTaskError(CJTask *task)
{
    m_controller.showTaskError(task);
}
