/*
 * Builds MSNP2 command lines and queues them as expect and send steps on scripted listeners,
 * taking a client from the redirect through the MD5 login to messages on a switchboard. Call
 * listen() before scriptRedirect(), because the redirect line takes the notification server's port
 * at the moment it is scripted. Command ids count up from firstId, so a test that chains scripts
 * passes on the next free id.
 */
#include "tests/fakes/FakeMsnServer.h"

#include <QCryptographicHash>

namespace
{

// MSN lines read best as text, with the line ends shown.
QString describeLines(const QByteArray &bytes)
{
    QString text;
    for (const char c : bytes) {
        // CR and LF are tested first: both lie below 0x20 and would otherwise show as \x0d and
        // \x0a.
        if (c == '\r')
            text += QStringLiteral("\\r");
        else if (c == '\n')
            text += QStringLiteral("\\n");
        else if (uchar(c) < 0x20 || uchar(c) >= 0x7f)
            text += QStringLiteral("\\x%1").arg(uchar(c), 2, 16, QLatin1Char('0'));
        else
            text += QChar::fromLatin1(c);
    }
    return QStringLiteral("%1 bytes: \"%2\"").arg(bytes.size()).arg(text);
}

QByteArray id(int n)
{
    return QByteArray::number(n);
}

} // namespace

FakeMsnServer::FakeMsnServer(const QByteArray &login, const QByteArray &password, QObject *parent)
    : QObject(parent)
    , m_login(login)
    , m_password(password)
{
    dispatch.setDescribe(describeLines);
    notification.setDescribe(describeLines);
}

FakeMsnServer::~FakeMsnServer()
{
    // The switchboards are created without a parent, so this list owns them and a test must not
    // delete one itself.
    qDeleteAll(switchboards);
}

bool FakeMsnServer::listen()
{
    return dispatch.listen() && notification.listen();
}

QByteArray FakeMsnServer::md5hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

QByteArray FakeMsnServer::textPayload(const QByteArray &utf8Text)
{
    return "Content-Type: text/plain; charset=UTF-8\r\nMIME-Version: 1.0\r\n\r\n" + utf8Text;
}

QByteArray FakeMsnServer::clientMessage(int number, const QByteArray &utf8Text)
{
    const QByteArray payload = textPayload(utf8Text);
    // The length counts bytes, not characters. The headers take 62, so clientMessage(10, "hi")
    // starts with "MSG 10 N 64".
    return line("MSG " + id(number) + " N " + id(int(payload.size()))) + payload + "\r\n";
}

QByteArray FakeMsnServer::peerMessage(const QByteArray &from, const QByteArray &payload)
{
    return line("MSG " + from + " Peer " + id(int(payload.size()))) + payload;
}

QByteArray FakeMsnServer::address(const ScriptedListener &listener)
{
    return ScriptedListener::host().toLatin1() + ':' + id(listener.port());
}

void FakeMsnServer::scriptChallenge(int firstId)
{
    notification.expect(line("VER " + id(firstId) + " MSNP2"), "VER")
        .send(line("VER " + id(firstId) + " MSNP2"))
        .expect(line("INF " + id(firstId + 1)), "INF")
        .send(line("INF " + id(firstId + 1) + " MD5"))
        .expect(line("USR " + id(firstId + 2) + " MD5 I " + m_login), "USR MD5 I")
        .send(line("USR " + id(firstId + 2) + " MD5 S " + Challenge));
}

void FakeMsnServer::scriptRedirect(int firstId)
{
    dispatch.expect(line("VER " + id(firstId) + " MSNP2"), "VER")
        .send(line("VER " + id(firstId) + " MSNP2"))
        .expect(line("INF " + id(firstId + 1)), "INF")
        .send(line("INF " + id(firstId + 1) + " MD5"))
        .expect(line("USR " + id(firstId + 2) + " MD5 I " + m_login), "USR MD5 I")
        .send(line("XFR " + id(firstId + 2) + " NS " + address(notification) + " 0"))
        .expectClose();
}

void FakeMsnServer::scriptSignOn(int firstId)
{
    scriptChallenge(firstId);
    // The digest covers the challenge directly followed by the password, in lower-case hex.
    const QByteArray answer = md5hex(QByteArray(Challenge) + m_password);
    // With firstId 4 the challenge used ids 4 to 6, so the answer is 7, SYN 8 and CHG 9.
    notification.expect(line("USR " + id(firstId + 3) + " MD5 S " + answer), "the challenge's answer")
        .send(line("USR " + id(firstId + 3) + " OK " + m_login + " Alice"))
        .expect(line("SYN " + id(firstId + 4) + " 0"), "SYN")
        .expect(line("CHG " + id(firstId + 5) + " NLN"), "CHG NLN");
}

ScriptedListener &FakeMsnServer::addSwitchboard()
{
    auto *switchboard = new ScriptedListener;
    switchboard->setDescribe(describeLines);
    switchboard->listen();
    switchboards.append(switchboard);
    return *switchboard;
}
