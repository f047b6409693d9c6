/*
 * Hands out URLs for local files and folders and takes in the connections that fetch them. An
 * offer opens the listener before its URL is built, since the URL carries the port actually bound.
 * Each accepted socket is checked against the connection limits, then numbered, listed and started
 * as a FileTransfer. A transfer leaves the list through its discarding signal, so the limits count
 * live connections only.
 */
#include "core/FileServer.h"

#include "Common/config/Endpoints.h"
#include "core/FileServerItem.h"
#include "core/FileServerLog.h"
#include "core/FileTransfer.h"
#include "core/ServSock.h"

#include <QRandomGenerator>

#include <algorithm>
#include <utility>

namespace
{

constexpr std::chrono::milliseconds DefaultRequestTimeout = std::chrono::seconds(30);
constexpr std::chrono::milliseconds DefaultStallTimeout = std::chrono::seconds(60);

// ASCII only: a Unicode letter test would take the UTF-8 byte 0xC3 for a Latin-1 letter and leave
// it unencoded.
bool isAsciiLetterOrDigit(char16_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

} // namespace

FileServer::FileServer(QObject *parent)
    : QObject(parent)
    , m_host(QStringLiteral("127.0.0.1"))
    , m_port(Endpoints::intValue(Endpoints::Key::FileServerPort))
    , m_requestTimeout(DefaultRequestTimeout)
    , m_stallTimeout(DefaultStallTimeout)
{
}

FileServer::~FileServer()
{
    // Deleting a live transfer closes its connection; it must not report
    // back to a server that is going away.
    const QList<FileTransfer *> live = m_transfers;
    m_transfers.clear();
    for (FileTransfer *transfer : live) {
        transfer->disconnect(this);
        delete transfer;
    }
    m_offers.clear();
    m_listener.reset();
}

// Takes effect with the next connection; those already open stay, even above a lowered limit.
void FileServer::setConnectionLimits(int total, int perPeer)
{
    m_maxConnections = total;
    m_maxPerPeer = perPeer;
}

void FileServer::setAddress(const QString &host, int port)
{
    // Stored even when the listener stays: later offers get the new host in their URLs, those
    // already made keep theirs.
    m_host = host;
    if (isListening() && (port == 0 || port == this->port()))
        return;
    if (port != 0)
        m_port = port;
    // The next offer opens the listener. A failure is logged and kept in
    // listenError; the next offer tries again.
    if (!m_offers.empty())
        (void)listen();
}

bool FileServer::listen(QString *reason)
{
    // The old listener closes first, so the same port can be bound again; when that fails, nothing
    // listens.
    m_listener.reset();
    m_listenError.clear();
    if (m_port < 0 || m_port > 65535) {
        m_listenError = QStringLiteral("invalid port");
    } else {
        auto listener = std::make_unique<ServSock>(quint16(m_port));
        if (listener->isListening()) {
            connect(listener.get(), &ServSock::connectionReady, this, &FileServer::connectionReady);
            m_listener = std::move(listener);
        } else {
            m_listenError = listener->errorString();
        }
    }
    if (!m_listenError.isEmpty()) {
        fileServerLog(QStringLiteral("file server: cannot listen on port %1: %2\n")
                          .arg(QString::number(m_port), m_listenError));
        if (reason)
            *reason = m_listenError;
        return false;
    }
    fileServerLog(QStringLiteral("file server: listening on port %1\n").arg(port()));
    return true;
}

bool FileServer::isListening() const
{
    return m_listener != nullptr;
}

quint16 FileServer::port() const
{
    return m_listener ? m_listener->serverPort() : 0;
}

FileServerItem *FileServer::offerFile(
    const QString &path, const QString &description, const QString &recipient, QObject *owner)
{
    QString offered = path;
    // QFileInfo gives "/a/b/" an empty file name, which would leave the URL without one. A bare
    // "/" becomes empty here and is refused below.
    if (offered.endsWith(QLatin1Char('/')))
        offered.chop(1);
    QString key;
    do {
        key = makeKey();
    } while (findOffer(key));
    QFileInfo file(offered);
    file.makeAbsolute();
    if (offered.isEmpty() || !file.exists())
        return nullptr;
    // Tried only once the path is known to exist, so a bad path never opens the port. From here on
    // port() is the bound one, also when m_port is 0.
    if (!isListening() && !listen())
        return nullptr;

    // An IPv6 address needs its brackets in a URL.
    const QString host = m_host.contains(QLatin1Char(':')) && !m_host.startsWith(QLatin1Char('['))
        ? QLatin1Char('[') + m_host + QLatin1Char(']')
        : m_host;
    QString url = QStringLiteral("http://%1:%2/%3/%4")
                      .arg(host, QString::number(port()), key, encodeName(file.fileName()));
    // Browsers resolve relative links against the last slash, so with it they land inside the
    // folder.
    if (file.isDir())
        url += QLatin1Char('/');
    m_offers.push_back(std::make_unique<FileServerItem>(file, key, owner, url, recipient, description));
    // The item lives on the heap, so this pointer survives growth of the vector and stays valid
    // until the offer is withdrawn.
    return m_offers.back().get();
}

// Must be called while the owner is alive: an item's owner reads as null once the object is
// destroyed and no longer matches it.
void FileServer::removeOffers(QObject *owner)
{
    m_offers.erase(
        std::remove_if(m_offers.begin(), m_offers.end(),
            [owner](const std::unique_ptr<FileServerItem> &offer) { return offer->owner() == owner; }),
        m_offers.end());
    if (m_offers.empty() && m_listener) {
        m_listener.reset();
        fileServerLog(QStringLiteral("file server: no offer open, not listening\n"));
    }
}

FileServerItem *FileServer::findOffer(const QString &key) const
{
    for (const auto &offer : m_offers) {
        if (offer->key() == key)
            return offer.get();
    }
    return nullptr;
}

FileTransfer *FileServer::findTransfer(int number) const
{
    for (FileTransfer *transfer : m_transfers) {
        if (transfer->number() == number)
            return transfer;
    }
    return nullptr;
}

// For example, "a b&é.txt" becomes "a+b%26%C3%A9.txt".
QString FileServer::encodeName(const QString &name)
{
    QString encoded;
    const QByteArray utf8 = name.toUtf8();
    for (const char byte : utf8) {
        // Through uchar first: where char is signed, byte 0xC3 would otherwise widen to 0xFFC3 and
        // give more than two digits.
        const char16_t c = char16_t(uchar(byte));
        if (c == '.' || isAsciiLetterOrDigit(c))
            encoded += QChar(c);
        else if (c == ' ')
            encoded += QLatin1Char('+');
        else
            encoded += QStringLiteral("%%1").arg(uint(c), 2, 16, QLatin1Char('0')).toUpper();
    }
    return encoded;
}

void FileServer::connectionReady(qintptr socket)
{
    auto *transfer = new FileTransfer(this);
    if (!transfer->setSocketDescriptor(socket)) {
        fileServerLog(QStringLiteral("file server: cannot take a connection\n"));
        delete transfer;
        return;
    }
    // Over a limit the connection is closed at once, so a flood holds no
    // descriptors and costs one accept each.
    const QHostAddress peer = transfer->peer();
    const QString key = peerKey(peer);
    // The new connection is not listed yet, so both counts cover only the others: with a limit of
    // 8 per peer, the ninth is refused.
    const auto fromPeer = std::count_if(m_transfers.cbegin(), m_transfers.cend(),
        [&](const FileTransfer *t) { return peerKey(t->peer()) == key; });
    const auto waiting = std::count_if(
        m_transfers.cbegin(), m_transfers.cend(), [](const FileTransfer *t) { return !t->isServing(); });
    // With a total of 64 this is 48: once 48 connections wait without a request, a newcomer
    // replaces the oldest of them, although 16 places may still be free.
    const int waitingRoom = std::max(1, m_maxConnections - m_maxConnections / 4);
    const bool full = m_transfers.size() >= m_maxConnections || waiting >= waitingRoom;
    // The peer's own limit is tested first, so a peer already at it cannot push out somebody
    // else's waiting connection.
    if (fromPeer >= m_maxPerPeer || (full && !dropOldestWaiting())) {
        fileServerLog(QStringLiteral("file server: too many connections, closing one from ip=[%1]\n")
                          .arg(peer.toString()));
        delete transfer;
        return;
    }
    // Numbered, listed and connected before start(), so that a transfer discarded as early as that
    // is still found and taken off the list.
    const int number = m_counter++;
    transfer->setNumber(number);
    m_transfers.append(transfer);
    connect(transfer, &FileTransfer::discarding, this, [this, number] { transferDiscarded(number); });
    // Counts the new connection too: with a total of 64, the 32nd makes the server busy. The
    // smaller time is taken, so a request timeout set below the busy one is not lengthened.
    const bool busy = m_transfers.size() * 2 >= m_maxConnections;
    transfer->start(busy ? std::min(m_requestTimeout, BusyRequestTimeout) : m_requestTimeout);
    if (busy) {
        // Earlier connections were started with the longer time, so they are hurried as well.
        for (FileTransfer *live : std::as_const(m_transfers))
            live->hurryRequest(BusyRequestTimeout);
    }
}

// A transfer that is serving is never chosen. When all of them are, the result is false and the
// caller closes the newcomer instead.
bool FileServer::dropOldestWaiting()
{
    // Live transfers are kept in the order they came.
    const auto oldest = std::find_if(
        m_transfers.cbegin(), m_transfers.cend(), [](const FileTransfer *t) { return !t->isServing(); });
    if (oldest == m_transfers.cend())
        return false;
    FileTransfer *transfer = *oldest;
    fileServerLog(fileServerNumber(transfer->number())
        + QStringLiteral(": closed to make room: no request yet, ip=[%1]\n")
              .arg(transfer->peer().toString()));
    // Discarding takes it off the list at once; its connection closes on the
    // next pass of the event loop.
    transfer->discard();
    return true;
}

QString FileServer::peerKey(const QHostAddress &address)
{
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return address.toString();
    // The first 8 bytes as hex: 2001:db8::1 and 2001:db8::2 both count as "20010db800000000::/64".
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes.c), 8).toHex())
        + QStringLiteral("::/64");
}

// Only unlists the transfer and does not delete it; an unknown number is ignored.
void FileServer::transferDiscarded(int number)
{
    FileTransfer *transfer = findTransfer(number);
    if (!transfer)
        return;
    fileServerLog(fileServerNumber(number) + QStringLiteral(": transfer object discarded.\n"));
    m_transfers.removeOne(transfer);
}

// Padded with zeros, so a key is 16 hex digits even when the random number is small.
QString FileServer::makeKey()
{
    return QStringLiteral("%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
}
