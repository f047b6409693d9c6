/*
 * Fills a room window, the event reader, the history browser and the two file dialogs with fixed
 * content and saves a picture of each. The checks cover the setup, the exposure of the window and
 * the saving, not the look of the picture. The history test writes its entries to disk first and
 * then lets the browser read them, which is why a temporary profile folder is set up once before
 * the tests. Windows that are not chat windows are held by Shown, which deletes them at the end of
 * the test.
 */
#include <QtTest>

#include "Common/CAppConfig.h"
#include "Common/CMsgHistory.h"
#include "Common/ProfileFolders.h"
#include "Common/StatusUtils.h"
#include "Common/SystemServices.h"
#include "chat/CDlgEvent.h"
#include "chat/CDlgFileTransfer.h"
#include "chat/CDlgHistory.h"
#include "chat/CDlgRecFileTransfer.h"
#include "chat/CSendEdit.h"
#include "tests/FailOnQtWarnings.h"
#include "tests/chat/ChatFixture.h"
#include "tests/chat/Screenshots.h"
#include "tests/fakes/FakeDesktop.h"

#include <QLineEdit>
#include <QPlainTextEdit>

// The room window with its participants, the event reader, the history
// browser and both file dialogs on a real X screen (run under Xvfb), into
// the build's screenshots folder.

namespace
{

// Describes a participant who is present. An empty role is allowed and is used below for
// participants without a special one.
CGCPresence presence(const QString &jid, const QString &nick, const QString &role)
{
    CGCPresence info;
    info.jid = Jid(jid);
    info.nickname = nick;
    info.role = role;
    info.available = 1;
    return info;
}

// Owns a window for the length of a test. The guarded pointer becomes null if the window is
// deleted earlier, and deleting null does nothing, so the destructor never deletes twice. The
// operator does not check for null: use it only while the window exists.
template <typename T> struct Shown {
    explicit Shown(T *window)
        : window(window)
    {
    }
    ~Shown() { delete window.data(); }
    T *operator->() const { return window.data(); }
    T *get() const { return window.data(); }
    QPointer<T> window;
};

} // namespace

class TestConversationScreenshots : public QObject
{
    Q_OBJECT

    ChatEnvironment m_env;
    // Removed with its content when the test object goes, so no history stays behind.
    QTemporaryDir m_profiles;

private slots:
    void initTestCase()
    {
        // The folder and profile are set before historyDir() is asked for its path, which is then
        // created for the history test to write to. The icon set loaded last is given back in
        // cleanupTestCase().
        CAppConfig::instance().strProfilesDir = m_profiles.path();
        CAppConfig::instance().currentProfile = QStringLiteral("Me");
        QDir().mkpath(historyDir());
        QVERIFY(loadIconSet());
    }
    void cleanupTestCase() { freeIconSet(); }

    // Skipping here keeps the test itself from running, so no window is opened on another
    // platform.
    void init()
    {
        failOnQtWarnings();
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X screen (run under Xvfb)");
        ChatEnvironment::resetOptions();
    }

    void roomWithParticipants()
    {
        FakeDesktop desktop;
        const QString room = QStringLiteral("lounge@conference.tessaline.net");
        ChatWindow window(newRoom(room));
        window->move(40, 30);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The own presence comes first. The others follow with different roles, two of them empty
        // and one banned, so the list shows several kinds of participant at once.
        window->incomingGCPresence(
            presence(QStringLiteral("me@tessaline.net/r"), QStringLiteral("me"), "owner"));
        window->incomingGCPresence(presence(room + "/bob", QStringLiteral("bob"), "moderator"));
        window->incomingGCPresence(presence(room + "/carol", QStringLiteral("Carol"), QString()));
        window->incomingGCPresence(presence(room + "/dave", QStringLiteral("dave"), QString()));
        window->incomingGCPresence(presence(room + "/eve", QStringLiteral("eve"), "banned"));
        CGCMessage message;
        message.room = room;
        message.from = room + "/bob";
        message.text = QStringLiteral("Morning all <img source=\"image_e02\">");
        window->incomingGCMessage(message);
        message.from = room + "/carol";
        message.text = QStringLiteral("Meeting at ten?");
        window->incomingGCMessage(message);
        QVERIFY(saveShot(window.get(), QStringLiteral("room-participants.png")));
    }

    void eventReader()
    {
        CUserListItem entry = contactEntry(QStringLiteral("alice@tessaline.net"), QStringLiteral("Alice"));
        Shown<CDlgEvent> reader(new CDlgEvent(&entry, MSTATUS::Online, true, false));
        reader->updateContact(&entry);
        CMessage request;
        request.from = QStringLiteral("alice@tessaline.net");
        request.type = CMessage::SubscriptionRequest;
        // Holds markup and a web address in running text, so the picture shows how the reader
        // displays both.
        request.text
            = QStringLiteral("<big>alice@tessaline.net</big> would like to add you to the contact list. "
                             "See www.example.org/alice for who I am.");
        reader->updateEvent(request);
        // Tells the reader of further events, so that its control for the next one is in the
        // picture too.
        reader->updateReadNext(1, 2);
        reader->move(40, 30);
        reader->show();
        QVERIFY(QTest::qWaitForWindowExposed(reader.get()));
        QVERIFY(saveShot(reader.get(), QStringLiteral("event-reader.png")));
    }

    void historyBrowser()
    {
        const QString jid = QStringLiteral("alice@tessaline.net");
        {
            // The inner block ends the writer's life before the browser opens the same history, so
            // all entries are written out by then.
            CMsgHistory history(jid, CMsgHistory::ModeAppend);
            const auto add = [&](int hour, int minute, const QString &text, bool outgoing, int type) {
                // Fills one entry and writes it. The contact goes into "to" for an outgoing
                // message and into "from" for an incoming one; the other address stays empty. A
                // failed QVERIFY only leaves this lambda, but the test is still marked as failed.
                CMessage message;
                message.type = CMessage::Type(type);
                message.text = text;
                message.time = QDateTime(QDate(2024, 5, 14), QTime(hour, minute));
                message.outgoing = outgoing;
                (outgoing ? message.to : message.from) = jid;
                QVERIFY(history.writeEntry(message));
            };
            add(9, 5, QStringLiteral("Good morning! Did you get the photos?"), false, 1);
            add(9, 6, QStringLiteral("Yes, <b>lovely</b> ones <img source=\"image_e01\">"), true, 1);
            // Long enough to wrap, so the picture shows an entry of several lines.
            add(9, 7,
                QStringLiteral(
                    "The third one, by the lake, is my favourite: the light on the water just before "
                    "the storm came in from the hills."),
                false, 1);
            // Has bare angle brackets, which must appear as text, and a different message type
            // from the entries above.
            add(12, 0, QStringLiteral("Server maintenance tonight at 22:00 < expect a short outage >"), false,
                5);
        }
        CUserListItem entry = contactEntry(jid, QStringLiteral("Alice"));
        Shown<CDlgHistory> browser(new CDlgHistory(&entry, nullptr, "Me"));
        browser->move(40, 30);
        browser->show();
        QVERIFY(QTest::qWaitForWindowExposed(browser.get()));
        QVERIFY(saveShot(browser.get(), QStringLiteral("history-browser.png")));
    }

    void sendFileDialog()
    {
        Shown<CDlgFileTransfer> dialog(new CDlgFileTransfer(nullptr, SendFileQuery()));
        dialog->pathEdit()->setText(QStringLiteral("/home/me/Pictures/lake.jpg"));
        dialog->descriptionEdit()->setPlainText(QStringLiteral("The lake at dusk"));
        // Gives the bar a part-filled state, 180 of 420 KiB, without any transfer running.
        dialog->slotProgress(180 * 1024, 420 * 1024);
        dialog->move(40, 30);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        QVERIFY(saveShot(dialog.get(), QStringLiteral("send-file.png")));
    }

    void receiveFileDialog()
    {
        // Only fills the dialog: nothing accepts the offer, so the address is never fetched.
        SendFileQuery query;
        query.url = QStringLiteral("http://127.0.0.1:8010/k3y/lake.jpg");
        query.description = QStringLiteral("The lake at dusk");
        query.from = QStringLiteral("alice@tessaline.net/home");
        Shown<CDlgRecFileTransfer> dialog(new CDlgRecFileTransfer(nullptr, query));
        dialog->move(40, 30);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        QVERIFY(saveShot(dialog.get(), QStringLiteral("receive-file.png")));
    }
};

QTEST_MAIN(TestConversationScreenshots)
#include "tst_conversationscreenshots.moc"
