#pragma once

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslError>
#include <QString>
#include <deque>
#include <memory>

#include "jabber/types/CJabRoster.h"
#include "jabber/types/JabReports.h"

class CJXmlHandler;
class CSocksSocket;
class QTimer;

// One Jabber client stream over a CSocksSocket: it opens the connection,
// writes the stream header, takes the server's stream id and, from a server
// that speaks version 1.0, its features: it starts TLS whenever the server
// offers it (or from the first byte, for direct TLS), checks the server's
// certificate, and reports connected() only once the stream is as safe as
// the account's security asks (see JabSecurity). It parses the incoming
// bytes into one element per top-level stanza, writes stanzas and raw text,
// keeps the connection alive with a line feed on a timer, and closes. The
// same object serves every connection of an account.
//
// connected, error and receivePacket are emitted only from the event loop,
// never from inside a socket or parser callback, so a receiver may close or
// reopen the stream in its slot. Stanzas go out in arrival order; those parsed
// before a close are still delivered after it, and those parsed before a
// failure are delivered before its error.
//
// However fast a server writes, what waits here stays small: the stream stops
// reading from the socket while more than MaxQueuedStanzas stanzas or
// MaxQueuedBytes bytes wait for delivery, and the socket holds at most
// SocketBufferSize bytes (TlsSocketBufferSize once encrypted), so the server
// waits too; reading resumes as soon as delivery has made room.
//
// However much waits, one turn of the event loop delivers at most
// MaxDeliveredPerTurn stanzas and stops once it has taken DeliverySliceMs;
// the rest follows in later turns, so a burst never holds the windows still
// while their receivers show it, and other work runs between the slices.
//
// A stream is left either at once (close) or the polite way (endStream): the
// client's end goes out behind everything written before it, and what the
// server routed to the session meanwhile is still read and delivered until
// the server ends its own stream, or drops the connection, or EndLimitMs
// has passed. Only then is the connection closed (TLS with its close
// notice), and ended() follows.
class CJStream : public QObject
{
    Q_OBJECT
public:
    // The codes of error(int).
    enum Error {
        ErrHostNotFound = 0,
        ErrConnectionRefused = 1,
        ErrSocket = 2, // any other socket error
        ErrClosed = 3, // the peer closed the connection
        ErrRead = 4,
        ErrBadStream = 5, // the root is not stream:stream, or the header is not acceptable XML
        ErrBadData = 6, // after the header: input that is not acceptable XML
        // The server offers no encryption and the user did not allow a
        // stream without it.
        ErrTlsRequired = 7,
        // A server that offered encryption before offers none now.
        ErrTlsDowngrade = 8,
        ErrTlsFailed = 9, // the server refused STARTTLS or the handshake broke
        ErrCertificate = 10, // the certificate is not trusted: see certificate()
    };

    static constexpr int MaxQueuedStanzas = 256;
    static constexpr qint64 MaxQueuedBytes = 256 * 1024;
    static constexpr qint64 ReadChunkSize = 16 * 1024;
    static constexpr qint64 SocketBufferSize = 64 * 1024;
    // An encrypted socket holds what it buffers three times over: as read,
    // in the TLS library's input (kept a third larger than the largest
    // write into it), and decrypted. A quarter of the plain size keeps the
    // three below a plain socket's one.
    static constexpr qint64 TlsSocketBufferSize = SocketBufferSize / 4;
    static constexpr int MaxDeliveredPerTurn = 256;
    static constexpr qint64 DeliverySliceMs = 8;
    // How long an ending stream waits for the server's end.
    static constexpr int EndLimitMs = 3000;

    explicit CJStream(QObject *parent = nullptr);
    ~CJStream() override;

    // Applies to the connections made after it.
    void setSecurity(const JabSecurity &security) { m_security = security; }
    const JabSecurity &security() const { return m_security; }
    void connectToHost(const QString &host, quint16 port);
    // Ends the stream and drops the connection; emits nothing.
    void close();
    // Ends the stream and keeps reading until the server ends its own (see
    // above); ended() follows, from the event loop, also when there was no
    // open stream. Nothing more is written once the end has gone out.
    void endStream(int limitMs = EndLimitMs);
    // endStream() has been called and ended() has not come yet.
    bool isEnding() const { return m_ending; }
    // A new stream on the same connection (after a SASL login): a new
    // header goes out, and restarted() follows with the server's features.
    void restart();

    // Keep-alive interval in milliseconds, 0 for none; kept across
    // connections and applied once the handshake is done.
    void setNoop(int msecs);
    int noopInterval() const { return m_noopInterval; }

    QString streamId() const { return m_streamId; }
    // The language the server's stream header declares; empty without one.
    QString streamLanguage() const { return m_streamLanguage; }
    // The features of the current stream (null for a pre-1.0 server).
    QDomElement features() const { return m_features; }
    bool isEncrypted() const;
    // The server's certificate once the connection is encrypted, or the one
    // that stopped it (ErrCertificate).
    const CertificateInfo &certificate() const { return m_certificate; }
    bool isHandshakeDone() const { return m_handshakeDone; }
    bool isOpen() const { return m_open; }
    // This end of the connection; null while there is none.
    QHostAddress localAddress() const;
    // Stanzas parsed and waiting for delivery.
    int queuedStanzas() const { return int(m_queue.size()); }
    // The reason the server gave in a <stream:error> of this connection;
    // empty when it gave none.
    QString serverErrorText() const { return m_serverErrorText; }
    // Why the input of this connection was refused, for the user, when it
    // broke a limit of the roster (see CJXmlHandler::refusal); empty else.
    QString inputRefusal() const { return m_inputRefusal; }
    // The items read out of the roster reply that receivePacket is
    // delivering (see CJXmlHandler); empty for every other stanza.
    CJabRoster takeRosterItems() { return std::exchange(m_deliveredRosterItems, CJabRoster()); }

public slots:
    void sendPacket(const QDomElement &stanza);
    // Written as given (up to a zero byte) while the stream is open and not
    // ending; dropped otherwise.
    void sendString(const QByteArray &text);

signals:
    void connected();
    // The stream after restart() is open; its features are in features().
    void restarted();
    // The stream has already been closed when this arrives.
    void error(int code);
    void receivePacket(const QDomElement &stanza);
    // An ending stream is closed now; every stanza read before its end has
    // been delivered.
    void ended();

private slots:
    void sock_connected();
    void sock_disconnected();
    void sock_readyRead();
    void sock_error(int socketError);
    void packetReady(const QDomElement &stanza);
    void handshake(bool ok, const QString &id);
    void serverError(const QString &text);
    void doNoop();
    void sock_encrypted();
    void sock_sslErrors(const QList<QSslError> &errors);

private:
    // The stream header of this client and the fresh parser for its answer.
    void openStream();
    // The TLS handshake, on the socket's smaller encrypted buffer.
    void startEncryption();
    // Handles what belongs to the stream itself (features, STARTTLS);
    // false for a stanza.
    bool negotiate(const QDomElement &element);
    // The handshake is over once the stream is as safe as asked.
    void streamReady();
    void failNegotiation(int code);
    // Reads and parses while the queue has room.
    void readInput();
    void feed(const QByteArray &data);
    void scheduleDelivery();
    // Bytes read on this connection and not yet delivered as stanzas.
    qint64 queuedBytes() const { return m_bytesRead - m_bytesDelivered; }
    bool hasQueueRoom() const;
    // Reading goes on in a turn of its own once delivery has made room.
    void scheduleReading();
    void processError(int code);
    void delayedProcessError();
    void delayedProcessReceived();
    void delayedProcessHandShake();
    // The last step of an ending stream.
    void finishEnding();

    CSocksSocket *m_socket = nullptr;
    // Every incoming element lives in this one document, which lives as long
    // as the stream, so an element delivered after a close stays valid.
    QDomDocument m_document;
    std::unique_ptr<CJXmlHandler> m_handler;
    QTimer *m_noopTimer = nullptr;
    QTimer *m_endLimit = nullptr;
    bool m_open = false;
    bool m_ending = false;
    bool m_handshakeDone = false;
    bool m_inputStopped = false;
    bool m_headerAccepted = false;
    bool m_streamEnded = false;
    QString m_serverErrorText;
    QString m_inputRefusal;
    QString m_host;
    quint16 m_port = 0;
    int m_errorCode = 0;
    int m_noopInterval = 0;
    QString m_streamId;
    QString m_streamLanguage;
    JabSecurity m_security;
    CertificateInfo m_certificate;
    QDomElement m_features;
    // The steps of a 1.0 stream before it is usable.
    enum class Negotiation { None, AwaitingFeatures, AwaitingProceed, Handshaking };
    Negotiation m_negotiation = Negotiation::None;
    bool m_restarting = false;
    bool m_certificateRefused = false;
    struct Incoming {
        QDomElement stanza;
        CJabRoster rosterItems;
        // The connection it came on and m_bytesRead once it was parsed.
        quint64 generation = 0;
        qint64 readTo = 0;
    };
    std::deque<Incoming> m_queue;
    CJabRoster m_deliveredRosterItems;
    // Of this connection: the bytes read, and those up to the end of the
    // chunk that held the last stanza delivered.
    qint64 m_bytesRead = 0;
    qint64 m_bytesDelivered = 0;
    bool m_deliveryScheduled = false;
    bool m_readingScheduled = false;
    // The connection has failed; the error follows the last queued stanza.
    bool m_errorPending = false;
    // Deferred steps of a connection that has since been closed are void.
    quint64 m_generation = 0;
};

// The server certificate's fingerprint as the user is shown it and may
// choose to trust it (CertificateInfo::sha256); empty when the handshake
// brought no certificate.
QString certificateFingerprint(const QSslCertificate &certificate);
// Whether the user's choice for the account (always trust, connect once)
// lets the certificate with this fingerprint through although the system
// does not vouch for it. No choice trusts an empty fingerprint.
bool userTrustsCertificate(const QString &fingerprint, const JabSecurity &security);

// The host name escaped for an attribute value, as UTF-8.
QByteArray escapeXml(const QString &text);
// The element as sent on the wire, UTF-8; characters that XML 1.0 does not
// allow are left out of text and attribute values, so that one bad character
// cannot get the connection dropped by the server.
QByteArray elementToString(const QDomElement &element);
