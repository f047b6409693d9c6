/*
 * Keeps images by name in one table for the whole program and hands out a transparent pixel for
 * names it does not know. registerSkinImages() fills the table from a skin; readers then ask by
 * name or by URL.
 */
#include "skin/CImageRegistry.h"

#include "skin/CSkinBase.h"

#include <QHash>

namespace
{

QHash<QString, QImage> &registry()
{
    // Created on first use, so it is ready whenever the first caller comes. It has no lock:
    // concurrent use must be prevented by the callers.
    static QHash<QString, QImage> images;
    return images;
}

} // namespace

void CImageRegistry::registerImage(const QString &name, const QImage &image)
{
    // A name already present gets the new image, so registering another skin replaces the old
    // pictures.
    registry().insert(name, image);
}

bool CImageRegistry::isRegistered(const QString &name)
{
    return registry().contains(name);
}

QImage CImageRegistry::image(const QString &name)
{
    const QImage found = registry().value(name);
    // A name registered with a null image also gives the blank one, though isRegistered() says
    // true for it.
    return found.isNull() ? blankImage() : found;
}

QVariant CImageRegistry::resource(const QUrl &name)
{
    // The URL's text is the key, so "image_star" finds the image of that name.
    return QVariant(image(name.toString()));
}

const QImage &CImageRegistry::blankImage()
{
    static const QImage blank = [] {
        QImage image(1, 1, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        return image;
    }();
    return blank;
}

void CImageRegistry::clear()
{
    registry().clear();
}

void registerSkinImages(const CSkinBase &skin)
{
    QImage image;
    for (int i = 1; i <= 36; ++i) {
        // Padded to two digits: 3 gives "image_e03" and 36 gives "image_e36".
        const QByteArray section = QByteArray("image_e") + QByteArray::number(i).rightJustified(2, '0');
        skin.GetImage(image, section.constData(), "button_up");
        CImageRegistry::registerImage(QString::fromLatin1(section), image);
    }
    skin.GetImage(image, "icons", "star");
    CImageRegistry::registerImage(QStringLiteral("image_star"), image);
}
