#pragma once

#include <QByteArray>
#include <QString>

#include "tests/fakes/FakeJabberServer.h"

// Makes the fake a 1.0 server that requires STARTTLS, as the servers people
// run do, presenting the test authority's certificate for 127.0.0.1; the
// script then goes on inside the encryption with these features.
inline void requireStartTls(FakeJabberServer &server, const QByteArray &inner = QByteArray())
{
    server.setStreamVersion();
    server.setCertificate(
        QStringLiteral(TLM_TEST_CERTS "/localhost.pem"), QStringLiteral(TLM_TEST_CERTS "/localhost.key"));
    server.sendFeatures("<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'><required/></starttls>");
    server.expect(QStringLiteral("starttls")).proceedTls().sendFeatures(inner);
}

// The features of a stream that offers PLAIN alone.
inline QByteArray plainMechanisms()
{
    return "<mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><mechanism>PLAIN</mechanism></mechanisms>";
}

// Inside the encryption: PLAIN, the new stream, the bind as
// tester@home.test/Home, an empty roster and the initial presence. A step
// added after it answers that presence.
inline FakeJabberServer &scriptPlainLoginAfterTls(FakeJabberServer &server)
{
    server.expect(QStringLiteral("auth")).send("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>");
    server.expectStreamRestart().sendFeatures("<bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/>");
    server.expect(QStringLiteral("iq"))
        .send("<iq type='result' id='{id}'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'>"
              "<jid>tester@home.test/Home</jid></bind></iq>");
    server.expect(QStringLiteral("iq"))
        .send("<iq type='result' id='{id}'><query xmlns='jabber:iq:roster'/></iq>");
    return server.expect(QStringLiteral("presence"));
}
