#pragma once

#include "jabber/types/CJabMessage.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <functional>

class CControllerCore;
class OfferQueueView;

// The file offers of a running profile. The user's offers go out from the
// built-in file server and the send dialog withdraws them as it closes. The
// offers of peers go to a receive dialog: dialogs open at once while their
// sender and all have room; further offers wait, oldest first, and open as
// dialogs close. A flood of offers keeps the newest. A finished download is
// announced in the conversation. The windows are reached through its view.
class COfferQueue : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxDialogsPerSender = 3;
    static constexpr int MaxDialogs = 12;
    static constexpr int MaxWaiting = 100;

    explicit COfferQueue(CControllerCore *core = nullptr);

    // The windows; set once by the controller before anything runs.
    void setView(OfferQueueView *view) { m_view = view; }

    // Makes the dialog of one offer; null when none was made.
    using OpenDialog = std::function<QObject *(const SendFileQuery &)>;

    // Queues an offer; false when the queue was full and its oldest offer
    // was dropped to make room (*dropped then holds it).
    [[nodiscard]] bool add(const SendFileQuery &query, SendFileQuery *dropped = nullptr);
    // Opens the waiting offers that have room now, oldest first.
    void openReady(const OpenDialog &open);

    int waiting() const { return m_waiting.size(); }
    // The dialogs that are still open.
    int openDialogs() const;

    // The announcement of a downloaded file with links to it and its folder.
    static QString fileReceivedText(const QString &path);

public slots:
    void hand_OpenFileTransferDialog(SendFileQuery query);
    void hand_OnSendFile(SendFileQuery query, QObject *dialog);
    void hand_OnCloseFileTransferDialog(QObject *dialog);
    void hand_IncomingFile(SendFileQuery *query);
    void hand_OnFileReceived(SendFileQuery query);

private slots:
    void openWaitingOffers();

private:
    QObject *openOfferDialog(const SendFileQuery &query);

    CControllerCore *m_core = nullptr;
    OfferQueueView *m_view = nullptr;
    // Open dialogs with their sender (bare, lower case).
    QList<QPair<QPointer<QObject>, QString>> m_dialogs;
    QList<SendFileQuery> m_waiting;
};
