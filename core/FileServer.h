#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <vector>

class FileServerItem;
class FileTransfer;
class ServSock;

// The built-in HTTP/1.0 file server. A file or folder is offered under a
// random key and reached at http://host:port/key/name; each accepted
// connection is one FileTransfer, which serves one GET of a current offer.
// The server listens on every local address, on the configured file-server
// port (0: a free one), only while an offer is open: from the first offer
// until the last one is withdrawn. Every connection and request is logged
// through fileServerLog.
//
// What peers can make it hold is bounded: connections beyond the total or
// the per-peer limit are closed as they arrive (a peer is an IPv4 address,
// or an IPv6 /64, which one host commonly has to itself), a connection that
// sends no complete request in time is closed, and so is a transfer whose
// reader has taken nothing for the stall limit. A quarter of the total is
// kept for connections that sent a request for an open offer: while the
// others, which have sent none yet, fill the rest, the oldest of them makes
// way for a new one, and once the server is half full they get a shorter
// time for their request.
class FileServer : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultMaxConnections = 64;
    static constexpr int DefaultMaxPerPeer = 8;
    // The request time of connections that arrive or wait while the server
    // is half full.
    static constexpr std::chrono::milliseconds BusyRequestTimeout = std::chrono::seconds(5);

    explicit FileServer(QObject *parent = nullptr);
    ~FileServer() override;

    // The host written into new URLs ("127.0.0.1" until set). A port of 0 or
    // the one bound keeps the listener; another port replaces it. A failed
    // bind leaves nothing listening and is logged (see listenError).
    void setAddress(const QString &host, int port);
    // Replaces the listener by one on the stored port. On failure the reason
    // is returned through reason (when given) and kept in listenError().
    [[nodiscard]] bool listen(QString *reason = nullptr);
    bool isListening() const;
    QString listenError() const { return m_listenError; }
    // The port actually bound; 0 while nothing listens.
    quint16 port() const;
    QString host() const { return m_host; }

    // Offers a file or folder (one trailing "/" dropped), listening from now
    // on when nothing listens yet. Null when the path does not exist or the
    // server cannot listen, so no URL is handed out that nothing serves. The
    // owner is any object with the slots slotProgress(qint64,qint64) and
    // slotFinish().
    FileServerItem *offerFile(
        const QString &path, const QString &description, const QString &recipient, QObject *owner);
    // Withdraws every offer of that owner; running transfers go on. With the
    // last offer the listener closes.
    void removeOffers(QObject *owner);
    // Keys compare case-sensitively.
    FileServerItem *findOffer(const QString &key) const;
    FileTransfer *findTransfer(int number) const;

    // How long a connection may take to send its whole request line.
    void setRequestTimeout(std::chrono::milliseconds timeout) { m_requestTimeout = timeout; }
    std::chrono::milliseconds requestTimeout() const { return m_requestTimeout; }
    // How long a transfer may wait for its reader to take the bytes sent.
    void setStallTimeout(std::chrono::milliseconds timeout) { m_stallTimeout = timeout; }
    std::chrono::milliseconds stallTimeout() const { return m_stallTimeout; }
    // Live connections at once, in all and from one peer.
    void setConnectionLimits(int total, int perPeer);
    // What connections are counted under: an IPv4 address whole, the first
    // 64 bits of an IPv6 one.
    static QString peerKey(const QHostAddress &address);
    int liveTransfers() const { return int(m_transfers.size()); }

    // An offered item's name as it is written into its URL: ASCII letters,
    // digits and "." stay, a blank becomes "+", every other character its
    // UTF-8 bytes as %XX.
    static QString encodeName(const QString &name);

public slots:
    void connectionReady(qintptr socket);
    void transferDiscarded(int number);

private:
    static QString makeKey();
    // Closes the oldest connection that has sent no request yet; false when
    // there is none.
    bool dropOldestWaiting();

    QList<FileTransfer *> m_transfers; // live ones; they delete themselves
    std::vector<std::unique_ptr<FileServerItem>> m_offers;
    int m_counter = 0;
    std::unique_ptr<ServSock> m_listener;
    QString m_host;
    int m_port; // the port asked for; 0 takes a free one
    QString m_listenError;
    std::chrono::milliseconds m_requestTimeout;
    std::chrono::milliseconds m_stallTimeout;
    int m_maxConnections = DefaultMaxConnections;
    int m_maxPerPeer = DefaultMaxPerPeer;
};
