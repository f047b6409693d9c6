// The message router inside a running profile, without windows: where an
// incoming line ends up (its sender's window, the queue, a window opened
// without the keyboard), which stranger makes way in a flood, what reading
// a contact's events opens, the client's own notices, the typing notice's
// targets and the box of a history that cannot be written, with its reason.

#include <QTemporaryDir>
#include <QtTest>

#include "Common/CAppConfig.h"
#include "Common/CMsgHistory.h"
#include "Common/LanguageFilter.h"
#include "Common/Options.h"
#include "Common/ProfileFolders.h"
#include "Common/TextUtils.h"
#include "Common/base/DebugLog.h"
#include "Common/config/Endpoints.h"
#include "core/CControllerCore.h"
#include "core/CSession.h"
#include "jabber/tasks/CJTaskPushMessage.h"
#include "jabber/tasks/CJTaskSendFile.h"
#include "platform/SoundPlayer.h"
#include "tests/core/LineSink.h"
#include "tests/core/RouterViewRecorder.h"
#include "tests/fakes/FailingDisk.h"
#include "tests/jabber/TaskTestRoot.h"

#include <algorithm>
#include <utility>

using Window = CMessageRouter::Window;

Q_DECLARE_METATYPE(Window)

namespace
{

const QString Ann = QStringLiteral("ann@home.test");

CMessage line(const QString &from, int type, const QString &text = QStringLiteral("hi"))
{
    CMessage message;
    message.from = from;
    message.type = CMessage::Type(type);
    message.text = text;
    return message;
}

// A running profile's core with a session that is not signed on, and the
// recording windows and boxes in place of the controller's.
struct RouterRun {
    RecordingControllerView boxes;
    RecordingRouterView windows;
    RecordingContactBookView book;
    CControllerCore core;
    CSession *session = nullptr;

    RouterRun()
    {
        core.setView(&boxes);
        core.router().setView(&windows);
        core.contacts().setView(&book);
        session = new CSession(&core.sessionManager());
        core.sessionManager().addSession(session);
        core.setSession(session);
        core.contacts().setList(&session->userList);
        core.profile().useSound = true;
        core.profile().options.nPrivacy = 1;
    }
    ~RouterRun() { core.contacts().setList(nullptr); }

    // Contacts of the roster with their records; each named resource is
    // online.
    void addContacts(const QStringList &jids, const QString &resource = QString())
    {
        CJabRoster roster;
        for (const QString &jid : jids) {
            auto entry = std::make_unique<CJabRosterEntry>();
            entry->jid = jid;
            entry->subscription = QStringLiteral("both");
            if (!resource.isEmpty()) {
                auto live = std::make_unique<CJabResource>();
                live->name = resource;
                live->status = MSTATUS::Online;
                entry->resources.append(std::move(live));
            }
            roster.append(std::move(entry));
            auto record = std::make_unique<CUserListItem>();
            record->jid = jid;
            record->subscription = QStringLiteral("both");
            record->inList = true;
            session->userList.append(std::move(record));
        }
        session->protocol.setRoster(std::move(roster));
    }

    CMessageRouter &router() { return core.router(); }
    void deliver(const CMessage &message) { router().hand_messageReceived(session, message); }
    int queued(const QString &jid) const { return core.router().events().countFor(jid); }
};

// A profile of that name in a folder of its own, with its history folder,
// for the time of a test; the profile in use before comes back after it.
struct ProfileInTemp {
    explicit ProfileInTemp(const QString &name)
    {
        CAppConfig &config = CAppConfig::instance();
        config.strProfilesDir = dir.path();
        config.currentProfile = name;
        made = dir.isValid() && QDir().mkpath(historyDir());
    }
    ~ProfileInTemp()
    {
        CAppConfig::instance().strProfilesDir = savedDir;
        CAppConfig::instance().currentProfile = savedProfile;
    }
    QTemporaryDir dir;
    const QString savedDir = CAppConfig::instance().strProfilesDir;
    const QString savedProfile = CAppConfig::instance().currentProfile;
    bool made = false;
};

} // namespace

class TestCMessageRouterEvents : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_data;
    Options m_saved;
    QStringList m_sounds;

private slots:
    void initTestCase()
    {
        QVERIFY(m_data.isValid());
        CAppConfig::instance().strDataDir = m_data.path();
        Endpoints::setOverride(Endpoints::Key::HomeDomain, QStringLiteral("home.test"));
    }
    void init()
    {
        QVERIFY(saveBadWords({}));
        m_saved = Options::global();
        Options &options = Options::global();
        options.chat1 = QStringLiteral("chat1.wav");
        options.chat2 = QStringLiteral("chat2.wav");
        options.system = QStringLiteral("system.wav");
        options.bPopupMsgs = false;
        options.bNoAwaySound = false;
        m_sounds.clear();
        Platform::setSoundPlayer([this](const QString &path) { m_sounds << path; });
    }
    void cleanup()
    {
        Platform::setSoundPlayer(nullptr);
        Options::global() = m_saved;
    }

    // A line of a contact goes into the contact's window when it is on
    // screen, else into the queue; with popups on, a chat window comes up
    // for it, never taking the keyboard, while fewer than the bound are on
    // screen (the contact's own window always may).
    void incomingLine_data()
    {
        QTest::addColumn<Window>("window");
        QTest::addColumn<bool>("popups");
        QTest::addColumn<int>("onScreen");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<int>("queued");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<QStringList>("sounds");
        const int full = CMessageRouter::MaxAutoOpenChats;
        const QStringList chat1 { QStringLiteral("chat1.wav") };
        QTest::newRow("window on screen") << Window::Shown << false << 0 << false << 0 << false
                                          << QStringList { QStringLiteral("chat2.wav") };
        QTest::newRow("hidden window") << Window::Hidden << false << 0 << false << 1 << false << chat1;
        QTest::newRow("no window") << Window::None << false << 0 << false << 1 << false << chat1;
        QTest::newRow("popups open one") << Window::None << true << 0 << false << 0 << true << chat1;
        QTest::newRow("popups, one below the bound")
            << Window::None << true << full - 1 << false << 0 << true << chat1;
        QTest::newRow("popups, bound reached")
            << Window::None << true << full << false << 1 << false << chat1;
        QTest::newRow("popups, bound reached, own window kept")
            << Window::Hidden << true << full << false << 0 << true << chat1;
        QTest::newRow("blocked sender") << Window::Shown << true << 0 << true << 0 << false << QStringList {};
    }
    void incomingLine()
    {
        QFETCH(Window, window);
        QFETCH(bool, popups);
        QFETCH(int, onScreen);
        QFETCH(bool, blocked);
        QFETCH(int, queued);
        QFETCH(bool, opened);
        QFETCH(QStringList, sounds);
        RouterRun run;
        run.addContacts({ Ann });
        if (blocked)
            run.core.profile().blocklist << Ann;
        if (window != Window::None)
            run.windows.chatWindows.insert(Ann, window);
        run.windows.onScreen = onScreen;
        Options::global().bPopupMsgs = popups;

        run.deliver(line(Ann + QStringLiteral("/Home"), CMessage::Chat));
        QCOMPARE(run.queued(Ann), queued);
        const bool shown = !blocked && (window == Window::Shown || opened);
        QCOMPARE(run.windows.callsOf(QStringLiteral("line ")),
            shown ? QStringList { QStringLiteral("line ann@home.test: hi") } : QStringList {});
        QCOMPARE(run.windows.calls.contains(QStringLiteral("show chat unasked ann@home.test")), opened);
        QVERIFY(run.windows.callsOf(QStringLiteral("raise ")).isEmpty());
        // A line that waited, even for a moment, calls from the corner.
        QCOMPARE(run.windows.callsOf(QStringLiteral("popup ")).size(),
            !blocked && window != Window::Shown ? 1 : 0);
        QCOMPARE(m_sounds, sounds);
    }

    // With every stranger's record taken, the oldest stranger makes way for
    // a new one only when nothing of it is left to read or on screen;
    // otherwise the newcomer's line is dropped.
    void strangerMakesWay_data()
    {
        QTest::addColumn<QString>("keeps");
        QTest::addColumn<bool>("madeWay");
        QTest::newRow("nothing") << "nothing" << true;
        QTest::newRow("an unread line") << "unread" << false;
        QTest::newRow("a chat window") << "chat window" << false;
        QTest::newRow("an event reader") << "reader" << false;
    }
    void strangerMakesWay()
    {
        QFETCH(QString, keeps);
        QFETCH(bool, madeWay);
        RouterRun run;
        const auto stranger = [](int i) { return QStringLiteral("s%1@home.test").arg(i); };
        for (int i = 0; i < CFloodLimits::MaxStrangers; ++i)
            run.deliver(line(stranger(i) + QStringLiteral("/pc"), CMessage::Chat));
        QCOMPARE(run.core.limits().strangers(), CFloodLimits::MaxStrangers);
        const QString oldest = stranger(0);
        if (keeps != QLatin1String("unread"))
            run.router().events().removeAllFor(oldest);
        if (keeps == QLatin1String("chat window"))
            run.windows.chatWindows.insert(oldest, Window::Hidden);
        if (keeps == QLatin1String("reader"))
            run.windows.eventWindows.insert(oldest);
        run.windows.calls.clear();

        const QString newcomer = QStringLiteral("new@home.test");
        run.deliver(line(newcomer + QStringLiteral("/pc"), CMessage::Chat));
        QCOMPARE(run.queued(newcomer), madeWay ? 1 : 0);
        QCOMPARE(bool(run.core.findContact(newcomer)), madeWay);
        QCOMPARE(bool(run.core.findContact(oldest)), !madeWay);
        QCOMPARE(run.windows.calls.contains(QStringLiteral("remove row ") + oldest), madeWay);
        QCOMPARE(run.windows.calls.contains(QStringLiteral("close popup ") + oldest), madeWay);
        QVERIFY(run.core.findContact(stranger(1)));
    }

    // Reading a contact's events: a chat opens and raises the chat window,
    // anything else the event reader with the oldest event, or only raises
    // the reader already open.
    void readMessageOpens_data()
    {
        QTest::addColumn<QList<int>>("types"); // oldest first
        QTest::addColumn<bool>("readerOpen");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<int>("left");
        const QString chat = QStringLiteral("open chat ann@home.test");
        const QString raiseChat = QStringLiteral("raise chat ann@home.test");
        const QString reader = QStringLiteral("open reader ann@home.test");
        const QString raiseReader = QStringLiteral("raise reader ann@home.test");
        QTest::newRow("chat") << QList<int> { CMessage::Chat } << false
                              << QStringList { chat, QStringLiteral("line ann@home.test: e0"), raiseChat }
                              << 0;
        QTest::newRow("room line") << QList<int> { CMessage::GroupChat } << false
                                   << QStringList { chat, QStringLiteral("line ann@home.test: e0"),
                                          raiseChat }
                                   << 0;
        QTest::newRow("request before a chat")
            << QList<int> { CMessage::SubscriptionRequest, CMessage::Chat } << false
            << QStringList { reader, QStringLiteral("reader ann@home.test: e0"),
                   QStringLiteral("reader waiting ann@home.test: 1 1"), raiseReader }
            << 1;
        QTest::newRow("reader open") << QList<int> { CMessage::AuthNotice } << true
                                     << QStringList { raiseReader } << 1;
        QTest::newRow("nothing queued") << QList<int> {} << false << QStringList {} << 0;
    }
    void readMessageOpens()
    {
        QFETCH(QList<int>, types);
        QFETCH(bool, readerOpen);
        QFETCH(QStringList, calls);
        QFETCH(int, left);
        RouterRun run;
        run.addContacts({ Ann });
        for (int i = 0; i < types.size(); ++i)
            run.router().notifyEvent(line(Ann, types.at(i), QStringLiteral("e%1").arg(i)), false);
        if (readerOpen)
            run.windows.eventWindows.insert(Ann);
        run.windows.calls.clear();

        run.router().readMessage(run.core.findContact(Ann));
        QStringList opened;
        for (const QString &call : run.windows.calls) {
            if (call.startsWith(QLatin1String("open ")) || call.startsWith(QLatin1String("raise "))
                || call.startsWith(QLatin1String("line ")) || call.startsWith(QLatin1String("reader ")))
                opened << call;
        }
        QCOMPARE(opened, calls);
        QCOMPARE(run.queued(Ann), left);
    }

    // The queued chats of a contact go into its window oldest first, and
    // each takes its own alert off the row: the row keeps one alert per
    // queued event, and each one cleared moves the later ones down.
    void queuedChatsIntoWindow_data()
    {
        QTest::addColumn<QList<int>>("types"); // oldest first
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QList<int>>("cleared");
        const int chat = CMessage::Chat;
        const int request = CMessage::SubscriptionRequest;
        QTest::newRow("request, then chats")
            << QList<int> { request, chat, chat } << QStringList { "e1", "e2" } << QList<int> { 1, 1 };
        QTest::newRow("a request between chats")
            << QList<int> { chat, request, chat } << QStringList { "e0", "e2" } << QList<int> { 0, 1 };
        QTest::newRow("a chat and a room line") << QList<int> { chat, int(CMessage::GroupChat) }
                                                << QStringList { "e0", "e1" } << QList<int> { 0, 0 };
    }
    void queuedChatsIntoWindow()
    {
        QFETCH(QList<int>, types);
        QFETCH(QStringList, lines);
        QFETCH(QList<int>, cleared);
        const int request = CMessage::SubscriptionRequest;
        RouterRun run;
        run.addContacts({ Ann });
        for (int i = 0; i < types.size(); ++i)
            run.router().notifyEvent(line(Ann, types.at(i), QStringLiteral("e%1").arg(i)), false);
        run.windows.chatWindows.insert(Ann, Window::Hidden);
        run.windows.calls.clear();

        run.router().processChats(Ann);
        QStringList shown;
        for (const QString &call : run.windows.callsOf(QStringLiteral("line ann@home.test: ")))
            shown << call.section(QStringLiteral(": "), 1);
        QCOMPARE(shown, lines);
        QList<int> positions;
        for (const QString &call : run.windows.callsOf(QStringLiteral("clear alert ann@home.test ")))
            positions << call.section(QLatin1Char(' '), -1).toInt();
        QCOMPARE(positions, cleared);
        QCOMPARE(run.queued(Ann), int(types.size() - lines.size()));
        QVERIFY(run.windows.calls.contains(QStringLiteral("close popup ann@home.test")));
        QCOMPARE(run.windows.calls.last(),
            types.contains(request) ? QStringLiteral("read next 3 1") : QStringLiteral("read next 0 0"));
    }

    // What only this client sends is acted on and never shown: a search
    // marks the roster entry and the contact's row, a typing state goes to
    // the open window. (New details asked again while the sender's window is
    // open need a signed-on session: the contact book's tests have them.)
    void ownNotices_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<bool>("window");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("states");
        QTest::newRow("details, window open") << int(CMessage::DetailsChanged) << "" << true
                                              << QStringList {} << QStringList {};
        QTest::newRow("details, no window")
            << int(CMessage::DetailsChanged) << "" << false << QStringList {} << QStringList {};
        QTest::newRow("search") << int(CMessage::Event) << "search" << false
                                << QStringList { "row ann@home.test" } << QStringList {};
        QTest::newRow("typing, window open") << int(CMessage::Event) << "chatstatus" << true << QStringList {}
                                             << QStringList { "state ann@home.test: Typing 30" };
    }
    void ownNotices()
    {
        QFETCH(int, type);
        QFETCH(QString, subject);
        QFETCH(bool, window);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, states);
        RouterRun run;
        run.addContacts({ Ann });
        if (window)
            run.windows.chatWindows.insert(Ann, Window::Hidden);
        CMessage notice = line(Ann + QStringLiteral("/Home"), type, QStringLiteral("Typing"));
        notice.subject = subject;
        notice.url = QStringLiteral("30");
        run.book.calls.clear();
        run.deliver(notice);
        QVERIFY(run.boxes.calls.isEmpty());
        QCOMPARE(run.book.calls, rows);
        QCOMPARE(run.windows.callsOf(QStringLiteral("state ")), states);
        QCOMPARE(run.queued(Ann), 0);
        QVERIFY(run.windows.callsOf(QStringLiteral("line ")).isEmpty());
        QCOMPARE(run.session->protocol.findContact(Ann)->lastSearch != 0, subject == QLatin1String("search"));
    }

    // The user's typing is told, as this client's notice, to the contact's
    // client that runs this client; never from a room's window, to a
    // contact of a native network, or while the user turned it off.
    void typingNoticeTargets_data()
    {
        QTest::addColumn<QString>("contact");
        QTest::addColumn<bool>("room");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("sent");
        QTest::newRow("contact's window") << Ann << false << true << true;
        QTest::newRow("room's window") << Ann << true << true << false;
        QTest::newRow("native contact") << "12345@icq" << false << true << false;
        QTest::newRow("turned off") << Ann << false << false << false;
    }
    void typingNoticeTargets()
    {
        QFETCH(QString, contact);
        QFETCH(bool, room);
        QFETCH(bool, enabled);
        QFETCH(bool, sent);
        RouterRun run;
        run.addContacts({ contact }, QStringLiteral("home"));
        run.core.profile().options.bEnableSendChatStatus = enabled;
        run.windows.chatWindows.insert(contact, Window::Shown);
        if (room)
            run.windows.roomWindows.insert(contact);
        // A notice of this client's own from that resource: it runs it.
        CJabMessage own;
        own.from = Jid(contact + QStringLiteral("/home"));
        own.type = CJabMessage::Event;
        run.router().hand_messageReceived(run.session, own);

        LineSink sink;
        run.router().hand_OnSendChatStatusEvent(contact, QStringLiteral("typing"), 2);
        QCOMPARE(sink.has(QStringLiteral("message sent to ") + contact + QStringLiteral("/home.")), sent);
    }

    // A reply goes to the client of a contact that wrote the last line, until
    // a presence of that client or a line from elsewhere; bounces and
    // strangers' lines lock nothing. Steps: "line FROM TYPE", "presence
    // FULL", "gone FULL".
    void replyAddress_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("contact");
        QTest::addColumn<QString>("expected");
        const QString desk = Ann + QStringLiteral("/desk");
        const QString phone = Ann + QStringLiteral("/phone");
        QTest::newRow("nothing written") << QStringList() << Ann << Ann;
        QTest::newRow("a chat line") << QStringList { "line " + desk + " 1" } << Ann << desk;
        QTest::newRow("a message of type normal") << QStringList { "line " + desk + " 0" } << Ann << desk;
        QTest::newRow("the last writer")
            << QStringList { "line " + desk + " 1", "line " + phone + " 1" } << Ann << phone;
        QTest::newRow("its presence")
            << QStringList { "line " + desk + " 1", "presence " + desk } << Ann << Ann;
        QTest::newRow("another client's presence")
            << QStringList { "line " + desk + " 1", "presence " + phone } << Ann << desk;
        QTest::newRow("it went offline")
            << QStringList { "line " + desk + " 1", "gone " + desk } << Ann << Ann;
        QTest::newRow("a line from the bare address")
            << QStringList { "line " + desk + " 1", "line " + Ann + " 1" } << Ann << Ann;
        QTest::newRow("a bounce") << QStringList { "line " + desk + " 4" } << Ann << Ann;
        QTest::newRow("written in other case")
            << QStringList { "line ANN@Home.test/desk 1" } << Ann << "ANN@Home.test/desk";
        QTest::newRow("a stranger") << QStringList { "line bob@home.test/desk 1" } << "bob@home.test"
                                    << "bob@home.test";
        QTest::newRow("a full address stays") << QStringList { "line " + desk + " 1" } << phone << phone;
    }
    void replyAddress()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, contact);
        QFETCH(QString, expected);
        RouterRun run;
        run.addContacts({ Ann }, QStringLiteral("desk"));
        for (const QString &step : steps) {
            const QStringList words = step.split(QLatin1Char(' '));
            if (words.at(0) == QLatin1String("line")) {
                run.deliver(line(words.at(1), words.at(2).toInt()));
            } else if (words.at(0) == QLatin1String("presence")) {
                CJabResource resource;
                resource.name = Jid(words.at(1)).resource();
                resource.status = MSTATUS::Away;
                run.core.contacts().hand_resourceAvailable(run.session, Jid(words.at(1)), resource);
            } else {
                run.core.contacts().hand_resourceUnavailable(run.session, Jid(words.at(1)));
            }
        }
        QCOMPARE(run.router().replyAddress(contact), expected);
    }

    // A file offer as this client sends it (a body naming the file, the link
    // and the description, and the attachment with the same link and
    // description), read off the stream: the line in the sender's window or
    // in the queue, and the history, show the description once.
    void fileOfferDescribedOnce_data()
    {
        QTest::addColumn<Window>("window");
        QTest::newRow("into the window") << Window::Shown;
        QTest::newRow("queued") << Window::None;
    }
    void fileOfferDescribedOnce()
    {
        QFETCH(Window, window);
        const ProfileInTemp profile(QStringLiteral("offers"));
        QVERIFY(profile.made);

        RouterRun run;
        run.addContacts({ Ann });
        run.session->account.log = true;
        if (window != Window::None)
            run.windows.chatWindows.insert(Ann, window);

        TaskTestRoot sender(Ann, QStringLiteral("home.test"));
        SendFileQuery offer;
        offer.to = QStringLiteral("tester@home.test");
        offer.url = QStringLiteral("http://127.0.0.1:8080/k3y/q3.pdf");
        offer.file = QStringLiteral("q3.pdf");
        offer.description = QStringLiteral("quarterly report");
        (new CJTaskSendFile(sender.root(), offer))->go();
        QCOMPARE(sender.sent().size(), 1);
        QDomElement stanza = sender.sent().last();
        stanza.setAttribute(QStringLiteral("from"), Ann + QStringLiteral("/Home"));
        QString wire;
        QTextStream out(&wire);
        stanza.save(out, 0);
        out.flush();

        TaskTestRoot receiver;
        auto *push = new CJTaskPushMessage(receiver.root());
        connect(push, &CJTaskPushMessage::message, this,
            [&run](const CJabMessage &message) { run.router().hand_messageReceived(run.session, message); });
        connect(push, &CJTaskPushMessage::file, this, [](SendFileQuery *query) { delete query; });
        QVERIFY(receiver.inject(wire));

        QString shown;
        if (window == Window::Shown) {
            const QStringList lines = run.windows.callsOf(QStringLiteral("line "));
            QCOMPARE(lines.size(), 1);
            shown = lines.first();
        } else {
            QCOMPARE(run.queued(Ann), 1);
            shown = run.router().events().last()->msg.text;
        }
        QCOMPARE(shown.count(offer.description), 1);
        QVERIFY2(shown.contains(offer.url), qPrintable(shown));

        CMsgHistory history(Ann, CMsgHistory::ModeRead);
        const std::unique_ptr<CMessage> filed = history.readPrevious();
        QVERIFY(filed);
        QVERIFY(!history.readPrevious());
        QCOMPARE(filed->text.count(offer.description), 1);
        QCOMPARE(filed->text.count(offer.url), 1);
    }

    // A history line that cannot be written is told once, as a warning over
    // the main window, and again only after a line has gone through.
    void historyFailureToldOnce()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        CAppConfig &config = CAppConfig::instance();
        const QString savedDir = config.strProfilesDir;
        const QString savedProfile = config.currentProfile;
        config.strProfilesDir = dir.path();
        config.currentProfile = QStringLiteral("router");
        const QString history = dir.path() + QStringLiteral("/router/history");

        RouterRun run;
        run.addContacts({ Ann });
        run.session->account.log = true;
        run.windows.chatWindows.insert(Ann, Window::Shown);
        const auto warnings = [&run] {
            int count = 0;
            for (const QString &call : std::as_const(run.boxes.calls)) {
                count += call.startsWith(QLatin1String("tell 1 over main window"))
                        && call.contains(QLatin1String("Error"))
                        && call.contains(
                            QLatin1String("could not be written to the history of ann@home.test"))
                    ? 1
                    : 0;
            }
            run.boxes.calls.clear();
            return count;
        };

        // No history folder: every line fails.
        for (int i = 0; i < 3; ++i)
            run.deliver(line(Ann, CMessage::Chat, QStringLiteral("lost")));
        const int first = warnings();
        QVERIFY(QDir().mkpath(history));
        run.deliver(line(Ann, CMessage::Chat, QStringLiteral("kept")));
        const int afterSuccess = warnings();
        QVERIFY(QDir(history).removeRecursively());
        run.deliver(line(Ann, CMessage::Chat, QStringLiteral("lost again")));
        const int again = warnings();

        config.strProfilesDir = savedDir;
        config.currentProfile = savedProfile;
        QCOMPARE(first, 1);
        QCOMPARE(afterSuccess, 0);
        QCOMPARE(again, 1);
    }

    // The box says why the line could not be written, as the box of a
    // profile that could not be saved does.
    void historyFailureGivesItsReason_data() { addFailingDiskRows(); }
    void historyFailureGivesItsReason()
    {
        QFETCH(QString, disk);
        QFETCH(QString, reason);
        const ProfileInTemp profile(QStringLiteral("router"));
        QVERIFY(profile.made);

        RouterRun run;
        run.addContacts({ Ann });
        run.session->account.log = true;
        run.windows.chatWindows.insert(Ann, Window::Shown);
        {
            FailingDisk failing(historyDir(), disk);
            if (failing.isSkipped())
                QSKIP(qPrintable(failing.reason()));
            QVERIFY2(failing.isReady(), qPrintable(failing.reason()));
            run.deliver(line(Ann, CMessage::Chat, QStringLiteral("lost")));
        }
        const QString told
            = QStringLiteral("A message could not be written to the history of %1.\nReason: %2.")
                  .arg(Ann, reason);
        QCOMPARE(run.boxes.calls,
            QStringList { QStringLiteral("tell %1 over main window %2: %3")
                              .arg(int(ControllerView::Box::Warning))
                              .arg(makeCaption(QStringLiteral("Error")), richTextOf(told)) });
    }
};

QTEST_GUILESS_MAIN(TestCMessageRouterEvents)
#include "tst_cmessagerouter_events.moc"
