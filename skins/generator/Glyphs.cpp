/*
 * Draws single-colour line icons into a box that the caller chooses. Each icon function first
 * creates a Saved, then calls enter() to map a 16 x 16 design grid onto the box, and then strokes
 * its shapes in grid units. When the function ends, Saved puts the caller's transform, pen and
 * brush back, so icons can be drawn in any order on one painter.
 */
#include "Glyphs.h"

#include "Paint.h"

#include <QPainterPath>
#include <QtMath>

namespace Glyphs
{

namespace
{

// Glyphs are designed on a 16 x 16 grid and scaled into the box.
void enter(QPainter &p, const QRectF &box, const QColor &colour, qreal width = 1.5)
{
    // The move has to precede the scaling, or the offset would be scaled too. For a 32 x 32 box at
    // (20, 10), grid point (8, 8) lands at (36, 26). A box that is not square stretches the icon.
    p.translate(box.topLeft());
    p.scale(box.width() / 16.0, box.height() / 16.0);
    // The width is in grid units and grows with the box: 1.5 becomes 3 in a box 32 wide.
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
}

// Ties restore() to the end of the scope, so it must be created before enter() changes the
// painter. It holds only a reference, and the painter has to outlive it.
struct Saved {
    QPainter &p;
    explicit Saved(QPainter &painter)
        : p(painter)
    {
        p.save();
    }
    ~Saved() { p.restore(); }
};

// cx is the middle and top the upper limit. The shoulders are 10 wide and end at top + 12.5, so
// addPerson(), with 6.5 and 2, fills x from 1.5 to 11.5 and y down to 14.5.
void person(QPainter &p, qreal cx, qreal top)
{
    p.drawEllipse(QPointF(cx, top + 3), 2.8, 2.8);
    QPainterPath shoulders;
    shoulders.moveTo(cx - 5, top + 12.5);
    shoulders.cubicTo(cx - 5, top + 7.8, cx + 5, top + 7.8, cx + 5, top + 12.5);
    p.drawPath(shoulders);
}

} // namespace

void magnifier(QPainter &p, const QRectF &box, const QColor &c)
{
    Saved s(p);
    enter(p, box, c, 1.8);
    p.drawEllipse(QPointF(6.8, 6.8), 4.6, 4.6);
    p.drawLine(QPointF(10.2, 10.2), QPointF(14.2, 14.2));
}

void addPerson(QPainter &p, const QRectF &box, const QColor &c)
{
    Saved s(p);
    enter(p, box, c);
    person(p, 6.5, 2);
    p.drawLine(QPointF(13, 4), QPointF(13, 10));
    p.drawLine(QPointF(10, 7), QPointF(16, 7));
}

void findPeople(QPainter &p, const QRectF &box, const QColor &c)
{
    Saved s(p);
    enter(p, box, c);
    person(p, 6, 2);
    p.drawEllipse(QPointF(12.2, 9.8), 2.6, 2.6);
    p.drawLine(QPointF(14.1, 11.7), QPointF(15.8, 13.6));
}

void gear(QPainter &p, const QRectF &box, const QColor &c)
{
    Saved s(p);
    enter(p, box, c, 1.6);
    QPainterPath teeth;
    for (int i = 0; i < 8; ++i) {
        // The half step of 22.5 degrees leaves gaps, not teeth, at the top, bottom and sides.
        const qreal a = qDegreesToRadians(22.5 + 45.0 * i);
        teeth.moveTo(8 + 4.6 * qCos(a), 8 + 4.6 * qSin(a));
        teeth.lineTo(8 + 6.6 * qCos(a), 8 + 6.6 * qSin(a));
    }
    // The teeth are short thick strokes, and flat caps keep their ends square at radius 6.6. The
    // ring drawn next covers radius 3.6 to 5.2 and so hides their inner ends at 4.6.
    p.setPen(QPen(c, 2.4, Qt::SolidLine, Qt::FlatCap));
    p.drawPath(teeth);
    p.setPen(QPen(c, 1.6));
    p.drawEllipse(QPointF(8, 8), 4.4, 4.4);
    p.drawEllipse(QPointF(8, 8), 1.6, 1.6);
}

void folder(QPainter &p, const QRectF &box, const QColor &c)
{
    Saved s(p);
    enter(p, box, c);
    QPainterPath f = Paint::polyline(
        { { 1.5, 13.5 }, { 1.5, 3 }, { 6, 3 }, { 7.5, 4.8 }, { 14.5, 4.8 }, { 14.5, 13.5 } });
    // Closing the path adds the bottom edge from (14.5, 13.5) back to (1.5, 13.5).
    f.closeSubpath();
    p.drawPath(f);
    p.drawLine(QPointF(1.5, 7), QPointF(14.5, 7));
}

void smiley(QPainter &p, const QRectF &box, const QColor &c)
{
    Saved s(p);
    enter(p, box, c, 1.4);
    p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
    QPainterPath mouth;
    mouth.moveTo(5, 9.4);
    mouth.quadTo(8, 12.6, 11, 9.4);
    p.drawPath(mouth);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(5.8, 6.2), 1.1, 1.1);
    p.drawEllipse(QPointF(10.2, 6.2), 1.1, 1.1);
}

void letters(QPainter &p, const QRectF &box, const QColor &c)
{
    Saved s(p);
    enter(p, box, c, 1.5);
    p.drawPath(Paint::polyline({ { 1, 13.5 }, { 5, 2.5 }, { 9, 13.5 } }));
    p.drawLine(QPointF(2.6, 9.5), QPointF(7.4, 9.5));
    p.drawEllipse(QPointF(12.2, 10.6), 2.6, 2.9);
    p.drawLine(QPointF(14.8, 7.6), QPointF(14.8, 13.6));
}

void paperclip(QPainter &p, const QRectF &box, const QColor &c)
{
    Saved s(p);
    enter(p, box, c, 1.3);
    // Turns the clip 35 degrees about the grid's centre. Without the two moves it would swing
    // around the corner at (0, 0).
    p.translate(8, 8);
    p.rotate(35);
    p.translate(-8, -8);
    QPainterPath clip;
    clip.moveTo(11, 5.5);
    clip.lineTo(11, 11.5);
    // Negative sweeps run clockwise: from angle 0 this bend passes under the bottom, while the
    // next, from 180, passes over the top. Each straight part starts or ends close to an arc's
    // end, which keeps the wire in one piece.
    clip.arcTo(QRectF(5, 9, 6, 5.5), 0, -180);
    clip.lineTo(5, 4);
    clip.arcTo(QRectF(5, 1.2, 4.6, 5.2), 180, -180);
    clip.lineTo(9.6, 11);
    clip.arcTo(QRectF(6.9, 9.7, 2.7, 2.6), 0, -180);
    clip.lineTo(6.9, 5.5);
    p.drawPath(clip);
}

void history(QPainter &p, const QRectF &box, const QColor &c)
{
    Saved s(p);
    enter(p, box, c, 1.4);
    QPainterPath ring;
    // arcMoveTo starts the path on the circle; arcTo alone would first draw a line from (0, 0).
    // The ring sweeps 300 degrees clockwise and leaves a gap of 60 on the left. It starts at about
    // (2.8, 5.0), where the arrowhead's first line begins.
    ring.arcMoveTo(QRectF(2, 2, 12, 12), 150);
    ring.arcTo(QRectF(2, 2, 12, 12), 150, -300);
    p.drawPath(ring);
    p.drawLine(QPointF(2.8, 5.0), QPointF(2.6, 8.0));
    p.drawLine(QPointF(2.6, 8.0), QPointF(5.2, 7.0));
    p.drawLine(QPointF(8, 5), QPointF(8, 8.4));
    p.drawLine(QPointF(8, 8.4), QPointF(10.4, 9.8));
}

void book(QPainter &p, const QRectF &box, const QColor &c)
{
    Saved s(p);
    enter(p, box, c, 1.4);
    QPainterPath pages;
    pages.moveTo(8, 4);
    pages.cubicTo(6, 2.6, 3.5, 2.6, 1.5, 3.4);
    pages.lineTo(1.5, 13);
    pages.cubicTo(3.5, 12.2, 6, 12.2, 8, 13.6);
    pages.cubicTo(10, 12.2, 12.5, 12.2, 14.5, 13);
    pages.lineTo(14.5, 3.4);
    pages.cubicTo(12.5, 2.6, 10, 2.6, 8, 4);
    // The outline is already back at the top of the fold, so this last stroke draws the spine.
    pages.lineTo(8, 13.6);
    p.drawPath(pages);
}

void mapPin(QPainter &p, const QRectF &box, const QColor &c)
{
    Saved s(p);
    enter(p, box, c, 1.5);
    QPainterPath pin;
    pin.moveTo(8, 15);
    pin.cubicTo(4.2, 10.6, 2.8, 8.4, 2.8, 6.2);
    // The arc begins at (2.8, 6.2), where the left curve ends, and finishes at (13.2, 6.2), where
    // the right one starts. Moving the circle means moving those points too.
    pin.arcTo(QRectF(2.8, 1, 10.4, 10.4), 180, -180);
    pin.cubicTo(13.2, 8.4, 11.8, 10.6, 8, 15);
    p.drawPath(pin);
    p.drawEllipse(QPointF(8, 6.2), 2, 2);
}

void bubbles(QPainter &p, const QRectF &box, const QColor &c)
{
    Saved s(p);
    enter(p, box, c, 1.4);
    QPainterPath back;
    back.addRoundedRect(QRectF(5.5, 1.5, 9.5, 7), 3, 3);
    QPainterPath front;
    front.addRoundedRect(QRectF(1, 5.5, 10, 7), 3, 3);
    front.moveTo(3, 12.5);
    front.lineTo(2.4, 15);
    front.lineTo(5.6, 12.5);
    // Nothing is filled, so the front bubble cannot hide the one behind it. The covered part is
    // cut out of the back shape instead.
    p.drawPath(back.subtracted(front.united(QPainterPath())));
    p.drawPath(front);
}

void paperPlane(QPainter &p, const QRectF &box, const QColor &c)
{
    Saved s(p);
    enter(p, box, c, 1.4);
    QPainterPath plane;
    plane.moveTo(1, 7.5);
    plane.lineTo(15, 1.5);
    plane.lineTo(11, 14.5);
    plane.lineTo(7.2, 9.6);
    plane.closeSubpath();
    p.drawPath(plane);
    // The two folds start from the notch at (7.2, 9.6), so they must move with that corner of the
    // outline.
    p.drawLine(QPointF(7.2, 9.6), QPointF(15, 1.5));
    p.drawLine(QPointF(7.2, 9.6), QPointF(7.2, 14));
}

void download(QPainter &p, const QRectF &box, const QColor &c)
{
    Saved s(p);
    enter(p, box, c, 1.6);
    p.drawLine(QPointF(8, 1.5), QPointF(8, 10));
    p.drawPath(Paint::polyline({ { 4, 6.5 }, { 8, 10.5 }, { 12, 6.5 } }));
    p.drawPath(Paint::polyline({ { 1.5, 10.5 }, { 1.5, 14.5 }, { 14.5, 14.5 }, { 14.5, 10.5 } }));
}

void chevronUp(QPainter &p, const QRectF &box, const QColor &c)
{
    Saved s(p);
    enter(p, box, c, 2);
    // The mirror image of chevronDown() about y = 8; change both together to keep them a pair.
    p.drawPath(Paint::polyline({ { 3, 11 }, { 8, 5 }, { 13, 11 } }));
}

void chevronDown(QPainter &p, const QRectF &box, const QColor &c)
{
    Saved s(p);
    enter(p, box, c, 2);
    p.drawPath(Paint::polyline({ { 3, 5 }, { 8, 11 }, { 13, 5 } }));
}

void minimize(QPainter &p, const QRectF &box, const QColor &c)
{
    Saved s(p);
    enter(p, box, c, 1.5);
    p.drawLine(QPointF(4.5, 8.5), QPointF(11.5, 8.5));
}

void maximize(QPainter &p, const QRectF &box, const QColor &c)
{
    Saved s(p);
    enter(p, box, c, 1.3);
    p.drawRoundedRect(QRectF(4.5, 4.5, 7, 7), 1, 1);
}

void close(QPainter &p, const QRectF &box, const QColor &c)
{
    Saved s(p);
    enter(p, box, c, 1.5);
    p.drawLine(QPointF(5, 5), QPointF(11, 11));
    p.drawLine(QPointF(11, 5), QPointF(5, 11));
}

} // namespace Glyphs
