#pragma once

#include "Glyphs.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

// Window backgrounds: a dark frame made of the title bar, a side rail and a
// thin border, around one white content area.
namespace Windows
{

struct Frame {
    QSize size;
    int titleHeight = 26;
    int rail = 0; // width of the side rail; 0 for none
    int border = 4; // right and bottom (and left without a rail)
    QString heading; // drawn in the title bar after the program icon
    Glyphs::Glyph railGlyph = nullptr; // a large glyph near the top of the rail
    bool grip = false; // resize grip dots in the bottom-right corner
};

QRect contentRect(const Frame &frame);
// The background; decorate paints on the content (separators, field borders).
QImage background(const Frame &frame, const std::function<void(QPainter &)> &decorate = {});

// Decorations.
void separator(QPainter &p, int x1, int x2, int y);
void verticalSeparator(QPainter &p, int x, int y1, int y2);
// A rounded border around a field that the window places at rect.
void fieldBorder(QPainter &p, const QRect &field, int grow, qreal radius);
void caption(QPainter &p, const QPoint &at, const QString &text);

// A plain rounded panel with a border, for popups without a frame.
QImage panel(const QSize &size);

} // namespace Windows
