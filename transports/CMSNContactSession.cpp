/*
 * Runs one switchboard conversation from sign-in to its end. An own call sends USR, sends CAL once
 * the server answers OK, and waits for the peer's JOI, which stops the sign-on timer and releases
 * the pending message; an invitation is answered with ANS. The peer's MSG packets are turned into
 * chat messages by way of ExtractBody. Closing, socket errors, a lost connection and the timeout
 * all meet in finish(), where m_bFinished keeps the end from being reported twice.
 */
#include "transports/CMSNContactSession.h"

#include "Common/base/Clock.h"
#include "Common/base/DebugLog.h"

#include <utility>

CMSNContactSession::CMSNContactSession(const CTransportAccount &switchboardAccount, const QString &peer,
    const QString &cookie, const QString &sessionId, bool ownCall)
    : m_strPeer(peer)
    , m_strCookie(cookie)
    , m_strSessionId(sessionId)
    , m_bOwnCall(ownCall)
{
    account = switchboardAccount;
}

void CMSNContactSession::SendMessage(const CMessage &message)
{
    if (isSigningOff()) {
        emit MessageFailed(message);
        return;
    }
    // The line carries the message number, not the transaction id.
    CMSNCommand command;
    // Numbers start at 0 and grow by one per message: a first text "hi" gives "MSG 0 N 64", 62
    // header bytes plus 2.
    command.Build(MSG, m_nMsgId++, message.text);
    writeCommand(command);
    // Tells that the line was written, not that it arrived: HandleCommand takes no action on ACK
    // or NAK.
    emit MessageSent(message);
}

void CMSNContactSession::Disconnect()
{
    finish();
}

void CMSNContactSession::close()
{
    finish();
}

void CMSNContactSession::SignOff()
{
    if (m_bFinished || isSigningOff())
        return;
    if (!socket.isConnected()) {
        finish();
        return;
    }
    waitForServerEnd();
}

void CMSNContactSession::sendSignOff()
{
    writeSignOff();
}

QString CMSNContactSession::ExtractBody(const QByteArray &packet)
{
    const QByteArray text = CMSNCommand(packet).bytes();
    const qsizetype blank = text.indexOf("\r\n\r\n");
    // The body starts 4 bytes after the blank line's position: found at 60, it needs a packet of
    // at least 65 bytes.
    if (blank < 0 || blank + 4 >= text.size() || text.contains("\r\nTypingUser: "))
        return QString();
    // Peers write UTF-8, as the client's own header says.
    return QString::fromUtf8(text.mid(blank + 4));
}

void CMSNContactSession::Login()
{
    if (m_bOwnCall) {
        SendCommand(USR_SB, account.strLogin, m_strCookie);
        return;
    }
    SendCommand(ANS, account.strLogin, m_strSessionId, m_strCookie);
    // An invitation is answered; there is nothing more to wait for.
    m_signOnTimer.stop();
}

void CMSNContactSession::HandleCommand(const QByteArray &packet)
{
    const CMSNCommand command(packet);
    if (!takeCommand(packet, command))
        return;

    QString word1;
    QString word2;
    QString word3;
    switch (command.GetCode()) {
    case CMSNCommand::code("USR "):
        if (command.GetToken(2, word2) && word2 == QLatin1String("OK"))
            SendCommand(CAL, m_strPeer);
        break;
    case CMSNCommand::code("CAL "):
        // Words count from 0, so in "CAL 2 RINGING 17" word 3 is the session id, 17, which
        // replaces the one given to the constructor.
        if (command.GetToken(2, word2) && word2 == QLatin1String("RINGING")) {
            if (command.GetToken(3, word3))
                m_strSessionId = word3;
            else
                emit Error(TsErrorLogin);
        }
        break;
    case CMSNCommand::code("JOI "):
        if (!command.GetToken(1, word1) || word1 != m_strPeer) {
            emit Error(TsErrorForeignPeer);
            break;
        }
        m_signOnTimer.stop();
        // An empty text means that no message is pending.
        if (!m_msgPending.text.isEmpty()) {
            const CMessage message = m_msgPending;
            // Sent once, even if the peer leaves and joins again.
            m_msgPending.clear();
            SendMessage(message);
        }
        break;
    case CMSNCommand::code("MSG "): {
        if (!command.GetToken(1, word1) || word1 != m_strPeer) {
            emit Error(TsErrorForeignPeer);
            break;
        }
        const QString body = ExtractBody(packet);
        if (body.isEmpty())
            break;
        CMessage message;
        message.to = account.strLogin;
        message.from = m_strPeer;
        message.text = body;
        message.type = CMessage::Chat;
        message.time = Clock::currentDateTime();
        emit CSIncomingMessage(message);
        break;
    }
    default:
        // IRO, ANS, ACK, NAK, BYE and the rest.
        break;
    }
}

void CMSNContactSession::signOnTimedOut()
{
    debugLog(DebugTransports, QStringLiteral("MSN: the conversation with %1 never started\n").arg(m_strPeer));
    finish();
}

void CMSNContactSession::slotError(int)
{
    // Emitted before finish(), so that listeners hear of the error ahead of CSDisconnected.
    emit Error(TsErrorSocket);
    finish();
}

void CMSNContactSession::slotConnectionClosed()
{
    finish();
}

void CMSNContactSession::finish()
{
    if (m_bFinished)
        return;
    // Set before the socket is closed: should closing lead back here through slotConnectionClosed,
    // the second call returns at the top.
    m_bFinished = true;
    m_signOnTimer.stop();
    socket.close();
    // The peer never joined: the message it was made for is not lost.
    if (!m_msgPending.text.isEmpty()) {
        // Emptied before the signal goes out, so a handler finds no message still pending.
        const CMessage undelivered = std::exchange(m_msgPending, CMessage());
        emit MessageFailed(undelivered);
    }
    emit CSDisconnected(this);
    // Not inside the socket's signal that brought us here.
    deleteLater();
}
