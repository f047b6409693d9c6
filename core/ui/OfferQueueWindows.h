#pragma once

#include "core/OfferQueueView.h"

class COfferQueue;

// The offers' windows: the send and receive dialogs, wired to the offers,
// and the chat windows a finished download is told in.
class OfferQueueWindows : public OfferQueueView
{
public:
    explicit OfferQueueWindows(COfferQueue &offers)
        : m_offers(offers)
    {
    }

    void openSendDialog(const SendFileQuery &query) override;
    QObject *openReceiveDialog(const SendFileQuery &query) override;
    bool showInOpenChat(const CMessage &line) override;
    void tellOverDialog(
        QObject *dialog, ControllerView::Box box, const QString &caption, const QString &text) override;

private:
    COfferQueue &m_offers;
};
