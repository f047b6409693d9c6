#include "core/CExternalAddress.h"

#include <QHostAddress>

namespace
{

// A whole IPv4 address in four parts, or an IPv6 address.
bool isIpAddress(const QString &text)
{
    QHostAddress address;
    if (text.isEmpty() || !address.setAddress(text))
        return false;
    return address.protocol() == QAbstractSocket::IPv6Protocol || text.count(QLatin1Char('.')) == 3;
}

} // namespace

void CExternalAddress::append(const QByteArray &data)
{
    if (m_reply.size() <= MaxReply)
        m_reply += data.left(MaxReply + 1 - m_reply.size());
}

bool CExternalAddress::finish()
{
    const QString text = QString::fromLatin1(m_reply).trimmed();
    m_reply.clear();
    if (!isIpAddress(text))
        return false;
    m_address = text;
    return true;
}
