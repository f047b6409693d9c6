/*
 * Copies the emoticons and the star from a skin into CImageRegistry, where they are found by name.
 */
#include "skin/SkinImages.h"

#include "Common/CImageRegistry.h"
#include "skin/CSkinBase.h"

void registerSkinImages(const CSkinBase &skin)
{
    QImage image;
    for (int i = 1; i <= 36; ++i) {
        // Padded to two digits: 1 gives image_e01 and 36 gives image_e36.
        const QByteArray section = QByteArray("image_e") + QByteArray::number(i).rightJustified(2, '0');
        skin.GetImage(image, section.constData(), "button_up");
        CImageRegistry::registerImage(QString::fromLatin1(section), image);
    }
    skin.GetImage(image, "icons", "star");
    CImageRegistry::registerImage(QStringLiteral("image_star"), image);
}
