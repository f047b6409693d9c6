// The MSN sessions' framing and dispatch, fed the fuzzer's bytes as their
// server's through the framing loop from memory, in chunks, after which the
// server ends its side. The first byte picks the notification session or a
// switchboard session (an own call with a message waiting), the second the
// chunk size. Every packet size handed to the framing loop must be positive
// and within the buffer, the session must end, and a message that waited
// for a switchboard must be sent or reported undelivered. Redirects and the
// switchboards the bytes ask for are not played: they are refused, as a
// closed port would refuse them, so nothing reaches the network.
#include "fuzz/FuzzSupport.h"
#include "fuzz/MemoryConnection.h"
#include "transports/CMSNContactSession.h"
#include "transports/CTAMSN.h"

#include <QList>
#include <QPointer>

namespace
{

template <class Session> class Checked : public fuzz::MemoryConnection<Session>
{
public:
    using fuzz::MemoryConnection<Session>::MemoryConnection;

    void setPending(const CMessage &message) { this->m_msgPending = message; }

    // Refuses this session's unplayed connection and those of its switchboards.
    void refuseAll()
    {
        for (const QPointer<Checked<CMSNContactSession>> &switchboard : std::as_const(m_switchboards)) {
            if (switchboard)
                switchboard->refuseUnplayed();
        }
        this->refuseUnplayed();
        m_switchboards.clear();
    }

protected:
    int GetPacketSize() override
    {
        const int size = Session::GetPacketSize();
        FUZZ_CHECK(size == -1 || (size > 0 && size <= this->receiveBuffer.size()));
        return size;
    }
    CMSNContactSession *newSwitchboard(const CTransportAccount &account, const QString &peer,
        const QString &cookie, const QString &sessionId, bool ownCall) override
    {
        auto *switchboard = new Checked<CMSNContactSession>(account, peer, cookie, sessionId, ownCall);
        m_switchboards.append(switchboard);
        return switchboard;
    }

private:
    QList<QPointer<Checked<CMSNContactSession>>> m_switchboards;
};

void checkReports(CTAMSN *session, bool &ended)
{
    QObject::connect(session, &CTransportSession::StatusUpdated,
        [](const QString &id, const QString &status, const QString &) {
            FUZZ_CHECK(!id.contains(QLatin1Char('@')));
            FUZZ_CHECK(!status.isEmpty());
        });
    QObject::connect(session, &CTransportSession::IncomingMessage,
        [](const CMessage &message) { FUZZ_CHECK(!message.text.isEmpty()); });
    QObject::connect(session, &CTransportSession::Disconnected, [&ended] { ended = true; });
}

CTransportAccount account()
{
    CTransportAccount account;
    account.strHost = QStringLiteral("127.0.0.1");
    account.nPort = 1863;
    account.strLogin = QStringLiteral("alice@example.com");
    account.strPassword = QStringLiteral("secret");
    return account;
}

// One notification session serves every input, signed on again for each as
// an account is after a disconnect: Connect starts from no list, message or
// switchboard of the last one. A switchboard lives for one call, so each
// input has its own.
bool g_ended = false;
Checked<CTAMSN> *g_session = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::startApplication();
    g_session = new Checked<CTAMSN>;
    g_session->name = QStringLiteral("msn");
    g_session->account = account();
    checkReports(g_session, g_ended);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const bool switchboardMode = data[0] & 1;
    const int chunkSize = 1 + data[1];
    const QByteArray reply = fuzz::bytes(data + 2, size - 2);
    const auto chunks = [chunkSize] { return qsizetype(chunkSize); };

    bool ended = false;
    int sent = 0;
    int undelivered = 0;
    if (switchboardMode) {
        auto *call = new Checked<CMSNContactSession>(
            account(), QStringLiteral("bob@example.com"), QStringLiteral("1726.105"), QString(), true);
        CMessage message;
        message.to = QStringLiteral("bob@example.com");
        message.text = QStringLiteral("hi");
        call->setPending(message);
        QPointer<CMSNContactSession> switchboard = call;
        checkReports(call, ended);
        bool finished = false;
        QObject::connect(call, &CMSNContactSession::CSDisconnected, [&finished] { finished = true; });
        QObject::connect(call, &CTransportSession::MessageSent, [&sent] { ++sent; });
        QObject::connect(call, &CTransportSession::MessageFailed, [&undelivered] { ++undelivered; });
        call->Connect();
        call->play(reply, chunks);
        FUZZ_CHECK(finished);
        FUZZ_CHECK(sent + undelivered == 1);
        fuzz::runDeferredDeletes();
        FUZZ_CHECK(!switchboard);
    } else {
        g_ended = false;
        g_session->rearm();
        g_session->Connect();
        g_session->play(reply, chunks);
        g_session->refuseAll();
        FUZZ_CHECK(g_ended);
        g_session->Disconnect();
        fuzz::runDeferredDeletes();
    }
    fuzz::runDeferredDeletes();
    return 0;
}
