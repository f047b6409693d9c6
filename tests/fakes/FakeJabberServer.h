#pragma once

#include <QByteArray>
#include <QDomElement>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringDecoder>
#include <QStringList>
#include <QTcpServer>
#include <QXmlStreamReader>
#include <functional>

class QTcpSocket;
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

    // Script steps, run in order once the client has connected and the
    // headers have been exchanged.
    FakeJabberServer &send(const QByteArray &bytes);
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

    // Records. The byte records are those of the latest connection; stanzas
    // accumulate over all connections.
    int connectionCount() const { return m_connections; }
    bool isClientConnected() const;
    QByteArray clientHeader() const { return m_clientHeader; }
    QByteArray receivedBytes() const { return m_received; }
    bool clientEndedStream() const { return m_clientEndedStream; }
    QList<QDomElement> stanzas() const { return m_stanzas; }
    QStringList stanzaTexts() const { return m_stanzaTexts; }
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
        enum Kind { Send, Expect, Close, EndStream } kind;
        QByteArray bytes;
        int chunkSize = 0;
        QString tagName;
        Check check;
    };

    FakeJabberServer &addStep(Step step);
    void accept();
    void clientData();
    void parse(const QByteArray &bytes);
    void headersExchanged();
    void sendHeader();
    void advance();
    QByteArray substitute(const QByteArray &bytes) const;
    void fail(const QString &why);

    QTcpServer m_server;
    QPointer<QTcpSocket> m_client;
    PacedWriter *m_writer = nullptr;
    HeaderMode m_headerMode = HeaderOnClientHeader;
    QString m_streamId = QStringLiteral("fake-stream-id");
    bool m_headerHasId = true;
    QByteArray m_customHeader;

    QList<Step> m_steps;
    qsizetype m_next = 0;
    bool m_scriptLive = false; // the current connection runs the script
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
    QByteArray m_clientHeader;
    QByteArray m_received;
    bool m_clientEndedStream = false;
    QList<QDomElement> m_stanzas;
    QStringList m_stanzaTexts;
    QStringList m_failures;
};
