#pragma once

#include <QByteArray>
#include <QString>

class COscarTlv;
class COscarRawTlv;

// The byte buffer every OSCAR packet is built in and parsed from: puts append
// at the write end, gets read from the read cursor. Integers are big-endian
// unless the name says LE (ICQ's extension data).
//
// Reads never leave the bytes put: a get past the end yields 0 or empty,
// leaves the cursor at the end and marks the buffer as overrun, so a handler
// can read a whole packet into local values and apply them only when every
// read stayed inside it. A length field longer than what its target holds
// is cut to fit, while the cursor still moves past all of it.
class COscarBuffer
{
public:
    // A frame's body is at most this long.
    static constexpr int Capacity = 65536;

    COscarBuffer() = default;
    COscarBuffer(const char *bytes, int count);
    explicit COscarBuffer(const QByteArray &bytes);

    // Forgets the contents; both cursors back to 0.
    void Reset();
    void Clear() { Reset(); }

    const QByteArray &bytes() const { return m_data; }
    int writePos() const { return int(m_data.size()); }
    int readPos() const { return m_readPos; }
    int remaining() const { return writePos() - m_readPos; }
    // A get wanted bytes that were not there.
    bool overrun() const { return m_overrun; }

    // Puts beyond Capacity are dropped.
    void PutBytes(const char *source, int count, bool reverse = false);
    void PutBytes(const QByteArray &source) { PutBytes(source.constData(), int(source.size())); }
    void PutByte(quint8 value);
    void PutWord(quint16 value);
    void PutDWord(quint32 value);
    void PutWordLE(quint16 value);
    void PutDWordLE(quint32 value);
    // Nothing at all for an empty text; else a length byte (the byte count
    // modulo 256) and that many bytes.
    void PutBString(const QByteArray &text);
    // A 16-bit length (0 for an empty text) and the bytes.
    void PutWString(const QByteArray &text);
    // The type, then the value's Latin-1 bytes as a WString.
    void PutTlv(const COscarTlv &tlv);
    void PutRawTlv(const COscarRawTlv &tlv);

    // Reads count bytes; fewer when the buffer ends first.
    QByteArray GetBytes(int count, bool reverse = false);
    void Skip(int count);
    quint8 GetByte();
    quint16 GetWord();
    quint32 GetDWord();
    quint16 GetWordLE();
    quint32 GetDWordLE();
    // The bytes up to the first zero byte (a C string's view of them).
    QByteArray GetBString();
    QByteArray GetWString();
    // A TLV of length 0 leaves the record as it was, its type included;
    // otherwise type and the value as text up to its first zero byte.
    void GetTlv(COscarTlv &tlv);
    // The record keeps at most COscarRawTlv::MaxValue bytes of the value.
    void GetRawTlv(COscarRawTlv &tlv);
    // A TLV read whole, whatever its length; the type goes to *type.
    QByteArray GetTlvValue(quint16 *type = nullptr);

private:
    quint64 getUnsigned(int size, bool littleEndian);
    void putUnsigned(quint64 value, int size, bool littleEndian);

    QByteArray m_data;
    int m_readPos = 0;
    bool m_overrun = false;
};

// A TLV whose value is text.
class COscarTlv
{
public:
    COscarTlv() = default;
    COscarTlv(quint16 tlvType, const QString &tlvValue)
        : type(tlvType)
        , value(tlvValue)
    {
    }

    quint16 type = 0;
    QString value;
};

// A TLV kept as bytes, at most MaxValue of them.
class COscarRawTlv
{
public:
    static constexpr int MaxValue = 2048;

    COscarRawTlv() = default;
    COscarRawTlv(quint16 tlvType, const QByteArray &bytes);

    quint16 length() const { return quint16(value.size()); }
    // Appends the word big-endian; a full record takes no more.
    void AppendWord(quint16 word);
    // Drops every occurrence of the word among the value's 16-bit words.
    void RemoveWord(quint16 word);

    quint16 type = 0;
    QByteArray value;
};
