#pragma once

#include "Common/SafeRichText.h"

#include <QString>
#include <QTextDocument>

// A message-box text that holds text from outside (a server's reason, a
// folder name): shown as it stands, unless the toolkit would take it for
// markup, in which case it is escaped so every character shows literally.
inline QString noticeText(const QString &text)
{
    return Qt::mightBeRichText(text) ? SafeRichText::asRichText(text) : text;
}
