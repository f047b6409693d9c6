/*
 * Draws the skin's buttons and small pictures with QPainter and returns them as images measured in
 * skin pixels. A button builder runs one drawing routine or local lambda per state, changing
 * mostly the colours, and returns the faces in the order up, down, over, disabled; an empty last
 * image means that no disabled face is drawn. Private helpers share the work: pushFace and
 * glyphFace paint whole faces, pill lays the base of the network toggles, and drawCentred puts a
 * finished picture on top. Nothing is kept between calls, so the builders can run in any order.
 */
#include "Controls.h"

#include "Icons.h"
#include "Paint.h"
#include "Palette.h"

#include <QPainter>

using namespace Paint;

namespace Controls
{

namespace
{

// Colours of one state, chosen by faceOf and used by pushFace; text colours the glyph as well.
struct Face {
    QColor fill, border, text;
};

Face faceOf(Look look, int state) // 0 up, 1 down, 2 over, 3 disabled
{
    // Disabled is answered first and looks the same for each Look, so the arrays below need only
    // three entries; state must lie in 0 to 3.
    if (state == 3)
        return { Palette::surface, Palette::separator, Palette::faint };
    if (look == Look::Primary) {
        const QColor fills[] = { Palette::accent, Palette::accentPressed, Palette::accentHover };
        // The border follows the fill through all three states; darker(112) divides its brightness
        // by 1.12.
        return { fills[state], fills[state].darker(112), Qt::white };
    }
    const QColor fills[] = { Palette::content, Palette::separator, Palette::surface };
    const QColor text = look == Look::Destructive ? Palette::danger : Palette::text;
    // Only hovering turns the border to the accent colour; Destructive differs from Secondary in
    // the text colour alone.
    return { fills[state], state == 2 ? Palette::accent : Palette::border, text };
}

// A translucent tile as it looks on the colour beneath it, made opaque so
// that the whole face stays part of the button's shape.
QColor over(const QColor &tile, const QColor &beneath)
{
    // Alpha blending per channel, with the result's own alpha left at 1. White at alpha 48 gives a
    // = 0.188, so a channel of 0.2 beneath becomes 0.188 + 0.2 * 0.812 = 0.35.
    const qreal a = tile.alphaF();
    return QColor::fromRgbF(tile.redF() * a + beneath.redF() * (1 - a),
        tile.greenF() * a + beneath.greenF() * (1 - a), tile.blueF() * a + beneath.blueF() * (1 - a));
}

// Paints the box, then centres glyph and label on it as one group. A null glyph or an empty label
// is left out, and the gap between them goes with it.
QImage pushFace(const QSize &size, const QString &label, Look look, Glyphs::Glyph glyph, int state)
{
    QImage image = canvas(size.width(), size.height());
    QPainter p(&image);
    prepare(p);
    const Face face = faceOf(look, state);
    // Half a pixel inwards on each side puts the one-pixel border on whole pixels instead of
    // cutting it at the image's edge.
    const QRectF box = area(image).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(face.border, 1));
    p.setBrush(face.fill);
    p.drawRoundedRect(box, 5, 5);
    const QFont f = font(11, look == Look::Primary);
    const int glyphSize = 14;
    const int textW = label.isEmpty() ? 0 : textWidth(label, f);
    const int gap = glyph && textW ? 5 : 0;
    const int total = (glyph ? glyphSize : 0) + gap + textW;
    // A glyph alone on a 28 pixel face gives total 14 and x = 7. With a label 30 wide on a 72
    // pixel face, total is 14 + 5 + 30 = 49 and x = 11.5, so the text starts at 30.5. Content
    // wider than the face makes x negative and runs over both sides.
    qreal x = (size.width() - total) / 2.0;
    // The box is already painted, so the shift moves glyph and label only and the pressed button
    // keeps its outline.
    if (state == 1)
        p.translate(0, 0.5);
    if (glyph) {
        glyph(p, QRectF(x, (size.height() - glyphSize) / 2.0, glyphSize, glyphSize), face.text);
        x += glyphSize + gap;
    }
    if (textW) {
        p.setFont(f);
        p.setPen(face.text);
        p.drawText(QRectF(x, 0, textW + 2, size.height()), Qt::AlignVCenter | Qt::AlignLeft, label);
    }
    return image;
}

// The glyph is called without a test, so it must not be null here, unlike in pushFace. A fully
// clear tile is skipped.
QImage glyphFace(const QSize &size, Glyphs::Glyph glyph, const QColor &colour, const QColor &tile,
    qreal radius, qreal glyphSize)
{
    QImage image = canvas(size.width(), size.height());
    QPainter p(&image);
    prepare(p);
    if (tile.alpha()) {
        p.setPen(Qt::NoPen);
        p.setBrush(tile);
        p.drawRoundedRect(area(image), radius, radius);
    }
    glyph(p,
        QRectF((size.width() - glyphSize) / 2.0, (size.height() - glyphSize) / 2.0, glyphSize, glyphSize),
        colour);
    return image;
}

QImage pill(const QSize &size, const QColor &fill, const QColor &border)
{
    QImage image = canvas(size.width(), size.height());
    QPainter p(&image);
    prepare(p);
    p.setPen(border.alpha() ? QPen(border, 1) : Qt::NoPen);
    p.setBrush(fill);
    // A 35 x 16 toggle leaves a box of 32 x 15, whose radius of 7.5 makes both ends half circles.
    const QRectF box = area(image).adjusted(1.5, 0.5, -1.5, -0.5);
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    return image;
}

// Opens its own painter on the target, so the caller must have ended an earlier one. When the
// space left over is odd, the extra pixel goes to the right or the bottom.
void drawCentred(QImage &onto, const QImage &picture)
{
    QPainter p(&onto);
    const QSize space = skinSize(onto);
    const QSize size = skinSize(picture);
    p.drawImage((space.width() - size.width()) / 2, (space.height() - size.height()) / 2, picture);
}

} // namespace

States pushButton(const QSize &size, const QString &label, Look look, Glyphs::Glyph glyph)
{
    // These state numbers must match both faceOf and the field order of States.
    return { pushFace(size, label, look, glyph, 0), pushFace(size, label, look, glyph, 1),
        pushFace(size, label, look, glyph, 2), pushFace(size, label, look, glyph, 3) };
}

States toolButton(const QSize &size, Glyphs::Glyph glyph)
{
    // Three pixels less than the shorter side: a 20 x 17 button gets a 14 pixel glyph.
    const qreal g = qMin(size.width(), size.height()) - 3;
    // The tile in the colour of the panel beneath makes the whole face the
    // button's shape, not only the strokes of its glyph.
    return { glyphFace(size, glyph, Palette::muted, Palette::content, 4, g),
        glyphFace(size, glyph, Palette::accentPressed, Palette::accentSoftPressed, 4, g),
        glyphFace(size, glyph, Palette::accent, Palette::accentSoft, 4, g),
        glyphFace(size, glyph, Palette::separator, Palette::content, 4, g) };
}

States titleButton(Glyphs::Glyph glyph, bool closes)
{
    const QSize size(16, 16);
    const QColor glyphColour = withAlpha(Palette::frameText, 215);
    // On the flat title bar.
    const QColor hover = closes ? Palette::danger : over(withAlpha(Qt::white, 48), Palette::frame);
    // A press mixes in less white than hovering (alpha 28 against 48), so the tile sinks back
    // towards the bar; the close button turns a darker red instead.
    const QColor pressed
        = closes ? Palette::danger.darker(125) : over(withAlpha(Qt::white, 28), Palette::frame);
    return { glyphFace(size, glyph, glyphColour, Palette::frame, 8, 14),
        glyphFace(size, glyph, Qt::white, pressed, 8, 14), glyphFace(size, glyph, Qt::white, hover, 8, 14),
        {} };
}

States menuButton(const QString &label, int height)
{
    const QFont f = font(11);
    // The 12 extra pixels leave six on either side of the centred word.
    const QSize size(textWidth(label, f) + 12, height);
    auto face = [&](const QColor &fill, const QColor &text) {
        QImage image = canvas(size.width(), size.height());
        // The bar's own colour behind every face: a transparent pixel is no
        // part of a skinned button, and the whole label must take the click.
        image.fill(Palette::content);
        QPainter p(&image);
        prepare(p);
        if (fill.alpha()) {
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawRoundedRect(area(image).adjusted(0, 1, 0, -1), 4, 4);
        }
        p.setFont(f);
        p.setPen(text);
        p.drawText(area(image), Qt::AlignCenter, label);
        return image;
    };
    // On the white menu bar; a clear face would take clicks on its letters only.
    return { face(Palette::content, Palette::text), face(Palette::accent, Qt::white),
        face(Palette::accentSoft, Palette::accentPressed), face(Palette::content, Palette::faint) };
}

// The picture shows the online state at all times; only the tile behind it changes from face to
// face.
States statusButton(int size)
{
    auto face = [&](const QColor &tile) {
        QImage image = canvas(size, size);
        QPainter p(&image);
        prepare(p);
        p.setPen(Qt::NoPen);
        p.setBrush(tile);
        p.drawRoundedRect(area(image), 4, 4);
        // An image takes one painter at a time, so this one must end before drawCentred opens its
        // own.
        p.end();
        drawCentred(image, Icons::status(QStringLiteral("trans"), Icons::Online));
        return image;
    };
    return { face(Palette::content), face(Palette::accentSoftPressed), face(Palette::accentSoft), {} };
}

States statusArrow(const QSize &size)
{
    auto face = [&](const QColor &colour, const QColor &tile) {
        QImage image = canvas(size.width(), size.height());
        QPainter p(&image);
        prepare(p);
        p.setPen(Qt::NoPen);
        p.setBrush(tile);
        p.drawRoundedRect(area(image), 3, 3);
        // The chevron gets a square as wide as the button, centred in its height: 10 x 20 gives a
        // 10 pixel square at y = 5.
        Glyphs::chevronDown(
            p, QRectF(0, (size.height() - size.width()) / 2.0, size.width(), size.width()), colour);
        return image;
    };
    return { face(Palette::muted, Palette::content), face(Palette::accentPressed, Palette::accentSoftPressed),
        face(Palette::accent, Palette::accentSoft), {} };
}

States networkToggle(const QString &network, const QSize &size)
{
    // Two pixels stay free above and below, so a 16 pixel high toggle carries a 12 pixel mark.
    const int mark = size.height() - 4;
    auto face = [&](const QColor &fill, const QColor &border, const QColor &markColour) {
        QImage image = pill(size, fill, border);
        drawCentred(image, Icons::networkMark(network, markColour, mark));
        return image;
    };
    // Held in a variable because the disabled face is this same picture, faded.
    const QImage off = face(Palette::content, Palette::border, Palette::muted);
    return { off, face(QColor(0xe6, 0xf6, 0xeb), Palette::online, Palette::online),
        face(Palette::accentSoft, Palette::accent, Palette::muted), faded(off, 0.45, 0) };
}

// Follows the scheme of networkToggle, with a word in place of the mark.
States allNetworksToggle(const QSize &size)
{
    auto face = [&](const QColor &fill, const QColor &border, const QColor &text) {
        QImage image = pill(size, fill, border);
        QPainter p(&image);
        prepare(p);
        p.setFont(font(9, true));
        p.setPen(text);
        p.drawText(area(image), Qt::AlignCenter, QStringLiteral("All"));
        return image;
    };
    const QImage off = face(Palette::content, Palette::border, Palette::muted);
    return { off, face(QColor(0xe6, 0xf6, 0xeb), Palette::online, QColor(0x1d, 0x7f, 0x3e)),
        face(Palette::accentSoft, Palette::accent, Palette::accentPressed), faded(off, 0.45, 0) };
}

States railLink(const QSize &size, Glyphs::Glyph glyph)
{
    auto face = [&](const QColor &disc, const QColor &colour) {
        QImage image = canvas(size.width(), size.height());
        QPainter p(&image);
        prepare(p);
        // At 42 x 40 the radius is 20 - 5 = 15, which leaves the 16 pixel glyph well inside the
        // disc.
        const qreal r = qMin(size.width(), size.height()) / 2.0 - 5;
        p.setPen(Qt::NoPen);
        p.setBrush(disc);
        p.drawEllipse(QPointF(size.width() / 2.0, size.height() / 2.0), r, r);
        glyph(p, QRectF(size.width() / 2.0 - 8, size.height() / 2.0 - 8, 16, 16), colour);
        return image;
    };
    return { face(withAlpha(Qt::white, 22), withAlpha(Palette::frameText, 220)),
        face(Palette::accent, Qt::white), face(withAlpha(Qt::white, 48), Qt::white), {} };
}

States railScroll(const QSize &size, bool up)
{
    auto face = [&](const QColor &colour) {
        QImage image = canvas(size.width(), size.height());
        QPainter p(&image);
        prepare(p);
        // On the rail's flat colour: the whole face takes the click.
        p.fillRect(area(image), Palette::frame);
        // The box stays 12 pixels at any button size; on a 20 x 10 face it starts at y = -1 and so
        // reaches one pixel past the top and the bottom.
        const QRectF box(size.width() / 2.0 - 6, size.height() / 2.0 - 6, 12, 12);
        (up ? Glyphs::chevronUp : Glyphs::chevronDown)(p, box, colour);
        return image;
    };
    return { face(withAlpha(Palette::frameText, 150)), face(Palette::accentHover), face(Qt::white), {} };
}

// The given picture is itself the up face, unchanged. The other two paint a tile of the same skin
// size first and the picture over it.
States emoticonButton(const QImage &faceImage)
{
    auto face = [&](const QColor &tile) {
        QImage image = canvas(skinSize(faceImage).width(), skinSize(faceImage).height());
        QPainter p(&image);
        prepare(p);
        p.setPen(Qt::NoPen);
        p.setBrush(tile);
        p.drawRoundedRect(area(image), 4, 4);
        p.drawImage(0, 0, faceImage);
        return image;
    };
    return { faceImage, face(Palette::accentSoftPressed), face(Palette::accentSoft), {} };
}

QImage statusLight(bool online)
{
    QImage image = canvas(8, 8);
    QPainter p(&image);
    prepare(p);
    const QColor c = online ? Palette::online : Palette::offline.darker(135);
    p.setPen(QPen(online ? c.lighter(140) : Palette::frameRaised.lighter(150), 1));
    p.setBrush(c);
    // Seven pixels plus half the pen's width on each side fill the 8 pixel image exactly.
    p.drawEllipse(QRectF(0.5, 0.5, 7, 7));
    return image;
}

QImage groupRow(int width, int height, bool expanded)
{
    QImage image = canvas(width, height);
    QPainter p(&image);
    prepare(p);
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::surface);
    p.drawRoundedRect(QRectF(0, 1, width, height - 2), 4, 4);
    const QRectF arrow(3, (height - 10) / 2.0, 10, 10);
    if (expanded)
        Glyphs::chevronDown(p, arrow, Palette::muted);
    else {
        // Turns the chevron about its own centre. Minus 90 degrees is counter-clockwise in Qt, so
        // the tip that pointed down points right; without the two translations the arrow would
        // swing round the image's corner.
        p.translate(arrow.center());
        p.rotate(-90);
        p.translate(-arrow.center());
        Glyphs::chevronDown(p, arrow, Palette::muted);
    }
    return image;
}

QImage avatar(const QSize &size)
{
    QImage image = canvas(size.width(), size.height());
    QPainter p(&image);
    prepare(p);
    const QPainterPath tile = rounded(area(image).adjusted(0.5, 0.5, -0.5, -0.5), 10);
    fillVertical(p, tile, QColor(0xe9, 0xf0, 0xfe), QColor(0xd3, 0xe0, 0xfc));
    // The lower ellipse starts at 0.62 of the height and is 0.7 high, so it reaches 1.32 times the
    // height; the clip cuts it to the tile.
    p.setClipPath(tile);
    const QColor figure(0x9d, 0xb9, 0xf4);
    const qreal cx = size.width() / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(figure);
    p.drawEllipse(QPointF(cx, size.height() * 0.38), size.width() * 0.17, size.width() * 0.17);
    p.drawEllipse(
        QRectF(cx - size.width() * 0.34, size.height() * 0.62, size.width() * 0.68, size.height() * 0.7));
    // The clip is lifted first, or it would take away the outer half of the outline.
    p.setClipping(false);
    p.setPen(QPen(Palette::border, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tile);
    return image;
}

QImage banner(const QSize &size)
{
    QImage image = canvas(size.width(), size.height());
    QPainter p(&image);
    prepare(p);
    const QPainterPath tile = rounded(area(image).adjusted(0.5, 0.5, -0.5, -0.5), 5);
    fillVertical(p, tile, Palette::surface, QColor(0xe8, 0xed, 0xf5));
    p.setPen(QPen(Palette::separator, 1));
    p.drawPath(tile);
    p.drawImage(QRectF(5, (size.height() - 18) / 2.0, 18, 18), Icons::appIcon(36));
    p.setPen(Palette::text);
    p.setFont(font(10, true));
    p.drawText(
        QRectF(27, 3, size.width() - 28, 14), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Tessaline"));
    p.setPen(Palette::muted);
    p.setFont(font(8));
    p.drawText(
        QRectF(27, 15, size.width() - 28, 12), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("messenger"));
    return image;
}

// Sets each pixel itself, since a new QImage starts with undefined contents. The ramps divide by
// width - 1 and colourRows - 1, so the size must be at least 2 wide and 10 high.
QImage colourPicker(const QSize &size)
{
    // One colour per skin pixel at every ratio: the colour window picks the
    // colour under the pointer.
    QImage image(size, QImage::Format_ARGB32);
    const int greyRows = 8;
    const int colourRows = size.height() - greyRows;
    for (int x = 0; x < size.width(); ++x) {
        // Dividing by the full width keeps the hue below 1: the last of 85 columns has 84 / 85 =
        // 0.988, so the right edge does not repeat the red of the left.
        const qreal hue = qreal(x) / size.width();
        for (int y = 0; y < colourRows; ++y) {
            // From a light tint through the pure hue to a deep shade.
            const qreal t = qreal(y) / (colourRows - 1);
            const QColor pure = QColor::fromHsvF(hue, 1, 1);
            // In the upper half the share of the pure hue rises from 0.25 towards 1; below, black
            // rises from 0 to 0.75. The halves meet in the pure hue, and neither end reaches plain
            // white or black.
            const QColor c = t < 0.5 ? mix(QColor(Qt::white), pure, 0.25 + 1.5 * t)
                                     : mix(pure, QColor(Qt::black), (t - 0.5) * 1.5);
            image.setPixelColor(x, y, c);
        }
        // Here the divisor is width - 1, so the last column reaches 255, full white.
        const int grey = qRound(255.0 * x / (size.width() - 1));
        for (int y = colourRows; y < size.height(); ++y)
            image.setPixelColor(x, y, QColor(grey, grey, grey));
    }
    const int ratio = pixelRatio();
    if (ratio == 1)
        return image;
    // The fast mode repeats pixels without blending, so no colour appears that was not set above.
    // The ratio set next makes the image measure its skin size again.
    QImage sharp = image.scaled(size * ratio, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    sharp.setDevicePixelRatio(ratio);
    return sharp;
}

} // namespace Controls
