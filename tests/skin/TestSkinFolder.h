#pragma once

#include "skin/CSuperSkin.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <memory>

// Writes a file, making its folders first.
inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A skin folder written by a test: a skin.ini and the pictures it names.
struct TestSkinFolder {
    QTemporaryDir dir;

    QString path() const { return dir.path(); }

    void writeImage(const QString &file, const QImage &image) const
    {
        const QString full = dir.filePath(file);
        QDir().mkpath(QFileInfo(full).path());
        image.save(full, "PNG");
    }

    void writeIni(const QByteArray &text) const { writeFile(dir.filePath(QStringLiteral("skin.ini")), text); }

    std::unique_ptr<CSuperSkin> load(const QByteArray &ini) const
    {
        writeIni(ini);
        auto skin = std::make_unique<CSuperSkin>();
        skin->Load(QFile::encodeName(path()).constData());
        return skin;
    }
};

// Pixel (x, y) holds red x and green y, so a cut-out tells where it came from.
inline QImage coordinateImage(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y)
            image.setPixel(x, y, qRgba(x, y, 7, 255));
    }
    return image;
}
