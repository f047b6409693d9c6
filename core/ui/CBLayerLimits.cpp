// The receive dialogs that file offers of peers open, within their bounds.

#include "core/ui/CBLayer.h"

#include "Common/base/DebugLog.h"
#include "chat/CDlgRecFileTransfer.h"
#include "core/CSession.h"
#include "platform/ui/WindowSystem.h"

// ---- file offers ------------------------------------------------------------

void CBLayer::hand_IncomingFile(SendFileQuery *query)
{
    const std::unique_ptr<SendFileQuery> owned(query);
    if (!query || m_core.router().isBlocked(query->from))
        return;
    SendFileQuery dropped;
    if (!m_core.offers().add(*query, &dropped)) {
        debugLog(DebugBLayer,
            QStringLiteral("[CBLayer: too many file offers waiting: dropped one from %1]\n")
                .arg(dropped.from));
    }
    openWaitingOffers();
}

void CBLayer::openWaitingOffers()
{
    m_core.offers().openReady([this](const SendFileQuery &query) { return openOfferDialog(query); });
}

QObject *CBLayer::openOfferDialog(const SendFileQuery &query)
{
    auto *dialog = new CDlgRecFileTransfer(nullptr, query);
    connect(dialog, &CDlgRecFileTransfer::aFileReceived, this, &CBLayer::hand_OnFileReceived);
    // The next waiting offer opens once this dialog has gone.
    connect(dialog, &QObject::destroyed, this, &CBLayer::openWaitingOffers, Qt::QueuedConnection);
    // A peer's offer: the user answers it when ready.
    Platform::showWithoutActivating(dialog);
    Platform::flashWindow(dialog, true);
    return dialog;
}
