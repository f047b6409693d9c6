#pragma once

#include "skin/CurrentSkin.h"
#include "tests/skin/TestSkinFolder.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <sys/inotify.h>
#include <unistd.h>

// A skin written by the test and made the current skin until the fixture
// ends: write the pictures, then install the skin.ini text.
struct InstalledSkin {
    TestSkinFolder folder;
    std::unique_ptr<CSuperSkin> skin;

    void image(const QString &file, const QImage &picture) const { folder.writeImage(file, picture); }
    bool install(const QByteArray &ini)
    {
        skin = folder.load(ini);
        setCurrentSkin(skin.get());
        return skin->IsLoaded();
    }
    ~InstalledSkin() { setCurrentSkin(nullptr); }
};

inline QImage solidImage(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Whether any pixel of the widget, as it paints itself, has the colour.
inline bool showsColour(QWidget *widget, QColor colour)
{
    const QImage shot = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            if (shot.pixel(x, y) == colour.rgb())
                return true;
        }
    }
    return false;
}

// Counts the opens and reads of one file while it lives (Linux inotify).
class FileAccessWatch
{
public:
    explicit FileAccessWatch(const QString &path)
        : m_fd(inotify_init1(IN_NONBLOCK))
    {
        if (m_fd >= 0)
            inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN | IN_ACCESS);
    }
    ~FileAccessWatch()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool isWatching() const { return m_fd >= 0; }
    // The number of events so far.
    int accesses()
    {
        alignas(inotify_event) char buffer[4096];
        ssize_t got;
        while ((got = read(m_fd, buffer, sizeof buffer)) > 0) {
            for (char *p = buffer; p < buffer + got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(p);
                ++m_count;
                p += sizeof(inotify_event) + event->len;
            }
        }
        return m_count;
    }

private:
    int m_fd;
    int m_count = 0;
};
