/*
 * Passes skin messages to the installed handler, or else to the log and a toolkit box; a fatal
 * error takes the same path before the process ends.
 */
#include "skin/SkinMessages.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdlib>

namespace
{
SkinMessageHandler g_handler;
}

void setSkinMessageHandler(SkinMessageHandler handler)
{
    g_handler = std::move(handler);
}

void showSkinMessage(const QString &caption, const QString &text)
{
    if (g_handler) {
        g_handler(caption, text);
        return;
    }
    qCritical("%s: %s", qPrintable(caption), qPrintable(text));
    // A message box needs a QApplication; without one the log line above is the only output.
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        QMessageBox::critical(nullptr, caption, text);
}

void skinFatalError(const QString &text)
{
    showSkinMessage(QStringLiteral("Critical error."), text);
    std::exit(1);
}
