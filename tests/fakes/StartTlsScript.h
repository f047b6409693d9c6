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
