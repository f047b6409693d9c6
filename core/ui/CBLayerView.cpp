#include "core/ui/CBLayerView.h"

#include "core/ui/CBLayer.h"
#include "mainwindow/CMainWindow.h"
#include "skin/Dialogs.h"

#include <utility>

void CBLayerView::tell(Box box, const QString &caption, const QString &text, bool overMainWindow)
{
    showBox(overMainWindow ? m_controller.mainWindow() : nullptr, box, caption, text);
}

void CBLayerView::showBox(QWidget *parent, Box box, const QString &caption, const QString &text)
{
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
