#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <memory>

#include "tests/fakes/ScriptedListener.h"

// The MSN servers of a test, each a scripted listener on 127.0.0.1: the
// dispatch server that redirects to the notification server, the
// notification server with the MD5 challenge login, and switchboards added
// as a test needs them. Every line the client sends is expected byte for
// byte.
//
//     FakeMsnServer msn("alice@example.com", "secret");
//     msn.listen();
//     msn.scriptRedirect();           // ids 1-3 on the dispatch server
//     msn.scriptSignOn(4);            // ids 4-9 on the notification server
//     ... connect the session to 127.0.0.1:msn.dispatch.port() ...
class FakeMsnServer : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *Challenge = "1013928519.693957190";

    FakeMsnServer(const QByteArray &login, const QByteArray &password, QObject *parent = nullptr);
    ~FakeMsnServer() override;

    bool listen();

    // A line as either side sends it: the text and CRLF.
    static QByteArray line(const QByteArray &text) { return text + "\r\n"; }
    // The login answer as the server works it out.
    static QByteArray md5hex(const QByteArray &bytes);
    // The payload of a plain-text message, and the client's MSG command
    // with it (the CRLF that closes it is not counted in its length; the
    // server takes it as an empty line between commands).
    static QByteArray textPayload(const QByteArray &utf8Text);
    static QByteArray clientMessage(int number, const QByteArray &utf8Text);
    // A MSG from a peer as a switchboard relays it.
    static QByteArray peerMessage(const QByteArray &from, const QByteArray &payload);
    static QByteArray address(const ScriptedListener &listener);

    // VER, INF and USR MD5 I answered on the dispatch server with an XFR to
    // the notification server; the client must then close.
    void scriptRedirect(int firstId = 1);
    // VER, INF, the challenge and its answer, then SYN and CHG NLN, on the
    // notification server from firstId on: six ids.
    void scriptSignOn(int firstId = 1);
    // The first half of it: VER, INF and USR MD5 I, answered with the
    // challenge. Three ids.
    void scriptChallenge(int firstId = 1);

    // A switchboard; it lives as long as the fake.
    ScriptedListener &addSwitchboard();

    ScriptedListener dispatch;
    ScriptedListener notification;
    QList<ScriptedListener *> switchboards;

private:
    QByteArray m_login;
    QByteArray m_password;
};
