// The client's external address, which file offers and web searches carry.

#include "core/ui/CBLayer.h"

#include "Common/base/DebugLog.h"
#include "core/FileServer.h"
#include "shell/web/CZelHTTPDownload.h"
#include "shell/web/WebServices.h"

void CBLayer::startAddressLookup()
{
    m_addressLookup = std::make_unique<CZelHTTPDownload>();
    m_addressLookup->setMaxSize(WebServices::ShortReplyMax);
    connect(m_addressLookup.get(), &CZelHTTPDownload::aData, this, &CBLayer::hand_OnGetIP);
    connect(m_addressLookup.get(), &CZelHTTPDownload::aFinished, this, &CBLayer::hand_OnGetIPFinished);
    m_addressLookup->Download(WebServices::externalAddressUrl());
}

void CBLayer::hand_OnGetIP(const QByteArray &data)
{
    m_core.address().append(data);
}

void CBLayer::hand_OnGetIPFinished()
{
    if (!m_core.address().finish()) {
        debugLog(DebugBLayer, QStringLiteral("[CBLayer: the address service sent no address]\n"));
        return;
    }
    // The listener keeps its port; only the host of new offers changes.
    if (m_core.fileServer())
        m_core.fileServer()->setAddress(m_core.address().address(), 0);
}
