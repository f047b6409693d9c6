/*
 * Builds the icon from whatever is loaded at the moment of the call and keeps nothing itself
 * between calls.
 */
#include "chat/ChatIcons.h"

#include "Common/StatusUtils.h"

#include <QPixmap>

QIcon mainWindowIcon()
{
    if (const CIconSet *icons = iconSet(); icons && !icons->mainImage.isNull())
        return QIcon(QPixmap::fromImage(icons->mainImage));
    const QImage image = loadSkinIcon(QStringLiteral("main"));
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}
