#pragma once

#include <QByteArray>
#include <QDomElement>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QStringDecoder>
#include <QStringList>
#include <QXmlStreamReader>
#include <functional>

class QSslSocket;
class QTcpServer;
class QTimer;
class PacedWriter;

// A scripted Jabber server on 127.0.0.1, on a free port, for tests. It
// answers the client's stream header with its own (with or without an id),
// splits what the client sends into stanzas, records every one of them and
// runs a script of steps in order: sends (whole, in chunks, several merged in
// one write), expectations of the client's next stanza, and ways to end the
// connection.
//
//     FakeJabberServer server;
//     server.listen();
//     server.expect("iq").send("<iq type='result' id='{id}'/>");
//     server.expectXml("<presence/>").closeAbruptly();
//     ... connect the client to 127.0.0.1:server.port() ...
//     QTRY_VERIFY(server.scriptDone());
//     QVERIFY2(server.failures().isEmpty(), qPrintable(server.failures().join('\n')));
//
// In sent text, "{id}" stands for the id attribute of the stanza that the
// latest expectation took. Stanzas are taken by expectations in arrival
// order, whenever they came; unexpected ones are only recorded.
//
// By default it is a pre-1.0 server on plain TCP. It also speaks a 1.0
// stream with STARTTLS or TLS from the first byte, and takes the client's
// stream restarts (after STARTTLS and after a SASL success):
//
//     server.setStreamVersion();
//     server.setCertificate(QStringLiteral(TLM_TEST_CERTS "/localhost.pem"),
//         QStringLiteral(TLM_TEST_CERTS "/localhost.key"));
//     server.sendFeatures("<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'><required/></starttls>");
//     server.expect("starttls").proceedTls().sendFeatures("<mechanisms ...>...</mechanisms>");
//     server.expect("auth").send("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>");
//     server.expectStreamRestart().sendFeatures("<bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/>");
//
// Whatever the client says in its header, the fake answers with its own
// (the client's version attribute changes nothing). A restart is answered
// with a new header unless the mode is NoHeader.
class FakeJabberServer : public QObject
{
    Q_OBJECT
public:
    // Returns an empty string when the stanza is right, else why not.
    using Check = std::function<QString(const QDomElement &stanza)>;

    enum HeaderMode {
        HeaderOnClientHeader, // answer the client's header (default)
        HeaderOnConnect, // speak first, as soon as the client connects
        NoHeader, // never send a header (the script still runs)
    };

    explicit FakeJabberServer(QObject *parent = nullptr);
    ~FakeJabberServer() override;

    bool listen();
    quint16 port() const;
    static QString host() { return QStringLiteral("127.0.0.1"); }

    // The header: <?xml version='1.0'?><stream:stream xmlns='jabber:client'
    // xmlns:stream='http://etherx.jabber.org/streams' id='ID' from='HOST'>,
    // by default with the id "fake-stream-id".
    void setStreamId(const QString &id);
    void setHeaderWithoutId();
    void setServerHeader(const QByteArray &raw); // sent instead of the built header
    void setHeaderMode(HeaderMode mode);
    QByteArray serverHeader() const;
    // The header carries version='VERSION' (none when empty, the default).
    void setStreamVersion(const QByteArray &version = QByteArrayLiteral("1.0"));

    // TLS. The certificate chain (PEM, the server's own first) and its key
    // that the server presents; false when they cannot be read.
    bool setCertificate(const QString &pemPath, const QString &keyPath);
    // Encrypts every connection from its first byte, before any XML.
    void setDirectTls(bool on);

    // Script steps, run in order once the client has connected and the
    // headers have been exchanged.
    FakeJabberServer &send(const QByteArray &bytes);
    // Sends what make returns when the step runs: an answer worked out from
    // what the client sent before it.
    FakeJabberServer &sendComputed(std::function<QByteArray()> make);
    // Written in chunks of chunkSize bytes, one per event-loop turn.
    FakeJabberServer &sendInChunks(const QByteArray &bytes, int chunkSize);
    // The next stanza must carry this tag name (lower-case as sent) and pass
    // the check.
    FakeJabberServer &expect(const QString &tagName, Check check = {});
    // The next stanza must equal this XML as a parsed tree (attribute order
    // free, "*" matches any value).
    FakeJabberServer &expectXml(const QString &xml);
    // Drops the TCP connection without closing the stream.
    FakeJabberServer &closeAbruptly();
    // Sends "</stream:stream>" and closes the connection.
    FakeJabberServer &endStream();
    // Ends the stream as a server that gives a reason: a <stream:error>
    // with the condition (and the text, if any), then "</stream:stream>",
    // leaving the socket open for the client to close.
    FakeJabberServer &sendStreamError(const QString &condition, const QString &text = QString());
    // Sends "<stream:features>INNER</stream:features>".
    FakeJabberServer &sendFeatures(const QByteArray &innerXml);
    // Writes <proceed/>, then starts TLS on the connection as its server;
    // the script goes on once the client has opened its new stream over it.
    FakeJabberServer &proceedTls();
    // Writes <proceed/> and starts TLS for a client that is to refuse the
    // certificate and leave: the script goes on at its next connection.
    FakeJabberServer &proceedTlsRefused();
    // Writes <proceed/>; to the client's handshake that follows, these bytes
    // in the clear instead of the server's, then closes the connection. (For
    // bytes right behind the <proceed/>, send them together and close.)
    FakeJabberServer &proceedThenBreak(const QByteArray &garbage);
    // The script goes on once the client has opened a new stream on this
    // connection (as it does after a SASL success).
    FakeJabberServer &expectStreamRestart();
    // The script goes on once the client has opened a connection after the
    // one of the step before (and sent its header): for a client that
    // leaves, as after a certificate it refuses, and comes back. Stanzas of
    // the earlier connections that no step took are dropped.
    FakeJabberServer &expectNewConnection();
    // The script goes on msecs later, as a slow server's answer comes.
    FakeJabberServer &pause(int msecs);
    // The script goes on once the client has ended its stream
    // ("</stream:stream>"); what it sends then reaches a client that signs
    // off.
    FakeJabberServer &expectStreamEnd();

    // Records. The byte and header records are those of the latest
    // connection; stanzas accumulate over all connections.
    int connectionCount() const { return m_connections; }
    bool isClientConnected() const;
    // The client's latest stream header, and all of them in order.
    QByteArray clientHeader() const;
    QList<QByteArray> clientHeaders() const { return m_clientHeaders; }
    // What the client sent, decrypted where it was encrypted.
    QByteArray receivedBytes() const { return m_received; }
    // Only what the client sent while the connection was unencrypted: of the
    // latest connection, and of all connections.
    QByteArray receivedPlainBytes() const { return m_receivedPlain; }
    QByteArray allReceivedPlainBytes() const { return m_allReceivedPlain; }
    // The connection is encrypted now (the TLS handshake is done).
    bool isEncrypted() const;
    bool clientEndedStream() const { return m_clientEndedStream; }
    // The client closed its TLS layer with a close notice before the
    // connection ended (rather than just dropping the connection).
    bool clientClosedTls() const { return m_clientClosedTls; }
    QList<QDomElement> stanzas() const { return m_stanzas; }
    QStringList stanzaTexts() const { return m_stanzaTexts; }
    // Whether stanza i (of stanzas()) came over an encrypted connection.
    bool stanzaEncrypted(qsizetype i) const { return m_stanzaEncrypted.value(i); }
    QStringList failures() const { return m_failures; }
    // Every step ran and every byte of it was written.
    bool scriptDone() const;

signals:
    void clientConnected();
    void clientDisconnected();
    void stanzaReceived(const QDomElement &stanza);
    void failed(const QString &why);

private:
    struct Step {
        enum Kind {
            Send,
            Expect,
            Close,
            EndStream,
            ProceedTls,
            ProceedThenBreak,
            AwaitRestart,
            AwaitConnection,
            AwaitStreamEnd,
            Pause
        } kind;
        QByteArray bytes;
        int chunkSize = 0;
        QString tagName;
        Check check;
        std::function<QByteArray()> make;
    };

    FakeJabberServer &addStep(Step step);
    void accept();
    void clientData();
    void recordReceived(const QByteArray &bytes);
    void parse(const QByteArray &bytes);
    bool restartIfNewStream();
    void restartParser(qsizetype at);
    void headersExchanged();
    void sendHeader();
    void startTlsWhenWritten();
    bool startTls();
    void advance();
    void takeStep();
    QByteArray substitute(const QByteArray &bytes) const;
    void fail(const QString &why);

    QTcpServer *m_server; // hands out QSslSockets, plain until told otherwise
    QPointer<QSslSocket> m_client;
    PacedWriter *m_writer = nullptr;
    HeaderMode m_headerMode = HeaderOnClientHeader;
    QString m_streamId = QStringLiteral("fake-stream-id");
    bool m_headerHasId = true;
    QByteArray m_customHeader;
    QByteArray m_streamVersion;
    QList<QSslCertificate> m_certificates;
    QSslKey m_key;
    bool m_directTls = false;

    QList<Step> m_steps;
    qsizetype m_next = 0;
    bool m_scriptLive = false; // the current connection runs the script
    bool m_scriptEnded = false; // the script ended the current connection
    int m_restarts = 0; // new streams of this connection not yet taken
    bool m_breakPending = false; // the client's handshake gets m_breakWith
    QByteArray m_breakWith;
    QTimer *m_pause; // runs while the script pauses
    bool m_pauseOver = false; // the pause step at m_next has had its time
    int m_stepConnection = 0; // the connection on which the script took its latest step
    QList<QDomElement> m_inbox; // stanzas not yet taken by an expectation
    QString m_lastId;

    // Parsing of the current connection.
    QXmlStreamReader m_reader;
    QStringDecoder m_decoder;
    QString m_text; // received text not yet consumed, from m_textBase on
    qint64 m_textBase = 0;
    int m_depth = 0;
    qint64 m_stanzaStart = 0;
    bool m_parseFailed = false;

    int m_connections = 0;
    QList<QByteArray> m_clientHeaders;
    QByteArray m_received;
    QByteArray m_receivedPlain;
    QByteArray m_allReceivedPlain;
    bool m_clientEndedStream = false;
    bool m_clientClosedTls = false;
    QList<QDomElement> m_stanzas;
    QStringList m_stanzaTexts;
    QList<bool> m_stanzaEncrypted;
    QStringList m_failures;
};
