#pragma once

#include "skin/CSkinBase.h"

#include <QByteArray>
#include <QMap>
#include <QRect>

#include <memory>

// One skin loaded from a folder's skin.ini. Keys are the bytes written in the
// file, by convention section\key, compared exactly; lookups join the section
// and the key with one backslash.
//
// skin.ini holds statements read one after another (keywords in capitals):
//   IMAGE name = "file.png"                      a source picture for SUBIMAGE
//   SUBIMAGE(key, name, RECT(x1, y1, x2, y2))    a part of it, both corners included
//   LONG(key, 20)                                a number (C atoi rules)
//   STRING(key, "text")                          a text (read back as Latin-1)
// An argument is its raw text with leading blanks removed (trailing ones stay,
// so a space before a comma belongs to a key), or the content of a single
// quoted string. Blanks, // and /* */ comments separate tokens; a dot splits an
// unquoted word, so file names are quoted.
//
// On a screen of a pixel ratio above 1 a picture file may have a sharp twin
// beside it, name@2x.png, exactly twice as wide and high: it is used instead,
// and its parts come as images of pixel ratio 2 whose sizes in skin pixels
// (deviceIndependentSize) are those the rectangles give.
//
// Load reads every picture's file and checks its header, but decodes a picture
// only when one of its parts is first asked for, and cuts each part once: a
// window shows without paying for the pictures of windows not open yet. The
// skin belongs to the GUI thread.
class CSuperSkin : public CSkinBase
{
public:
    // Raised inside the parser only; Load catches it.
    struct ERROR {
        enum Code { Syntax = 0, ImageNotLoadable = 1, SourceMissing = 2 };
        int code;
        const char *position; // just after the offending token; null when the text ended early
    };

    // A non-null folder becomes the skin folder. False when the folder does not
    // exist, or after a parse error (reported as "Skin Error"). A folder without
    // a readable skin.ini loads as an empty skin.
    [[nodiscard]] bool Load(const char *folder) override;
    bool IsLoaded() const override { return m_loaded; }
    bool GetImage(QImage &out, const char *section, const char *key) const override;
    int GetLong(const char *section, const char *key) const override;
    QString GetString(const char *section, const char *key) const override;

    // Whether the skin holds any value (image, number or text) under section\key.
    bool Contains(const char *section, const char *key) const;
    // The pixel ratio whose pictures the next Load picks: above 1 it takes the
    // sharp twin name@2x.png of each picture where the skin has one. 0 (the
    // default) follows the screens of the application.
    void setPixelRatio(qreal ratio) { m_ratio = ratio; }
    QString folder() const { return m_folder; }

    // A picture named by IMAGE, decoded on first use (defined with the parser).
    struct Source;
    // A part named by SUBIMAGE: a rectangle within its picture, already cut
    // to the picture's size, and the part itself once cut.
    struct Part {
        std::shared_ptr<Source> source;
        QRect rect;
        QImage image;
        bool cut = false;
    };

private:
    mutable QMap<QByteArray, Part> m_images;
    QMap<QByteArray, QByteArray> m_strings;
    QMap<QByteArray, qint32> m_numbers;
    QString m_folder;
    qreal m_ratio = 0;
    bool m_loaded = false;
};
