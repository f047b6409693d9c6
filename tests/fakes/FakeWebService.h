#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>

#include <functional>

class QTcpSocket;
class QTimer;

// The maker's web services on 127.0.0.1, on a free port, for tests: a real
// HTTP listener that answers every script under /messenger/bin/ with a
// built-in reply (replaceable per script) and serves the banner images by
// ID. It records each request, checks that it is a bare
// "GET <absolute URL> HTTP/1.0" line followed by one blank line, and can
// answer without a Content-Length, in delayed or held chunks, stop early
// (closing or going silent) or refuse connections.
//
//     FakeWebService web;
//     web.listen();
//     Endpoints::setOverride(Endpoints::Key::WebBase, web.baseUrl());
//     FakeWebService::Reply reply = FakeWebService::okReply("105");
//     reply.chunkSize = 3;
//     reply.chunkDelayMs = 20;
//     web.setReply("get_version.php", reply);
//     ... run the client ...
//     QTRY_COMPARE(web.requests().size(), 1);
//     QCOMPARE(web.requests().first().line, ...);
//     QVERIFY2(web.failures().isEmpty(), qPrintable(web.failures().join('\n')));
class FakeWebService : public QObject
{
    Q_OBJECT
public:
    // chunkDelayMs value: each piece after the first waits for releaseChunk().
    static constexpr int HoldChunks = -1;

    struct Reply {
        enum End { Close, Hang };

        QByteArray status = "HTTP/1.0 200 OK";
        QList<QByteArray> headers; // further header lines, without line ends
        QByteArray body;
        bool contentLength = true;
        QByteArray lineEnd = "\r\n";
        bool noHeader = false; // the body alone, as an old server might answer
        // The reply (header included) in pieces of this many bytes; 0 whole.
        int chunkSize = 0;
        // Or cut at these offsets of the reply, in ascending order.
        QList<qsizetype> cutAt;
        int chunkDelayMs = 0; // between pieces; HoldChunks waits for releaseChunk()
        // Only this many bytes of the reply go out (-1: all), then the end.
        qint64 stopAfter = -1;
        End end = Close; // Hang keeps the connection open without a word
        // After the reply, filler pieces of this many bytes for ever, each
        // after chunkDelayMs (0: as fast as the connection takes them): an
        // endless body, or a server dripping a byte at a time.
        int endlessPiece = 0;

        QByteArray bytes() const; // the whole reply as it would go out
    };

    struct Request {
        QByteArray raw; // every byte up to the blank line
        QByteArray line; // the request line without its line end
        QByteArray script; // the name after /messenger/bin/, else the path
        QByteArray query; // after '?', undecoded
        QByteArray value(const QByteArray &key) const; // a decoded query value
    };

    explicit FakeWebService(QObject *parent = nullptr);
    ~FakeWebService() override;

    bool listen();
    quint16 port() const { return m_port; }
    static QString host() { return QStringLiteral("127.0.0.1"); }
    QString baseUrl() const; // "http://127.0.0.1:<port>"

    static Reply okReply(const QByteArray &body);
    // Replaces the built-in reply of a script ("get_version.php") or of any
    // other path ("/favicon.ico").
    void setReply(const QByteArray &script, const Reply &reply);
    // Answers a script or path from each request, for services whose answer
    // depends on the query (a feed paging through results); wins over setReply.
    using Responder = std::function<Reply(const Request &request)>;
    void setResponder(const QByteArray &script, Responder responder);
    // A reply for the script's requests whose query has key=value (decoded),
    // taking precedence over the script's reply ("get_co_brand.php", "sig", "1").
    void setQueryReply(
        const QByteArray &script, const QByteArray &key, const QByteArray &value, const Reply &reply);
    // The image get_img.php serves for an ID (a 404 for unknown IDs).
    void setImage(const QByteArray &id, const QByteArray &bytes);
    void setImageReply(const QByteArray &id, const Reply &reply);
    QByteArray imageBytes(const QByteArray &id) const { return m_images.value(id).body; }
    // A banner list with the given records, as ads_server_test.php sends it.
    struct Banner {
        QByteArray url, name, boss, id;
    };
    static QByteArray adsReply(
        const QByteArray &id, const QByteArray &settings, const QList<Banner> &banners);

    // Stops listening: new connections are refused (the port stays known).
    void refuse();
    // Sends the next held piece on every connection that waits for one.
    void releaseChunk();
    int heldConnections() const;

    QList<Request> requests() const { return m_requests; }
    QList<QByteArray> requestLines() const;
    QStringList failures() const { return m_failures; }
    int openConnections() const;

    // A small GIF of solid frames, one per colour (0xRRGGBB, at most four),
    // looping with the given delay in hundredths of a second when there are
    // several.
    static QByteArray gifImage(int width, int height, const QList<quint32> &frameColours, int delayCs = 5);

signals:
    void requestReceived(const QByteArray &line);

private:
    struct Connection {
        QPointer<QTcpSocket> socket;
        QByteArray input;
        bool answered = false;
        QList<QByteArray> pieces;
        Reply::End end = Reply::Close;
        int delayMs = 0;
        int endlessPiece = 0;
        QTimer *timer = nullptr;
    };

    void accept();
    void readRequest(Connection *connection);
    Reply replyFor(const Request &request) const;
    void sendNext(Connection *connection);
    void finish(Connection *connection);
    void fail(const QString &why);

    QTcpServer m_server;
    quint16 m_port = 0;
    QList<Connection *> m_connections;
    QMap<QByteArray, Reply> m_replies;
    QMap<QByteArray, Responder> m_responders;
    struct QueryReply {
        QByteArray script, key, value;
        Reply reply;
    };
    QList<QueryReply> m_queryReplies;
    QHash<QByteArray, Reply> m_images;
    QList<Request> m_requests;
    QStringList m_failures;
};

// For tests that take replies from data rows.
Q_DECLARE_METATYPE(FakeWebService::Reply)
