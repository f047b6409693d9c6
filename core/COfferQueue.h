#pragma once

#include "jabber/types/CJabMessage.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <functional>

// The file offers of peers on their way to a receive dialog. Dialogs open at
// once while their sender and all have room; further offers wait, oldest
// first, and open as dialogs close. A flood of offers keeps the newest.
class COfferQueue
{
public:
    static constexpr int MaxDialogsPerSender = 3;
    static constexpr int MaxDialogs = 12;
    static constexpr int MaxWaiting = 100;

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

private:
    // Open dialogs with their sender (bare, lower case).
    QList<QPair<QPointer<QObject>, QString>> m_dialogs;
    QList<SendFileQuery> m_waiting;
};
