#pragma once

#include "tests/fakes/ScriptedListener.h"

#include <QByteArray>
#include <QString>

// A peer's built-in file server as a scripted listener on 127.0.0.1: it
// offers one address, checks the client's exact request and answers with
// whatever reply a test builds, whole or a byte at a time: the file
// server's own, or a standard web server's (chunks, redirections).
//
//     FakeFilePeer peer;
//     peer.listen();
//     peer.expectRequest().send(FakeFilePeer::reply(body), 1).close();
//     ... download peer.url() ...
class FakeFilePeer : public ScriptedListener
{
    Q_OBJECT
public:
    explicit FakeFilePeer(QObject *parent = nullptr);

    void setOffer(const QString &key, const QString &name);
    // http://127.0.0.1:<port>/<key>/<name>
    QString url() const;
    // "/<key>/<name>"
    QString path() const;

    // The client must send exactly the request of request(): for the
    // offer's path unless given.
    FakeFilePeer &expectRequest();
    FakeFilePeer &expectRequest(const QByteArray &path);
    // "GET <path> HTTP/1.1", Host 127.0.0.1:<port>, Connection: close, each
    // line ended by CRLF, and the empty line.
    QByteArray request(const QByteArray &path) const;
    // A reply of the given status line and header lines, CRLF, sending
    // the client on to the location, with a short body.
    static QByteArray redirect(const QByteArray &status, const QByteArray &location);
    // A 200 header framing the body in chunks of the given size, each with
    // its hex size line, the last chunk and the empty trailer.
    static QByteArray chunked(
        const QByteArray &body, int chunkSize, const QByteArray &extension = QByteArray());

    // The file server's own reply: a 200 header with the body's length,
    // lines ended by LF (or CRLF), then the body.
    static QByteArray reply(const QByteArray &body, bool crlf = false);
    // A header of the given lines, each ended by the line end, and the
    // empty line that ends it.
    static QByteArray header(const QList<QByteArray> &lines, bool crlf = false);

private:
    QString m_key = QStringLiteral("k3y");
    QString m_name = QStringLiteral("notes.txt");
};
