#pragma once

// A profile signed on to the scripted server, for tests that work its
// windows: each test case gets a data folder, a fake desktop and the test
// window factory of its own (prepare, in init), then signs on (signOn), and
// everything goes again in cleanup (reset).

#include "chat/ChatDlg.h"
#include "tests/FailOnQtWarnings.h"
#include "tests/core/ControllerFixture.h"
#include "tests/fakes/FakeDesktop.h"
#include "tests/fakes/FakeJabberServer.h"

#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

struct SignedOnProfile {
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<FakeDesktop> desktop;
    std::unique_ptr<FakeJabberServer> server;
    std::unique_ptr<ControllerRun> run;
    TestWindows *windows = nullptr;

    // Also makes Qt's warnings of a wiring fault fail the test function.
    bool prepare()
    {
        failOnQtWarnings();
        dir = std::make_unique<QTemporaryDir>();
        if (!useDataFolder(dir->path()))
            return false;
        desktop = std::make_unique<FakeDesktop>();
        auto made = std::make_unique<TestWindows>();
        windows = made.get();
        CBLayerWindows::setInstance(std::move(made));
        return true;
    }

    void reset()
    {
        run.reset();
        closeTestWindows();
        windows = nullptr;
        server.reset();
        desktop.reset();
    }

    CMainWindow *mainWindow() const { return windows ? windows->mainWindows.value(0) : nullptr; }

    // The contact's chat window once it is on screen; null when it does not
    // come within five seconds.
    static ChatDlg *waitShownChat(const QString &jid)
    {
        ChatDlg *window = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                window = ChatDlg::find(jid);
                return window && window->isVisible();
            },
            5000);
        return window && window->isVisible() ? window : nullptr;
    }

    // Signs on as user with the roster items given (the inner XML of the
    // query), once the list shows the first contact; presence comes from
    // the own resource and from bob@home.test/Home.
    bool signOn(const QString &user, const QByteArray &rosterItems, const QString &firstContact,
        const std::function<void(CProfile &)> &adjust)
    {
        server = std::make_unique<FakeJabberServer>();
        if (!server->listen())
            return false;
        const QByteArray own = user.toUtf8() + "@home.test/Home";
        server->expect(QStringLiteral("iq")).send("<iq type='result' id='{id}'/>");
        server->expect(QStringLiteral("iq"))
            .send("<iq type='result' id='{id}'><query xmlns='jabber:iq:roster'>" + rosterItems
                + "</query></iq>");
        server->expect(QStringLiteral("presence"))
            .send("<presence from='" + own + "' to='" + own + "'/><presence from='bob@home.test/Home'/>");
        run = ControllerRun::startAt(FakeJabberServer::host(), server->port(), adjust, user);
        if (!run || !mainWindow())
            return false;
        return QTest::qWaitFor(
            [this, firstContact] {
                return mainWindow()->isOnline() && mainWindow()->contactView()->firstProfile()
                    && mainWindow()->contactView()->firstProfile()->findItem(firstContact);
            },
            10000);
    }
};
