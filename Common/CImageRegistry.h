#pragma once

#include <QImage>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>

// The program-wide table of named images that rich text may show, such as the
// emoticons image_e01 to image_e36 and image_star. Every rich-text widget of
// ours answers its loadResource from here: a name that is not registered (or
// was registered without a picture) gives a blank image, so text from outside
// never makes the program read a file. (The toolkit's own documents read files
// for unknown names before any resource provider is asked, so the override of
// loadResource is what keeps them out.)
class CImageRegistry
{
public:
    static void registerImage(const QString &name, const QImage &image);
    static bool isRegistered(const QString &name);
    // The registered picture, or the blank image.
    static QImage image(const QString &name);
    // For loadResource: always an image (registered or blank), never null, so
    // the toolkit does not fall back to reading the name as a file.
    static QVariant resource(const QUrl &name);
    static const QImage &blankImage();
    // Runs the fill (registrations) before the next use of the table, so
    // pictures nothing has shown yet are not decoded at start; a later
    // call replaces a fill that has not run.
    static void registerLater(std::function<void()> fill);
    // Drops every entry and a fill that has not run.
    static void clear();
};
