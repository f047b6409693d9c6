// skin.ini: the fuzzer's bytes become the skin file of a folder that also
// holds two small pictures, so that IMAGE and SUBIMAGE statements can succeed.
#include "fuzz/FuzzSupport.h"
#include "skin/CSuperSkin.h"
#include "skin/SkinMessages.h"

#include <QDir>
#include <QFile>
#include <QImage>

namespace
{

QString g_folder;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::startApplication();
    setSkinMessageHandler([](const QString &, const QString &) {});
    g_folder = fuzz::scratchDir() + QStringLiteral("/skin");
    QDir().mkpath(g_folder + QStringLiteral("/sub"));
    QImage picture(16, 8, QImage::Format_ARGB32);
    picture.fill(qRgba(10, 20, 30, 255));
    if (!picture.save(g_folder + QStringLiteral("/main.png"), "PNG")
        || !picture.save(g_folder + QStringLiteral("/sub/b.png"), "PNG"))
        fuzz::fail(__FILE__, __LINE__, "cannot write the pictures");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::writeFile(g_folder + QStringLiteral("/skin.ini"), fuzz::bytes(data, size));
    CSuperSkin skin;
    if (!skin.Load(QFile::encodeName(g_folder).constData()))
        return 0;
    QImage image;
    skin.GetImage(image, "main_window", "background");
    skin.GetLong("main_window", "x");
    skin.GetString("main_window", "caption");
    return 0;
}
