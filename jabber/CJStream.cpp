#include "jabber/CJStream.h"

#include <QCoreApplication>
#include <QDomNamedNodeMap>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QSslConfiguration>
#include <QSslError>
#include <QTextStream>
#include <QTimer>

#include "Common/base/DebugLog.h"
#include "Common/config/Endpoints.h"
#include "jabber/CJXmlHandler.h"
#include "jabber/CSocksSocket.h"
#include "jabber/TlsTrust.h"

namespace
{

const QByteArray StreamEnd = QByteArrayLiteral("</stream:stream>\n");

bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff) || (c >= 0xe000 && c <= 0xfffd)
        || (c >= 0x10000 && c <= 0x10ffff);
}

// Lone surrogates count as characters XML does not allow.
bool isXmlText(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate() || !isXmlChar(c.unicode()))
            return false;
    }
    return true;
}

QString xmlText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out.append(c);
            out.append(text.at(++i));
            continue;
        }
        if (!c.isSurrogate() && isXmlChar(c.unicode()))
            out.append(c);
    }
    return out;
}

bool isXmlClean(const QDomElement &element)
{
    const QDomNamedNodeMap attributes = element.attributes();
    for (int i = 0; i < attributes.count(); ++i) {
        if (!isXmlText(attributes.item(i).nodeValue()))
            return false;
    }
    for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.isElement() ? !isXmlClean(child.toElement())
                              : child.isCharacterData() && !isXmlText(child.toCharacterData().data()))
            return false;
    }
    return true;
}

void makeXmlClean(QDomElement element)
{
    const QDomNamedNodeMap attributes = element.attributes();
    for (int i = 0; i < attributes.count(); ++i) {
        QDomNode attribute = attributes.item(i);
        attribute.setNodeValue(xmlText(attribute.nodeValue()));
    }
    for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.isElement())
            makeXmlClean(child.toElement());
        else if (child.isCharacterData())
            child.toCharacterData().setData(xmlText(child.toCharacterData().data()));
    }
}

const QLatin1String TlsNamespace("urn:ietf:params:xml:ns:xmpp-tls");

QString tr(const char *text)
{
    return QCoreApplication::translate("CJStream", text);
}

bool speaksVersion1(const QString &version)
{
    // "1.0" and later; a missing or unreadable version is a pre-1.0 server.
    const int major = version.section(QLatin1Char('.'), 0, 0).toInt();
    return major >= 1;
}

QString problemText(const QSslError &error, const QSslCertificate &certificate, const QString &host)
{
    switch (error.error()) {
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::CertificateUntrusted:
        return tr("It is not issued by an authority this computer trusts.");
    case QSslError::CertificateExpired:
        return tr("It expired on %1.")
            .arg(QLocale().toString(certificate.expiryDate().toLocalTime(), QLocale::LongFormat));
    case QSslError::CertificateNotYetValid:
        return tr("It is not valid before %1.")
            .arg(QLocale().toString(certificate.effectiveDate().toLocalTime(), QLocale::LongFormat));
    case QSslError::HostNameMismatch:
        return tr("It is issued for another server, not for %1.").arg(host);
    case QSslError::CertificateRevoked:
        return tr("It was revoked.");
    default:
        break;
    }
    // What the toolkit has no words for (a chain too long to follow, say)
    // it calls "Unknown error", which tells the user nothing.
    const QString text = error.errorString();
    if (text == QSslError(QSslError::UnspecifiedError).errorString())
        return tr("It cannot be checked: the chain of certificates the server sent cannot be followed to an "
                  "authority.");
    return text;
}

CertificateInfo describeCertificate(
    const QSslCertificate &certificate, const QList<QSslError> &errors, const QString &host)
{
    CertificateInfo info;
    info.host = host;
    for (const QSslError &error : errors) {
        const QString text = problemText(error, certificate, host);
        if (!info.problems.contains(text))
            info.problems.append(text);
    }
    if (certificate.isNull())
        return info;
    const auto names = [](const QStringList &parts) { return parts.join(QStringLiteral(", ")); };
    info.subject = names(certificate.subjectInfo(QSslCertificate::CommonName));
    const QStringList alternatives = certificate.subjectAlternativeNames().values(QSsl::DnsEntry);
    if (info.subject.isEmpty())
        info.subject = names(alternatives);
    info.issuer = names(certificate.issuerInfo(QSslCertificate::CommonName));
    const QString organisation = names(certificate.issuerInfo(QSslCertificate::Organization));
    if (!organisation.isEmpty())
        info.issuer
            = info.issuer.isEmpty() ? organisation : QStringLiteral("%1 (%2)").arg(info.issuer, organisation);
    info.validFrom = certificate.effectiveDate();
    info.validTo = certificate.expiryDate();
    info.sha256 = certificateFingerprint(certificate);
    return info;
}

int streamErrorFor(int socketError)
{
    switch (socketError) {
    case CSocksSocket::ErrHostNotFound:
        return CJStream::ErrHostNotFound;
    case CSocksSocket::ErrConnectionRefused:
        return CJStream::ErrConnectionRefused;
    case CSocksSocket::ErrSocketRead:
        return CJStream::ErrRead;
    default:
        return CJStream::ErrSocket;
    }
}

} // namespace

QString certificateFingerprint(const QSslCertificate &certificate)
{
    // The toolkit hashes the empty bytes of a missing certificate like any
    // other: a fingerprint that every handshake without one would share.
    if (certificate.isNull())
        return QString();
    return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper());
}

bool userTrustsCertificate(const QString &fingerprint, const JabSecurity &security)
{
    return !fingerprint.isEmpty()
        && (fingerprint == security.trustedCertificate || fingerprint == security.acceptOnce);
}

QByteArray escapeXml(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    out.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    out.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    out.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    out.replace(QLatin1Char('\''), QLatin1String("&apos;"));
    return out.toUtf8();
}

QByteArray elementToString(const QDomElement &element)
{
    QDomElement clean = element;
    if (!isXmlClean(element)) {
        // The caller's element stays as it is.
        clean = element.cloneNode(true).toElement();
        makeXmlClean(clean);
    }
    QString text;
    QTextStream stream(&text);
    // Compact form: indenting would add line breaks inside mixed content.
    clean.save(stream, -1);
    stream.flush();
    return text.toUtf8();
}

CJStream::CJStream(QObject *parent)
    : QObject(parent)
{
}

CJStream::~CJStream()
{
    close();
}

void CJStream::connectToHost(const QString &host, quint16 port)
{
    m_host = host;
    m_port = port;
    close();
    m_serverErrorText.clear();
    m_inputRefusal.clear();
    m_certificate = CertificateInfo();
    m_certificateRefused = false;
    m_features = QDomElement();
    m_socket = new CSocksSocket(this);
    m_socket->setTlsCapable(true);
    m_socket->setReadBufferSize(SocketBufferSize);
    connect(m_socket, &CSocksSocket::encrypted, this, &CJStream::sock_encrypted);
    // Answered inside the handshake, so the connection is direct.
    connect(m_socket, &CSocksSocket::sslErrors, this, &CJStream::sock_sslErrors, Qt::DirectConnection);
    connect(m_socket, &CSocksSocket::connected2, this, &CJStream::sock_connected);
    connect(m_socket, &CSocksSocket::connectionClosed, this, &CJStream::sock_disconnected);
    connect(m_socket, &CSocksSocket::readyRead2, this, &CJStream::sock_readyRead);
    connect(m_socket, &CSocksSocket::error, this, &CJStream::sock_error);
    m_socket->connectToHost(host, port);
}

QHostAddress CJStream::localAddress() const
{
    return m_socket ? m_socket->localAddress() : QHostAddress();
}

void CJStream::close()
{
    ++m_generation;
    delete m_noopTimer;
    m_noopTimer = nullptr;
    delete m_endLimit;
    m_endLimit = nullptr;
    if (m_socket) {
        // An ending stream has written its end already.
        if (m_open && !m_ending)
            m_socket->write(StreamEnd);
        m_socket->disconnect(this);
        m_socket->close();
        // close() may be reached from a slot that one of the socket's own
        // signals led to.
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    m_handler.reset();
    m_negotiation = Negotiation::None;
    m_restarting = false;
    m_ending = false;
    m_open = false;
    m_handshakeDone = false;
    m_inputStopped = false;
    m_headerAccepted = false;
    m_streamEnded = false;
    m_bytesRead = 0;
    m_bytesDelivered = 0;
    m_errorPending = false;
}

void CJStream::endStream(int limitMs)
{
    if (m_ending)
        return;
    if (!m_socket || !m_open || !m_handler || m_inputStopped || m_negotiation == Negotiation::Handshaking) {
        // No stream the server could still write to: no connection yet, one
        // that has failed, or one in the middle of its TLS handshake.
        close();
        m_ending = true;
        const quint64 generation = m_generation;
        QTimer::singleShot(0, this, [this, generation] {
            if (generation == m_generation)
                finishEnding();
        });
        return;
    }
    m_ending = true;
    delete m_noopTimer;
    m_noopTimer = nullptr;
    // Behind whatever is still queued for writing; the server answers with
    // its own end once it has read it all, and everything it routed to this
    // session before that comes first.
    m_socket->write(StreamEnd);
    debugLog(DebugXml, QStringLiteral("CJStream: the stream is ending; waiting for the server's end\n"));
    m_endLimit = new QTimer(this);
    m_endLimit->setSingleShot(true);
    connect(m_endLimit, &QTimer::timeout, this, [this] {
        debugLog(DebugXml, QStringLiteral("CJStream: the server did not end its stream in time\n"));
        m_inputStopped = true;
        processError(ErrClosed);
    });
    m_endLimit->start(limitMs);
}

void CJStream::finishEnding()
{
    debugLog(DebugXml, QStringLiteral("CJStream: the stream has ended\n"));
    close();
    emit ended();
}

bool CJStream::isEncrypted() const
{
    return m_socket && m_socket->isEncrypted();
}

void CJStream::sock_connected()
{
    m_open = true;
    if (m_security.directTls) {
        // The port speaks TLS from the first byte: no XML before it.
        m_negotiation = Negotiation::Handshaking;
        startEncryption();
        return;
    }
    openStream();
}

void CJStream::startEncryption()
{
    m_socket->setReadBufferSize(TlsSocketBufferSize);
    m_socket->startClientEncryption(m_host, verifyingTlsConfiguration());
}

void CJStream::openStream()
{
    m_handler = std::make_unique<CJXmlHandler>(m_document);
    connect(m_handler.get(), &CJXmlHandler::packetReady, this, &CJStream::packetReady);
    connect(m_handler.get(), &CJXmlHandler::handshake, this, &CJStream::handshake);
    connect(m_handler.get(), &CJXmlHandler::streamError, this, &CJStream::serverError);
    connect(m_handler.get(), &CJXmlHandler::streamEnded, this, [this] { m_streamEnded = true; });
    m_negotiation = Negotiation::None;
    m_streamEnded = false;
    sendString("<stream:stream to=\"" + escapeXml(m_host)
        + "\" xmlns=\"jabber:client\" xmlns:stream=\"http://etherx.jabber.org/streams\" version=\"1.0\">\n");
}

void CJStream::restart()
{
    if (!m_open || !m_socket || m_inputStopped)
        return;
    m_restarting = true;
    m_features = QDomElement();
    openStream();
}

void CJStream::sock_encrypted()
{
    m_certificate = describeCertificate(m_socket->peerCertificate(), {}, m_host);
    debugLog(DebugXml,
        QStringLiteral("CJStream: encrypted; the server's certificate is %1\n").arg(m_certificate.sha256));
    // A new stream inside the encryption: nothing from before counts.
    openStream();
    readInput();
}

void CJStream::sock_sslErrors(const QList<QSslError> &errors)
{
    m_certificate = describeCertificate(m_socket->peerCertificate(), errors, m_host);
    const QString &fingerprint = m_certificate.sha256;
    if (userTrustsCertificate(fingerprint, m_security)) {
        debugLog(DebugXml, QStringLiteral("CJStream: the user trusts the certificate %1\n").arg(fingerprint));
        m_socket->ignoreSslErrors();
        return;
    }
    if (!m_security.trustedCertificate.isEmpty())
        m_certificate.trustedBefore = m_security.trustedCertificate;
    debugLog(DebugXml,
        QStringLiteral("CJStream: certificate refused: %1\n")
            .arg(m_certificate.problems.join(QLatin1Char(' '))));
    m_certificateRefused = true;
}

bool CJStream::negotiate(const QDomElement &element)
{
    switch (m_negotiation) {
    case Negotiation::None:
        return false;
    case Negotiation::Handshaking:
        // Whatever follows <proceed/> in the clear was not sent by the
        // server: it is dropped with the parser.
        return true;
    case Negotiation::AwaitingFeatures: {
        if (element.tagName() != QLatin1String("stream:features")) {
            failNegotiation(ErrBadStream);
            return true;
        }
        m_features = element;
        QDomElement starttls;
        for (QDomElement child = element.firstChildElement(); !child.isNull();
             child = child.nextSiblingElement()) {
            if (child.tagName() == QLatin1String("starttls")
                && child.attribute(QStringLiteral("xmlns")) == TlsNamespace)
                starttls = child;
        }
        if (!starttls.isNull() && !isEncrypted() && !m_restarting) {
            m_negotiation = Negotiation::AwaitingProceed;
            sendString("<starttls xmlns=\"urn:ietf:params:xml:ns:xmpp-tls\"/>");
            return true;
        }
        m_negotiation = Negotiation::None;
        streamReady();
        return true;
    }
    case Negotiation::AwaitingProceed:
        if (element.tagName() == QLatin1String("proceed")
            && element.attribute(QStringLiteral("xmlns")) == TlsNamespace) {
            // The parser goes once this chunk is parsed (see feed).
            m_negotiation = Negotiation::Handshaking;
            return true;
        }
        failNegotiation(ErrTlsFailed);
        return true;
    }
    return false;
}

void CJStream::streamReady()
{
    if (!isEncrypted()) {
        if (m_security.tlsSeen) {
            failNegotiation(ErrTlsDowngrade);
            return;
        }
        if (!m_security.allowUnencrypted) {
            failNegotiation(ErrTlsRequired);
            return;
        }
    }
    const quint64 generation = m_generation;
    const bool restarted = std::exchange(m_restarting, false);
    QTimer::singleShot(0, this, [this, generation, restarted] {
        if (generation != m_generation || m_ending)
            return;
        if (restarted)
            emit this->restarted();
        else
            delayedProcessHandShake();
    });
}

void CJStream::failNegotiation(int code)
{
    if (m_inputStopped)
        return;
    m_inputStopped = true;
    m_negotiation = Negotiation::None;
    processError(code);
}

void CJStream::sock_readyRead()
{
    if (!m_handler || m_inputStopped) {
        m_socket->readAll();
        return;
    }
    readInput();
}

void CJStream::readInput()
{
    while (m_socket && m_handler && !m_inputStopped) {
        // Full: delivery resumes the reading once it has made room.
        if (!hasQueueRoom())
            return;
        const QByteArray data = m_socket->read(ReadChunkSize);
        if (data.isEmpty())
            return;
        feed(data);
    }
}

bool CJStream::hasQueueRoom() const
{
    return m_queue.size() <= MaxQueuedStanzas && queuedBytes() <= MaxQueuedBytes;
}

void CJStream::feed(const QByteArray &data)
{
    m_bytesRead += data.size();
    const bool ok = m_handler->feed(data);
    if (m_negotiation == Negotiation::Handshaking && m_handler && !m_inputStopped) {
        // <proceed/>: the rest of the plain stream is over. The socket
        // drops what it still holds unread before the handshake.
        m_handler.reset();
        startEncryption();
        return;
    }
    // The stanzas parsed before a failure are delivered ahead of the error.
    scheduleDelivery();
    if (m_inputStopped)
        return;
    if (m_streamEnded) {
        // The server's way of closing: the connection ends now, as if the
        // server had dropped it, whatever it does with the socket.
        m_inputStopped = true;
        debugLog(DebugXml, QStringLiteral("CJStream: the server ended the stream\n"));
        processError(ErrClosed);
    } else if (!ok) {
        m_inputStopped = true;
        m_inputRefusal = m_handler->refusal();
        debugLog(
            DebugXml, QStringLiteral("CJStream: unacceptable input: %1\n").arg(m_handler->errorString()));
        processError(m_headerAccepted ? ErrBadData : ErrBadStream);
    }
}

void CJStream::scheduleDelivery()
{
    if (m_deliveryScheduled)
        return;
    m_deliveryScheduled = true;
    QTimer::singleShot(0, this, &CJStream::delayedProcessReceived);
}

void CJStream::serverError(const QString &text)
{
    m_serverErrorText = text;
    debugLog(DebugXml, QStringLiteral("CJStream: stream error from the server: %1\n").arg(text));
}

void CJStream::sock_disconnected()
{
    // What the server sent before it closed is read first, queue limits or
    // not: the socket holds little, and it is the last of this connection.
    if (m_handler && !m_inputStopped) {
        const QByteArray rest = m_socket->readAll();
        if (!rest.isEmpty())
            feed(rest);
    }
    if (!m_inputStopped)
        processError(m_negotiation == Negotiation::Handshaking ? ErrTlsFailed : ErrClosed);
}

void CJStream::sock_error(int socketError)
{
    if (socketError == CSocksSocket::ErrTls)
        processError(m_certificateRefused ? ErrCertificate : ErrTlsFailed);
    else
        processError(streamErrorFor(socketError));
}

void CJStream::packetReady(const QDomElement &stanza)
{
    // An ending stream negotiates nothing more: what comes is handed up.
    if (m_inputStopped || (!m_ending && negotiate(stanza)))
        return;
    m_queue.push_back({ stanza, m_handler->takeRosterItems(), m_generation, m_bytesRead });
}

void CJStream::handshake(bool ok, const QString &id)
{
    if (!ok) {
        m_inputStopped = true;
        processError(ErrBadStream);
        return;
    }
    m_headerAccepted = true;
    m_streamId = id;
    m_streamLanguage = m_handler->streamLanguage();
    // A header that answers a restart sent before the end starts nothing.
    if (m_ending)
        return;
    if (speaksVersion1(m_handler->streamVersion())) {
        m_negotiation = Negotiation::AwaitingFeatures;
        return;
    }
    if (m_restarting) {
        // A restart is answered in the stream's own version.
        failNegotiation(ErrBadStream);
        return;
    }
    // A pre-1.0 server: no features, no encryption.
    m_features = QDomElement();
    streamReady();
}

void CJStream::processError(int code)
{
    m_errorCode = code;
    const quint64 generation = m_generation;
    QTimer::singleShot(0, this, [this, generation] {
        if (generation == m_generation)
            delayedProcessError();
    });
}

void CJStream::delayedProcessError()
{
    // What was parsed before the failure reaches the receiver first: the
    // delivery of the last of it reports the error.
    if (!m_queue.empty()) {
        // The failure is final: nothing read from now on is delivered.
        m_inputStopped = true;
        m_errorPending = true;
        return;
    }
    // However an ending stream stops (the server's end, a drop, input that
    // is not XML, the time limit), it has ended, as the user asked.
    if (m_ending) {
        finishEnding();
        return;
    }
    const int code = m_errorCode;
    close();
    emit error(code);
}

void CJStream::delayedProcessReceived()
{
    m_deliveryScheduled = false;
    QElapsedTimer slice;
    slice.start();
    for (int delivered = 0; !m_queue.empty(); ++delivered) {
        if (delivered == MaxDeliveredPerTurn || slice.elapsed() >= DeliverySliceMs) {
            scheduleDelivery();
            break;
        }
        Incoming next = std::move(m_queue.front());
        m_queue.pop_front();
        // Stanzas of a connection since closed count towards nothing.
        if (next.generation == m_generation)
            m_bytesDelivered = next.readTo;
        m_deliveredRosterItems = std::move(next.rosterItems);
        emit receivePacket(next.stanza);
        m_deliveredRosterItems.clear();
    }
    if (m_queue.empty()) {
        // What is left was read after the last stanza: a stanza not yet
        // whole, which the parser bounds.
        m_bytesDelivered = m_bytesRead;
        if (std::exchange(m_errorPending, false)) {
            delayedProcessError();
            return;
        }
    }
    // A receiver may have closed or reopened the stream.
    if (m_socket && m_socket->bytesAvailable() > 0 && hasQueueRoom())
        scheduleReading();
}

void CJStream::scheduleReading()
{
    if (m_readingScheduled)
        return;
    m_readingScheduled = true;
    const quint64 generation = m_generation;
    QTimer::singleShot(0, this, [this, generation] {
        m_readingScheduled = false;
        if (generation == m_generation && m_handler && !m_inputStopped)
            readInput();
    });
}

void CJStream::delayedProcessHandShake()
{
    m_handshakeDone = true;
    setNoop(m_noopInterval);
    emit connected();
}

void CJStream::setNoop(int msecs)
{
    m_noopInterval = msecs;
    if (!m_handshakeDone)
        return;
    if (msecs <= 0) {
        delete m_noopTimer;
        m_noopTimer = nullptr;
        return;
    }
    if (!m_noopTimer) {
        m_noopTimer = new QTimer(this);
        connect(m_noopTimer, &QTimer::timeout, this, &CJStream::doNoop);
    }
    m_noopTimer->start(msecs);
}

void CJStream::doNoop()
{
    if (m_handshakeDone)
        sendString("\n");
}

void CJStream::sendPacket(const QDomElement &stanza)
{
    sendString(elementToString(stanza));
}

void CJStream::sendString(const QByteArray &text)
{
    // Nothing may follow the stream's end.
    if (!m_open || !m_socket || m_ending)
        return;
    const qsizetype end = text.indexOf('\0');
    m_socket->write(end < 0 ? text : text.left(end));
}
