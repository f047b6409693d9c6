/*
 * Keeps 64-bit counts of its own beside the base class's int range and paints the whole bar
 * itself. The setters only store values and request a repaint; drawContents() reads the colours,
 * turns the counts into pixels through barWidth() and draws labels, frame and bar in that order.
 */
#include "skin/CSkinProgress.h"

#include "skin/SkinColor.h"

#include <QPainter>
#include <QtNumeric>

CSkinProgress::CSkinProgress(const char *section, QWidget *parent, const char *name)
    : QProgressBar(parent)
    , CSkinedObject(section)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    CSkinedObject::OnSkinChanged();
}

void CSkinProgress::setTotalSteps(qint64 total)
{
    m_total = total;
    update();
}

void CSkinProgress::setProgress(qint64 done)
{
    m_done = done;
    update();
}

void CSkinProgress::setProgress(qint64 done, qint64 total)
{
    m_total = total;
    m_done = done;
    update();
}

// Hides the base class's non-virtual reset(): called through a QProgressBar pointer, that one
// would leave m_done as it is.
void CSkinProgress::reset()
{
    m_done = -1;
    update();
}

qint64 CSkinProgress::barWidth(int widgetWidth, qint64 done, qint64 total)
{
    if (total <= 0)
        total = 1;
    // The 56 pixels are the 20 left of the bar and the 36 from w - 36 on for "100%". At width 256
    // the span is 200, so 50 of 100 gives 100 pixels.
    const qint64 span = widgetWidth - 56;
    qint64 product;
    if (!qMulOverflow(done, span, &product))
        return product / total;
    // Counts near the 64-bit limit: the quotient is at most a few thousand
    // pixels, which long double holds exactly enough.
    return qint64(static_cast<long double>(done) * span / total);
}

void CSkinProgress::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    drawContents(&p);
}

void CSkinProgress::drawContents(QPainter *p)
{
    const int w = width();
    const int h = height();
    const QColor background = skinColor(GetLong("background_color"));
    const QColor frame = skinColor(GetLong("frame_color"));
    const QColor l1 = skinColor(GetLong("l1_color"));
    const QColor l2 = skinColor(GetLong("l2_color"));
    const QColor l3 = skinColor(GetLong("l3_color"));
    const QColor l4 = skinColor(GetLong("l4_color"));

    p->fillRect(0, 0, w, h, background);
    p->setPen(Qt::black);
    p->setFont(QFont(QStringLiteral("Tahoma"), 8, QFont::Normal));
    p->drawText(QRect(QPoint(0, 0), QPoint(18, h - 1)), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("0%"));
    p->drawText(QRect(QPoint(w - 36, 0), QPoint(w - 2, h - 1)), Qt::AlignVCenter | Qt::AlignRight,
                QStringLiteral("100%"));
    p->setPen(frame);
    // drawRect's outline reaches one pixel past the rectangle's right and bottom, hence the
    // adjustment.
    p->drawRect(QRect(QPoint(21, 1), QPoint(w - 38, h - 2)).adjusted(0, 0, -1, -1));

    if (m_done < 0)
        return;
    // Even 0 done shows 8 pixels, x 20 to 27, which leaves a core 2 pixels wide inside the three
    // edge lines. A count above the total runs on over the label, and the right edge is capped at
    // w before the cast to int.
    const qint64 g = qMax<qint64>(barWidth(w, m_done, m_total), 8);
    const QRect bar(QPoint(20, 0), QPoint(int(qMin<qint64>(19 + g, w)), h - 1));

    // Bevel: dark bottom and right edges, light top and left ones, inward.
    const auto edges = [p](const QRect &r, const QColor &topLeft, const QColor &bottomRight) {
        if (topLeft.isValid()) {
            p->setPen(topLeft);
            p->drawLine(r.topLeft(), r.topRight());
            p->drawLine(r.topLeft(), r.bottomLeft());
        }
        if (bottomRight.isValid()) {
            p->setPen(bottomRight);
            p->drawLine(r.bottomLeft(), r.bottomRight());
            p->drawLine(r.topRight(), r.bottomRight());
        }
    };
    // Dark edges go first, so the light lines drawn later own the corners both share, top right
    // and bottom left.
    edges(bar, QColor(), Qt::black);
    edges(bar.adjusted(1, 1, -1, -1), QColor(), Qt::black);
    edges(bar, l1, QColor());
    edges(bar.adjusted(1, 1, -1, -1), l2, QColor());
    p->setPen(l3);
    p->drawRect(bar.adjusted(2, 2, -2, -2).adjusted(0, 0, -1, -1));
    p->fillRect(bar.adjusted(3, 3, -3, -3), l4);
}
