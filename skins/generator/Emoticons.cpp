/*
 * Builds each small picture from vector shapes placed in an 18 x 18 coordinate space. emoticon()
 * makes a canvas and a painter, and drawFace() picks the recipe for the index. A recipe stacks
 * shapes from back to front, most often a head, then eyes, then a mouth, so a later shape covers
 * an earlier one. The helpers share the painter and leave their own pen and brush on it, so a
 * recipe sets both again before it draws directly. name() looks up a text table that runs in the
 * same order as the switch in drawFace().
 */
#include "Emoticons.h"

#include "Paint.h"
#include "Palette.h"

#include <QPainter>
#include <QtMath>

using namespace Paint;

namespace Emoticons
{

namespace
{

const QColor ink(0x5a, 0x36, 0x08);
const QColor tongue(0xf0, 0x6a, 0x7a);
const QColor tear(0x4d, 0xa6, 0xf0);
const QColor heartRed(0xe8, 0x3a, 0x4f);
const QColor cheek(0xf7, 0x8f, 0x9a);

// The first two colours are handed to fillVertical for the disc, and the third draws the line
// around it.
struct Skin {
    QColor top, bottom, outline;
};

const Skin yellow { QColor(0xff, 0xdb, 0x4d), QColor(0xf7, 0xb1, 0x1e), QColor(0xc7, 0x86, 0x06) };
const Skin red { QColor(0xff, 0x8f, 0x66), QColor(0xe0, 0x43, 0x48), QColor(0xa8, 0x22, 0x2a) };
const Skin purple { QColor(0xb8, 0x94, 0xfa), QColor(0x7d, 0x52, 0xdc), QColor(0x52, 0x2f, 0xa8) };
const Skin green { QColor(0xbf, 0xe3, 0x7a), QColor(0x72, 0xb8, 0x3c), QColor(0x48, 0x82, 0x1e) };

// With the default centre and radius the outline reaches 7.8 + 0.5 = 8.3 from the middle, so the
// head spans 0.7 to 17.3 and stays within the 18 units. Callers that need room above the head pass
// a lower centre and a smaller radius.
void head(QPainter &p, const Skin &skin, QPointF centre = QPointF(9, 9), qreal radius = 7.8)
{
    QPainterPath disc;
    disc.addEllipse(centre, radius, radius);
    fillVertical(p, disc, skin.top, skin.bottom);
    p.setPen(QPen(skin.outline, 1));
    // drawPath also fills with the current brush, and nothing here clears it. Draw the head before
    // setting a brush for the features, or after fillWithOutline, which leaves none.
    p.drawPath(disc);
}

QPen inkPen(qreal width = 1.3)
{
    return QPen(ink, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// y is the middle of the eyes, and dy shifts both by a further amount. The default 7.2 gives ovals
// from 5.8 to 8.6. Their centres, x = 6.3 and x = 11.7, lie equally far from the middle of the
// face at x = 9.
void dotEyes(QPainter &p, qreal y = 7.2, qreal dy = 0)
{
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(QRectF(5.3, y - 1.4 + dy, 2.0, 2.8));
    p.drawEllipse(QRectF(10.7, y - 1.4 + dy, 2.0, 2.8));
}

// A curve from (x1, y) through the middle at y + depth to (x2, y).
void curve(QPainter &p, qreal x1, qreal x2, qreal y, qreal depth, const QPen &pen = inkPen())
{
    QPainterPath path;
    path.moveTo(x1, y);
    // A quadratic curve gets only halfway to its control point, hence the doubled depth. For
    // smile(), y = 10.6 and depth 1.8 put the control point at 14.2 and the lowest point of the
    // mouth at 12.4. As y grows downwards, a positive depth sags and a negative one arches.
    path.quadTo((x1 + x2) / 2, y + 2 * depth, x2, y);
    p.setPen(pen);
    // Without this, a brush left by an earlier shape would fill the area between the curve and its
    // chord.
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void smile(QPainter &p)
{
    curve(p, 5.4, 12.6, 10.6, 1.8);
}

// The sign of depth sets the expression: -1.2 arches the lids up to 6.4, while 0.9 lets them sag
// to 8.5.
void closedEyes(QPainter &p, qreal depth)
{
    curve(p, 4.8, 7.8, 7.6, depth);
    curve(p, 10.2, 13.2, 7.6, depth);
}

// The upper edge is straight, and bottom steers the sag rather than marking the lowest point. With
// top 10 and bottom 13.6 the control point is at 13.6 + 3.6 * 0.4 = 15.04, so the curve gets down
// to 12.52.
void openMouth(QPainter &p, qreal top, qreal bottom, bool teeth)
{
    QPainterPath mouth;
    mouth.moveTo(5, top);
    mouth.lineTo(13, top);
    mouth.quadTo(9, bottom + (bottom - top) * 0.4, 5, top);
    p.setPen(inkPen(1));
    p.setBrush(ink);
    p.drawPath(mouth);
    if (teeth) {
        // The white strip is wider than the mouth and relies on the clip to take its shape. The
        // save and restore pair confines that clip; otherwise whatever is drawn next would be cut
        // to the mouth as well.
        p.save();
        p.setClipPath(mouth);
        p.fillRect(QRectF(4, top, 10, 1.5), Qt::white);
        p.restore();
    }
}

// Starts at the lower tip, climbs the left side to the notch and returns down the right side, so
// the path ends where it began. For size 15 around y = 9.4, s is 7.5, which puts the tip at about
// 16.5 and the notch at about 6.0.
QPainterPath heartPath(QPointF centre, qreal size)
{
    const qreal s = size / 2;
    QPainterPath heart;
    heart.moveTo(centre.x(), centre.y() + s * 0.95);
    heart.cubicTo(centre.x() - s * 1.25, centre.y() + s * 0.1, centre.x() - s * 0.9, centre.y() - s * 1.05,
        centre.x(), centre.y() - s * 0.45);
    heart.cubicTo(centre.x() + s * 0.9, centre.y() - s * 1.05, centre.x() + s * 1.25, centre.y() + s * 0.1,
        centre.x(), centre.y() + s * 0.95);
    return heart;
}

// Fills first and strokes second, so the inner half of the line stays visible on top of the
// colour. The brush has to be cleared in between, or drawPath would paint over the fill.
// Afterwards the painter holds the outline pen and no brush.
void fillWithOutline(
    QPainter &p, const QPainterPath &shape, const QColor &top, const QColor &bottom, const QColor &outline)
{
    fillVertical(p, shape, top, bottom);
    p.setPen(QPen(outline, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
}

void drop(QPainter &p, QPointF tip, qreal size)
{
    QPainterPath d;
    d.moveTo(tip);
    d.cubicTo(tip + QPointF(size * 0.7, size * 0.9), tip + QPointF(size * 0.6, size * 1.6),
        tip + QPointF(0, size * 1.6));
    d.cubicTo(tip + QPointF(-size * 0.6, size * 1.6), tip + QPointF(-size * 0.7, size * 0.9), tip);
    fillWithOutline(p, d, tear.lighter(130), tear, tear.darker(140));
}

void thumb(QPainter &p)
{
    const QColor top(0xfb, 0xd3, 0x8f), bottom(0xf0, 0xb0, 0x5c), outline(0xb0, 0x72, 0x22);
    const QPainterPath fist = rounded(QRectF(5.5, 7.5, 9.5, 8.5), 2.2);
    QPainterPath up = rounded(QRectF(6.2, 1.6, 4.2, 9), 2.1);
    // The thumb reaches down to y = 10.6 and the fist starts at 7.5. Uniting them first gives one
    // outline, with no line across the overlap.
    fillWithOutline(p, fist.united(up), top, bottom, outline);
    p.setPen(QPen(outline, 0.9, Qt::SolidLine, Qt::RoundCap));
    // The finger lines lie at y = 9.8, 11.8 and 13.8.
    for (int i = 0; i < 3; ++i)
        p.drawLine(QPointF(10.8, 9.8 + 2 * i), QPointF(14.6, 9.8 + 2 * i));
    const QPainterPath cuff = rounded(QRectF(1.5, 8.5, 4, 8), 1);
    fillWithOutline(p, cuff, Palette::accentHover, Palette::accent, Palette::accentPressed);
}

// The case numbers are the public indexes and must keep the order of the table in name(). The
// default branch serves 36 and also any index outside the range, so a bad index still gives a
// picture.
void drawFace(QPainter &p, int index)
{
    switch (index) {
    case 1: // smile
        head(p, yellow);
        dotEyes(p);
        smile(p);
        break;
    case 2: // grin
        head(p, yellow);
        dotEyes(p);
        openMouth(p, 10, 13.6, true);
        break;
    case 3: // wink
        head(p, yellow);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        // The same oval that dotEyes() draws for the left eye at its default height. The right eye
        // is replaced by a short arch.
        p.drawEllipse(QRectF(5.3, 5.8, 2.0, 2.8));
        curve(p, 10.2, 13.2, 7.4, -0.9);
        smile(p);
        break;
    case 4: // sad
        head(p, yellow);
        dotEyes(p);
        // The ends are at 13.2 and the negative depth lifts the middle to 11.5, which turns the
        // mouth down.
        curve(p, 5.8, 12.2, 13.2, -1.7);
        break;
    case 5: // crying
        head(p, yellow);
        dotEyes(p);
        curve(p, 5.8, 12.2, 13.4, -1.6);
        drop(p, QPointF(5.6, 9.0), 2.2);
        break;
    case 6: // angry
        head(p, red);
        dotEyes(p, 7.8);
        p.setPen(inkPen(1.4));
        // The brows fall from 4.6 at the outside to 6.0 near the nose. The eyes are set at 7.8
        // instead of 7.2 to leave space for them.
        p.drawLine(QPointF(4.6, 4.6), QPointF(7.8, 6.0));
        p.drawLine(QPointF(13.4, 4.6), QPointF(10.2, 6.0));
        curve(p, 5.8, 12.2, 13.4, -1.4);
        break;
    case 7: // surprised
        head(p, yellow);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawEllipse(QPointF(6.3, 6.8), 1.3, 1.6);
        p.drawEllipse(QPointF(11.7, 6.8), 1.3, 1.6);
        p.drawEllipse(QPointF(9, 12.2), 1.9, 2.3);
        break;
    case 8: // tongue out
        head(p, yellow);
        dotEyes(p);
        p.setPen(Qt::NoPen);
        p.setBrush(tongue);
        // The tongue goes first so that the mouth line, drawn next, covers its upper edge and it
        // seems to hang out of the mouth.
        p.drawRoundedRect(QRectF(8.4, 10.4, 3.6, 4.0), 1.8, 1.8);
        p.setPen(inkPen());
        p.drawLine(QPointF(5.4, 10.6), QPointF(12.6, 10.6));
        break;
    case 9: { // cool
        head(p, yellow);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x1e, 0x25, 0x33));
        p.drawRoundedRect(QRectF(3.4, 5.4, 5.0, 3.4), 1.4, 1.4);
        p.drawRoundedRect(QRectF(9.6, 5.4, 5.0, 3.4), 1.4, 1.4);
        // The bridge runs from x = 7.5 to 10.5 and overlaps both lenses, which end at 8.4 and
        // begin at 9.6. fillRect takes its own colour and ignores the pen and brush.
        p.fillRect(QRectF(7.5, 5.8, 3, 0.9), QColor(0x1e, 0x25, 0x33));
        p.setBrush(withAlpha(Qt::white, 140));
        p.drawEllipse(QPointF(5.0, 6.4), 0.9, 0.6);
        p.drawEllipse(QPointF(11.2, 6.4), 0.9, 0.6);
        curve(p, 5.8, 12.2, 11.0, 1.4);
        break;
    }
    case 10: // kiss
        head(p, yellow);
        dotEyes(p);
        p.setPen(inkPen(1.2));
        p.setBrush(Qt::NoBrush);
        // drawArc counts in sixteenths of a degree, with positive angles anticlockwise. Starting
        // at 90 degrees and sweeping -180 therefore draws the right half of the oval. The two
        // halves, one above the other, form the puckered lips.
        p.drawArc(QRectF(7.6, 9.6, 2.6, 2.2), 90 * 16, -180 * 16);
        p.drawArc(QRectF(7.6, 11.6, 2.6, 2.2), 90 * 16, -180 * 16);
        fillWithOutline(
            p, heartPath(QPointF(14.2, 12.6), 4.2), heartRed.lighter(120), heartRed, heartRed.darker(140));
        break;
    case 11: // laughing
        head(p, yellow);
        closedEyes(p, -1.2);
        openMouth(p, 9.6, 14.2, true);
        break;
    case 12: { // confused
        head(p, yellow);
        dotEyes(p);
        QPainterPath wave;
        wave.moveTo(5.4, 12.2);
        wave.cubicTo(7, 10.6, 8.2, 13.6, 9.6, 12.0);
        wave.cubicTo(10.8, 10.8, 11.8, 12.0, 12.6, 11.4);
        p.setPen(inkPen());
        p.setBrush(Qt::NoBrush);
        p.drawPath(wave);
        break;
    }
    case 13: // neutral
        head(p, yellow);
        dotEyes(p);
        p.setPen(inkPen());
        p.drawLine(QPointF(5.8, 11.8), QPointF(12.2, 11.8));
        break;
    case 14: { // sleepy
        head(p, yellow);
        closedEyes(p, 0.9);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawEllipse(QPointF(9, 12.4), 1.2, 1.0);
        p.setPen(QPen(tear.darker(120), 1.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        QPainterPath z;
        z.moveTo(12.6, 1.0);
        z.lineTo(15.6, 1.0);
        z.lineTo(12.6, 4.2);
        z.lineTo(15.6, 4.2);
        p.drawPath(z);
        break;
    }
    case 15: // in love
        head(p, yellow);
        fillWithOutline(
            p, heartPath(QPointF(6.2, 7.2), 3.8), heartRed.lighter(120), heartRed, heartRed.darker(140));
        fillWithOutline(
            p, heartPath(QPointF(11.8, 7.2), 3.8), heartRed.lighter(120), heartRed, heartRed.darker(140));
        smile(p);
        break;
    case 16: // blushing
        head(p, yellow);
        closedEyes(p, -0.9);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(cheek, 170));
        // The cheeks are partly transparent, so the head's colour shows through them.
        p.drawEllipse(QPointF(4.6, 10.2), 1.7, 1.1);
        p.drawEllipse(QPointF(13.4, 10.2), 1.7, 1.1);
        curve(p, 6.6, 11.4, 11.4, 1.2);
        break;
    case 17: { // devil
        QPainterPath horns;
        horns.moveTo(3.0, 5.0);
        horns.lineTo(2.2, 0.8);
        horns.lineTo(6.4, 2.8);
        horns.closeSubpath();
        horns.moveTo(15.0, 5.0);
        horns.lineTo(15.8, 0.8);
        horns.lineTo(11.6, 2.8);
        horns.closeSubpath();
        // The horns come before the head so that its disc and outline cover their bases. This call
        // also leaves the brush empty, as head() needs.
        fillWithOutline(p, horns, purple.top, purple.bottom, purple.outline);
        head(p, purple, QPointF(9, 9.6), 7.4);
        p.setPen(inkPen(1.3));
        p.drawLine(QPointF(5.0, 6.4), QPointF(7.6, 7.6));
        p.drawLine(QPointF(13.0, 6.4), QPointF(10.4, 7.6));
        dotEyes(p, 9.0);
        curve(p, 5.0, 13.0, 11.6, 2.0);
        break;
    }
    case 18: // angel
        // Centre 10 and radius 7.4 lower the top of the disc to 2.6, which makes room for the
        // halo. The halo is drawn afterwards and passes in front of the head.
        head(p, yellow, QPointF(9, 10), 7.4);
        p.setPen(QPen(Palette::gold.darker(110), 1.4));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(4.6, 0.6, 8.8, 2.6));
        dotEyes(p, 8.4);
        curve(p, 5.8, 12.2, 11.8, 1.5);
        break;
    case 19: // nerd
        head(p, yellow);
        p.setPen(QPen(QColor(0x1e, 0x25, 0x33), 1.1));
        p.setBrush(withAlpha(Qt::white, 170));
        p.drawEllipse(QPointF(6.0, 7.2), 2.5, 2.5);
        p.drawEllipse(QPointF(12.0, 7.2), 2.5, 2.5);
        // The lenses end at x = 8.5 and start again at 9.5, so this short line joins them exactly.
        p.drawLine(QPointF(8.5, 7.0), QPointF(9.5, 7.0));
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawEllipse(QPointF(6.0, 7.4), 0.9, 0.9);
        p.drawEllipse(QPointF(12.0, 7.4), 0.9, 0.9);
        openMouth(p, 11, 13.4, true);
        break;
    case 20: { // sick
        head(p, green);
        p.setPen(inkPen(1.1));
        // Each cross is centred on x and on y = 7.2, the same places where dotEyes() puts its
        // ovals by default.
        for (qreal x : { 6.3, 11.7 }) {
            p.drawLine(QPointF(x - 1.3, 5.9), QPointF(x + 1.3, 8.5));
            p.drawLine(QPointF(x + 1.3, 5.9), QPointF(x - 1.3, 8.5));
        }
        QPainterPath wave;
        wave.moveTo(5.2, 12.2);
        // Each step adds a half wave 2 units wide, ending at x = 7, 9, 11 and 13. The control
        // points alternate between 11.0 and 13.4, and as the curve goes halfway to them, the mouth
        // swings between 11.6 and 12.8.
        for (int i = 0; i < 4; ++i)
            wave.quadTo(6.1 + 2 * i, i % 2 ? 13.4 : 11.0, 7.0 + 2 * i, 12.2);
        p.setBrush(Qt::NoBrush);
        p.drawPath(wave);
        break;
    }
    case 21: // worried
        head(p, yellow);
        dotEyes(p, 7.8);
        p.setPen(inkPen(1.2));
        // These brows slope the other way from those of the angry face: they rise from 5.4 outside
        // to 4.4 near the nose.
        p.drawLine(QPointF(4.8, 5.4), QPointF(7.6, 4.4));
        p.drawLine(QPointF(13.2, 5.4), QPointF(10.4, 4.4));
        curve(p, 6.4, 11.6, 12.8, -1.0);
        break;
    case 22: // rolling eyes
        head(p, yellow);
        p.setPen(QPen(ink, 0.8));
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(6.2, 7.4), 2.2, 2.4);
        p.drawEllipse(QPointF(11.8, 7.4), 2.2, 2.4);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        // The pupils sit 1.4 above and 0.6 to the right of the centres of the whites, so both eyes
        // look up to the same side.
        p.drawEllipse(QPointF(6.8, 6.0), 1.1, 1.1);
        p.drawEllipse(QPointF(12.4, 6.0), 1.1, 1.1);
        p.setPen(inkPen());
        p.drawLine(QPointF(6.4, 12.4), QPointF(11.6, 12.0));
        break;
    case 23: // relieved sweat
        head(p, yellow);
        closedEyes(p, -0.9);
        openMouth(p, 10, 13.2, true);
        drop(p, QPointF(14.4, 2.0), 2.0);
        break;
    case 24: // zipped mouth
        head(p, yellow);
        dotEyes(p);
        p.setPen(inkPen(1.2));
        p.drawLine(QPointF(5.2, 11.8), QPointF(12.8, 11.8));
        p.setPen(QPen(ink, 0.9));
        // Five short strokes at x = 6.0, 7.5, 9.0, 10.5 and 12.0 cross the mouth line at y = 11.8.
        for (int i = 0; i < 5; ++i)
            p.drawLine(QPointF(6.0 + 1.5 * i, 10.8), QPointF(6.0 + 1.5 * i, 12.8));
        break;
    case 25: // heart
        fillWithOutline(
            p, heartPath(QPointF(9, 9.4), 15), heartRed.lighter(125), heartRed, heartRed.darker(150));
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(Qt::white, 150));
        p.drawEllipse(QPointF(5.6, 6.2), 1.6, 1.1);
        break;
    case 26: { // broken heart
        const QPainterPath heart = heartPath(QPointF(9, 9.4), 15);
        // The zigzag is the left edge of a polygon that runs out to x = 20, well beyond the heart.
        // Intersecting with it gives the right piece and subtracting it gives the left, so both
        // broken edges match. The pieces are then moved 1.6 apart sideways and 0.6 in height.
        QPainterPath crack;
        crack.moveTo(9.4, 4.0);
        crack.lineTo(7.6, 7.6);
        crack.lineTo(10.4, 10.0);
        crack.lineTo(8.6, 16.4);
        crack.lineTo(20, 16.4);
        crack.lineTo(20, 0);
        crack.closeSubpath();
        const QPainterPath right = heart.intersected(crack);
        const QPainterPath left = heart.subtracted(crack);
        fillWithOutline(p, left.translated(-0.8, 0.3), heartRed.lighter(125), heartRed, heartRed.darker(150));
        fillWithOutline(
            p, right.translated(0.8, -0.3), heartRed.lighter(125), heartRed, heartRed.darker(150));
        break;
    }
    case 27: // thumbs up
        thumb(p);
        break;
    case 28: // thumbs down
        // Together these map (x, y) to (18 - x, 18 - y), which turns the hand within the same
        // square: the thumb's end at y = 1.6 lands at 16.4. The transform stays on the painter, so
        // anything drawn after it would be turned too.
        p.translate(18, 18);
        p.rotate(180);
        thumb(p);
        break;
    case 29: // star
        fillWithOutline(p, Paint::star(QPointF(9, 9.8), 8.2, 3.6), QColor(0xff, 0xde, 0x66), Palette::gold,
            Palette::goldDark);
        break;
    case 30: { // sun
        p.setPen(QPen(QColor(0xf5, 0x9e, 0x0b), 1.5, Qt::SolidLine, Qt::RoundCap));
        // Eight rays, 45 degrees apart, run from radius 6.0 to 8.2. The round caps add 0.75 at
        // each end, so they start at 5.25, just clear of the disc's outline at 5.1, and stop at
        // 8.95, just inside the picture.
        for (int i = 0; i < 8; ++i) {
            const qreal a = qDegreesToRadians(45.0 * i);
            p.drawLine(
                QPointF(9 + 6.0 * qCos(a), 9 + 6.0 * qSin(a)), QPointF(9 + 8.2 * qCos(a), 9 + 8.2 * qSin(a)));
        }
        QPainterPath disc;
        disc.addEllipse(QPointF(9, 9), 4.6, 4.6);
        fillWithOutline(
            p, disc, QColor(0xff, 0xe0, 0x6a), QColor(0xf7, 0xb1, 0x1e), QColor(0xd0, 0x88, 0x06));
        break;
    }
    case 31: { // coffee
        p.setPen(QPen(Palette::faint, 1.1, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        for (qreal x : { 6.6, 9.8 }) {
            QPainterPath steam;
            steam.moveTo(x, 6.0);
            steam.cubicTo(x - 1.4, 4.6, x + 1.4, 3.0, x, 1.2);
            p.drawPath(steam);
        }
        p.setPen(QPen(QColor(0x8a, 0x5a, 0x2e), 1.5));
        p.drawArc(QRectF(11.6, 8.6, 4.6, 4.6), 90 * 16, -180 * 16);
        QPainterPath cup;
        cup.moveTo(3, 7.5);
        cup.lineTo(14, 7.5);
        cup.lineTo(13, 14.5);
        cup.quadTo(8.5, 16.6, 4, 14.5);
        cup.closeSubpath();
        fillWithOutline(p, cup, Qt::white, QColor(0xe4, 0xe8, 0xef), QColor(0x8a, 0x96, 0xa8));
        // Drawn last, as the cup's fill would otherwise hide the coffee. The strip is kept
        // narrower than the cup at that height.
        p.fillRect(QRectF(3.8, 8.2, 9.4, 1.6), QColor(0x8a, 0x5a, 0x2e));
        break;
    }
    case 32: { // gift
        const QPainterPath box = rounded(QRectF(2.5, 7.5, 13, 9), 1.2);
        fillWithOutline(p, box, QColor(0x7c, 0xa8, 0xfa), Palette::accent, Palette::accentPressed);
        // The lid reaches down to 8.4 and is drawn after the box, so it covers the box's upper
        // edge at 7.5. The ribbon then runs over both, from 5.0 to 16.5.
        const QPainterPath lid = rounded(QRectF(1.5, 5.0, 15, 3.4), 1.0);
        fillWithOutline(p, lid, QColor(0x9c, 0xbf, 0xfc), Palette::accentHover, Palette::accentPressed);
        p.fillRect(QRectF(8.0, 5.0, 2.0, 11.5), Palette::danger);
        p.setPen(QPen(Palette::danger, 1.4));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(4.8, 1.6, 4.0, 3.4));
        p.drawEllipse(QRectF(9.2, 1.6, 4.0, 3.4));
        break;
    }
    case 33: { // flower
        p.setPen(QPen(QColor(0x3f, 0x9a, 0x4a), 1.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(9, 9), QPointF(9, 17));
        QPainterPath leaf;
        leaf.moveTo(9, 14);
        leaf.quadTo(12.5, 10.4, 14.6, 11.6);
        leaf.quadTo(12.6, 15.0, 9, 14);
        p.fillPath(leaf, QColor(0x4c, 0xb0, 0x58));
        QPainterPath petals;
        // Five circles sit 3.0 from the flower's centre, 72 degrees apart. The first is at -90
        // degrees, which points straight up because y grows downwards.
        for (int i = 0; i < 5; ++i) {
            const qreal a = qDegreesToRadians(-90.0 + 72.0 * i);
            petals.addEllipse(QPointF(9 + 3.0 * qCos(a), 6.4 + 3.0 * qSin(a)), 2.7, 2.7);
        }
        fillWithOutline(p, petals.simplified(), QColor(0xff, 0x8d, 0xb0), QColor(0xe8, 0x3a, 0x7a),
            QColor(0xb0, 0x1e, 0x55));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xff, 0xd2, 0x4a));
        p.drawEllipse(QPointF(9, 6.4), 1.8, 1.8);
        break;
    }
    case 34: { // music
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::accent);
        p.drawEllipse(QPointF(5.0, 14.0), 2.8, 2.2);
        p.drawEllipse(QPointF(13.0, 12.0), 2.8, 2.2);
        p.setPen(QPen(Palette::accent, 1.5));
        p.drawLine(QPointF(7.5, 14.0), QPointF(7.5, 3.6));
        p.drawLine(QPointF(15.5, 12.0), QPointF(15.5, 1.6));
        QPainterPath beam;
        // The beam is 2.8 thick at both ends and rises by 2 from left to right, as the two stems
        // and note heads do.
        beam.moveTo(7.5, 3.4);
        beam.lineTo(15.5, 1.4);
        beam.lineTo(15.5, 4.2);
        beam.lineTo(7.5, 6.2);
        beam.closeSubpath();
        p.fillPath(beam, Palette::accent);
        break;
    }
    case 35: { // idea
        QPainterPath bulb;
        bulb.addEllipse(QPointF(9, 7), 5.4, 5.4);
        QPainterPath neck = rounded(QRectF(6.4, 9.5, 5.2, 3.6), 1.0);
        // Uniting bulb and neck avoids an outline between them. The base is drawn afterwards and
        // overlaps the neck's lower edge.
        fillWithOutline(p, bulb.united(neck), QColor(0xff, 0xf1, 0x9a), QColor(0xf7, 0xc3, 0x2a),
            QColor(0xc9, 0x8a, 0x04));
        const QPainterPath base = rounded(QRectF(6.4, 13.0, 5.2, 3.6), 1.2);
        fillWithOutline(
            p, base, QColor(0xc8, 0xcf, 0xda), QColor(0x8a, 0x96, 0xa8), QColor(0x5b, 0x66, 0x78));
        p.setPen(QPen(withAlpha(Qt::white, 200), 1.2, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(5.6, 3.6, 5.0, 5.0), 100 * 16, 70 * 16);
        break;
    }
    default: { // moon
        QPainterPath disc;
        disc.addEllipse(QPointF(9, 9), 7.4, 7.4);
        QPainterPath bite;
        // Cutting away a circle set up and to the right leaves a crescent that is thickest at the
        // lower left.
        bite.addEllipse(QPointF(12.6, 6.2), 6.4, 6.4);
        fillWithOutline(p, disc.subtracted(bite), QColor(0xff, 0xe8, 0x7a), Palette::gold, Palette::goldDark);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xff, 0xd9, 0x5a));
        p.drawEllipse(QPointF(14.2, 12.8), 1.0, 1.0);
        p.drawEllipse(QPointF(11.6, 15.2), 0.7, 0.7);
        break;
    }
    }
}

} // namespace

// Each call starts with a new image and painter, so no pen, clip or transform carries over from
// one picture to the next. The index is not checked here; drawFace() copes with any value.
QImage emoticon(int index)
{
    QImage image = canvas(Size, Size);
    QPainter p(&image);
    prepare(p);
    drawFace(p, index);
    return image;
}

// Index 1 reads names[0] and 36 reads names[35]; the bounds check keeps 0 or 37 away from the
// table. The texts are string literals, so callers must not free them.
const char *name(int index)
{
    // Sized by Count: too many names fail to compile, but too few would silently leave null
    // pointers at the end.
    static const char *const names[Count] = {
        "smile",
        "grin",
        "wink",
        "sad",
        "crying",
        "angry",
        "surprised",
        "tongue out",
        "cool",
        "kiss",
        "laughing",
        "confused",
        "neutral",
        "sleepy",
        "in love",
        "blushing",
        "devil",
        "angel",
        "nerd",
        "sick",
        "worried",
        "rolling eyes",
        "relieved",
        "zipped mouth",
        "heart",
        "broken heart",
        "thumbs up",
        "thumbs down",
        "star",
        "sun",
        "coffee",
        "gift",
        "flower",
        "music",
        "idea",
        "moon",
    };
    return index >= 1 && index <= Count ? names[index - 1] : "";
}

} // namespace Emoticons
