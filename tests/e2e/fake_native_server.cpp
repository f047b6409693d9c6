// A native network's servers for the walkthrough, as a program of its own:
//
//     tlm_fake_native_server aim|icq|msn|yahoo LOGIN PASSWORD CONTACT LINE_TO_CLIENT LINE_FROM_CLIENT
//
// It listens on 127.0.0.1 (free ports) and prints "port N", the login
// server's port. It checks the client's sign-on frame by frame (the
// scripted servers of tests/fakes), then gives the account one contact on
// its list, online, who sends LINE_TO_CLIENT; it prints "signed-on" when the
// sign-on went through and "received" once the client sent
// LINE_FROM_CLIENT to the contact. A step that went wrong prints
// "failed: why". When the client signs off (OSCAR's channel-4 frame, MSN's
// OUT, Yahoo's LOGOFF) it closes every connection, prints "signed-off" if
// all went as scripted, and ends: with 0 then, else with 1.
#include "tests/fakes/FakeMsnServer.h"
#include "tests/fakes/FakeOscarServer.h"
#include "tests/fakes/FakeYahooServer.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace
{

void say(const QByteArray &line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

struct Arguments {
    QByteArray network;
    QByteArray login;
    QByteArray password;
    QByteArray contact;
    QByteArray toClient;
    QByteArray fromClient;
};

// Watches a server's state a few times a second and says each change
// once: the failures, the end of the sign-on and the client's line. Once
// the client signed off it ends the program, which closes every connection
// the client still waits on.
class Reporter : public QObject
{
public:
    std::function<QStringList()> failures;
    std::function<bool()> signedOn;
    std::function<bool()> received;
    std::function<bool()> signedOff;

    void start()
    {
        connect(&m_timer, &QTimer::timeout, this, &Reporter::look);
        m_timer.start(50);
    }

private:
    void look()
    {
        const QStringList now = failures();
        for (qsizetype i = m_failures; i < now.size(); ++i)
            say("failed: " + now.at(i).toUtf8().replace('\n', ' '));
        m_failures = now.size();
        if (!m_signedOn && signedOn()) {
            m_signedOn = true;
            say("signed-on");
        }
        if (m_signedOn && !m_received && received()) {
            m_received = true;
            say("received");
        }
        if (signedOff())
            end();
    }

    void end()
    {
        m_timer.stop();
        if (!m_received)
            say("failed: the client signed off before its line reached the contact");
        const bool clean = m_received && m_failures == 0;
        if (clean)
            say("signed-off");
        QCoreApplication::exit(clean ? 0 : 1);
    }

    QTimer m_timer;
    qsizetype m_failures = 0;
    bool m_signedOn = false;
    bool m_received = false;
};

// Steps that wait on the person at the client (a line typed, Exit chosen)
// wait this long before they count as failed.
constexpr int UserWaitMs = 30 * 60 * 1000;

// Empty when the frame is an instant message (SNAC 4/6) to the contact
// with the line.
QString oscarMessage(const QByteArray &frame, const Arguments &a)
{
    if (frame.size() < 16 || frame.mid(6, 4) != QByteArray("\0\4\0\6", 4))
        return QStringLiteral("not an instant message");
    if (!frame.contains(FakeOscarServer::bstring(a.contact)) || !frame.contains(a.fromClient))
        return QStringLiteral("not the line to the contact");
    return QString();
}

std::unique_ptr<QObject> runOscar(const Arguments &a, Reporter &reporter)
{
    auto server
        = std::make_unique<FakeOscarServer>(QString::fromUtf8(a.login), QString::fromUtf8(a.password));
    if (!server->listen())
        return nullptr;
    auto *fake = server.get();
    auto signedOn = std::make_shared<bool>(false);
    auto received = std::make_shared<bool>(false);
    fake->scriptLogin();
    fake->scriptBosSignOn(
        FakeOscarServer::contactList(
            { FakeOscarServer::listItem(
                  "Buddies", 1, 0, 1, FakeOscarServer::tlv(0xC8, FakeOscarServer::word(1))),
                FakeOscarServer::listItem(a.contact, 1, 1, 0), FakeOscarServer::listItem("", 0, 0, 4) },
            1),
        { a.contact });
    // An AIM buddy's presence is its user class (TLV 1, not away), an ICQ
    // buddy's its status code (TLV 6, online).
    const QByteArray presence = a.network == "aim" ? FakeOscarServer::tlv(1, FakeOscarServer::word(0x0010))
                                                   : FakeOscarServer::tlv(6, FakeOscarServer::dword(0));
    fake->bos
        .send(FakeOscarServer::buddyArrived(a.contact, { presence })
            + FakeOscarServer::channel1Message(a.contact, a.toClient))
        .call([signedOn] { *signedOn = true; })
        .expect(QStringLiteral("the line to the contact"),
            [a](const QByteArray &frame) { return oscarMessage(frame, a); })
        .call([received] { *received = true; })
        .expect(QStringLiteral("the sign-off"), FakeOscarServer::exactly(FakeOscarServer::flap(4, {})))
        .close();
    reporter.failures = [fake] { return fake->failures(); };
    reporter.signedOn = [signedOn] { return *signedOn; };
    reporter.received = [received] { return *received; };
    // Channel 4 ends the session whenever it comes, scripted or not.
    reporter.signedOff = [fake] {
        const QList<QByteArray> &frames = fake->bos.frames();
        return std::any_of(
            frames.cbegin(), frames.cend(), [](const QByteArray &f) { return f.size() > 1 && f.at(1) == 4; });
    };
    say("port " + QByteArray::number(fake->login.port()));
    return server;
}

std::unique_ptr<QObject> runMsn(const Arguments &a, Reporter &reporter)
{
    static const QByteArray Cookie = "8491.5204";
    auto server = std::make_unique<FakeMsnServer>(a.login, a.password);
    if (!server->listen())
        return nullptr;
    auto *fake = server.get();
    // The contact calls first; the client's own line goes through a
    // switchboard it asks for.
    ScriptedListener &called = fake->addSwitchboard();
    ScriptedListener &calling = fake->addSwitchboard();
    // Its wait for the conversation the client asks for is the user's time
    // to answer; a wrong line still fails at once.
    fake->notification.setStepWait(UserWaitMs);
    fake->scriptRedirect(1);
    fake->scriptSignOn(4);
    fake->notification.send(FakeMsnServer::line("LST 8 FL 1 1 1 " + a.contact + ' ' + a.contact)
        + FakeMsnServer::line("LST 8 AL 1 1 0")
        + FakeMsnServer::line("ILN 9 NLN " + a.contact + ' ' + a.contact)
        + FakeMsnServer::line("RNG 1175 " + FakeMsnServer::address(called) + " CKI " + Cookie + ' '
            + a.contact + ' ' + a.contact));
    called.expect(FakeMsnServer::line("ANS 1 " + a.login + ' ' + Cookie + " 1175"), "ANS")
        .send(FakeMsnServer::peerMessage(a.contact, FakeMsnServer::textPayload(a.toClient)));
    fake->notification.expect(FakeMsnServer::line("XFR 10 SB"), "XFR SB")
        .send(FakeMsnServer::line("XFR 10 SB " + FakeMsnServer::address(calling) + " CKI " + Cookie));
    calling.expect(FakeMsnServer::line("USR 1 " + a.login + ' ' + Cookie), "USR")
        .send(FakeMsnServer::line("USR 1 OK " + a.login + ' ' + a.login))
        .expect(FakeMsnServer::line("CAL 2 " + a.contact), "CAL")
        .send(FakeMsnServer::line("CAL 2 RINGING 11752013"))
        .send(FakeMsnServer::line("JOI " + a.contact + ' ' + a.contact))
        .expect(FakeMsnServer::clientMessage(0, a.fromClient), "MSG")
        .send(FakeMsnServer::line("ACK 0"));
    reporter.failures = [fake] {
        QStringList all = fake->dispatch.failures() + fake->notification.failures();
        for (const ScriptedListener *s : fake->switchboards)
            all += s->failures();
        return all;
    };
    reporter.signedOn = [fake] { return fake->switchboards.first()->scriptDone(); };
    reporter.received = [fake] { return fake->switchboards.last()->scriptDone(); };
    // The client says OUT, and nothing beside it, on the notification
    // server and on every conversation still open, and waits for each to
    // be closed. OUT before the script's end is an early sign-off.
    reporter.signedOff = [fake] {
        const QByteArray out = FakeMsnServer::line("OUT");
        const auto saidOut = [&out](const ScriptedListener *s) {
            return s->unexpected() == out || (!s->scriptDone() && s->received().endsWith(out));
        };
        return saidOut(&fake->notification)
            && std::all_of(fake->switchboards.cbegin(), fake->switchboards.cend(),
                [&saidOut](const ScriptedListener *s) { return !s->isClientConnected() || saidOut(s); });
    };
    say("port " + QByteArray::number(fake->dispatch.port()));
    return server;
}

std::unique_ptr<QObject> runYahoo(const Arguments &a, Reporter &reporter)
{
    auto server = std::make_unique<FakeYahooServer>();
    if (!server->listen())
        return nullptr;
    auto *fake = server.get();
    fake->signOn(a.login, a.password);
    fake->send(FakeYahooServer::list("Buddies:" + a.contact + '\n')
        + FakeYahooServer::packet(1, 0, { { 7, a.contact }, { 10, "0" }, { 13, "1" } })
        + FakeYahooServer::packet(6, 1, { { 4, a.contact }, { 5, a.login }, { 14, a.toClient } }));
    reporter.failures = [fake] { return fake->failures(); };
    reporter.signedOn = [fake] { return fake->scriptDone(); };
    // Sent to the contact with the line; the service field's status word is
    // the client's own affair.
    const QByteArray fields
        = FakeYahooServer::packet(6, 0, { { 1, a.login }, { 5, a.contact }, { 14, a.fromClient } }).mid(20);
    reporter.received = [fake, fields] { return fake->received().contains(fields); };
    const QByteArray logoff = FakeYahooServer::packet(2, 0, {});
    reporter.signedOff = [fake, logoff] { return fake->received().endsWith(logoff); };
    say("port " + QByteArray::number(fake->port()));
    return server;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 7) {
        std::fputs("usage: tlm_fake_native_server aim|icq|msn|yahoo LOGIN PASSWORD CONTACT LINE_TO_CLIENT "
                   "LINE_FROM_CLIENT\n",
            stderr);
        return 2;
    }
    const Arguments a { args.at(1).toUtf8(), args.at(2).toUtf8(), args.at(3).toUtf8(), args.at(4).toUtf8(),
        args.at(5).toUtf8(), args.at(6).toUtf8() };
    Reporter reporter;
    std::unique_ptr<QObject> server;
    if (a.network == "aim" || a.network == "icq")
        server = runOscar(a, reporter);
    else if (a.network == "msn")
        server = runMsn(a, reporter);
    else if (a.network == "yahoo")
        server = runYahoo(a, reporter);
    if (!server) {
        say("failed: no server for " + a.network);
        return 1;
    }
    reporter.start();
    return app.exec();
}
