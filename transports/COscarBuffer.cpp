/*
 * Builds and parses packets in one byte array: puts append at its end up to Capacity, gets advance
 * m_readPos. Integers pass through putUnsigned and getUnsigned, and strings and TLVs are composed
 * of those and the byte calls. A read past the end sets m_overrun, which stays set until Reset, so
 * a parser can check it once after its last get.
 */
#include "transports/COscarBuffer.h"

#include <algorithm>

namespace
{

QByteArray upToZero(const QByteArray &bytes)
{
    const qsizetype zero = bytes.indexOf('\0');
    return zero < 0 ? bytes : bytes.left(zero);
}

} // namespace

COscarBuffer::COscarBuffer(const char *bytes, int count)
{
    PutBytes(bytes, count);
}

COscarBuffer::COscarBuffer(const QByteArray &bytes)
{
    PutBytes(bytes);
}

void COscarBuffer::Reset()
{
    m_data.clear();
    m_readPos = 0;
    m_overrun = false;
}

void COscarBuffer::PutBytes(const char *source, int count, bool reverse)
{
    // A put that doesn't fit is shortened, not refused: with 65530 bytes held, a put of 10 appends
    // 6. A negative count appends nothing.
    count = std::clamp(count, 0, Capacity - writePos());
    const qsizetype start = m_data.size();
    m_data.append(source, count);
    // Starts at the old end, so bytes put earlier keep their order.
    if (reverse)
        std::reverse(m_data.begin() + start, m_data.end());
}

void COscarBuffer::putUnsigned(quint64 value, int size, bool littleEndian)
{
    char bytes[8];
    for (int i = 0; i < size; ++i) {
        // For 0x1234 in two bytes the shifts are 8 then 0, giving 12 34; little-endian they are 0
        // then 8, giving 34 12.
        const int shift = 8 * (littleEndian ? i : size - 1 - i);
        bytes[i] = char((value >> shift) & 0xff);
    }
    PutBytes(bytes, size);
}

void COscarBuffer::PutByte(quint8 value)
{
    putUnsigned(value, 1, false);
}

void COscarBuffer::PutWord(quint16 value)
{
    putUnsigned(value, 2, false);
}

void COscarBuffer::PutDWord(quint32 value)
{
    putUnsigned(value, 4, false);
}

void COscarBuffer::PutWordLE(quint16 value)
{
    putUnsigned(value, 2, true);
}

void COscarBuffer::PutDWordLE(quint32 value)
{
    putUnsigned(value, 4, true);
}

void COscarBuffer::PutBString(const QByteArray &text)
{
    if (text.isEmpty())
        return;
    // The same reduced length goes into the prefix and limits the bytes: a 300-byte text puts 44
    // and its first 44 bytes, a 256-byte one a lone zero.
    const int length = int(text.size()) % 256;
    PutByte(quint8(length));
    PutBytes(text.constData(), length);
}

void COscarBuffer::PutWString(const QByteArray &text)
{
    const int length = std::min<int>(int(text.size()), 0xffff);
    PutWord(quint16(length));
    PutBytes(text.constData(), length);
}

void COscarBuffer::PutTlv(const COscarTlv &tlv)
{
    PutWord(tlv.type);
    PutWString(tlv.value.toLatin1());
}

void COscarBuffer::PutRawTlv(const COscarRawTlv &tlv)
{
    PutWord(tlv.type);
    PutWord(tlv.length());
    PutBytes(tlv.value);
}

QByteArray COscarBuffer::GetBytes(int count, bool reverse)
{
    count = std::max(count, 0);
    if (count > remaining()) {
        m_overrun = true;
        count = remaining();
    }
    QByteArray bytes = m_data.mid(m_readPos, count);
    m_readPos += count;
    if (reverse)
        std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

void COscarBuffer::Skip(int count)
{
    count = std::max(count, 0);
    if (count > remaining()) {
        m_overrun = true;
        count = remaining();
    }
    m_readPos += count;
}

quint64 COscarBuffer::getUnsigned(int size, bool littleEndian)
{
    // A number cut short gives 0, not its partial bytes: with one byte left, GetWord returns 0 and
    // that byte is used up.
    if (size > remaining()) {
        m_overrun = true;
        m_readPos = writePos();
        return 0;
    }
    quint64 value = 0;
    for (int i = 0; i < size; ++i) {
        // Through quint8 first, or a byte above 0x7f could be sign-extended and spoil the higher
        // bits.
        const quint64 byte = quint8(m_data.at(m_readPos + i));
        value |= byte << (8 * (littleEndian ? i : size - 1 - i));
    }
    m_readPos += size;
    return value;
}

quint8 COscarBuffer::GetByte()
{
    return quint8(getUnsigned(1, false));
}

quint16 COscarBuffer::GetWord()
{
    return quint16(getUnsigned(2, false));
}

quint32 COscarBuffer::GetDWord()
{
    return quint32(getUnsigned(4, false));
}

quint16 COscarBuffer::GetWordLE()
{
    return quint16(getUnsigned(2, true));
}

quint32 COscarBuffer::GetDWordLE()
{
    return quint32(getUnsigned(4, true));
}

QByteArray COscarBuffer::GetBString()
{
    // The whole declared length is consumed before the cut: length 5 with "ab", a zero and "cd"
    // yields "ab", and the next get starts after "cd".
    return upToZero(GetBytes(GetByte()));
}

QByteArray COscarBuffer::GetWString()
{
    return upToZero(GetBytes(GetWord()));
}

void COscarBuffer::GetTlv(COscarTlv &tlv)
{
    // Held in locals until the length is known. A length of 0, which a read past the end also
    // gives, returns with tlv untouched though the cursor has moved.
    const quint16 type = GetWord();
    const quint16 length = GetWord();
    if (length == 0)
        return;
    const QByteArray value = upToZero(GetBytes(length));
    tlv.type = type;
    tlv.value = QString::fromLatin1(value);
}

void COscarBuffer::GetRawTlv(COscarRawTlv &tlv)
{
    tlv.type = GetWord();
    const quint16 length = GetWord();
    // Cut only after the read: a 3000-byte value moves the cursor by 3000 and leaves 2048 in the
    // record.
    tlv.value = GetBytes(length).left(COscarRawTlv::MaxValue);
}

QByteArray COscarBuffer::GetTlvValue(quint16 *type)
{
    const quint16 tlvType = GetWord();
    if (type)
        *type = tlvType;
    return GetBytes(GetWord());
}

COscarRawTlv::COscarRawTlv(quint16 tlvType, const QByteArray &bytes)
    : type(tlvType)
    , value(bytes.left(MaxValue))
{
}

void COscarRawTlv::AppendWord(quint16 word)
{
    // Both bytes or neither: at 2047 bytes the word is dropped, so no half word is stored.
    if (value.size() + 2 > MaxValue)
        return;
    value.append(char(word >> 8));
    value.append(char(word & 0xff));
}

void COscarRawTlv::RemoveWord(quint16 word)
{
    QByteArray kept;
    // Steps by two, so only aligned words match: in 00 01 02 00 the word 0x0102 isn't found.
    for (qsizetype at = 0; at + 1 < value.size(); at += 2) {
        const quint16 member = quint16(quint8(value.at(at)) << 8 | quint8(value.at(at + 1)));
        if (member != word)
            kept.append(value.mid(at, 2));
    }
    // An odd trailing byte is not a word; it stays.
    if (value.size() % 2)
        kept.append(value.back());
    value = kept;
}
