#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <initializer_list>

// Small drawing helpers shared by every picture of the skin.
namespace Paint
{

// A transparent canvas.
QImage canvas(int width, int height);
// Antialiased shapes and text.
void prepare(QPainter &painter);

QFont font(int pixelSize, bool bold = false);
int textWidth(const QString &text, const QFont &font);

QColor mix(const QColor &a, const QColor &b, qreal t);
QColor withAlpha(QColor colour, int alpha);

QPainterPath rounded(const QRectF &rect, qreal radius);
// An open line through the points.
QPainterPath polyline(std::initializer_list<QPointF> points);
// A five-pointed star.
QPainterPath star(const QPointF &centre, qreal outer, qreal inner);
// A rounded shape of one colour whose edge is hard (see hardenEdges).
QImage hardShape(const QSize &size, qreal radius, const QColor &colour);
// Fills a shape with a top-to-bottom blend of two colours.
void fillVertical(QPainter &painter, const QPainterPath &shape, const QColor &top, const QColor &bottom);

// Makes every pixel fully opaque or fully transparent. Window pictures become
// the windows' shapes, which are one bit deep: a soft edge would show the
// window's own background through it.
void hardenEdges(QImage &image);
// The picture with its colours blended toward grey and its alpha scaled.
QImage faded(const QImage &image, qreal opacity, qreal greyness);
// Pictures stacked top to bottom, all of the first one's width.
QImage stack(const QList<QImage> &images);

} // namespace Paint
