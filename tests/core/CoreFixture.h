#pragma once

// A running profile without windows for the tests of its collaborators: the
// boxes and controller calls they make, recorded, and an account session
// signed on to the scripted server.

#include <QtTest>

#include "Common/CMessage.h"
#include "Common/Options.h"
#include "Common/config/Endpoints.h"
#include "core/CControllerCore.h"
#include "core/CSession.h"
#include "core/ControllerView.h"
#include "tests/core/QuietRouterView.h"
#include "platform/SoundPlayer.h"
#include "tests/fakes/FakeJabberServer.h"

#include <QSet>
#include <QStringList>

// The boxes the collaborators showed; ask() answers with `answer`.
class RecordingControllerView : public ControllerView
{
public:
    struct Told {
        Box box;
        QString caption;
        QString text;
        bool overMainWindow;
    };
    QList<Told> boxes;
    QStringList questions;
    bool answer = false;

    void tell(Box box, const QString &caption, const QString &text, bool overMainWindow) override
    {
        boxes.append({ box, caption, text, overMainWindow });
    }
    bool ask(const QString &caption, const QString &text, bool) override
    {
        questions << caption + QStringLiteral(": ") + text;
        return answer;
    }
};

// The events the router queued, oldest first, taken out of its queue.
inline QList<CMessage> takeQueued(CControllerCore &core)
{
    QList<CMessage> queued;
    while (std::unique_ptr<CEventEntry> oldest = core.router().events().takeLast())
        queued << oldest->msg;
    return queued;
}

// The sounds played while it lives, and the program's options as they were
// before it, back at its end however the test ends.
struct RecordedSounds {
    RecordedSounds()
    {
        Platform::setSoundPlayer([this](const QString &path) { played << path; });
    }
    ~RecordedSounds()
    {
        Options::global() = m_options;
        Platform::setSoundPlayer(nullptr);
    }
    RecordedSounds(const RecordedSounds &) = delete;
    RecordedSounds &operator=(const RecordedSounds &) = delete;

    QStringList played;

private:
    const Options m_options = Options::global();
};

// The login a fresh account makes on the scripted server: authentication,
// roster, presence.
inline void scriptCoreLogin(FakeJabberServer &server)
{
    server.expect(QStringLiteral("iq")).send("<iq type='result' id='{id}'/>");
    server.expect(QStringLiteral("iq"))
        .send("<iq type='result' id='{id}'><query xmlns='jabber:iq:roster'/></iq>");
    server.expect(QStringLiteral("presence"))
        .send("<presence from='tester@home.test/Home' to='tester@home.test/Home'/>");
}

// Gives the core an account session with its contact records; with a
// server, the session signs on to it as tester@home.test, without
// encryption. False when it did not sign on in time.
inline bool startSession(CControllerCore &core, FakeJabberServer *server = nullptr)
{
    Endpoints::setOverride(Endpoints::Key::HomeDomain, QStringLiteral("home.test"));
    auto *session = new CSession(&core.sessionManager());
    core.sessionManager().addSession(session);
    core.setSession(session);
    core.contacts().setList(&session->userList);
    if (!server)
        return true;
    session->account.username = QStringLiteral("tester");
    session->account.resource = QStringLiteral("Home");
    session->account.password = QStringLiteral("pw");
    session->account.host = FakeJabberServer::host();
    session->account.port = server->port();
    session->account.plain = true;
    session->requestedStatus.status = MSTATUS::Online;
    session->login();
    // Signed on once the server has the presence too.
    return QTest::qWaitFor(
        [&core, server] {
            const QList<QDomElement> stanzas = server->stanzas();
            return core.loggedIn() && !stanzas.isEmpty()
                && stanzas.last().tagName() == QLatin1String("presence");
        },
        10000);
}
