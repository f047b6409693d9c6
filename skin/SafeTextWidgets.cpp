/*
 * Gives an edit widget, a browser and a document the same loadResource, which leaves each resource
 * lookup to SafeRichText. In the browser a click travels from anchorClicked to openLink, which
 * checks the link before launching it.
 */
#include "skin/SafeTextWidgets.h"

#include "Common/SafeRichText.h"
#include "Common/SystemServices.h"

CSafeTextEdit::CSafeTextEdit(QWidget *parent)
    : QTextEdit(parent)
{
}

QVariant CSafeTextEdit::loadResource(int type, const QUrl &name)
{
    return SafeRichText::loadResource(type, name);
}

CSafeTextBrowser::CSafeTextBrowser(QWidget *parent)
    : QTextBrowser(parent)
{
    // With both off the browser does not navigate by itself but still emits anchorClicked.
    // openLink is virtual, so the connection reaches a subclass's override.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, &CSafeTextBrowser::openLink);
}

QVariant CSafeTextBrowser::loadResource(int type, const QUrl &name)
{
    return SafeRichText::loadResource(type, name);
}

void CSafeTextBrowser::openLink(const QUrl &link)
{
    if (SafeRichText::isAllowedLink(link))
        launchUrl(link.toString());
}

CSafeTextDocument::CSafeTextDocument(QObject *parent)
    : QTextDocument(parent)
{
}

QVariant CSafeTextDocument::loadResource(int type, const QUrl &name)
{
    return SafeRichText::loadResource(type, name);
}
