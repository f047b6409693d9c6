#pragma once

#include <QColor>
#include <QRegion>

class QPainter;
class QRect;
class QWidget;

// A skin colour: a LONG holding 0x00BBGGRR (red in the low byte).
inline QColor skinColor(int value)
{
    return QColor(value & 0xff, (value >> 8) & 0xff, (value >> 16) & 0xff);
}

// The widget's background colour: its window, base and button colours in
// every colour group, painted behind its children.
void setSkinBackground(QWidget *widget, const QColor &colour);

// The keyboard-focus frame of a skinned control: a solid line two pixels
// inside the rectangle that inverts the control's own skin pixels (its
// images, or its background_color), so it shows on every skin without a
// colour of its own.
void drawFocusFrame(QPainter &painter, const QRect &rect);
// The pixels that frame covers.
QRegion focusFrameRegion(const QRect &rect);
