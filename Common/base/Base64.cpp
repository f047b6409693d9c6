#include "Common/base/Base64.h"

#include <QtDebug>
#include <cstring>

namespace
{

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Misuse by a caller is reported in the toolkit's assertion form even in
// release builds, and the call then fails softly.
#define BASE64_CHECK(cond)                                                                                   \
    ((cond) ? true : (qWarning("ASSERT: \"%s\" in %s (%d)", #cond, __FILE__, __LINE__), false))

int alphabetValue(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

// Takes the next 6 bits of the input, most significant first; at the end the
// remaining bits are filled with zeros. False once nothing is left.
bool CBase64::readBits(int &value)
{
    while (m_bitCount < 6 && m_inputLength > 0) {
        m_bits = (m_bits << 8) | *m_input++;
        m_bitCount += 8;
        --m_inputLength;
    }
    if (m_bitCount >= 6) {
        m_bitCount -= 6;
        value = int((m_bits >> m_bitCount) & 0x3F);
        return true;
    }
    if (m_bitCount > 0) {
        value = int((m_bits << (6 - m_bitCount)) & 0x3F);
        m_bitCount = 0;
        return true;
    }
    return false;
}

QString CBase64::Encode(const char *szEncoding, int nSize)
{
    QString result;
    if (!BASE64_CHECK(szEncoding != nullptr))
        return result;
    m_input = reinterpret_cast<const unsigned char *>(szEncoding);
    m_inputLength = qMax(0, nSize);
    m_bitCount = 0;
    m_bits = 0;
    result.reserve((m_inputLength + 2) / 3 * 4);
    int value = 0;
    while (readBits(value))
        result += QLatin1Char(kAlphabet[value]);
    while (result.size() % 4 != 0)
        result += QLatin1Char('=');
    m_input = nullptr;
    return result;
}

void CBase64::writeBits(int value, char *out, unsigned &written)
{
    m_bits = (m_bits << 6) | quint32(value);
    m_bitCount += 6;
    while (m_bitCount > 7) {
        out[written++] = char((m_bits >> (m_bitCount - 8)) & 0xFF);
        m_bitCount -= 8;
    }
}

unsigned CBase64::Decode(const char *szDecoding, char *szOutput)
{
    const bool haveText = BASE64_CHECK(szDecoding != nullptr);
    if (!BASE64_CHECK(szOutput != nullptr) || !haveText)
        return 0;
    const size_t length = std::strlen(szDecoding);
    if (length == 0)
        return 0;
    std::memset(szOutput, 0, length + 1);
    // Leftover bits of an earlier conversion must not shift this one.
    m_bitCount = 0;
    m_bits = 0;
    unsigned written = 0;
    for (size_t i = 0; i < length; ++i) {
        // Only the low 7 bits count, so an accented Latin-1 letter reads as
        // the ASCII character 128 below it.
        const unsigned char c = static_cast<unsigned char>(szDecoding[i]) & 0x7F;
        if (c == '=')
            continue; // padding is neither required nor checked
        const int value = alphabetValue(c);
        if (value < 0)
            return 0;
        writeBits(value, szOutput, written);
    }
    return written;
}
