#pragma once

#include <QString>

#include "transports/CTAMSN.h"

// One MSN conversation with one other user on a switchboard server, made by
// the notification session: for a message the user sends (an own call: it
// signs in, calls the peer and sends the message once the peer has joined),
// or for another user's invitation (it answers and delivers what the peer
// writes). It ends itself when its connection ends.
class CMSNContactSession : public CTAMSN
{
    Q_OBJECT
public:
    // account: the notification session's login and password with the
    // switchboard's host and port.
    CMSNContactSession(const CTransportAccount &switchboardAccount, const QString &peer,
        const QString &cookie, const QString &sessionId, bool ownCall);

    // Signing off, the message is reported undelivered.
    void SendMessage(const CMessage &message) override;
    // Closes the conversation as close() does.
    void Disconnect() override;
    // Leaves the conversation with OUT and delivers what the peer still
    // writes until the switchboard closes or the limit passes; one that is
    // not connected closes at once. It ends as close() does.
    void SignOff() override;

    // Closes the conversation; it goes once the event loop runs.
    void close();

    QString peer() const { return m_strPeer; }
    QString sessionId() const { return m_strSessionId; }
    bool isOwnCall() const { return m_bOwnCall; }

    // The body of a MSG packet, or empty when it has none: no blank line,
    // nothing after it, or a typing notice.
    static QString ExtractBody(const QByteArray &packet);

signals:
    void CSIncomingMessage(const CMessage &message);
    // Once, when the conversation ended; the session is deleted after.
    void CSDisconnected(CMSNContactSession *session);

protected:
    void Login() override;
    void HandleCommand(const QByteArray &packet) override;
    void sendSignOff() override;
    void signOnTimedOut() override;

protected slots:
    void slotError(int code) override;
    void slotConnectionClosed() override;

private:
    void finish();

    QString m_strPeer;
    QString m_strCookie;
    QString m_strSessionId;
    bool m_bOwnCall;
    int m_nMsgId = 0;
    bool m_bFinished = false;
};
