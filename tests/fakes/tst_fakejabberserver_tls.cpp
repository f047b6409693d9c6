// The scripted Jabber server itself, as a plain QSslSocket client sees it:
// its 1.0 header, STARTTLS with the test authority's certificates, TLS from
// the first byte, stream restarts however the client writes them, the broken
// handshake, and the record of what crossed in the clear.

#include <QSslConfiguration>
#include <QSslSocket>
#include <QtTest>

#include "tests/fakes/FakeJabberServer.h"

namespace
{

// The answers are compared byte for byte, so quotes, spaces and attribute order in these texts
// matter. Streams has to stay above the headers built from it, because constants of one source
// file are initialised in the order they are written.
const QByteArray Streams = "xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'";
const QByteArray ClientHeader
    = "<?xml version='1.0'?><stream:stream to='127.0.0.1' " + Streams + " version='1.0'>";
const QByteArray BareClientHeader = "<stream:stream to='127.0.0.1' " + Streams + " version='1.0'>";
const QByteArray PreClientHeader = "<stream:stream to='127.0.0.1' " + Streams + ">";
const QByteArray ServerHeader10 = "<?xml version='1.0'?><stream:stream " + Streams
    + " id='fake-stream-id' from='127.0.0.1' version='1.0'>";

const QByteArray StartTlsOffer = "<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'><required/></starttls>";
const QByteArray StartTls = "<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>";
const QByteArray Proceed = "<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>";
const QByteArray Mechanisms
    = "<mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><mechanism>PLAIN</mechanism></mechanisms>";
const QByteArray Success = "<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>";
const QByteArray Bind = "<bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/>";
const QByteArray Password = "s3cr3t-pw";
// PLAIN sends an empty authorisation name, a zero byte, the user name, a zero byte and the
// password. The length 7 (1 + 5 + 1) is given because a zero byte would otherwise end the literal
// at once. Base64 hides the password from a plain search, which is why a test also looks for this
// whole element.
const QByteArray PlainAuth = "<auth xmlns='urn:ietf:params:xml:ns:xmpp-sasl' mechanism='PLAIN'>"
    + QByteArray("\0alice\0", 7).append(Password).toBase64() + "</auth>";
const QByteArray BindRequest
    = "<iq type='set' id='b1'><bind "
      "xmlns='urn:ietf:params:xml:ns:xmpp-bind'><resource>Home</resource></bind></iq>";

QByteArray features(const QByteArray &inner)
{
    return "<stream:features>" + inner + "</stream:features>";
}

QString cert(const char *name)
{
    return QStringLiteral(TLM_TEST_CERTS "/") + QLatin1String(name);
}

// One stem names both files: "localhost" stands for localhost.pem and localhost.key in the
// certificate folder. The result is false when the fake could not take the pair, so the tests
// verify it before they go on.
bool useCertificate(FakeJabberServer &server, const char *stem)
{
    return server.setCertificate(cert(stem) + QStringLiteral(".pem"), cert(stem) + QStringLiteral(".key"));
}

QString failuresOf(const FakeJabberServer &server)
{
    return server.failures().join(QLatin1Char('\n'));
}

// A client that trusts the test authority only, and keeps what it reads
// until a step takes it.
struct Client {
    QSslSocket socket;
    // Bytes read and not yet taken. next() removes them from the front, so an empty buffer means
    // that nothing has come beyond what was checked so far.
    QByteArray in;
    QList<QSslError> sslErrors;
    QList<QSslError> acceptable; // errors the client lets pass

    // With reads false nothing is moved into the buffer: the bytes stay in the socket and the test
    // reads them there itself. next() is of no use then, as it looks at the buffer only.
    explicit Client(bool reads = true)
    {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        // Replaces the default authorities, so a certificate from the system's store cannot make a
        // connection pass.
        configuration.setCaCertificates(QSslCertificate::fromPath(cert("ca.pem")));
        configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
        socket.setSslConfiguration(configuration);
        if (reads)
            QObject::connect(&socket, &QIODevice::readyRead, &socket, [this] { in += socket.readAll(); });
        // Errors must be waived while the signal is being delivered, as the socket ends the
        // handshake if they still stand when the handlers return. The list overload waives only
        // errors equal to a listed one, certificate included; another error still stops the
        // handshake.
        QObject::connect(&socket, &QSslSocket::sslErrors, &socket, [this](const QList<QSslError> &errors) {
            sslErrors += errors;
            if (!acceptable.isEmpty())
                socket.ignoreSslErrors(acceptable);
        });
    }

    // qWaitFor keeps the event loop turning, so a server object in the same thread can work while
    // the client waits. The other waits here rely on this too.
    bool connectTo(const FakeJabberServer &server)
    {
        socket.connectToHost(server.host(), server.port());
        return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000);
    }

    // The next `size` bytes the server sent, once they are all there (or
    // what there is when the time is up or the connection ended).
    QByteArray next(qsizetype size)
    {
        // A short answer shows in the caller's comparison.
        static_cast<void>(QTest::qWaitFor(
            [&] { return in.size() >= size || socket.state() == QAbstractSocket::UnconnectedState; }, 5000));
        // left() takes what there is, so after a timeout the result is shorter than asked. Surplus
        // bytes stay for the next call: with 10 bytes in the buffer and a size of 7, 3 remain.
        const QByteArray bytes = in.left(size);
        in.remove(0, bytes.size());
        return bytes;
    }

    void write(const QByteArray &bytes)
    {
        socket.write(bytes);
        socket.flush();
    }

    // To be called once the proceed element has been taken, as the handshake starts right after
    // it. A handshake that fails gives false only after the full 5 seconds, since the wait looks
    // at nothing but the encrypted state.
    bool startTls()
    {
        socket.startClientEncryption();
        return QTest::qWaitFor([&] { return socket.isEncrypted(); }, 5000);
    }
};

// Writes the bytes in pieces of `chunk`, each one read by the server before
// the next is written (0: all at once).
bool writeInPieces(Client &client, const FakeJabberServer &server, const QByteArray &bytes, int chunk)
{
    // A chunk of 3 cuts 7 bytes into 3, 3 and 1. Empty input never enters the loop, so a step of 0
    // cannot spin.
    const qsizetype step = chunk > 0 ? chunk : bytes.size();
    for (qsizetype at = 0; at < bytes.size(); at += step) {
        const qsizetype before = server.receivedBytes().size();
        const QByteArray piece = bytes.mid(at, step);
        client.write(piece);
        // Waiting for the server's count to reach the exact sum keeps two pieces from arriving as
        // one read. Everything written earlier must have been read already, or the count would run
        // past the sum and the wait would fail.
        if (!QTest::qWaitFor([&] { return server.receivedBytes().size() == before + piece.size(); }, 5000))
            return false;
    }
    return true;
}

} // namespace

class TestFakeJabberServerTls : public QObject
{
    Q_OBJECT
private slots:
    // A failure here makes Qt Test skip the test functions, so a machine without TLS gives one
    // clear message instead of a row of timeouts.
    void initTestCase() { QVERIFY2(QSslSocket::supportsSsl(), "no TLS backend"); }

    // The header the fake sends is its own choice: a client's version
    // attribute does not turn a pre-1.0 fake into a 1.0 one, nor back.
    void answersWithItsOwnVersion_data()
    {
        // With setVersion false the fake stays as constructed. With it true, version is the second
        // value it is told, and an empty one takes the version back.
        QTest::addColumn<bool>("setVersion");
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<QByteArray>("clientHeader");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray pre
            = "<?xml version='1.0'?><stream:stream " + Streams + " id='fake-stream-id' from='127.0.0.1'>";
        QTest::newRow("pre-1.0 fake, 1.0 client") << false << QByteArray() << ClientHeader << pre;
        QTest::newRow("pre-1.0 fake, pre-1.0 client") << false << QByteArray() << PreClientHeader << pre;
        QTest::newRow("1.0 fake, 1.0 client") << true << QByteArray("1.0") << ClientHeader << ServerHeader10;
        QTest::newRow("1.0 fake, pre-1.0 client")
            << true << QByteArray("1.0") << PreClientHeader << ServerHeader10;
        // The closing bracket in the pattern matters: in the XML declaration a question mark
        // follows '1.0', so only the stream's own version becomes 1.1.
        QTest::newRow("other version") << true << QByteArray("1.1") << ClientHeader
                                       << QByteArray(ServerHeader10).replace("'1.0'>", "'1.1'>");
        QTest::newRow("version taken back") << true << QByteArray() << ClientHeader << pre;
    }

    void answersWithItsOwnVersion()
    {
        QFETCH(bool, setVersion);
        QFETCH(QByteArray, version);
        QFETCH(QByteArray, clientHeader);
        QFETCH(QByteArray, expected);
        FakeJabberServer server;
        QVERIFY(server.listen());
        if (setVersion) {
            server.setStreamVersion();
            QCOMPARE(server.serverHeader(), ServerHeader10);
            server.setStreamVersion(version);
        }
        QCOMPARE(server.serverHeader(), expected);
        server.sendFeatures(Mechanisms);

        Client client;
        QVERIFY(client.connectTo(server));
        client.write(clientHeader);
        QCOMPARE(client.next(expected.size()), expected);
        QCOMPARE(client.next(features(Mechanisms).size()), features(Mechanisms));
        QCOMPARE(server.clientHeaders(), QList<QByteArray> { clientHeader });
        QCOMPARE(server.clientHeader(), clientHeader);
        QVERIFY(!server.isEncrypted());
        QVERIFY2(server.failures().isEmpty(), qPrintable(failuresOf(server)));
    }

    // The whole way in: features, STARTTLS, the restart over TLS, SASL and
    // the restart after it; the clear bytes are exactly those before TLS.
    void startTlsThenSaslWithRestarts()
    {
        FakeJabberServer server;
        QVERIFY(server.listen());
        server.setStreamVersion();
        QVERIFY(useCertificate(server, "localhost"));
        // The whole script is queued before the client connects. Features queued after
        // proceedTls() or expectStreamRestart() are expected only after the server's header on the
        // new stream, which is the order the client reads them in below.
        server.sendFeatures(StartTlsOffer);
        server.expectXml(QString::fromUtf8(StartTls)).proceedTls().sendFeatures(Mechanisms);
        server.expect("auth").send(Success);
        server.expectStreamRestart().sendFeatures(Bind);
        // {id} is filled in from the request being answered: the bind request has the id b1, so
        // the client must get a result with the id b1.
        server.expect("iq").send("<iq type='result' id='{id}'/>");

        Client client;
        QVERIFY(client.connectTo(server));
        client.write(ClientHeader);
        QCOMPARE(client.next(ServerHeader10.size()), ServerHeader10);
        QCOMPARE(client.next(features(StartTlsOffer).size()), features(StartTlsOffer));
        client.write(StartTls);
        QCOMPARE(client.next(Proceed.size()), Proceed);
        QVERIFY(!server.isEncrypted());

        QVERIFY2(client.startTls(), qPrintable(client.socket.errorString()));
        QVERIFY(client.sslErrors.isEmpty());
        QCOMPARE(client.socket.peerCertificate(), QSslCertificate::fromPath(cert("localhost.pem")).value(0));
        // The client can finish the handshake before the server has, so the server's state is
        // waited for and not read just once.
        QTRY_VERIFY(server.isEncrypted());
        // Nothing more came in the clear while the handshake ran.
        QCOMPARE(client.in, QByteArray());

        // The restart with an XML declaration, then one with the bare tag.
        client.write(ClientHeader);
        QCOMPARE(client.next(ServerHeader10.size()), ServerHeader10);
        QCOMPARE(client.next(features(Mechanisms).size()), features(Mechanisms));
        client.write(PlainAuth);
        QCOMPARE(client.next(Success.size()), Success);
        client.write(BareClientHeader);
        QCOMPARE(client.next(ServerHeader10.size()), ServerHeader10);
        QCOMPARE(client.next(features(Bind).size()), features(Bind));
        client.write(BindRequest);
        const QByteArray result = "<iq type='result' id='b1'/>";
        QCOMPARE(client.next(result.size()), result);

        QTRY_VERIFY(server.scriptDone());
        QVERIFY2(server.failures().isEmpty(), qPrintable(failuresOf(server)));
        // One header in the clear, one after TLS and one after SASL. Headers are not stanzas, so
        // the stanza list below starts with starttls as number 0.
        QCOMPARE(
            server.clientHeaders(), (QList<QByteArray> { ClientHeader, ClientHeader, BareClientHeader }));
        QCOMPARE(server.clientHeader(), BareClientHeader);
        QCOMPARE(server.stanzaTexts(),
            (QStringList {
                QString::fromUtf8(StartTls), QString::fromUtf8(PlainAuth), QString::fromUtf8(BindRequest) }));
        QCOMPARE(
            server.stanzas().at(2).firstChildElement().firstChildElement().text(), QStringLiteral("Home"));
        QVERIFY(!server.stanzaEncrypted(0));
        QVERIFY(server.stanzaEncrypted(1));
        QVERIFY(server.stanzaEncrypted(2));
        QVERIFY(!server.stanzaEncrypted(3)); // no such stanza

        // The header and starttls are all that may cross unencrypted. With a single connection the
        // latest and the overall record agree, while receivedBytes() goes on with the decrypted
        // text.
        const QByteArray clear = ClientHeader + StartTls;
        QCOMPARE(server.receivedPlainBytes(), clear);
        QCOMPARE(server.allReceivedPlainBytes(), clear);
        QCOMPARE(server.receivedBytes(), clear + ClientHeader + PlainAuth + BareClientHeader + BindRequest);
        // The password travels as base64, so a search for it alone would miss a login sent in the
        // clear; the second check looks for the element as written.
        QVERIFY(!server.receivedPlainBytes().contains(Password));
        QVERIFY(!server.receivedPlainBytes().contains(PlainAuth));
    }

    // A restart on the same connection, however the client's bytes fall:
    // the fake answers it once the header is whole, and the stream after it
    // parses as a stream of its own.
    void restartsOnThePlainStream_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("restart");
        QTest::addColumn<int>("chunk");
        const int answer = FakeJabberServer::HeaderOnClientHeader;
        QTest::newRow("declaration, whole") << answer << ClientHeader << 0;
        QTest::newRow("declaration, byte by byte") << answer << ClientHeader << 1;
        QTest::newRow("bare tag, byte by byte") << answer << BareClientHeader << 1;
        // The whitespace is three bytes long and the chunk is 3, so the server reads it as a piece
        // of its own before the header begins.
        QTest::newRow("after keep-alives") << answer << QByteArray("\n \n" + ClientHeader) << 3;
        // Header and stanza go out in one write, so the server has to keep what follows the header
        // and parse it as part of the new stream.
        QTest::newRow("with the next stanza") << answer << QByteArray(BareClientHeader + BindRequest) << 0;
        QTest::newRow("server spoke first") << int(FakeJabberServer::HeaderOnConnect) << ClientHeader << 0;
    }

    void restartsOnThePlainStream()
    {
        QFETCH(int, mode);
        QFETCH(QByteArray, restart);
        QFETCH(int, chunk);
        FakeJabberServer server;
        QVERIFY(server.listen());
        server.setStreamVersion();
        server.setHeaderMode(FakeJabberServer::HeaderMode(mode));
        server.sendFeatures(Mechanisms);
        server.expect("auth").send(Success);
        server.expectStreamRestart().sendFeatures(Bind);
        server.expect("iq").send("<iq type='result' id='{id}'/>");

        Client client;
        QVERIFY(client.connectTo(server));
        client.write(ClientHeader);
        QCOMPARE(client.next(ServerHeader10.size()), ServerHeader10);
        QCOMPARE(client.next(features(Mechanisms).size()), features(Mechanisms));
        client.write(PlainAuth);
        QCOMPARE(client.next(Success.size()), Success);

        // Gets the bare header back out of the row's bytes: trimmed() drops the keep-alives,
        // chop() the stanza sent along. What is left is what the fake should have recorded.
        const bool withStanza = restart.endsWith(BindRequest);
        QByteArray header = restart.trimmed();
        if (withStanza)
            header.chop(BindRequest.size());
        QVERIFY(writeInPieces(client, server, restart, chunk));
        QCOMPARE(client.next(ServerHeader10.size()), ServerHeader10);
        QCOMPARE(client.next(features(Bind).size()), features(Bind));
        // A row that already carried the stanza must not send it twice, or the stanza list would
        // have one entry too many.
        if (!withStanza)
            client.write(BindRequest);
        const QByteArray result = "<iq type='result' id='b1'/>";
        QCOMPARE(client.next(result.size()), result);

        QTRY_VERIFY(server.scriptDone());
        QVERIFY2(server.failures().isEmpty(), qPrintable(failuresOf(server)));
        QCOMPARE(server.clientHeaders(), (QList<QByteArray> { ClientHeader, header }));
        QCOMPARE(server.stanzaTexts(),
            (QStringList { QString::fromUtf8(PlainAuth), QString::fromUtf8(BindRequest) }));
        QVERIFY(!server.stanzaEncrypted(0));
        QVERIFY(!server.stanzaEncrypted(1));
        QCOMPARE(server.receivedPlainBytes(), server.receivedBytes());
        // The second header went out once, after the client's.
        QCOMPARE(client.in, QByteArray());
    }

    // TLS from the first byte: no clear byte either way, and a header the
    // server writes first waits for the handshake.
    void directTls_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("answers the client") << int(FakeJabberServer::HeaderOnClientHeader);
        QTest::newRow("speaks first") << int(FakeJabberServer::HeaderOnConnect);
    }

    void directTls()
    {
        QFETCH(int, mode);
        FakeJabberServer server;
        QVERIFY(server.listen());
        server.setStreamVersion();
        server.setHeaderMode(FakeJabberServer::HeaderMode(mode));
        server.setDirectTls(true);
        QVERIFY(useCertificate(server, "localhost"));
        server.sendFeatures(Mechanisms);
        server.expect("auth").send(Success);

        Client client;
        client.socket.connectToHostEncrypted(server.host(), server.port());
        QVERIFY2(QTest::qWaitFor([&] { return client.socket.isEncrypted(); }, 5000),
            qPrintable(client.socket.errorString()));
        QVERIFY(client.sslErrors.isEmpty());
        QTRY_VERIFY(server.isEncrypted());
        // Read before the client writes anything, which shows that the server spoke first. In the
        // other mode the same header is read after the client's own has gone out.
        if (mode == FakeJabberServer::HeaderOnConnect)
            QCOMPARE(client.next(ServerHeader10.size()), ServerHeader10);
        client.write(ClientHeader);
        if (mode == FakeJabberServer::HeaderOnClientHeader)
            QCOMPARE(client.next(ServerHeader10.size()), ServerHeader10);
        QCOMPARE(client.next(features(Mechanisms).size()), features(Mechanisms));
        client.write(PlainAuth);
        QCOMPARE(client.next(Success.size()), Success);

        QTRY_VERIFY(server.scriptDone());
        QVERIFY2(server.failures().isEmpty(), qPrintable(failuresOf(server)));
        QVERIFY(server.stanzaEncrypted(0));
        QCOMPARE(server.receivedBytes(), ClientHeader + PlainAuth);
        // The handshake is not recorded as clear text either, so both records are empty although
        // receivedBytes() holds the decrypted stream.
        QCOMPARE(server.receivedPlainBytes(), QByteArray());
        QCOMPARE(server.allReceivedPlainBytes(), QByteArray());
    }

    // The server says <proceed/>, then answers the client's handshake with
    // clear bytes and closes: the client's handshake fails.
    void proceedThenBreakFailsTheHandshake_data()
    {
        QTest::addColumn<QByteArray>("garbage");
        QTest::newRow("http answer") << QByteArray("HTTP/1.1 400 Bad Request\r\n\r\n");
        // Well-formed stream text, in contrast to the HTTP answer: it must break the handshake all
        // the same and not be taken for features.
        QTest::newRow("xml in the clear") << features(Mechanisms);
    }

    void proceedThenBreakFailsTheHandshake()
    {
        QFETCH(QByteArray, garbage);
        FakeJabberServer server;
        QVERIFY(server.listen());
        server.setStreamVersion();
        QVERIFY(useCertificate(server, "localhost"));
        server.sendFeatures(StartTlsOffer);
        server.expectXml(QString::fromUtf8(StartTls)).proceedThenBreak(garbage);

        // This client reads no further than the <proceed/>: nothing the
        // server sends after it is taken as stream text.
        Client client(false);
        // Keeps the errors in order, as the server's close may add another after the handshake
        // error; only the first is compared.
        QList<QAbstractSocket::SocketError> errors;
        connect(&client.socket, &QAbstractSocket::errorOccurred, this,
            [&errors](QAbstractSocket::SocketError error) { errors.append(error); });
        QVERIFY(client.connectTo(server));
        client.write(ClientHeader);
        const QByteArray opening = ServerHeader10 + features(StartTlsOffer);
        QTRY_VERIFY(client.socket.bytesAvailable() >= opening.size());
        QCOMPARE(client.socket.read(opening.size()), opening);
        client.write(StartTls);
        // Exactly the proceed element is taken from the socket, so that no clear byte is left over
        // in front of the handshake.
        QTRY_VERIFY(client.socket.bytesAvailable() >= Proceed.size());
        QCOMPARE(client.socket.read(Proceed.size()), Proceed);

        client.socket.startClientEncryption();
        QTRY_VERIFY(!errors.isEmpty());
        QCOMPARE(errors.first(), QAbstractSocket::SslHandshakeFailedError);
        QVERIFY(!client.socket.isEncrypted());

        // The script ends with the server closing the connection, and a handshake broken on
        // purpose is not a failure of the script.
        QTRY_VERIFY(!server.isClientConnected());
        QVERIFY(server.scriptDone());
        QVERIFY2(server.failures().isEmpty(), qPrintable(failuresOf(server)));
        QVERIFY(!server.isEncrypted());
        // The handshake is no stream text.
        QCOMPARE(server.receivedPlainBytes(), ClientHeader + StartTls);
        QCOMPARE(server.receivedBytes(), ClientHeader + StartTls);
    }

    // A client that goes on in the clear after the <proceed/> is caught
    // doing so.
    void streamTextInsteadOfAHandshakeCountsAsClear()
    {
        FakeJabberServer server;
        QVERIFY(server.listen());
        server.setStreamVersion();
        QVERIFY(useCertificate(server, "localhost"));
        server.sendFeatures(StartTlsOffer);
        server.expectXml(QString::fromUtf8(StartTls)).proceedThenBreak("garbage");
        Client client;
        QVERIFY(client.connectTo(server));
        client.write(ClientHeader);
        QCOMPARE(client.next(ServerHeader10.size()), ServerHeader10);
        QCOMPARE(client.next(features(StartTlsOffer).size()), features(StartTlsOffer));
        client.write(StartTls);
        QCOMPARE(client.next(Proceed.size()), Proceed);
        // Stream text where the handshake should begin. The server still answers with its 7 bytes
        // of garbage and closes, but this time what it read goes into the clear record, unlike the
        // real handshake in the test above.
        client.write(PlainAuth);
        QCOMPARE(client.next(7), QByteArray("garbage"));
        QTRY_VERIFY(!server.isClientConnected());
        QVERIFY(server.scriptDone());
        QCOMPARE(server.receivedPlainBytes(), ClientHeader + StartTls + PlainAuth);
        QVERIFY(server.receivedPlainBytes().contains(PlainAuth));
    }

    // The fake presents whatever certificate it is given; a client that
    // refuses it leaves the fake without a failure, one that lets exactly
    // that fault pass goes on over TLS.
    void presentsTheCertificateItIsGiven_data()
    {
        QTest::addColumn<QString>("stem");
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("clientLetsItPass");
        // Each stem gives two rows, refused and let pass, so the three stems make six. The stem
        // names the certificate pair as well as the row.
        const QList<std::pair<const char *, QSslError::SslError>> faults {
            { "expired", QSslError::CertificateExpired },
            { "wronghost", QSslError::HostNameMismatch },
            { "selfsigned", QSslError::SelfSignedCertificate },
        };
        for (const auto &[stem, fault] : faults) {
            QTest::addRow("%s, refused", stem) << QString::fromLatin1(stem) << int(fault) << false;
            QTest::addRow("%s, let pass", stem) << QString::fromLatin1(stem) << int(fault) << true;
        }
    }

    void presentsTheCertificateItIsGiven()
    {
        QFETCH(QString, stem);
        QFETCH(int, fault);
        QFETCH(bool, clientLetsItPass);
        FakeJabberServer server;
        QVERIFY(server.listen());
        server.setStreamVersion();
        QVERIFY(useCertificate(server, stem.toLatin1().constData()));
        server.sendFeatures(StartTlsOffer);
        server.expectXml(QString::fromUtf8(StartTls)).proceedTls().sendFeatures(Mechanisms);

        // The same file the server loads. Errors are compared together with their certificate, so
        // the expected error needs this very one; a null certificate would never match, hence the
        // check.
        const QSslCertificate presented
            = QSslCertificate::fromPath(cert("") + stem + QStringLiteral(".pem")).value(0);
        QVERIFY(!presented.isNull());
        Client client;
        // One fault of one certificate is let pass. A second fault would still end the handshake,
        // so these rows also show that the certificate has no other.
        if (clientLetsItPass)
            client.acceptable = { QSslError(QSslError::SslError(fault), presented) };
        QVERIFY(client.connectTo(server));
        client.write(ClientHeader);
        QCOMPARE(client.next(ServerHeader10.size()), ServerHeader10);
        QCOMPARE(client.next(features(StartTlsOffer).size()), features(StartTlsOffer));
        client.write(StartTls);
        QCOMPARE(client.next(Proceed.size()), Proceed);
        // Not startTls(), which would sit out its full wait in the rows where the client refuses.
        client.socket.startClientEncryption();
        QTRY_VERIFY(!client.sslErrors.isEmpty());
        QVERIFY2(client.sslErrors.contains(QSslError(QSslError::SslError(fault), presented)),
            qPrintable(client.sslErrors.first().errorString()));

        // The client gives up, and the fake must take that as a plain disconnect: no encryption,
        // no failure, and the features step still open.
        if (!clientLetsItPass) {
            QTRY_VERIFY(!server.isClientConnected());
            QVERIFY(!server.isEncrypted());
            QVERIFY(!server.scriptDone()); // still waiting for the new stream
        } else {
            QTRY_VERIFY(client.socket.isEncrypted());
            client.write(ClientHeader);
            QCOMPARE(client.next(ServerHeader10.size()), ServerHeader10);
            QCOMPARE(client.next(features(Mechanisms).size()), features(Mechanisms));
            QTRY_VERIFY(server.scriptDone());
            QVERIFY(server.isEncrypted());
        }
        QVERIFY2(server.failures().isEmpty(), qPrintable(failuresOf(server)));
    }

    void refusesCertificatesItCannotRead_data()
    {
        QTest::addColumn<QString>("pem");
        QTest::addColumn<QString>("key");
        // The first two rows pair a missing file with a good one, so only the missing one can
        // cause the refusal. The last two name files that exist but are given in the wrong role.
        QTest::newRow("no such certificate") << cert("missing.pem") << cert("localhost.key");
        QTest::newRow("no such key") << cert("localhost.pem") << cert("missing.key");
        QTest::newRow("a certificate for a key") << cert("localhost.pem") << cert("localhost.pem");
        QTest::newRow("a key for a certificate") << cert("localhost.key") << cert("localhost.key");
    }

    void refusesCertificatesItCannotRead()
    {
        QFETCH(QString, pem);
        QFETCH(QString, key);
        FakeJabberServer server;
        QVERIFY(!server.setCertificate(pem, key));
    }

    // TLS without a certificate is a fault of the script, reported as one,
    // and the connection is dropped rather than left hanging.
    void tlsWithoutCertificateFails_data()
    {
        QTest::addColumn<bool>("direct");
        QTest::newRow("starttls") << false;
        QTest::newRow("direct") << true;
    }

    void tlsWithoutCertificateFails()
    {
        QFETCH(bool, direct);
        FakeJabberServer server;
        QVERIFY(server.listen());
        server.setStreamVersion();
        server.setDirectTls(direct);
        // The starttls row needs a certificate when it reaches proceedTls(), the direct row from
        // the first byte on; both have to end with the same message.
        server.expect("starttls").proceedTls().sendFeatures(Mechanisms);
        Client client;
        QVERIFY(client.connectTo(server));
        client.write(ClientHeader + StartTls);
        QTRY_COMPARE(client.socket.state(), QAbstractSocket::UnconnectedState);
        // The whole list is compared, so a further failure caused by the dropped connection would
        // show.
        QCOMPARE(
            server.failures(), QStringList { QStringLiteral("TLS was to start, but no certificate is set") });
        QVERIFY(!server.scriptDone());
    }

    // The clear bytes of the latest connection, and of all of them.
    void plainBytesPerConnectionAndInAll()
    {
        FakeJabberServer server;
        QVERIFY(server.listen());
        const QByteArray first = PreClientHeader + "<presence/>";
        const QByteArray second = ClientHeader + "<presence><show>away</show></presence>";
        {
            Client client;
            QVERIFY(client.connectTo(server));
            client.write(first);
            // Waits until the stanza has been read. The client goes at the end of this block, and
            // its connection with it, so bytes still unread could be lost.
            QTRY_COMPARE(server.stanzas().size(), 1);
        }
        Client client;
        QVERIFY(client.connectTo(server));
        client.write(second);
        // Stanzas add up over the connections, so the second one makes 2, while
        // receivedPlainBytes() and clientHeaders() below hold the latest connection alone.
        QTRY_COMPARE(server.stanzas().size(), 2);
        QCOMPARE(server.connectionCount(), 2);
        QCOMPARE(server.receivedPlainBytes(), second);
        QCOMPARE(server.allReceivedPlainBytes(), first + second);
        QCOMPARE(server.clientHeaders(), QList<QByteArray> { ClientHeader });
    }
};

QTEST_MAIN(TestFakeJabberServerTls)
#include "tst_fakejabberserver_tls.moc"
