// What an OSCAR server sends, fed to a real ICQ or AIM session (the first
// byte's low bit picks) through its framing loop from memory, in chunks
// whose lengths come from the same byte, as a server's writes arrive. Every
// parser of the session is reached: channel-2 frames are handled on the
// login connection as on the BOS one. A redirect is not followed, so no
// input can make the session connect anywhere. The session must sign on
// only with a list, hand on only messages with text and a time, report only
// the five status words, and end.
#include "fuzz/FuzzSupport.h"
#include "fuzz/MemoryConnection.h"
#include "transports/CTAAIM.h"
#include "transports/CTAICQ.h"
#include "transports/TransportStatus.h"

namespace
{

template <typename Network> void run(quint8 mode, const QByteArray &input)
{
    const int chunk = 1 + (mode >> 1) * 3;
    fuzz::MemoryConnection<Network> session;
    session.name = QStringLiteral("icq");
    session.account.strHost = QStringLiteral("127.0.0.1");
    session.account.nPort = 5190;
    session.account.strLogin = QStringLiteral("10001");
    session.account.strPassword = QStringLiteral("secret");
    bool rosterSeen = false;
    bool ended = false;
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
    QObject::connect(&session, &CTransportSession::Disconnected, [&] { ended = true; });
    session.Connect();
    session.play(input, [chunk] { return chunk; });
    session.refuseUnplayed();
    FUZZ_CHECK(ended);
    FUZZ_CHECK(!session.isOnline());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::startApplication();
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
    fuzz::runDeferredDeletes();
    return 0;
}
