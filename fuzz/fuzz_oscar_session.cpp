// What an OSCAR server sends, fed to a real ICQ or AIM session (the first
// byte's low bit picks) from a server on 127.0.0.1, in chunks whose lengths
// come from the same byte, one chunk per turn of the event loop. Every
// parser of the session is reached: channel-2 frames are handled on the
// login connection as on the BOS one. A redirect is not followed, so no
// input can make the session connect anywhere else. The session must sign
// on only with a list, hand on only messages with text and a time, and
// report only the five status words.
#include "Common/CAppConfig.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/LoopbackPeer.h"
#include "transports/CTAAIM.h"
#include "transports/CTAICQ.h"
#include "transports/TransportStatus.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <functional>

namespace
{

fuzz::LoopbackPeer *g_server = nullptr;

template <typename Network> class LoopbackSession : public Network
{
public:
    std::function<void()> onRedirect;

protected:
    void openConnection(const QString &host, quint16 port) override
    {
        if (opened++ == 0)
            Network::openConnection(host, port);
        else if (onRedirect)
            onRedirect();
    }

private:
    int opened = 0;
};

template <typename Network> void run(quint8 mode, const QByteArray &input)
{
    QEventLoop loop;
    const int chunk = 1 + (mode >> 1) * 3;
    g_server->onConnection([&input, chunk](QTcpSocket *peer) {
        QObject::connect(peer, &QIODevice::readyRead, peer, [peer] { peer->readAll(); });
        fuzz::LoopbackPeer::sendInChunks(peer, input, [chunk] { return chunk; });
    });

    LoopbackSession<Network> session;
    session.name = QStringLiteral("icq");
    session.account.strHost = QStringLiteral("127.0.0.1");
    session.account.nPort = g_server->port();
    session.account.strLogin = QStringLiteral("10001");
    session.account.strPassword = QStringLiteral("secret");
    bool rosterSeen = false;
    QObject::connect(&session, &CTransportSession::RosterReceived, [&] { rosterSeen = true; });
    QObject::connect(&session, &CTransportSession::Connected, [&] { FUZZ_CHECK(rosterSeen); });
    QObject::connect(&session, &CTransportSession::IncomingMessage, [](const CMessage &message) {
        FUZZ_CHECK(!message.text.isEmpty());
        FUZZ_CHECK(!message.from.isEmpty());
        FUZZ_CHECK(message.time.isValid());
    });
    QObject::connect(&session, &CTransportSession::StatusUpdated, [](const QString &id, const QString &word) {
        FUZZ_CHECK(!id.isEmpty());
        FUZZ_CHECK(word == TransportStatus::Online || word == TransportStatus::Away
            || word == TransportStatus::NotAvailable || word == TransportStatus::DoNotDisturb
            || word == TransportStatus::Offline);
    });
    QObject::connect(&session, &CTransportSession::Disconnected, &loop, &QEventLoop::quit);
    session.onRedirect = [&loop] { loop.quit(); };
    session.Connect();
    fuzz::runLoop(loop, "the session never ended");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::startGuiApplication();
    CAppConfig::instance().defaultproxy = CProxySettings();
    CAppConfig::publishProxy();
    g_server = new fuzz::LoopbackPeer;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray input = fuzz::bytes(data + 1, size - 1);
    if (data[0] & 1)
        run<CTAAIM>(data[0], input);
    else
        run<CTAICQ>(data[0], input);
    g_server->reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
