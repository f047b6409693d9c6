// Draws the default skin into the folder given as the only argument.

#include "DefaultSkin.h"
#include "Paint.h"
#include "SkinWriter.h"

#include <QGuiApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <skin folder>\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    SkinWriter writer(folder);
    writeDefaultSkin(writer);
    // The sharp twins for screens of twice the density, cut by the same file.
    Paint::setPixelRatio(2);
    SkinWriter sharp(folder, 2);
    writeDefaultSkin(sharp);
    if (sharp.ini() != writer.ini()) {
        std::fprintf(stderr, "the pictures at ratio 2 are not laid out as at ratio 1\n");
        return 1;
    }
    return writer.finish() && sharp.finish() ? 0 : 1;
}
