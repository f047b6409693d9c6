/*
 * Draws the small pictures of the skin in code and returns each one as a finished image. A public
 * function makes a transparent canvas, prepares a painter on it and composes shapes from the path
 * builders and fillMark, or hands the work to drawMark and drawBadge. The two event strips pass a
 * frame function to pulseStrip, which calls it once for each glow value. Coordinates are skin
 * pixels; the pixel ratio enters through Paint::canvas, so it has to be set before these functions
 * are called. Later shapes cover earlier ones, so the drawing order matters.
 */
#include "Icons.h"

#include "Paint.h"
#include "Palette.h"

#include <QPainter>
#include <QRadialGradient>
#include <QtMath>

using namespace Paint;

namespace Icons
{

namespace
{

// Moves 35% of the way to a dark navy, which keeps outlines bluish instead of plain black. A red
// channel of 255 becomes 255 + (16 - 255) * 0.35, about 171.
QColor darker(const QColor &c)
{
    return mix(c, QColor(0x10, 0x18, 0x28), 0.35);
}

QColor lighter(const QColor &c)
{
    return mix(c, Qt::white, 0.4);
}

// A head and shoulders, 11.8 * scale high from top. The head is a circle ending at 5.2 * scale;
// the shoulders are an ellipse starting at 6.2 * scale that the clip cuts off flat at 11.8 *
// scale, just below its widest part.
QPainterPath personPath(qreal cx, qreal top, qreal scale)
{
    QPainterPath person;
    person.addEllipse(QPointF(cx, top + 2.6 * scale), 2.6 * scale, 2.6 * scale);
    QPainterPath body;
    body.addEllipse(QRectF(cx - 4.6 * scale, top + 6.2 * scale, 9.2 * scale, 9 * scale));
    QPainterPath clip;
    clip.addRect(QRectF(cx - 6 * scale, top + 6 * scale, 12 * scale, 5.8 * scale));
    person.addPath(body.intersected(clip));
    return person.simplified();
}

// The tail hangs below the box by 36% of its height, so the caller must leave room there. The chat
// icon's box ends at y 11.5 and is 9.5 high, which puts the tip at 14.92, still inside 16.
QPainterPath bubblePath(const QRectF &box)
{
    QPainterPath bubble;
    const qreal r = box.height() * 0.32;
    bubble.addRoundedRect(box, r, r);
    QPainterPath tail;
    const qreal x = box.left() + box.width() * 0.22;
    // The tail starts one pixel inside the bubble so that the two shapes overlap and united()
    // gives one outline without a seam.
    tail.moveTo(x, box.bottom() - 1);
    tail.lineTo(x - box.width() * 0.08, box.bottom() + box.height() * 0.36);
    tail.lineTo(x + box.width() * 0.2, box.bottom() - 1);
    tail.closeSubpath();
    return bubble.united(tail);
}

// The gradient comes first and the outline is stroked over its edge. drawPath also paints with the
// painter's current brush, so a brush that is already set lies over the gradient; a new painter
// has none. The darker pen stays set afterwards.
void fillMark(QPainter &p, const QPainterPath &shape, const QColor &c)
{
    fillVertical(p, shape, lighter(c), c);
    p.setPen(QPen(darker(c), 1));
    p.drawPath(shape);
}

// The mark of a network inside a square of the given size.
void drawMark(QPainter &p, const QString &network, const QColor &c, qreal s)
{
    // The marks are designed on a 16-unit grid and k scales them: size 32 gives k = 2. The outline
    // pen in fillMark is not scaled and stays one skin pixel wide.
    const qreal k = s / 16.0;
    if (network == QLatin1String("icq")) {
        QPainterPath petals;
        for (int i = 0; i < 5; ++i) {
            // Angles start at -90 because y grows downward, so the first petal points straight up.
            // With k = 1 its centre is (7.5, 3.8), and the others follow in steps of 72 degrees.
            const qreal a = qDegreesToRadians(-90.0 + 72.0 * i);
            petals.addEllipse(
                QPointF(7.5 * k + 4.0 * k * qCos(a), 7.8 * k + 4.0 * k * qSin(a)), 3.1 * k, 3.1 * k);
        }
        // The petals overlap. Without simplified() their inner arcs would be stroked too, and the
        // path's odd-even fill would leave holes where two of them cross.
        fillMark(p, petals.simplified(), c);
        p.setPen(Qt::NoPen);
        p.setBrush(darker(c));
        p.drawEllipse(QPointF(7.5 * k, 7.8 * k), 2.1 * k, 2.1 * k);
    } else if (network == QLatin1String("aim")) {
        QPainterPath diamond;
        diamond.moveTo(7.5 * k, 0.6 * k);
        diamond.lineTo(14.6 * k, 7.7 * k);
        diamond.lineTo(7.5 * k, 14.8 * k);
        diamond.lineTo(0.4 * k, 7.7 * k);
        diamond.closeSubpath();
        // A round-joined stroke along the edge, merged with the diamond, rounds its corners and
        // grows it by half the stroke width, 0.7 * k, on each side.
        QPainterPathStroker round;
        round.setWidth(1.4 * k);
        round.setJoinStyle(Qt::RoundJoin);
        fillMark(p, diamond.united(round.createStroke(diamond)).simplified(), c);
        p.setFont(font(qRound(8 * k), true));
        p.setPen(Qt::white);
        p.drawText(QRectF(0, 0.2 * k, 15 * k, 15 * k), Qt::AlignCenter, QStringLiteral("A"));
    } else if (network == QLatin1String("msn")) {
        // The rear figure is smaller and tinted toward navy. It has to be drawn first so that the
        // front one overlaps it.
        fillMark(p, personPath(10.6 * k, 0.8 * k, 0.86 * k), mix(c, QColor(0x20, 0x2a, 0x40), 0.25));
        fillMark(p, personPath(6.0 * k, 2.4 * k, 1.0 * k), c);
    } else if (network == QLatin1String("yahoo")) {
        const QPainterPath tile = rounded(QRectF(1.0 * k, 1.0 * k, 13.5 * k, 13.5 * k), 4 * k);
        fillMark(p, tile, c);
        QFont f = font(qRound(11 * k), true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(0, 0.4 * k, 15.5 * k, 15 * k), Qt::AlignCenter, QStringLiteral("Y"));
    } else {
        // Any name not matched above ends here, so an unknown network still gets a picture.
        QPainterPath ball;
        ball.addEllipse(QPointF(7.5 * k, 7.5 * k), 6.6 * k, 6.6 * k);
        // The gradient's centre is up and left of the ball's, which places the highlight. The far
        // rim is about 3.6 + 6.6 = 10.2 units from it, beyond the radius of 9, and so takes the
        // full dark colour.
        QRadialGradient shine(QPointF(5.5 * k, 4.5 * k), 9 * k);
        shine.setColorAt(0, lighter(lighter(c)));
        shine.setColorAt(0.5, c);
        shine.setColorAt(1, darker(c));
        p.fillPath(ball, shine);
        p.setPen(QPen(darker(c), 1));
        p.drawPath(ball);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(Qt::white, 150));
        p.drawEllipse(QPointF(5.6 * k, 4.6 * k), 2.2 * k, 1.4 * k);
    }
}

// A small white disc at the bottom right that names the status without colour.
void drawBadge(QPainter &p, int statusValue)
{
    // Badge coordinates are fixed, not scaled by a size, so they fit only the 16 x 16 canvas that
    // status() makes.
    const QPointF centre(12.2, 12.2);
    const QColor c = statusColour(statusValue);
    // Extended away is the away clock, inverted.
    const bool solid = statusValue == ExtendedAway;
    p.setPen(QPen(darker(c), 1));
    p.setBrush(solid ? darker(c) : QColor(Qt::white));
    p.drawEllipse(centre, 3.6, 3.6);
    p.setBrush(Qt::NoBrush);
    if (statusValue == Away || solid) {
        p.setPen(QPen(solid ? QColor(Qt::white) : darker(c), 1.1, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(centre, centre + QPointF(0, -2.1));
        p.drawLine(centre, centre + QPointF(1.6, 0.6));
    } else if (statusValue == Busy) {
        p.setPen(QPen(darker(c), 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(centre + QPointF(-1.7, 0), centre + QPointF(1.7, 0));
    }
}

// Lays six 16-pixel frames side by side in one 96 x 16 image. Nothing clips a frame to its cell,
// so drawFrame must stay within 16 x 16 or it paints into its neighbour.
QImage pulseStrip(void (*drawFrame)(QPainter &, qreal glow))
{
    // Frame 0 is the still icon; frames 1 to 4 are one pulse; the last frame
    // is never shown while animating and repeats the still icon.
    const qreal glows[] = { 0.0, 0.45, 1.0, 0.45, 0.12, 0.0 };
    QImage strip = canvas(16 * 6, 16);
    QPainter p(&strip);
    prepare(p);
    for (int i = 0; i < 6; ++i) {
        // Saving and restoring keeps the offsets from adding up and stops one frame's pen and
        // brush from reaching the next.
        p.save();
        p.translate(16 * i, 0);
        drawFrame(p, glows[i]);
        p.restore();
    }
    return strip;
}

// glow runs from 0, the still icon, to 1, where the body is fully accent coloured. The halo's
// alpha follows it: 0.45 gives int(40.5) = 40.
void drawEnvelope(QPainter &p, qreal glow)
{
    if (glow > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(Palette::accent, int(90 * glow)));
        p.drawRoundedRect(QRectF(0, 1.5, 16, 13), 3, 3);
    }
    const QRectF body(1.5, 3.5, 13, 9);
    p.setPen(QPen(Palette::accentPressed, 1));
    p.setBrush(mix(Qt::white, Palette::accent, glow));
    p.drawRoundedRect(body, 1.5, 1.5);
    // Above 0.6 the body is close to the accent colour and a dark flap would fade into it, so the
    // line turns white. Of the strip's values only 1.0 gets there.
    p.setPen(QPen(glow > 0.6 ? QColor(Qt::white) : Palette::accentPressed, 1.1, Qt::SolidLine, Qt::RoundCap,
        Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath flap;
    flap.moveTo(2.2, 4.4);
    flap.lineTo(8, 8.8);
    flap.lineTo(13.8, 4.4);
    p.drawPath(flap);
}

void drawAlert(QPainter &p, qreal glow)
{
    const QColor c = Palette::away;
    if (glow > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(c, int(110 * glow)));
        p.drawEllipse(QPointF(8, 8), 8, 8);
    }
    QPainterPath disc;
    disc.addEllipse(QPointF(8, 8), 6.3, 6.3);
    // Even at full glow the disc moves only 60% of the way to the extended away colour.
    fillMark(p, disc, mix(c, Palette::extendedAway, glow * 0.6));
    p.setPen(QPen(Qt::white, 1.9, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 4.6), QPointF(8, 8.6));
    // With a round cap, a point is painted as a dot as wide as the pen.
    p.drawPoint(QPointF(8, 11.3));
}

} // namespace

// Offline and any value outside the enum share the default colour.
QColor statusColour(int statusValue)
{
    switch (statusValue) {
    case Online:
        return Palette::online;
    case Away:
        return Palette::away;
    case ExtendedAway:
        return Palette::extendedAway;
    case Busy:
        return Palette::busy;
    default:
        return Palette::offline;
    }
}

QImage status(const QString &network, int statusValue)
{
    QImage image = canvas(16, 16);
    QPainter p(&image);
    prepare(p);
    // The mark goes first because the badge covers its lower right corner.
    drawMark(p, network, statusColour(statusValue), 16);
    if (statusValue == Away || statusValue == ExtendedAway || statusValue == Busy)
        drawBadge(p, statusValue);
    return image;
}

QImage networkMark(const QString &network, const QColor &colour, int size)
{
    QImage image = canvas(size, size);
    QPainter p(&image);
    prepare(p);
    drawMark(p, network, colour, size);
    return image;
}

QImage star()
{
    QImage image = canvas(16, 16);
    QPainter p(&image);
    prepare(p);
    // The qualifier is needed: inside Icons, plain star would find the function being defined here
    // and hide the one in Paint. The centre sits at 8.6 because the lower points reach less far
    // than the top one: the shape spans about 1.4 to 14.4.
    const QPainterPath shape = Paint::star(QPointF(8, 8.6), 7.2, 3.1);
    fillVertical(p, shape, QColor(0xff, 0xd9, 0x5a), Palette::gold);
    p.setPen(QPen(Palette::goldDark, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(shape);
    return image;
}

QImage padlock()
{
    QImage image = canvas(16, 16);
    QPainter p(&image);
    prepare(p);
    p.setPen(QPen(Palette::muted, 1.8));
    p.setBrush(Qt::NoBrush);
    QPainterPath shackle;
    shackle.moveTo(5, 8);
    shackle.lineTo(5, 5.5);
    // A negative sweep runs clockwise, so the arc goes from the left side over the top to the
    // right.
    shackle.arcTo(QRectF(5, 2.2, 6, 6.4), 180, -180);
    shackle.lineTo(11, 8);
    // The shackle's legs end at y 8 and the body starts at 7, so drawing the body afterwards hides
    // their ends.
    p.drawPath(shackle);
    const QPainterPath body = rounded(QRectF(2.5, 7, 11, 7.5), 1.8);
    fillVertical(p, body, QColor(0xf7, 0xc9, 0x4a), Palette::goldDark);
    p.setPen(QPen(mix(Palette::goldDark, Qt::black, 0.2), 1));
    p.drawPath(body);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x5a, 0x3c, 0x00));
    p.drawEllipse(QPointF(8, 10.2), 1.2, 1.2);
    p.drawRect(QRectF(7.5, 10.6, 1, 2.3));
    return image;
}

QImage remove()
{
    QImage image = canvas(16, 16);
    QPainter p(&image);
    prepare(p);
    QPainterPath disc;
    disc.addEllipse(QPointF(8, 8), 6.6, 6.6);
    fillMark(p, disc, Palette::danger);
    p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
    p.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
    return image;
}

// Names are compared exactly, case included; the empty name and any unknown one get the grey
// figure.
QImage role(const QString &roleName)
{
    QImage image = canvas(16, 16);
    QPainter p(&image);
    prepare(p);
    if (roleName == QLatin1String("owner")) {
        QPainterPath crown;
        crown.moveTo(1.5, 12.5);
        crown.lineTo(1.5, 5);
        crown.lineTo(5, 8.5);
        crown.lineTo(8, 2.8);
        crown.lineTo(11, 8.5);
        crown.lineTo(14.5, 5);
        crown.lineTo(14.5, 12.5);
        crown.closeSubpath();
        fillVertical(p, crown, QColor(0xff, 0xdc, 0x63), Palette::gold);
        p.setPen(QPen(Palette::goldDark, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(crown);
        p.fillRect(QRectF(2, 10.6, 12, 1.2), Palette::goldDark);
    } else if (roleName == QLatin1String("moderator")) {
        QPainterPath shield;
        shield.moveTo(8, 1.2);
        shield.lineTo(14, 3.4);
        // The two curves mirror each other about x = 8 and meet in the point at the bottom.
        shield.cubicTo(14, 9, 11.5, 12.5, 8, 14.8);
        shield.cubicTo(4.5, 12.5, 2, 9, 2, 3.4);
        shield.closeSubpath();
        fillMark(p, shield, Palette::accent);
        p.setPen(QPen(Qt::white, 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath tick;
        tick.moveTo(5.2, 7.8);
        tick.lineTo(7.3, 9.9);
        tick.lineTo(10.9, 5.8);
        p.drawPath(tick);
    } else if (roleName == QLatin1String("banned")) {
        p.setPen(QPen(Palette::danger, 2.2));
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(8, 8), 5.8, 5.8);
        // The slash ends about 5.66 from the centre, under the ring's stroke at 5.8, so its ends
        // do not stick out.
        p.drawLine(QPointF(4, 12), QPointF(12, 4));
    } else {
        fillMark(p, personPath(8, 1.2, 1.05), QColor(0x8a, 0x98, 0xae));
    }
    return image;
}

QImage messageStrip()
{
    return pulseStrip(drawEnvelope);
}

QImage systemStrip()
{
    return pulseStrip(drawAlert);
}

QImage chatIcon()
{
    QImage image = canvas(16, 16);
    QPainter p(&image);
    prepare(p);
    const QPainterPath bubble = bubblePath(QRectF(1, 2, 14, 9.5));
    fillMark(p, bubble, Palette::accent);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // The dots lie at x 4.9, 8 and 11.1, centred on the bubble.
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(QPointF(4.9 + 3.1 * i, 6.8), 1.15, 1.15);
    return image;
}

QImage appIcon(int size)
{
    QImage image = canvas(size, size);
    QPainter p(&image);
    prepare(p);
    // This picture is designed on a 48-unit grid, not the 16-unit one of the marks.
    const qreal k = size / 48.0;
    const QPainterPath tile = rounded(QRectF(1 * k, 1 * k, 46 * k, 46 * k), 11 * k);
    fillVertical(p, tile, QColor(0x62, 0x9b, 0xfa), Palette::accentPressed);
    const QPainterPath bubble = bubblePath(QRectF(9 * k, 11 * k, 30 * k, 20 * k));
    // The shadow is the same bubble moved down, so it must be painted before the white one.
    p.fillPath(bubble.translated(0, 1.5 * k), withAlpha(QColor(0x10, 0x20, 0x50), 60));
    p.fillPath(bubble, Qt::white);
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::accent);
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(QPointF(17 * k + 7 * k * i, 21 * k), 2.3 * k, 2.3 * k);
    p.setBrush(Qt::white);
    // The white disc is 2 * k wider in radius than the green one on top, leaving a ring that
    // separates the dot from the tile and bubble.
    p.drawEllipse(QPointF(37 * k, 37 * k), 7 * k, 7 * k);
    p.setBrush(Palette::online);
    p.drawEllipse(QPointF(37 * k, 37 * k), 5 * k, 5 * k);
    return image;
}

} // namespace Icons
