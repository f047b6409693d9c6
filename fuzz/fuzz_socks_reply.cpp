// The SOCKS4 and SOCKS5 reply handling, against a proxy on 127.0.0.1 that
// answers with the fuzzer's bytes. The first byte picks SOCKS4, SOCKS5, or
// SOCKS5 with a login; the proxy writes the rest as soon as the client
// connects and then ends its side of the connection. Each connection must end
// in exactly one report (an error, or connected2 and then connectionClosed),
// and what the client hands on after the negotiation must be the tail of the
// proxy's bytes, never a byte of the negotiation itself.
#include "Common/CAppConfig.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/LoopbackPeer.h"
#include "jabber/CSocksSocket.h"

#include <QEventLoop>

namespace
{

fuzz::LoopbackPeer *g_proxy = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::startApplication();
    g_proxy = new fuzz::LoopbackPeer;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int mode = data[0] % 3;
    const QByteArray reply = fuzz::bytes(data + 1, size - 1);

    CProxySettings proxy;
    proxy.strProxyHost = QStringLiteral("127.0.0.1");
    proxy.nProxyPort = g_proxy->port();
    proxy.nProxyType = mode == 0 ? 1 : 2;
    proxy.bUserSocks5Pwd = mode == 2;
    proxy.strUsername = QStringLiteral("user");
    proxy.strPassword = QStringLiteral("secret");
    CAppConfig::instance().defaultproxy = proxy;
    CAppConfig::publishProxy();

    QEventLoop loop;
    g_proxy->onConnection([&reply](QTcpSocket *peer) {
        QObject::connect(peer, &QIODevice::readyRead, peer, [peer] { peer->readAll(); });
        fuzz::LoopbackPeer::sendAndEnd(peer, reply);
    });

    CSocksSocket socket;
    int errors = 0;
    int connects = 0;
    int closes = 0;
    QByteArray received;
    QObject::connect(&socket, &CSocksSocket::connected2, [&] {
        FUZZ_CHECK(errors == 0 && closes == 0);
        ++connects;
    });
    QObject::connect(&socket, &CSocksSocket::readyRead2, [&] {
        FUZZ_CHECK(connects == 1);
        received += socket.readAll();
    });
    QObject::connect(&socket, &CSocksSocket::error, [&](int) {
        ++errors;
        loop.quit();
    });
    QObject::connect(&socket, &CSocksSocket::connectionClosed, [&] {
        ++closes;
        received += socket.readAll();
        loop.quit();
    });
    socket.connectToHost(QStringLiteral("127.0.0.1"), 5222);
    fuzz::runLoop(loop, "the socket never ended");

    FUZZ_CHECK(errors + closes == 1);
    FUZZ_CHECK(connects == closes);
    // A SOCKS4 reply is 8 bytes; a SOCKS5 exchange takes at least 2 + 7
    // (a connect reply with an empty domain name).
    FUZZ_CHECK(reply.endsWith(received));
    if (connects)
        FUZZ_CHECK(received.size() <= reply.size() - (mode == 0 ? 8 : 9));

    socket.close();
    g_proxy->reset();
    fuzz::runDeferredDeletes();
    return 0;
}
