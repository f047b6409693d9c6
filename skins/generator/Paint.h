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

// Every picture is drawn twice: at ratio 1 for ordinary screens and at
// ratio 2 for screens of twice the density. Sizes and coordinates stay in
// the skin's pixels; a canvas holds ratio x ratio image pixels for each.
void setPixelRatio(int ratio);
int pixelRatio();

// A transparent canvas of that many skin pixels.
QImage canvas(int width, int height);
// The picture's extent in skin pixels.
QRectF area(const QImage &image);
QSize skinSize(const QImage &image);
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
