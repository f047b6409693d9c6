#pragma once

#include <QColor>
#include <QDir>
#include <QImage>
#include <QRect>
#include <QString>

// Writes the pictures of the skin and the skin.ini that cuts them up. A
// writer of a pixel ratio above 1 writes the sharp twin of each picture
// beside it (name@2x.png for ratio 2) and no skin.ini: the twins are cut by
// the same rectangles, counted in the skin's pixels.
class SkinWriter
{
public:
    explicit SkinWriter(const QString &folder, int pixelRatio = 1);

    void comment(const QString &text);
    // A picture file, entered as a source picture of that name.
    void source(const QString &name, const QImage &image);
    void subImage(const QString &section, const QString &key, const QString &sourceName, const QRect &area);
    // A picture of its own: a file named section_key.png, cut out whole.
    void image(const QString &section, const QString &key, const QImage &image);
    void number(const QString &section, const QString &key, int value);
    // In the skin's 0x00BBGGRR form.
    void colour(const QString &section, const QString &key, const QColor &colour);
    void text(const QString &section, const QString &key, const QString &value);
    void margins(const QString &section, int top, int left, int right, int bottom);

    // The states of a button stacked in one file section.png: up, down, and
    // over and disabled when given.
    void button(const QString &section, const QImage &up, const QImage &down, const QImage &over = QImage(),
        const QImage &disabled = QImage());

    bool finish();
    // The skin.ini text so far; every ratio's pass must give the same.
    const QByteArray &ini() const { return m_ini; }

private:
    QDir m_folder;
    int m_ratio;
    QByteArray m_ini;
    bool m_ok = true;
};
