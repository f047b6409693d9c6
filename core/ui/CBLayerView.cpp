#include "core/ui/CBLayerView.h"

#include "core/ui/CBLayer.h"
#include "mainwindow/CMainWindow.h"
#include "skin/Dialogs.h"

#include <utility>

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

void CBLayerView::hand_contactChanged(CSession *session, CJabRosterEntry *entry)
{
    m_controller.hand_contactChanged(session, entry);
}

bool CBLayerView::requestUserInfo(QString address)
{
    return m_controller.requestUserInfo(std::move(address));
}
