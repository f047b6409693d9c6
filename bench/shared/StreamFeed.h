#pragma once

// What the window benchmarks need to feed a window through the real stream:
// a scripted Jabber server on 127.0.0.1 in a thread of its own, so that its
// work is not counted in this thread's CPU time, and the profile controller
// signed on to it with its windows as the program makes them. Bytes the
// server is told to send go out in one write, as a server relaying a burst
// writes them; socket, parser, protocol, router and window take them from
// there.

#include <QDomElement>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

#include <functional>
#include <memory>

#include "TurnFeed.h"
#include "tests/core/ControllerFixture.h"
#include "tests/fakes/FakeJabberServer.h"

// The server. With signOn it takes a client's login (any login succeeds,
// the roster holds the contact), then answers each request with a result,
// or with what answer returns for it when that is not empty.
class StreamPeer
{
public:
    using Answer = std::function<QByteArray(const QDomElement &request)>;

    explicit StreamPeer(bool signOn, const QString &contact = QString(), Answer answer = {})
    {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            &m_context, [&] { start(signOn, contact, std::move(answer)); }, Qt::BlockingQueuedConnection);
    }
    ~StreamPeer()
    {
        QMetaObject::invokeMethod(
            &m_context, [this] { m_server.reset(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    StreamPeer(const StreamPeer &) = delete;
    StreamPeer &operator=(const StreamPeer &) = delete;

    quint16 port() const { return m_port; }
    void send(const QByteArray &bytes)
    {
        QMetaObject::invokeMethod(&m_context, [this, bytes] { m_server->send(bytes); });
    }

private:
    void start(bool signOn, const QString &contact, Answer answer)
    {
        m_server = std::make_unique<FakeJabberServer>();
        if (!m_server->listen())
            return;
        m_port = m_server->port();
        if (!signOn)
            return;
        FakeJabberServer *server = m_server.get();
        server->expect(QStringLiteral("iq")).send("<iq type='result' id='{id}'/>");
        server->expect(QStringLiteral("iq"))
            .send(QStringLiteral("<iq type='result' id='{id}'><query xmlns='jabber:iq:roster'>"
                                 "<item jid='%1' subscription='both'/></query></iq>")
                      .arg(contact)
                      .toUtf8());
        server->expect(QStringLiteral("presence"));
        QObject::connect(server, &FakeJabberServer::stanzaReceived, server,
            [server, answer = std::move(answer)](const QDomElement &stanza) {
                const QString type = stanza.attribute(QStringLiteral("type"));
                if (!server->scriptDone() || stanza.tagName() != QLatin1String("iq")
                    || (type != QLatin1String("get") && type != QLatin1String("set")))
                    return;
                const QByteArray own = answer ? answer(stanza) : QByteArray();
                server->send(!own.isEmpty() ? own
                                            : QStringLiteral("<iq type='result' id='%1'/>")
                                                  .arg(stanza.attribute(QStringLiteral("id")))
                                                  .toUtf8());
            });
    }

    QThread m_thread;
    QObject m_context;
    std::unique_ptr<FakeJabberServer> m_server;
    quint16 m_port = 0;
};

// Lets the loop run for ms, or less once done() holds; false if it did not.
inline bool settle(const std::function<bool()> &done, int ms)
{
    return runLoopUntil(done, ms, 0);
}

// A fresh profile in a data folder of its own, its controller signed on to
// 127.0.0.1:port. Its windows go when it does.
class SignedOnClient
{
public:
    explicit SignedOnClient(quint16 port)
    {
        if (!useDataFolder(m_folder.path()))
            return;
        CBLayerWindows::setInstance(std::make_unique<TestWindows>());
        if (!ControllerRun::makeProfile(QStringLiteral("bench"), [port](CProfile &p) {
                p.account.host = FakeJabberServer::host();
                p.account.port = port;
                p.account.password = QStringLiteral("pw");
                // The scripted server is pre-1.0 and unencrypted.
                p.account.plain = true;
            }))
            return;
        m_run = std::make_unique<ControllerRun>(QStringLiteral("bench"));
        if (!m_run->layer->init()
            || !settle([this] { return m_run->session()->protocol.isLoggedIn(); }, 10000))
            m_run.reset();
    }
    ~SignedOnClient()
    {
        closeTestWindows();
        m_run.reset();
    }
    SignedOnClient(const SignedOnClient &) = delete;
    SignedOnClient &operator=(const SignedOnClient &) = delete;

    // Null when the profile could not be made or did not sign on.
    ControllerRun *run() const { return m_run.get(); }

private:
    QTemporaryDir m_folder;
    std::unique_ptr<ControllerRun> m_run;
};

inline TurnFigures failedFeed(const char *why)
{
    std::fprintf(stderr, "%s\n", why);
    return {};
}

// The peer writes the bytes; the figures run to the end of the work that
// follows once done() holds.
inline TurnFigures measureBurst(StreamPeer &peer, const QByteArray &bytes, const std::function<bool()> &done)
{
    // What signing on or connecting left to do is done first.
    settle([] { return false; }, 300);
    TurnClock clock;
    clock.start();
    peer.send(bytes);
    if (!clock.runUntil(done, 600000))
        return failedFeed("the burst did not come through whole");
    return { clock.cpuMs(), clock.longestStallMs(), {} };
}

// A bare client's connection to the peer, its stream opened.
inline bool openBareStream(QTcpSocket &socket, const StreamPeer &peer)
{
    socket.connectToHost(FakeJabberServer::host(), peer.port());
    if (!socket.waitForConnected(10000))
        return false;
    socket.write("<stream:stream to='home.test' xmlns='jabber:client' "
                 "xmlns:stream='http://etherx.jabber.org/streams'>");
    return true;
}
