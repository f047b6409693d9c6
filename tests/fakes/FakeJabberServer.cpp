#include "tests/fakes/FakeJabberServer.h"

#include <QTcpSocket>

#include "tests/fakes/PacedWriter.h"
#include "tests/fakes/XmlCompare.h"

FakeJabberServer::FakeJabberServer(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &FakeJabberServer::accept);
}

FakeJabberServer::~FakeJabberServer()
{
    if (m_client)
        m_client->abort();
}

bool FakeJabberServer::listen()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

quint16 FakeJabberServer::port() const
{
    return m_server.serverPort();
}

void FakeJabberServer::setStreamId(const QString &id)
{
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
    header += " from='" + host().toUtf8() + "'>";
    return header;
}

FakeJabberServer &FakeJabberServer::addStep(Step step)
{
    m_steps.append(std::move(step));
    advance();
    return *this;
}

FakeJabberServer &FakeJabberServer::send(const QByteArray &bytes)
{
    return addStep({ Step::Send, bytes, 0, {}, {} });
}

FakeJabberServer &FakeJabberServer::sendInChunks(const QByteArray &bytes, int chunkSize)
{
    return addStep({ Step::Send, bytes, qMax(1, chunkSize), {}, {} });
}

FakeJabberServer &FakeJabberServer::expect(const QString &tagName, Check check)
{
    return addStep({ Step::Expect, {}, 0, tagName, std::move(check) });
}

FakeJabberServer &FakeJabberServer::expectXml(const QString &xml)
{
    const QDomElement expected = parseXmlElement(xml);
    if (expected.isNull())
        fail(QStringLiteral("the script's XML does not parse: %1").arg(xml));
    return expect(expected.tagName(),
        [expected](const QDomElement &stanza) { return xmlDifference(expected, stanza); });
}

FakeJabberServer &FakeJabberServer::closeAbruptly()
{
    return addStep({ Step::Close, {}, 0, {}, {} });
}

FakeJabberServer &FakeJabberServer::endStream()
{
    return addStep({ Step::EndStream, {}, 0, {}, {} });
}

FakeJabberServer &FakeJabberServer::sendStreamError(const QString &condition, const QString &text)
{
    const QString ns = QStringLiteral("urn:ietf:params:xml:ns:xmpp-streams");
    QString error = QStringLiteral("<stream:error><%1 xmlns='%2'/>").arg(condition, ns);
    if (!text.isEmpty())
        error += QStringLiteral("<text xmlns='%1'>%2</text>").arg(ns, text.toHtmlEscaped());
    error += QStringLiteral("</stream:error></stream:stream>");
    return send(error.toUtf8());
}

bool FakeJabberServer::isClientConnected() const
{
    return m_client && m_client->state() == QAbstractSocket::ConnectedState;
}

bool FakeJabberServer::scriptDone() const
{
    return m_next >= m_steps.size() && (!m_writer || !m_client || m_writer->isIdle());
}

void FakeJabberServer::accept()
{
    while (QTcpSocket *client = m_server.nextPendingConnection()) {
        // One client at a time: a new connection replaces the old one.
        if (m_client) {
            m_client->disconnect(this);
            m_client->abort();
            m_client->deleteLater();
        }
        m_client = client;
        m_writer = new PacedWriter(client);
        ++m_connections;
        m_reader.clear();
        m_decoder = QStringDecoder(QStringDecoder::Utf8);
        m_text.clear();
        m_textBase = 0;
        m_depth = 0;
        m_parseFailed = false;
        m_scriptLive = false;
        m_clientHeader.clear();
        m_received.clear();
        m_clientEndedStream = false;
        connect(client, &QIODevice::readyRead, this, &FakeJabberServer::clientData);
        connect(client, &QAbstractSocket::disconnected, this, [this, client] {
            if (client != m_client)
                return;
            m_scriptLive = false;
            emit clientDisconnected();
        });
        emit clientConnected();
        if (m_headerMode == HeaderOnConnect)
            sendHeader();
    }
}

void FakeJabberServer::sendHeader()
{
    m_writer->write(serverHeader());
}

void FakeJabberServer::clientData()
{
    const QByteArray bytes = m_client->readAll();
    m_received.append(bytes);
    parse(bytes);
}

void FakeJabberServer::parse(const QByteArray &bytes)
{
    const QString text = m_decoder.decode(bytes);
    m_text.append(text);
    m_reader.addData(text);
    while (!m_parseFailed && !m_clientEndedStream) {
        const qint64 before = m_reader.characterOffset();
        const QXmlStreamReader::TokenType token = m_reader.readNext();
        if (token == QXmlStreamReader::Invalid) {
            if (m_reader.error() != QXmlStreamReader::PrematureEndOfDocumentError) {
                m_parseFailed = true;
                fail(QStringLiteral("the client sent malformed XML: %1").arg(m_reader.errorString()));
            }
            return;
        }
        const qint64 after = m_reader.characterOffset();
        if (token == QXmlStreamReader::StartElement) {
            if (m_depth == 0) {
                m_clientHeader = m_text.left(after - m_textBase).toUtf8();
                m_depth = 1;
                headersExchanged();
                continue;
            }
            if (m_depth == 1) {
                // The reader may have looked past the tag's "<" already.
                m_stanzaStart = m_textBase + m_text.lastIndexOf(QLatin1Char('<'), before - m_textBase);
            }
            ++m_depth;
        } else if (token == QXmlStreamReader::EndElement) {
            --m_depth;
            if (m_depth == 0) {
                m_clientEndedStream = true;
            } else if (m_depth == 1) {
                const QString raw = m_text.mid(m_stanzaStart - m_textBase, after - m_stanzaStart);
                m_text.remove(0, after - m_textBase);
                m_textBase = after;
                const QDomElement stanza = parseXmlElement(raw);
                m_stanzas.append(stanza);
                m_stanzaTexts.append(raw);
                m_inbox.append(stanza);
                emit stanzaReceived(stanza);
                advance();
            }
        }
    }
}

void FakeJabberServer::headersExchanged()
{
    if (m_headerMode == HeaderOnClientHeader)
        sendHeader();
    m_scriptLive = true;
    advance();
}

QByteArray FakeJabberServer::substitute(const QByteArray &bytes) const
{
    QByteArray out = bytes;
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
            ++m_next;
            if (step.chunkSize == 0) {
                merged += substitute(step.bytes);
            } else {
                flushMerged();
                m_writer->write(substitute(step.bytes), step.chunkSize);
            }
            continue;
        }
        flushMerged();
        if (step.kind == Step::Expect) {
            if (m_inbox.isEmpty())
                return;
            const QDomElement stanza = m_inbox.takeFirst();
            const qsizetype number = ++m_next;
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
        ++m_next;
        if (step.kind == Step::EndStream)
            m_writer->write("</stream:stream>");
        m_scriptLive = false;
        if (step.kind == Step::Close)
            m_writer->abortWhenDone();
        else
            m_writer->closeWhenDone();
        return;
    }
    flushMerged();
}

void FakeJabberServer::fail(const QString &why)
{
    m_failures.append(why);
    emit failed(why);
}
