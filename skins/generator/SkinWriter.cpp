#include "SkinWriter.h"

#include "Paint.h"

#include <QFile>

#include <cstdio>

namespace
{

// The CRC-32 of a PNG chunk's type and data.
quint32 chunkChecksum(const QByteArray &typeAndData)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : typeAndData) {
        crc ^= uchar(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void appendBigEndian(QByteArray &out, quint32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xff));
}

void appendChunk(QByteArray &out, const char *type, const QByteArray &data)
{
    const QByteArray typeAndData = QByteArray(type, 4) + data;
    appendBigEndian(out, quint32(data.size()));
    out += typeAndData;
    appendBigEndian(out, chunkChecksum(typeAndData));
}

// The picture as an 8-bit RGBA PNG whose rows are stored unfiltered and
// packed at zlib's fastest level: the client decodes every picture of a
// window as the window opens, and such a file decodes in less than half the
// time of the toolkit's own (filtered, tightly packed) at about the same size.
QByteArray fastPng(const QImage &image)
{
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    const int rowBytes = rgba.width() * 4;
    QByteArray rows;
    rows.reserve((rowBytes + 1) * rgba.height());
    for (int y = 0; y < rgba.height(); ++y) {
        rows.append('\0'); // filter type: none
        rows.append(reinterpret_cast<const char *>(rgba.constScanLine(y)), rowBytes);
    }
    QByteArray header;
    appendBigEndian(header, quint32(rgba.width()));
    appendBigEndian(header, quint32(rgba.height()));
    header.append(char(8)); // bits per channel
    header.append(char(6)); // red, green, blue and alpha
    header.append(3, '\0'); // deflate, adaptive filtering, no interlace
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    appendChunk(png, "IHDR", header);
    // qCompress puts the length in front of the zlib stream.
    appendChunk(png, "IDAT", qCompress(rows, 1).mid(4));
    appendChunk(png, "IEND", QByteArray());
    return png;
}

} // namespace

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
    QFile out(m_folder.filePath(written));
    if (image.isNull() || !out.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || out.write(fastPng(image)) < 0 || !out.flush()) {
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
