// Draws the default skin into the folder given as the only argument.

#include "DefaultSkin.h"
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
    SkinWriter writer(QString::fromLocal8Bit(argv[1]));
    writeDefaultSkin(writer);
    return writer.finish() ? 0 : 1;
}
