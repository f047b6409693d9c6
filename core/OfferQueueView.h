#pragma once

#include "Common/CMessage.h"
#include "core/ControllerView.h"
#include "jabber/types/CJabMessage.h"

#include <QString>

class QObject;

// What the file offers of a running profile need of the windows: the send
// and receive dialogs and the chat window a finished download is told in.
// The controller implements it over the windows it makes; tests put a
// recording one in its place.
class OfferQueueView
{
public:
    virtual ~OfferQueueView() = default;

    // The dialog that offers a file to query.to; its Send and its closing
    // come back to the offers.
    virtual void openSendDialog(const SendFileQuery &query) = 0;
    // The dialog that receives a peer's offer, up without taking the
    // keyboard and flashing; its finished download comes back to the offers.
    // Null when none was made.
    virtual QObject *openReceiveDialog(const SendFileQuery &query) = 0;
    // Shows the line in the sender's chat window when that is on screen;
    // false when it is not.
    virtual bool showInOpenChat(const CMessage &line) = 0;
    // A box over the send dialog that the failure belongs to (on its own
    // without one).
    virtual void tellOverDialog(
        QObject *dialog, ControllerView::Box box, const QString &caption, const QString &text)
        = 0;
};
