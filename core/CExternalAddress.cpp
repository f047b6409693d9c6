#include "core/CExternalAddress.h"

#include "Common/base/DebugLog.h"
#include "core/CControllerCore.h"
#include "core/FileServer.h"
#include "shell/web/CZelHTTPDownload.h"
#include "shell/web/WebServices.h"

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

CExternalAddress::CExternalAddress(CControllerCore *core)
    : m_core(core)
{
}

CExternalAddress::~CExternalAddress() = default;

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

void CExternalAddress::startAddressLookup()
{
    m_addressLookup = std::make_unique<CZelHTTPDownload>();
    m_addressLookup->setMaxSize(WebServices::ShortReplyMax);
    connect(m_addressLookup.get(), &CZelHTTPDownload::aData, this, &CExternalAddress::hand_OnGetIP);
    connect(
        m_addressLookup.get(), &CZelHTTPDownload::aFinished, this, &CExternalAddress::hand_OnGetIPFinished);
    m_addressLookup->Download(WebServices::externalAddressUrl());
}

void CExternalAddress::hand_OnGetIP(const QByteArray &data)
{
    append(data);
}

void CExternalAddress::hand_OnGetIPFinished()
{
    if (!finish()) {
        debugLog(DebugBLayer, QStringLiteral("[CBLayer: the address service sent no address]\n"));
        return;
    }
    // The listener keeps its port; only the host of new offers changes.
    if (m_core && m_core->fileServer())
        m_core->fileServer()->setAddress(m_address, 0);
}
