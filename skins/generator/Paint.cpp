/*
 * Provides the canvases, colours, paths and pixel operations that pictures are built from. One
 * ratio, kept for the whole program, decides how many image pixels canvas() allots to a skin
 * pixel; each image then carries its own ratio, and painters and size queries work from that. Set
 * the ratio before making canvases, since images already made keep the old one. The pixel
 * operations run on finished images and visit every real pixel, not every skin pixel.
 */
#include "Paint.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QtMath>

namespace Paint
{

namespace
{
int g_ratio = 1;
}

void setPixelRatio(int ratio)
{
    g_ratio = ratio;
}

int pixelRatio()
{
    return g_ratio;
}

QImage canvas(int width, int height)
{
    QImage image(width * g_ratio, height * g_ratio, QImage::Format_ARGB32_Premultiplied);
    // This makes a painter on the image scale skin pixels by itself: a 16 x 16 canvas at ratio 2
    // has 32 x 32 pixels but is still drawn on as 16 x 16. The fill after it is required, as a new
    // QImage holds uninitialised memory.
    image.setDevicePixelRatio(g_ratio);
    image.fill(Qt::transparent);
    return image;
}

QRectF area(const QImage &image)
{
    return QRectF(QPointF(0, 0), image.deviceIndependentSize());
}

QSize skinSize(const QImage &image)
{
    return image.deviceIndependentSize().toSize();
}

void prepare(QPainter &painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
}

QFont font(int pixelSize, bool bold)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

int textWidth(const QString &text, const QFont &font)
{
    return QFontMetrics(font).horizontalAdvance(text);
}

// t = 0 gives a and t = 1 gives b, alpha included. t is not clamped, so keep it within 0 to 1 or a
// channel can leave the range fromRgbF accepts.
QColor mix(const QColor &a, const QColor &b, qreal t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
        a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

QColor withAlpha(QColor colour, int alpha)
{
    colour.setAlpha(alpha);
    return colour;
}

QPainterPath rounded(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

QPainterPath polyline(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    for (const QPointF &point : points) {
        if (path.elementCount() == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    return path;
}

QPainterPath star(const QPointF &centre, qreal outer, qreal inner)
{
    QPolygonF points;
    for (int i = 0; i < 10; ++i) {
        // Ten points 36 degrees apart, starting at the top; even ones lie on the outer radius and
        // odd ones on the inner.
        const qreal a = qDegreesToRadians(-90.0 + 36.0 * i);
        const qreal r = i % 2 ? inner : outer;
        points << centre + QPointF(r * qCos(a), r * qSin(a));
    }
    QPainterPath shape;
    shape.addPolygon(points);
    shape.closeSubpath();
    return shape;
}

QImage hardShape(const QSize &size, qreal radius, const QColor &colour)
{
    QImage image = canvas(size.width(), size.height());
    {
        // The inner scope ends the painter before hardenEdges replaces the image it paints on.
        QPainter painter(&image);
        prepare(painter);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawRoundedRect(area(image), radius, radius);
    }
    hardenEdges(image);
    return image;
}

void fillVertical(QPainter &painter, const QPainterPath &shape, const QColor &top, const QColor &bottom)
{
    const QRectF box = shape.boundingRect();
    QLinearGradient gradient(box.topLeft(), box.bottomLeft());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    painter.fillPath(shape, gradient);
}

void hardenEdges(QImage &image)
{
    // Colours must not be premultiplied here. Half-transparent white is stored premultiplied as
    // 0x80808080, and raising its alpha alone would turn it grey; converted, it is 0x80ffffff and
    // becomes opaque white.
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qAlpha(line[x]) >= 128 ? (line[x] | 0xff000000u) : 0u;
    }
}

QImage faded(const QImage &image, qreal opacity, qreal greyness)
{
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = line[x];
            const int grey = qGray(p);
            // greyness 0 keeps a channel and 1 replaces it with the grey value: 200 with grey 100
            // at 0.5 gives 150.
            auto blend = [&](int c) { return int(c + (grey - c) * greyness); };
            line[x] = qRgba(blend(qRed(p)), blend(qGreen(p)), blend(qBlue(p)), int(qAlpha(p) * opacity));
        }
    }
    return out;
}

// The list must not be empty, because front() needs an element. Pictures wider than the first are
// cut off at its width.
QImage stack(const QList<QImage> &images)
{
    int height = 0;
    for (const QImage &image : images)
        height += skinSize(image).height();
    QImage out = canvas(skinSize(images.front()).width(), height);
    QPainter painter(&out);
    int y = 0;
    for (const QImage &image : images) {
        painter.drawImage(0, y, image);
        y += skinSize(image).height();
    }
    return out;
}

} // namespace Paint
