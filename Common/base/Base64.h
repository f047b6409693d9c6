#pragma once

#include <QString>
#include <QtGlobal>

// A coder between raw bytes and a text form.
class CEncoder
{
public:
    virtual ~CEncoder() = default;
    virtual unsigned Decode(const char *szDecoding, char *szOutput) = 0;
    virtual QString Encode(const char *szEncoding, int nSize) = 0;
};

// Base64 with the standard alphabet and "=" padding, no line breaks, as
// pictures travel inside XML. Decoding is strict: any character outside the
// alphabet and "=" fails the whole text. Construct one coder per conversion.
class CBase64 : public CEncoder
{
public:
    CBase64() = default;
    ~CBase64() override = default;

    // Decodes the zero-terminated text into szOutput and returns the number
    // of bytes written, 0 on any failure. szOutput must hold at least
    // strlen(szDecoding) + 1 bytes; all of them are cleared first.
    unsigned Decode(const char *szDecoding, char *szOutput) override;
    QString Encode(const char *szEncoding, int nSize) override;

private:
    [[nodiscard]] bool readBits(int &value);
    void writeBits(int value, char *out, unsigned &written);

    int m_inputLength = 0;
    int m_bitCount = 0;
    quint32 m_bits = 0;
    const unsigned char *m_input = nullptr;
};
