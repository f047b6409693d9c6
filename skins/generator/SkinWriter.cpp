#include "SkinWriter.h"

#include "Paint.h"

#include <QFile>

#include <cstdio>

SkinWriter::SkinWriter(const QString &folder, int pixelRatio)
    : m_folder(folder)
    , m_ratio(pixelRatio)
{
    m_folder.mkpath(QStringLiteral("."));
    // Pictures of an earlier run that this one no longer draws must go.
    if (m_ratio == 1) {
        for (const QString &old : m_folder.entryList({ QStringLiteral("*.png") }, QDir::Files))
            m_folder.remove(old);
    }
    m_ini = "// The default skin. Drawn at build time by the skin generator; change the\n"
            "// generator, not this file.\n";
}

void SkinWriter::comment(const QString &text)
{
    m_ini += "\n// " + text.toLatin1() + '\n';
}

void SkinWriter::source(const QString &name, const QImage &image)
{
    const QString file = name + QStringLiteral(".png");
    const QString written = m_ratio == 1 ? file : QStringLiteral("%1@%2x.png").arg(name).arg(m_ratio);
    if (image.devicePixelRatio() != m_ratio) {
        std::fprintf(stderr, "%s is not drawn at ratio %d\n", qPrintable(file), m_ratio);
        m_ok = false;
    }
    if (!image.save(m_folder.filePath(written), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(m_folder.filePath(written)));
        m_ok = false;
    }
    m_ini += "IMAGE " + name.toLatin1() + " = \"" + file.toLatin1() + "\"\n";
}

void SkinWriter::subImage(
    const QString &section, const QString &key, const QString &sourceName, const QRect &area)
{
    m_ini += QStringLiteral("SUBIMAGE(%1\\%2, %3, RECT(%4, %5, %6, %7))\n")
                 .arg(section, key, sourceName)
                 .arg(area.left())
                 .arg(area.top())
                 .arg(area.right())
                 .arg(area.bottom())
                 .toLatin1();
}

void SkinWriter::image(const QString &section, const QString &key, const QImage &image)
{
    const QString name = section + QLatin1Char('_') + key;
    source(name, image);
    subImage(section, key, name, QRect(QPoint(0, 0), Paint::skinSize(image)));
}

void SkinWriter::number(const QString &section, const QString &key, int value)
{
    m_ini += QStringLiteral("LONG(%1\\%2, %3)\n").arg(section, key).arg(value).toLatin1();
}

void SkinWriter::colour(const QString &section, const QString &key, const QColor &colour)
{
    number(section, key, colour.red() | (colour.green() << 8) | (colour.blue() << 16));
}

void SkinWriter::text(const QString &section, const QString &key, const QString &value)
{
    // A string token ends at the next quote; the skin's texts hold none.
    Q_ASSERT(!value.contains(QLatin1Char('"')) && !value.endsWith(QLatin1Char('\\')));
    m_ini += QStringLiteral("STRING(%1\\%2, \"%3\")\n").arg(section, key, value).toLatin1();
}

void SkinWriter::margins(const QString &section, int top, int left, int right, int bottom)
{
    number(section, QStringLiteral("offcet_top"), top);
    number(section, QStringLiteral("offcet_left"), left);
    number(section, QStringLiteral("offcet_right"), right);
    number(section, QStringLiteral("offcet_bottom"), bottom);
}

void SkinWriter::button(
    const QString &section, const QImage &up, const QImage &down, const QImage &over, const QImage &disabled)
{
    QList<QImage> states { up, down };
    QStringList keys { QStringLiteral("button_up"), QStringLiteral("button_down") };
    if (!over.isNull()) {
        states << over;
        keys << QStringLiteral("button_over");
    }
    if (!disabled.isNull()) {
        states << disabled;
        keys << QStringLiteral("button_disabled");
    }
    source(section, Paint::stack(states));
    const QSize size = Paint::skinSize(up);
    for (int i = 0; i < states.size(); ++i)
        subImage(section, keys[i], section, QRect(0, i * size.height(), size.width(), size.height()));
}

bool SkinWriter::finish()
{
    if (m_ratio != 1)
        return m_ok;
    QFile file(m_folder.filePath(QStringLiteral("skin.ini")));
    if (!file.open(QIODevice::WriteOnly) || file.write(m_ini) != m_ini.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        return false;
    }
    return m_ok;
}
