/*
 * Shows message boxes and questions for the controller's collaborators, and turns them into log
 * text while the controller is leaving. tell and ask look at isLeaving before they open anything;
 * showBox does not, so a direct caller gets its box even then.
 */
#include "core/ui/CBLayerView.h"

#include "Common/base/DebugLog.h"
#include "core/ui/CBLayer.h"
#include "mainwindow/CMainWindow.h"
#include "skin/Dialogs.h"

#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QtGlobal>

#include <utility>

void CBLayerView::tell(Box box, const QString &caption, const QString &text, bool overMainWindow)
{
    if (m_controller.isLeaving()) {
        reportWithoutBox(caption, text);
        return;
    }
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
    // Nobody is left to answer: the safe answer.
    if (m_controller.isLeaving()) {
        reportWithoutBox(caption, text);
        return false;
    }
    return Dialogs::question(overMainWindow ? m_controller.mainWindow() : nullptr, caption, text);
}

void CBLayerView::reportWithoutBox(const QString &caption, const QString &text)
{
    // The outputs take plain text, so markup is stripped first: "<b>Failed</b>" is written as
    // "Failed". Text that does not look like markup passes unchanged.
    const QString plain
        = Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
    debugLog(DebugBLayer, QStringLiteral("[CBLayer: %1: %2]\n").arg(caption, plain));
    // Both strings go in as arguments to a fixed format, so a percent sign in them is printed as
    // it is.
    qWarning("%s: %s", qUtf8Printable(caption), qUtf8Printable(plain));
}
