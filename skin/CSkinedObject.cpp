#include "skin/CSkinedObject.h"

#include "skin/CSkinBase.h"
#include "skin/CurrentSkin.h"

#include <QBitmap>
#include <QHash>

namespace
{

// Places one axis: [near, far] inside [0, edge] for a child of extent size.
void placeAxis(int nearMargin, int farMargin, int edge, int size, int &first, int &last)
{
    if (nearMargin && farMargin) {
        first = nearMargin;
        last = edge - farMargin;
    } else if (nearMargin) {
        first = nearMargin;
        last = nearMargin + size - 1;
    } else if (farMargin) {
        last = edge - farMargin;
        first = last - size + 1;
    } else {
        first = last = 0;
    }
}

} // namespace

QSize skinSize(const QImage &image)
{
    return image.deviceIndependentSize().toSize();
}

QBitmap skinShape(const QImage &image)
{
    if (image.isNull() || !image.hasAlphaChannel())
        return QBitmap();
    // A widget mask is counted in the widget's pixels, whatever the picture's
    // pixel ratio.
    QImage alpha = image.devicePixelRatio() == 1
        ? image
        : image.scaled(skinSize(image), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    alpha.setDevicePixelRatio(1);
    return QBitmap::fromImage(alpha.createAlphaMask());
}

namespace
{

// The few section names, each held once: a contact list of thousands of
// rows would otherwise keep two copies of its section per row.
struct SectionName {
    QString text;
    QByteArray bytes;
};

const SectionName &sectionName(const char *section)
{
    static QHash<QByteArray, SectionName> names;
    const QByteArray bytes(section);
    auto found = names.constFind(bytes);
    if (found == names.constEnd())
        found = names.insert(bytes, { QString::fromLatin1(bytes), bytes });
    return found.value();
}

} // namespace

CSkinedObject::CSkinedObject(const char *section)
    : m_sectionName(sectionName(section).text)
    , m_section(sectionName(section).bytes)
{
}

CSkinedObject::~CSkinedObject() = default;

void CSkinedObject::ParentResize(QRect &) { }

void CSkinedObject::OnSkinChanged()
{
    m_marginTop = GetLong("offcet_top");
    m_marginLeft = GetLong("offcet_left");
    m_marginRight = GetLong("offcet_right");
    m_marginBottom = GetLong("offcet_bottom");
}

QString CSkinedObject::GetString(const char *key) const
{
    const CSkinBase *skin = currentSkin();
    return skin ? skin->GetString(m_section.constData(), key) : QString();
}

int CSkinedObject::GetLong(const char *key) const
{
    const CSkinBase *skin = currentSkin();
    return skin ? skin->GetLong(m_section.constData(), key) : 0;
}

void CSkinedObject::GetImage(QImage &out, const char *key) const
{
    const CSkinBase *skin = currentSkin();
    if (skin)
        skin->GetImage(out, m_section.constData(), key);
    else
        out = QImage();
}

bool CSkinedObject::GetPixmap(QPixmap &out, const char *key) const
{
    QImage image;
    GetImage(image, key);
    out = QPixmap::fromImage(image);
    // A pixmap that lost the image's alpha in conversion still gets its shape.
    if (!out.isNull() && image.hasAlphaChannel() && !out.hasAlpha())
        out.setMask(QBitmap::fromImage(image.createAlphaMask()));
    return true;
}

void CSkinedObject::CalcGeometry(QRect &r, int w, int h) const
{
    int x1, x2, y1, y2;
    placeAxis(m_marginLeft, m_marginRight, r.right(), w, x1, x2);
    placeAxis(m_marginTop, m_marginBottom, r.bottom(), h, y1, y2);
    r.setCoords(x1, y1, x2, y2);
}
