/*
 * Keeps named images in one static table that is reached only through registry(), which first runs
 * a waiting fill. A lookup therefore triggers the delayed registrations by itself.
 */
#include "Common/CImageRegistry.h"

#include <QHash>

namespace
{

std::function<void()> &pendingFill()
{
    static std::function<void()> fill;
    return fill;
}

QHash<QString, QImage> &registry()
{
    static QHash<QString, QImage> images;
    if (std::function<void()> &pending = pendingFill()) {
        // Taken first: the fill registers through here.
        const std::function<void()> fill = std::move(pending);
        // A moved-from function may still hold a target, so it is emptied explicitly; otherwise
        // the fill's own registerImage calls could start it again.
        pending = nullptr;
        fill();
    }
    return images;
}

} // namespace

void CImageRegistry::registerImage(const QString &name, const QImage &image)
{
    registry().insert(name, image);
}

bool CImageRegistry::isRegistered(const QString &name)
{
    return registry().contains(name);
}

QImage CImageRegistry::image(const QString &name)
{
    const QImage found = registry().value(name);
    return found.isNull() ? blankImage() : found;
}

QVariant CImageRegistry::resource(const QUrl &name)
{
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

void CImageRegistry::registerLater(std::function<void()> fill)
{
    pendingFill() = std::move(fill);
}

void CImageRegistry::clear()
{
    // Dropped first, or registry() below would run the fill just to discard its images.
    pendingFill() = nullptr;
    registry().clear();
}
