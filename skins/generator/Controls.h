#pragma once

#include "Glyphs.h"

#include <QImage>
#include <QSize>
#include <QString>

// The skin's buttons and small pictures.
namespace Controls
{

struct States {
    QImage up, down, over, disabled;
};

enum class Look {
    Primary, // the window's main action: blue with white text
    Secondary, // white with a border
    Destructive, // secondary with red text
};

// A dialog button with a label and an optional glyph before it.
States pushButton(const QSize &size, const QString &label, Look look, Glyphs::Glyph glyph = nullptr);
// A flat tool button that shows a glyph; disabled greys it out.
States toolButton(const QSize &size, Glyphs::Glyph glyph);
// Title-bar buttons on the dark frame; the close button turns red.
States titleButton(Glyphs::Glyph glyph, bool closes);
// A word of the menu bar; its width follows the word.
States menuButton(const QString &label, int height);
// The status button and its arrow at the start of the menu bar.
States statusButton(int size);
States statusArrow(const QSize &size);
// A toggle of the network bar: down means signed on, disabled means not set up.
States networkToggle(const QString &network, const QSize &size);
States allNetworksToggle(const QSize &size);
// A round link of the side rail.
States railLink(const QSize &size, Glyphs::Glyph glyph);
States railScroll(const QSize &size, bool up);
// An emoticon on a hover and a pressed tile.
States emoticonButton(const QImage &face);

QImage statusLight(bool online);
// Group rows of the contact list.
QImage groupRow(int width, int height, bool expanded);
QImage avatar(const QSize &size);
QImage banner(const QSize &size);
// The colour strip: hues across, light to dark down, and a grey row.
QImage colourPicker(const QSize &size);

} // namespace Controls
