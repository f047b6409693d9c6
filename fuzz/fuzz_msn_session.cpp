// The MSN sessions' framing and dispatch, against a server on 127.0.0.1 that
// writes the fuzzer's bytes in chunks and then ends its side. The first byte
// picks the notification session or a switchboard session (an own call with
// a message waiting), the second the chunk size. Every packet size handed to
// the framing loop must be positive and within the buffer, and the session
// must end. Redirects and switchboards the bytes ask for go to a closed port
// on 127.0.0.1, so nothing leaves the machine.
#include "Common/CAppConfig.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/LoopbackPeer.h"
#include "transports/CMSNContactSession.h"
#include "transports/CTAMSN.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>

namespace
{

fuzz::LoopbackPeer *g_server = nullptr;
quint16 g_closedPort = 0;

template <class Session> class Checked : public Session
{
public:
    using Session::Session;

    void setPending(const CMessage &message) { this->m_msgPending = message; }

protected:
    int GetPacketSize() override
    {
        const int size = Session::GetPacketSize();
        FUZZ_CHECK(size == -1 || (size > 0 && size <= this->receiveBuffer.size()));
        return size;
    }
    void openConnection(const QString &host, quint16 port) override
    {
        if (m_connected) {
            Session::openConnection(QStringLiteral("127.0.0.1"), g_closedPort);
            return;
        }
        m_connected = true;
        Session::openConnection(host, port);
    }
    CMSNContactSession *newSwitchboard(const CTransportAccount &account, const QString &peer,
        const QString &cookie, const QString &sessionId, bool ownCall) override
    {
        auto *switchboard = new Checked<CMSNContactSession>(account, peer, cookie, sessionId, ownCall);
        // It never reaches the fuzzer's server.
        switchboard->m_connected = true;
        return switchboard;
    }

private:
    template <class> friend class Checked;
    bool m_connected = false;
};

void checkReports(CTAMSN *session, QEventLoop &loop)
{
    QObject::connect(session, &CTransportSession::StatusUpdated,
        [](const QString &id, const QString &status, const QString &) {
            FUZZ_CHECK(!id.contains(QLatin1Char('@')));
            FUZZ_CHECK(!status.isEmpty());
        });
    QObject::connect(session, &CTransportSession::IncomingMessage,
        [](const CMessage &message) { FUZZ_CHECK(!message.text.isEmpty()); });
    QObject::connect(session, &CTransportSession::Disconnected, &loop, &QEventLoop::quit);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::startApplication();
    CAppConfig::instance().defaultproxy = CProxySettings();
    CAppConfig::publishProxy();
    g_server = new fuzz::LoopbackPeer;
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    g_closedPort = probe.serverPort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const bool switchboardMode = data[0] & 1;
    const int chunkSize = 1 + data[1];
    const QByteArray reply = fuzz::bytes(data + 2, size - 2);

    g_server->onConnection([&reply, chunkSize](QTcpSocket *peer) {
        QObject::connect(peer, &QIODevice::readyRead, peer, [peer] { peer->readAll(); });
        fuzz::LoopbackPeer::sendInChunks(peer, reply, [chunkSize] { return chunkSize; });
    });

    QEventLoop loop;
    CTransportAccount account;
    account.strHost = QStringLiteral("127.0.0.1");
    account.nPort = g_server->port();
    account.strLogin = QStringLiteral("alice@example.com");
    account.strPassword = QStringLiteral("secret");
    if (switchboardMode) {
        auto *call = new Checked<CMSNContactSession>(
            account, QStringLiteral("bob@example.com"), QStringLiteral("1726.105"), QString(), true);
        CMessage message;
        message.to = QStringLiteral("bob@example.com");
        message.text = QStringLiteral("hi");
        call->setPending(message);
        QPointer<CMSNContactSession> switchboard = call;
        checkReports(switchboard, loop);
        QObject::connect(switchboard, &CMSNContactSession::CSDisconnected, &loop, &QEventLoop::quit);
        switchboard->Connect();
        fuzz::runLoop(loop, "the switchboard never ended");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        FUZZ_CHECK(!switchboard);
    } else {
        Checked<CTAMSN> session;
        session.name = QStringLiteral("msn");
        session.account = account;
        checkReports(&session, loop);
        session.Connect();
        fuzz::runLoop(loop, "the session never ended");
        session.Disconnect();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    g_server->reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
