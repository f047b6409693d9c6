/*
 * Two sets of entry points run on the same helpers: start, absorb and writeDigest. A context is
 * started, fed in as many pieces as the caller likes, then read.
 */
#include "transports/MD5.h"

#include <cstring>

namespace
{

void start(Md5Context &context)
{
    context.count[0] = context.count[1] = 0;
    context.hash.reset();
}

void absorb(Md5Context &context, const unsigned char *bytes, quint64 size)
{
    if (size == 0)
        return;
    context.hash.addData(QByteArrayView(bytes, qsizetype(size)));
    // Both words are joined before adding, so a carry out of the low one reaches the high one; the
    // shift turns bytes into bits.
    const quint64 bits = ((quint64(context.count[1]) << 32) | context.count[0]) + (size << 3);
    context.count[0] = quint32(bits);
    context.count[1] = quint32(bits >> 32);
}

void writeDigest(Md5Context &context, unsigned char digest[16])
{
    std::memcpy(digest, context.hash.resultView().data(), 16);
}

} // namespace

void MD5Init(MD5_CTX *context)
{
    start(*context);
}

void MD5Update(MD5_CTX *context, const unsigned char *input, unsigned int inputLen)
{
    absorb(*context, input, inputLen);
}

void MD5Final(unsigned char digest[16], MD5_CTX *context)
{
    writeDigest(*context, digest);
    start(*context);
}

void md5_init(md5_state_t *pms)
{
    start(*pms);
}

void md5_append(md5_state_t *pms, const md5_byte_t *data, int nbytes)
{
    // The check comes before the cast, which would turn a negative count into a huge one.
    if (nbytes > 0)
        absorb(*pms, data, quint64(nbytes));
}

void md5_finish(md5_state_t *pms, md5_byte_t digest[16])
{
    writeDigest(*pms, digest);
}
