/*
 * Holds the current skin as a borrowed pointer and keeps the icon lookup in step with it, clearing
 * both together.
 */
#include "skin/CurrentSkin.h"

#include "Common/StatusUtils.h"
#include "skin/CSkinBase.h"

namespace
{
CSkinBase *g_skin = nullptr;
}

CSkinBase *currentSkin()
{
    return g_skin;
}

void setCurrentSkin(CSkinBase *skin)
{
    g_skin = skin;
    if (!skin) {
        setSkinIconLookup({});
        return;
    }
    // The lambda captures the raw pointer, so the skin must stay alive until another one or null
    // is installed.
    setSkinIconLookup([skin](const QString &key) {
        QImage image;
        skin->GetImage(image, "icons", key.toLatin1().constData());
        return image;
    });
}
