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

void CBLayerView::saveProfile()
{
    m_controller.saveProfile();
}

void CBLayerView::showAvatar()
{
    m_controller.showAvatar();
}

void CBLayerView::setOwnPresence(MSTATUS status, const QString &text)
{
    m_controller.setOwnPresence(status, text);
}

void CBLayerView::enableOnEventOnline()
{
    m_controller.enableOnEventOnline();
}

void CBLayerView::emitLocalUpdate(const CJabRosterEntry &own)
{
    emit m_controller.emitLocalUpdate(own);
}

bool CBLayerView::isBlocked(const QString &address) const
{
    return m_controller.isBlocked(address);
}

void CBLayerView::notifyEvent(const CMessage &message, bool writeHistory)
{
    m_controller.notifyEvent(message, writeHistory);
}

void CBLayerView::updateReadNextIndicator()
{
    m_controller.updateReadNextIndicator();
}
