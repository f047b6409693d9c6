/*
 * Converts between OSCAR bytes and the two frame classes, and measures and dumps such bytes.
 * Parsing reads the header fields in wire order and takes the body from a fixed offset after them.
 * Writing builds the FLAP header afresh, with a length worked out from the body, so the stored
 * length field has no effect on what is sent.
 */
#include "transports/COscarFrame.h"

namespace
{

quint16 wordAt(const QByteArray &bytes, int at)
{
    // High byte first: 0x01 0x2C gives 300. The caller must make sure that at + 1 is inside the
    // array.
    return quint16(quint8(bytes.at(at)) << 8 | quint8(bytes.at(at + 1)));
}

QByteArray header(quint8 start, quint8 channel, quint16 sequence, int length)
{
    COscarBuffer buffer;
    buffer.PutByte(start);
    buffer.PutByte(channel);
    buffer.PutWord(sequence);
    buffer.PutWord(quint16(length));
    return buffer.bytes();
}

} // namespace

COscarFlap COscarFlap::fromFrame(const QByteArray &frame)
{
    COscarBuffer whole(frame);
    COscarFlap flap;
    flap.start = whole.GetByte();
    flap.channel = whole.GetByte();
    flap.sequence = whole.GetWord();
    flap.length = whole.GetWord();
    // A frame no longer than its header gives an empty body here. The length field is kept as
    // received and not compared with the body.
    flap.body = COscarBuffer(frame.mid(OscarFlapHeaderSize));
    return flap;
}

QByteArray COscarFlap::toFrame() const
{
    return header(start, channel, sequence, body.writePos()) + body.bytes();
}

bool COscarSnac::fromFrame(const QByteArray &frame, COscarSnac &snac)
{
    COscarBuffer whole(frame);
    snac.start = whole.GetByte();
    snac.channel = whole.GetByte();
    snac.sequence = whole.GetWord();
    snac.length = whole.GetWord();
    snac.family = whole.GetWord();
    snac.subtype = whole.GetWord();
    snac.flags = whole.GetWord();
    snac.requestId = whole.GetDWord();
    snac.body = COscarBuffer(frame.mid(OscarFlapHeaderSize + OscarSnacHeaderSize));
    return !whole.overrun();
}

QByteArray COscarSnac::toFrame() const
{
    COscarBuffer snacHeader;
    snacHeader.PutWord(family);
    snacHeader.PutWord(subtype);
    snacHeader.PutWord(flags);
    snacHeader.PutDWord(requestId);
    return header(start, channel, sequence, OscarSnacHeaderSize + body.writePos()) + snacHeader.bytes()
        + body.bytes();
}

int oscarFrameLength(const QByteArray &buffer)
{
    if (buffer.size() < OscarFlapHeaderSize)
        return -1;
    // The length word follows start, channel and sequence, so a word of 10 means a frame of 16
    // bytes.
    const int length = OscarFlapHeaderSize + wordAt(buffer, 4);
    return buffer.size() >= length ? length : -1;
}

QString oscarHexDump(const char *bytes, int count)
{
    static constexpr int LineWidth = 70;
    static constexpr char Digits[] = "0123456789ABCDEF";
    QString dump;
    QString hex;
    QString characters;
    const auto finishLine = [&] {
        QString line = characters.rightJustified(LineWidth, QLatin1Char(' '));
        // A full line has 50 characters of hex and its text starts at offset 54, so the two never
        // overlap.
        line.replace(0, hex.size(), hex);
        dump += line + QLatin1String("\r\n");
        hex.clear();
        characters.clear();
    };
    for (int i = 0; i < count; ++i) {
        const quint8 byte = quint8(bytes[i]);
        if (i % 8 == 0)
            hex += QLatin1Char(' ');
        hex += QLatin1Char(Digits[byte >> 4]);
        hex += QLatin1Char(Digits[byte & 0xf]);
        hex += QLatin1Char(' ');
        characters += byte < 0x20 ? QChar(u'.') : QChar(char16_t(byte));
        if (i % 16 == 15)
            finishLine();
    }
    if (!characters.isEmpty())
        finishLine();
    return dump;
}
