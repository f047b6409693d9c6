/*
 * Declares the line glyphs as free functions that share one signature, so any of them can be
 * stored or passed as a Glyph pointer and drawn by code that does not know which picture it has.
 * The painter, box and colour come in with each call, and the declarations carry no state between
 * calls. A new glyph must keep exactly this parameter list and the void return to convert to
 * Glyph.
 */
#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>

// Line glyphs for buttons, drawn into a box in one colour.
namespace Glyphs
{

using Glyph = void (*)(QPainter &painter, const QRectF &box, const QColor &colour);

void magnifier(QPainter &, const QRectF &, const QColor &);
void addPerson(QPainter &, const QRectF &, const QColor &);
void findPeople(QPainter &, const QRectF &, const QColor &);
void gear(QPainter &, const QRectF &, const QColor &);
void folder(QPainter &, const QRectF &, const QColor &);
void smiley(QPainter &, const QRectF &, const QColor &);
void letters(QPainter &, const QRectF &, const QColor &);
void paperclip(QPainter &, const QRectF &, const QColor &);
void history(QPainter &, const QRectF &, const QColor &);
void book(QPainter &, const QRectF &, const QColor &);
void mapPin(QPainter &, const QRectF &, const QColor &);
void bubbles(QPainter &, const QRectF &, const QColor &);
void paperPlane(QPainter &, const QRectF &, const QColor &);
void download(QPainter &, const QRectF &, const QColor &);
void chevronUp(QPainter &, const QRectF &, const QColor &);
void chevronDown(QPainter &, const QRectF &, const QColor &);
void minimize(QPainter &, const QRectF &, const QColor &);
void maximize(QPainter &, const QRectF &, const QColor &);
void close(QPainter &, const QRectF &, const QColor &);

} // namespace Glyphs
