/*
 * Builds, as raw bytes, the HTTP request a test expects and the replies it sends back. The offer
 * feeds path(), and through it both url(), which the client fetches, and the request that
 * expectRequest() hands to the base class's script. The reply builders are static, touch no state
 * and share header().
 */
#include "tests/fakes/FakeFilePeer.h"

FakeFilePeer::FakeFilePeer(QObject *parent)
    : ScriptedListener(parent)
{
}

void FakeFilePeer::setOffer(const QString &key, const QString &name)
{
    m_key = key;
    m_name = name;
}

QString FakeFilePeer::path() const
{
    return QStringLiteral("/%1/%2").arg(m_key, m_name);
}

QString FakeFilePeer::url() const
{
    return QStringLiteral("http://%1:%2%3").arg(host()).arg(port()).arg(path());
}

FakeFilePeer &FakeFilePeer::expectRequest()
{
    // The path is read at this moment, so setOffer() has to come before this call.
    return expectRequest(path().toUtf8());
}

FakeFilePeer &FakeFilePeer::expectRequest(const QByteArray &path)
{
    expect(request(path), QStringLiteral("request"));
    return *this;
}

QByteArray FakeFilePeer::request(const QByteArray &path) const
{
    return "GET " + path + " HTTP/1.1\r\nHost: " + host().toLatin1() + ':' + QByteArray::number(port())
        + "\r\nConnection: close\r\n\r\n";
}

QByteArray FakeFilePeer::redirect(const QByteArray &status, const QByteArray &location)
{
    const QByteArray body = "moved";
    return header({ "HTTP/1.1 " + status, "Location: " + location,
                      "Content-Length: " + QByteArray::number(body.size()) },
               true)
        + body;
}

QByteArray FakeFilePeer::chunked(const QByteArray &body, int chunkSize, const QByteArray &extension)
{
    QByteArray out = header({ "HTTP/1.1 200 OK", "Transfer-Encoding: chunked", "Connection: close" }, true);
    // chunkSize must be above zero for the loop to move on; mid() cuts the last piece short. A
    // 20-byte body with chunkSize 16 gives the size lines "10" and "4"; an empty body gives the
    // last chunk alone.
    for (qsizetype at = 0; at < body.size(); at += chunkSize) {
        const QByteArray piece = body.mid(at, chunkSize);
        out += QByteArray::number(piece.size(), 16) + extension + "\r\n" + piece + "\r\n";
    }
    return out + "0\r\n\r\n";
}

QByteArray FakeFilePeer::header(const QList<QByteArray> &lines, bool crlf)
{
    const QByteArray end = crlf ? "\r\n" : "\n";
    QByteArray out;
    for (const QByteArray &line : lines)
        out += line + end;
    return out + end;
}

QByteArray FakeFilePeer::reply(const QByteArray &body, bool crlf)
{
    return header({ "HTTP/1.0 200 OK", "Content-Type: text/plain",
                      "Content-Length: " + QByteArray::number(body.size()), "Connection: close" },
               crlf)
        + body;
}
