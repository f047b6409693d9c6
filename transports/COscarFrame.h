#pragma once

#include <QByteArray>
#include <QString>

#include "transports/COscarBuffer.h"

// The FLAP header: every OSCAR frame starts with it.
constexpr quint8 OscarFrameStart = 0x2A;
constexpr int OscarFlapHeaderSize = 6;
constexpr int OscarSnacHeaderSize = 10;

enum OscarChannel : quint8 {
    OscarChannelSignOn = 1,
    OscarChannelSnac = 2,
    OscarChannelSignOff = 4, // also the login server's redirect
};

// A frame on channels 1 and 4: the header and its body.
class COscarFlap
{
public:
    COscarFlap() = default;

    // Header fields in host order. Received frames are not checked here: a
    // frame cut short leaves its body overrun at the first get.
    static COscarFlap fromFrame(const QByteArray &frame);
    // The frame on the wire: the header (length = the body's size) and the body.
    QByteArray toFrame() const;

    quint8 start = OscarFrameStart;
    quint8 channel = 0;
    quint16 sequence = 0;
    quint16 length = 0;
    COscarBuffer body;
};

// A frame on channel 2: the FLAP header, the SNAC header and the SNAC data.
class COscarSnac
{
public:
    COscarSnac() = default;
    COscarSnac(quint16 snacFamily, quint16 snacSubtype, quint32 snacRequestId = 0)
        : family(snacFamily)
        , subtype(snacSubtype)
        , requestId(snacRequestId)
    {
    }

    // False when the frame is too short for both headers.
    [[nodiscard]] static bool fromFrame(const QByteArray &frame, COscarSnac &snac);
    QByteArray toFrame() const;

    quint8 start = OscarFrameStart;
    quint8 channel = OscarChannelSnac;
    quint16 sequence = 0;
    quint16 length = 0;
    quint16 family = 0;
    quint16 subtype = 0;
    quint16 flags = 0;
    quint32 requestId = 0;
    COscarBuffer body;
};

// The size of the whole frame at the front of the bytes, or -1 until all of
// it has arrived. The start byte is not looked at.
int oscarFrameLength(const QByteArray &buffer);

// The log dump of a frame: one line per 16 bytes, the hex digits in two
// groups of eight, the characters right-aligned at column 70, "\r\n" after
// each line.
QString oscarHexDump(const char *bytes, int count);
inline QString oscarHexDump(const QByteArray &bytes)
{
    return oscarHexDump(bytes.constData(), int(bytes.size()));
}
