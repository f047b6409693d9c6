#pragma once

#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QString>

class QBitmap;

// The size of a skin picture in the skin's (the widgets') pixels: a picture
// of a dense screen holds more image pixels than that.
QSize skinSize(const QImage &image);
// The picture's opaque part in the widgets' pixels, for setMask; null when the
// picture has no alpha channel.
QBitmap skinShape(const QImage &image);

// Mix-in base of every skinned widget: a skinned widget class derives from its
// toolkit class first and from this second, and takes its skin section first.
// It reads its section of the current skin and places itself inside its parent
// by four margins (offcet_top, offcet_left, offcet_right, offcet_bottom; 0
// means unset).
class CSkinedObject
{
public:
    explicit CSkinedObject(const char *section);

    // Turns r from the parent's rectangle into this object's rectangle. The
    // base does nothing; widgets that follow their parent override it with
    // CalcGeometry(r, width(), height()).
    virtual void ParentResize(QRect &r);
    virtual ~CSkinedObject();
    // Reloads the margins; overrides call it first, then read their own keys.
    virtual void OnSkinChanged();

    QString GetString(const char *key) const;
    int GetLong(const char *key) const;
    void GetImage(QImage &out, const char *key) const;
    // Always true; the pixmap keeps the image's alpha, from which its mask
    // (the widget's shape) is taken.
    bool GetPixmap(QPixmap &out, const char *key) const;

    // Per axis: only the near margin set keeps the size at that margin; only
    // the far one keeps the size against the far edge; both stretch; neither
    // puts the child at 0 with extent 1.
    void CalcGeometry(QRect &r, int w, int h) const;

    QString GetSection() const { return m_sectionName; }
    int marginTop() const { return m_marginTop; }
    int marginLeft() const { return m_marginLeft; }
    int marginRight() const { return m_marginRight; }
    int marginBottom() const { return m_marginBottom; }

protected:
    QString m_sectionName;
    int m_marginTop = 0;
    int m_marginLeft = 0;
    int m_marginRight = 0;
    int m_marginBottom = 0;

private:
    QByteArray m_section;
};
