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
    expect("GET " + path().toUtf8() + "\n", QStringLiteral("request line"));
    return *this;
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
