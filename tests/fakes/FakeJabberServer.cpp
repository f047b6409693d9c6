/*
 * Plays a queue of steps against one client connection at a time. Bytes from the client pass from
 * clientData() through recordReceived() and parse(), which cuts them into stanzas and puts these
 * in m_inbox; advance() then runs steps until one has to wait for a stanza, a timer, a new stream
 * or a new connection. Whatever may end such a wait calls advance() again: a new step, a parsed
 * stanza, an exchanged header, the end of the stream or the pause timer. The position in the
 * script, m_next, outlives a connection, while the parser and byte records start afresh in
 * accept().
 */
#include "tests/fakes/FakeJabberServer.h"

#include <QFile>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

#include "tests/fakes/PacedWriter.h"
#include "tests/fakes/XmlCompare.h"

namespace
{

const QByteArray Proceed = "<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>";
// A TLS record of the handshake type, in any version from SSL 3 on.
const QByteArray TlsHandshakeRecord = "\x16\x03";

// Every connection is a QSslSocket, so that STARTTLS can turn it into a TLS
// server later; until then it is a plain socket.
class SslListener : public QTcpServer
{
public:
    using QTcpServer::QTcpServer;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        // The listener owns the socket until it is deleted; one that cannot adopt the descriptor
        // never reaches accept().
        auto *socket = new QSslSocket(this);
        if (socket->setSocketDescriptor(descriptor))
            addPendingConnection(socket);
        else
            delete socket;
    }
};

} // namespace

FakeJabberServer::FakeJabberServer(QObject *parent)
    : QObject(parent)
    , m_server(new SslListener(this))
    , m_pause(new QTimer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &FakeJabberServer::accept);
    m_pause->setSingleShot(true);
    connect(m_pause, &QTimer::timeout, this, [this] {
        m_pauseOver = true;
        advance();
    });
}

FakeJabberServer::~FakeJabberServer()
{
    // Aborting here lets the disconnected handler run while the members still exist; the socket
    // itself is freed later, along with m_server.
    if (m_client)
        m_client->abort();
}

bool FakeJabberServer::listen()
{
    // Port 0 lets the system pick a free port, which port() reports from then on.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 FakeJabberServer::port() const
{
    return m_server->serverPort();
}

void FakeJabberServer::setStreamId(const QString &id)
{
    // Brings the id back after setHeaderWithoutId(), so the later of the two calls wins.
    m_streamId = id;
    m_headerHasId = true;
}

void FakeJabberServer::setHeaderWithoutId()
{
    m_headerHasId = false;
}

void FakeJabberServer::setServerHeader(const QByteArray &raw)
{
    m_customHeader = raw;
}

void FakeJabberServer::setHeaderMode(HeaderMode mode)
{
    m_headerMode = mode;
}

QByteArray FakeJabberServer::serverHeader() const
{
    if (!m_customHeader.isEmpty())
        return m_customHeader;
    QByteArray header = "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
                        "xmlns:stream='http://etherx.jabber.org/streams'";
    if (m_headerHasId)
        header += " id='" + m_streamId.toUtf8() + "'";
    header += " from='" + host().toUtf8() + "'";
    if (!m_streamVersion.isEmpty())
        header += " version='" + m_streamVersion + "'";
    return header + ">";
}

void FakeJabberServer::setStreamVersion(const QByteArray &version)
{
    m_streamVersion = version;
}

bool FakeJabberServer::setCertificate(const QString &pemPath, const QString &keyPath)
{
    // FixedString takes the path literally, so characters that would be wildcards in a pattern
    // keep their plain meaning.
    m_certificates
        = QSslCertificate::fromPath(pemPath, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
    QFile keyFile(keyPath);
    const QByteArray pem = keyFile.open(QIODevice::ReadOnly) ? keyFile.readAll() : QByteArray();
    // QSslKey has to be told the algorithm, so the PEM is tried as EC first and then as RSA. A
    // file that cannot be opened gives empty PEM, a null key both times, and false.
    m_key = QSslKey(pem, QSsl::Ec);
    if (m_key.isNull())
        m_key = QSslKey(pem, QSsl::Rsa);
    return !m_certificates.isEmpty() && !m_key.isNull();
}

void FakeJabberServer::setDirectTls(bool on)
{
    m_directTls = on;
}

FakeJabberServer &FakeJabberServer::addStep(Step step)
{
    m_steps.append(std::move(step));
    // A step added while the script is live runs at once if nothing before it is waiting; before
    // the headers are exchanged advance() returns without doing anything. Sends added one by one
    // to a live script therefore go out as separate writes.
    advance();
    return *this;
}

FakeJabberServer &FakeJabberServer::send(const QByteArray &bytes)
{
    return addStep({ Step::Send, bytes, 0, {}, {}, {} });
}

FakeJabberServer &FakeJabberServer::sendComputed(std::function<QByteArray()> make)
{
    // The result of make goes through substitute() like any other send, so it may contain "{id}"
    // too.
    Step step { Step::Send, {}, 0, {}, {}, {} };
    step.make = std::move(make);
    return addStep(std::move(step));
}

FakeJabberServer &FakeJabberServer::sendInChunks(const QByteArray &bytes, int chunkSize)
{
    // At least 1, because a chunkSize of 0 marks a whole send that advance() may merge with its
    // neighbours.
    return addStep({ Step::Send, bytes, qMax(1, chunkSize), {}, {}, {} });
}

FakeJabberServer &FakeJabberServer::expect(const QString &tagName, Check check)
{
    return addStep({ Step::Expect, {}, 0, tagName, std::move(check), {} });
}

FakeJabberServer &FakeJabberServer::expectXml(const QString &xml)
{
    const QDomElement expected = parseXmlElement(xml);
    // Reported while the script is being built, before any client is involved; the step is queued
    // all the same.
    if (expected.isNull())
        fail(QStringLiteral("the script's XML does not parse: %1").arg(xml));
    return expect(expected.tagName(),
        [expected](const QDomElement &stanza) { return xmlDifference(expected, stanza); });
}

FakeJabberServer &FakeJabberServer::closeAbruptly()
{
    return addStep({ Step::Close, {}, 0, {}, {}, {} });
}

FakeJabberServer &FakeJabberServer::endStream()
{
    return addStep({ Step::EndStream, {}, 0, {}, {}, {} });
}

FakeJabberServer &FakeJabberServer::sendStreamError(const QString &condition, const QString &text)
{
    const QString ns = QStringLiteral("urn:ietf:params:xml:ns:xmpp-streams");
    // The error is an ordinary send, so steps behind it still run on this connection. The text is
    // escaped, but the condition becomes an element name as it stands: "conflict" gives <conflict
    // xmlns='...'/>.
    QString error = QStringLiteral("<stream:error><%1 xmlns='%2'/>").arg(condition, ns);
    if (!text.isEmpty())
        error += QStringLiteral("<text xmlns='%1'>%2</text>").arg(ns, text.toHtmlEscaped());
    error += QStringLiteral("</stream:error></stream:stream>");
    return send(error.toUtf8());
}

FakeJabberServer &FakeJabberServer::sendFeatures(const QByteArray &innerXml)
{
    return send("<stream:features>" + innerXml + "</stream:features>");
}

FakeJabberServer &FakeJabberServer::proceedTls()
{
    addStep({ Step::ProceedTls, {}, 0, {}, {}, {} });
    // The second step holds back what follows, such as the features, until the client's header has
    // arrived over TLS; otherwise it would go out before the new stream exists.
    return expectStreamRestart();
}

FakeJabberServer &FakeJabberServer::proceedTlsRefused()
{
    addStep({ Step::ProceedTls, {}, 0, {}, {}, {} });
    return expectNewConnection();
}

FakeJabberServer &FakeJabberServer::proceedThenBreak(const QByteArray &garbage)
{
    return addStep({ Step::ProceedThenBreak, garbage, 0, {}, {}, {} });
}

FakeJabberServer &FakeJabberServer::pause(int msecs)
{
    // The pause keeps its milliseconds in the step's chunkSize field; a negative time counts as 0.
    return addStep({ Step::Pause, {}, qMax(0, msecs), {}, {}, {} });
}

FakeJabberServer &FakeJabberServer::expectNewConnection()
{
    return addStep({ Step::AwaitConnection, {}, 0, {}, {}, {} });
}

FakeJabberServer &FakeJabberServer::expectStreamEnd()
{
    return addStep({ Step::AwaitStreamEnd, {}, 0, {}, {}, {} });
}

FakeJabberServer &FakeJabberServer::expectStreamRestart()
{
    return addStep({ Step::AwaitRestart, {}, 0, {}, {}, {} });
}

QByteArray FakeJabberServer::clientHeader() const
{
    return m_clientHeaders.isEmpty() ? QByteArray() : m_clientHeaders.last();
}

bool FakeJabberServer::isClientConnected() const
{
    return m_client && m_client->state() == QAbstractSocket::ConnectedState;
}

bool FakeJabberServer::isEncrypted() const
{
    return m_client && m_client->isEncrypted();
}

bool FakeJabberServer::scriptDone() const
{
    // A taken step may still have bytes queued in the writer, or a break that waits for the
    // client's handshake, so reaching the end of m_steps is not enough.
    return m_next >= m_steps.size() && !m_breakPending && (!m_writer || !m_client || m_writer->isIdle());
}

void FakeJabberServer::accept()
{
    while (auto *client = qobject_cast<QSslSocket *>(m_server->nextPendingConnection())) {
        // One client at a time: a new connection replaces the old one.
        if (m_client) {
            // Disconnected before the abort, so that the old socket's signals cannot change the
            // state being set up for the new one. clientDisconnected is therefore not emitted for
            // a replaced client.
            m_client->disconnect(this);
            m_client->abort();
            m_client->deleteLater();
        }
        m_client = client;
        m_writer = new PacedWriter(client);
        ++m_connections;
        // All state of the old stream goes, including half a UTF-8 character in the decoder.
        // m_next, m_inbox and the stanza records stay, since the script continues over
        // connections.
        m_reader.clear();
        m_decoder = QStringDecoder(QStringDecoder::Utf8);
        m_text.clear();
        m_textBase = 0;
        m_depth = 0;
        m_parseFailed = false;
        m_scriptLive = false;
        m_scriptEnded = false;
        m_restarts = 0;
        m_pause->stop();
        m_pauseOver = false;
        m_breakPending = false;
        m_clientHeaders.clear();
        m_received.clear();
        m_receivedPlain.clear();
        m_clientEndedStream = false;
        m_clientClosedTls = false;
        // A server does not check its clients: nothing the TLS layer
        // reports about a certificate stops the script.
        connect(client, &QSslSocket::sslErrors, client, [client] { client->ignoreSslErrors(); });
        connect(client, &QIODevice::readyRead, this, &FakeJabberServer::clientData);
        // The TLS layer reports the client's close notice as a close of its
        // own, ahead of the connection's end.
        connect(client, &QAbstractSocket::errorOccurred, this,
            [this, client](QAbstractSocket::SocketError error) {
                // The error code alone also covers a plain drop by the client, so the text
                // decides. It is looked up with the same tr() context as Qt's own message and so
                // matches in a translated build as well.
                if (client == m_client && error == QAbstractSocket::RemoteHostClosedError
                    && client->errorString() == QSslSocket::tr("The TLS/SSL connection has been closed"))
                    m_clientClosedTls = true;
            });
        connect(client, &QAbstractSocket::disconnected, this, [this, client] {
            if (client != m_client)
                return;
            m_scriptLive = false;
            emit clientDisconnected();
        });
        emit clientConnected();
        if (m_directTls && !startTls())
            continue;
        // Written during a handshake, the header waits in the socket until
        // the connection is encrypted.
        if (m_headerMode == HeaderOnConnect)
            sendHeader();
    }
}

void FakeJabberServer::startTlsWhenWritten()
{
    // The <proceed/> must leave in the clear, behind any chunks still queued.
    if (!m_client)
        return;
    if (!m_writer->isIdle()) {
        QSslSocket *client = m_client;
        // Looks again on the next event-loop turn until the writer is idle. The timer dies with
        // the client, and the comparison stops it from starting TLS on a connection that has since
        // replaced this one.
        QTimer::singleShot(0, client, [this, client] {
            if (client == m_client)
                startTlsWhenWritten();
        });
        return;
    }
    startTls();
}

bool FakeJabberServer::startTls()
{
    if (m_certificates.isEmpty() || m_key.isNull()) {
        fail(QStringLiteral("TLS was to start, but no certificate is set"));
        // Ends the script for this connection before the abort, so that no later step runs on a
        // connection that should have been encrypted.
        m_scriptLive = false;
        m_scriptEnded = true;
        m_client->abort();
        return false;
    }
    QSslConfiguration configuration = m_client->sslConfiguration();
    configuration.setLocalCertificateChain(m_certificates);
    configuration.setPrivateKey(m_key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_client->setSslConfiguration(configuration);
    // Just begins the handshake, which goes on in the event loop; isEncrypted() stays false until
    // it is done.
    m_client->startServerEncryption();
    return true;
}

void FakeJabberServer::sendHeader()
{
    m_writer->write(serverHeader());
}

void FakeJabberServer::clientData()
{
    const QByteArray bytes = m_client->readAll();
    if (m_breakPending) {
        // The client's handshake gets no handshake back. A client that sends
        // anything but a TLS record here sent it in the clear.
        m_breakPending = false;
        // Handshake bytes are left out of the records, so receivedPlainBytes() does not show a
        // client's TLS hello as cleartext. Neither kind is parsed.
        if (!bytes.startsWith(TlsHandshakeRecord))
            recordReceived(bytes);
        m_writer->write(m_breakWith);
        m_writer->closeWhenDone();
        return;
    }
    recordReceived(bytes);
    parse(bytes);
}

void FakeJabberServer::recordReceived(const QByteArray &bytes)
{
    m_received.append(bytes);
    // Decided when the bytes are read, so whatever came before the handshake was complete counts
    // as plain.
    if (!m_client->isEncrypted()) {
        m_receivedPlain.append(bytes);
        m_allReceivedPlain.append(bytes);
    }
}

void FakeJabberServer::parse(const QByteArray &bytes)
{
    // Offsets here count characters from the reader's start, and m_textBase is the offset of
    // m_text's first character. Say the header ended at 100 and "\n<presence/>" follows: the "<"
    // is at index 1, so m_stanzaStart is 101, the end tag leaves after at 112, and mid(1, 11) is
    // the stanza. Then 12 characters are dropped and m_textBase becomes 112.
    const QString text = m_decoder.decode(bytes);
    m_text.append(text);
    m_reader.addData(text);
    while (!m_parseFailed && !m_clientEndedStream) {
        const qint64 before = m_reader.characterOffset();
        const QXmlStreamReader::TokenType token = m_reader.readNext();
        if (token == QXmlStreamReader::Invalid) {
            // A premature end just means that the rest has not arrived; the reader resumes at the
            // next addData(). Other errors may be a new stream's XML declaration, which is tried
            // before the XML is called malformed.
            if (m_reader.error() != QXmlStreamReader::PrematureEndOfDocumentError && restartIfNewStream())
                continue;
            if (m_reader.error() != QXmlStreamReader::PrematureEndOfDocumentError) {
                m_parseFailed = true;
                fail(QStringLiteral("the client sent malformed XML: %1").arg(m_reader.errorString()));
            }
            return;
        }
        const qint64 after = m_reader.characterOffset();
        if (token == QXmlStreamReader::StartElement) {
            if (m_depth == 0) {
                // Depth 0 means that this is the stream's own tag. The record starts at the
                // beginning of the text, so it includes the XML declaration.
                m_clientHeaders.append(m_text.left(after - m_textBase).toUtf8());
                m_text.remove(0, after - m_textBase);
                m_textBase = after;
                m_depth = 1;
                headersExchanged();
                continue;
            }
            if (m_depth == 1) {
                // The reader may have looked past the tag's "<" already.
                m_stanzaStart = m_textBase + m_text.lastIndexOf(QLatin1Char('<'), before - m_textBase);
                if (m_reader.qualifiedName() == QLatin1String("stream:stream")) {
                    // The client began a new stream without a declaration. Its tag is parsed again
                    // at depth 0 and so is recorded as a header, not as a stanza.
                    restartParser(m_stanzaStart - m_textBase);
                    continue;
                }
            }
            ++m_depth;
        } else if (token == QXmlStreamReader::EndElement) {
            --m_depth;
            if (m_depth == 0) {
                // Ends the loop for good on this connection: later bytes are recorded but no
                // longer split into stanzas.
                m_clientEndedStream = true;
                advance();
            } else if (m_depth == 1) {
                const QString raw = m_text.mid(m_stanzaStart - m_textBase, after - m_stanzaStart);
                m_text.remove(0, after - m_textBase);
                m_textBase = after;
                const QDomElement stanza = parseXmlElement(raw);
                m_stanzas.append(stanza);
                m_stanzaTexts.append(raw);
                m_stanzaEncrypted.append(m_client && m_client->isEncrypted());
                m_inbox.append(stanza);
                // Emitted ahead of advance(), so a slot sees the stanza, already in the records,
                // before the script answers it.
                emit stanzaReceived(stanza);
                advance();
            }
        }
    }
}

// A new stream on the same connection starts with an XML declaration,
// which the reader of the old stream refuses, or with the stream's own tag.
bool FakeJabberServer::restartIfNewStream()
{
    // At depth 1 the reader is between stanzas, where m_text begins right behind the last one
    // taken. Inside a stanza a declaration is simply malformed.
    if (m_depth != 1)
        return false;
    qsizetype at = 0;
    while (at < m_text.size() && m_text.at(at).isSpace())
        ++at;
    if (!QStringView(m_text).mid(at).startsWith(QLatin1String("<?xml")))
        return false;
    restartParser(at);
    return true;
}

// Parses afresh from the new stream's header, which starts at `at` of the
// text not yet consumed.
void FakeJabberServer::restartParser(qsizetype at)
{
    m_text.remove(0, at);
    // Clearing the reader sets its character offset back to 0, so the base must follow. The
    // decoder is left alone, because the bytes continue without a break.
    m_textBase = 0;
    m_depth = 0;
    m_reader.clear();
    m_reader.addData(m_text);
}

void FakeJabberServer::headersExchanged()
{
    // Without this a new stream header would revive a script that has already ended this
    // connection.
    if (m_scriptEnded)
        return;
    // accept() empties the list, so the first header of a connection makes the stream live and
    // each later one is a restart. The answering header is written before advance(), so features
    // sent by the script follow it.
    const bool restart = m_clientHeaders.size() > 1;
    // A restart is answered whoever spoke first on the connection.
    if (m_headerMode == HeaderOnClientHeader || (restart && m_headerMode == HeaderOnConnect))
        sendHeader();
    if (restart)
        ++m_restarts;
    m_scriptLive = true;
    advance();
}

QByteArray FakeJabberServer::substitute(const QByteArray &bytes) const
{
    QByteArray out = bytes;
    // Done when the step runs, so the id comes from the latest expectation taken; before the first
    // one "{id}" becomes empty.
    return out.replace("{id}", m_lastId.toUtf8());
}

void FakeJabberServer::advance()
{
    if (!m_scriptLive || !m_client)
        return;
    // Whole sends that follow each other go out as one write.
    QByteArray merged;
    auto flushMerged = [this, &merged] {
        if (!merged.isEmpty())
            m_writer->write(merged);
        merged.clear();
    };
    while (m_next < m_steps.size()) {
        const Step step = m_steps.at(m_next); // a copy: a slot of failed() may add steps
        if (step.kind == Step::Send) {
            // Steps are taken before they act: make or a slot of failed() may add steps and so
            // enter advance() again, which would otherwise run this one twice.
            takeStep();
            const QByteArray bytes = substitute(step.make ? step.make() : step.bytes);
            if (step.chunkSize == 0) {
                merged += bytes;
            } else {
                flushMerged();
                m_writer->write(bytes, step.chunkSize);
            }
            continue;
        }
        // Earlier sends must leave before a step that may wait, or the client would never get what
        // it is to answer.
        flushMerged();
        if (step.kind == Step::Pause) {
            if (!m_pauseOver) {
                // Other events can call advance() during the pause; the timer must not start over
                // each time. It sets m_pauseOver when it fires, and a new connection starts the
                // pause afresh.
                if (!m_pause->isActive())
                    m_pause->start(step.chunkSize);
                return;
            }
            m_pauseOver = false;
            takeStep();
            continue;
        }
        if (step.kind == Step::AwaitConnection) {
            // Compares with the connection of the latest step. After a step on connection 1 this
            // waits until m_connections is 2; as the very first step it passes on connection 1,
            // since m_stepConnection is still 0.
            if (m_connections == m_stepConnection)
                return;
            // What the old connection left untaken belongs to no step.
            m_inbox.clear();
            takeStep();
            continue;
        }
        if (step.kind == Step::AwaitStreamEnd) {
            if (!m_clientEndedStream)
                return;
            takeStep();
            continue;
        }
        if (step.kind == Step::AwaitRestart) {
            if (m_restarts == 0)
                return;
            // Each new stream satisfies one step, even if it came before the script got here.
            --m_restarts;
            takeStep();
            continue;
        }
        if (step.kind == Step::ProceedTls) {
            takeStep();
            m_writer->write(Proceed);
            startTlsWhenWritten();
            continue;
        }
        if (step.kind == Step::Expect) {
            if (m_inbox.isEmpty())
                return;
            const QDomElement stanza = m_inbox.takeFirst();
            takeStep();
            // takeStep() has already moved on, so the number counts from 1: the script's first
            // step is reported as "step 1".
            const qsizetype number = m_next;
            // Set even when the stanza turns out wrong: a failure is recorded, and the script goes
            // on with answers that fit the client's id.
            m_lastId = stanza.attribute(QStringLiteral("id"));
            QString why;
            if (stanza.tagName() != step.tagName)
                why = QStringLiteral("expected <%1>, got <%2>").arg(step.tagName, stanza.tagName());
            else if (step.check)
                why = step.check(stanza);
            if (!why.isEmpty())
                fail(QStringLiteral("step %1: %2").arg(number).arg(why));
            continue;
        }
        takeStep();
        if (step.kind == Step::EndStream)
            m_writer->write("</stream:stream>");
        // The remaining kinds, Close, EndStream and ProceedThenBreak, end the script for this
        // connection. Steps behind them run on the next one, once accept() has cleared
        // m_scriptEnded and its header has come.
        m_scriptLive = false;
        m_scriptEnded = true;
        if (step.kind == Step::ProceedThenBreak) {
            m_writer->write(Proceed);
            // clientData() does the rest when the client's next bytes arrive.
            m_breakPending = true;
            m_breakWith = step.bytes;
            return;
        }
        if (step.kind == Step::Close)
            m_writer->abortWhenDone();
        else
            m_writer->closeWhenDone();
        return;
    }
    flushMerged();
}

void FakeJabberServer::takeStep()
{
    ++m_next;
    m_stepConnection = m_connections;
}

void FakeJabberServer::fail(const QString &why)
{
    // Stored before the signal, so a slot already finds it in failures().
    m_failures.append(why);
    emit failed(why);
}
