#pragma once

#include "tests/fakes/ScriptedListener.h"

#include <QByteArray>
#include <QString>

// A peer's built-in file server as a scripted listener on 127.0.0.1: it
// offers one address, checks the client's exact request line and answers
// with whatever reply a test builds, whole or a byte at a time.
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

    // The client must send exactly "GET <path>\n".
    FakeFilePeer &expectRequest();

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
