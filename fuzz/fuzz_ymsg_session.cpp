// A Yahoo session fed the fuzzer's bytes as its login server's, through its
// framing loop from memory. The first byte picks the chunk sizes in which
// the server's writes arrive, before it ends its side of the connection. The bytes pass through the session's
// framing, packet parser and handlers; every connection must end in one Disconnected, no log line may carry
// the password or a login answer, and every packet that parses must serialize and parse back to the same
// header and fields (values up to their first NUL, as they go out on the wire).
#include "Common/base/DebugLog.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/MemoryConnection.h"
#include "transports/CTAYahoo.h"
#include "transports/CYahooPacket.h"

#include <functional>

namespace
{

const QString Password = QStringLiteral("pw-Zq8#xK");

QByteArray upToNul(const QByteArray &value)
{
    const qsizetype nul = value.indexOf('\0');
    return nul < 0 ? value : value.left(nul);
}

void checkRoundTrip(const QByteArray &bytes)
{
    CYahooPacket packet;
    if (!packet.Parse(bytes, false))
        return;
    const QByteArray again = packet.Serialize();
    if (again.isEmpty()) {
        // Keys written back in their shortest form can make a full body longer.
        FUZZ_CHECK(packet.BodyLength() > CYahooPacket::MaxBodyLength);
        return;
    }
    FUZZ_CHECK(again.size() == CYahooPacket::HeaderSize + packet.BodyLength());
    CYahooPacket back;
    FUZZ_CHECK(back.Parse(again, false));
    FUZZ_CHECK(back.m_nService == packet.m_nService);
    FUZZ_CHECK(back.m_nStatus == packet.m_nStatus);
    FUZZ_CHECK(back.m_nSessionId == packet.m_nSessionId);
    FUZZ_CHECK(back.m_lstFields.size() == packet.m_lstFields.size());
    for (qsizetype i = 0; i < packet.m_lstFields.size(); ++i) {
        FUZZ_CHECK(back.m_lstFields[i].first == packet.m_lstFields[i].first);
        FUZZ_CHECK(back.m_lstFields[i].second == upToNul(packet.m_lstFields[i].second));
    }
}

// The session with a look at each whole packet before it is handled.
class CheckedYahoo : public fuzz::MemoryConnection<CTAYahoo>
{
protected:
    void ProcessPacket(QByteArray &packet) override
    {
        FUZZ_CHECK(packet.size() >= CYahooPacket::HeaderSize);
        checkRoundTrip(packet);
        MemoryConnection::ProcessPacket(packet);
    }
};

class SecretWatch : public CDebugSink
{
public:
    void AddLine(int, const QString &text, const QString &) override
    {
        FUZZ_CHECK(!text.contains(Password));
        // The session's own login answers show masked in its dump.
        if (m_outgoing && text.contains(QStringLiteral("YAHOO_SERVICE_AUTHRESP"))) {
            FUZZ_CHECK(text.contains(QStringLiteral("Key = 6; Value = \"********\"")));
            FUZZ_CHECK(text.contains(QStringLiteral("Key = 96; Value = \"********\"")));
        }
        m_outgoing = text.startsWith(QStringLiteral("Yahoo OUT: "));
    }

private:
    bool m_outgoing = false;
};

// What one input's connection reported.
struct Outcome {
    int disconnects = 0;
    bool connected = false;
};
Outcome g_outcome;

// One session serves every input, signed on again for each as an account
// is after a disconnect: Connect starts each connection from nothing, and
// the password's hashes it keeps spare each input the crypt's thousand
// rounds.
CheckedYahoo *g_session = nullptr;

CheckedYahoo *newSession()
{
    auto *session = new CheckedYahoo;
    session->name = QStringLiteral("yahoo");
    session->account.strHost = QStringLiteral("127.0.0.1");
    session->account.nPort = 5050;
    session->account.strLogin = QStringLiteral("alice");
    session->account.strPassword = Password;
    QObject::connect(session, &CTransportSession::Connected, [] {
        FUZZ_CHECK(!g_outcome.connected && g_outcome.disconnects == 0);
        g_outcome.connected = true;
    });
    QObject::connect(session, &CTransportSession::Disconnected, [] { ++g_outcome.disconnects; });
    return session;
}

// The chunk lengths, 1 to maxChunk, from a generator seeded by the first
// byte.
std::function<qsizetype()> chunkLengths(int maxChunk, quint32 state)
{
    return [maxChunk, state]() mutable {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return qsizetype(1 + state % quint32(maxChunk));
    };
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::startApplication();
    static SecretWatch watch;
    setDebugSink(&watch);
    g_session = newSession();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray reply = fuzz::bytes(data + 1, size - 1);
    const int maxChunk = 1 + (data[0] & 0x7f) * 8;

    g_outcome = Outcome();
    g_session->rearm();
    g_session->Connect();
    g_session->play(reply, chunkLengths(maxChunk, 0x9e3779b9u ^ data[0]));
    FUZZ_CHECK(g_outcome.disconnects == 1);
    FUZZ_CHECK(!g_session->isOnline());

    fuzz::runDeferredDeletes();
    return 0;
}
