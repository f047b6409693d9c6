/*
 * Opens the one-to-one, room and emoticon windows with fixed content and saves a picture of each.
 * The tests check that a window was exposed and that its picture was saved; how it looks is left
 * to the viewer. Each test creates its FakeDesktop before the window and waits for exposure before
 * filling or saving it, since a window not yet exposed may have nothing painted. The two
 * one-to-one tests with messages also set the clock, so their time stamps do not depend on the day
 * of the run.
 */
#include <QtTest>

#include "Common/SystemServices.h"
#include "chat/CSendEdit.h"
#include "chat/CSmileWindow.h"
#include "skin/CSkinButton.h"
#include "tests/FailOnQtWarnings.h"
#include "tests/chat/ChatFixture.h"
#include "tests/chat/Screenshots.h"
#include "tests/fakes/FakeDesktop.h"

#include <QScreen>

// The chat windows on a real X screen (run under Xvfb), into the build's
// screenshots folder for people to look at.

namespace
{

// The lines are of this afternoon.
const QDateTime Afternoon(QDate(2024, 5, 14), QTime(16, 0));

// Makes a chat line sent at 15:minute on the day of Afternoon, so with the clock at 16:00 it is at
// most an hour old. The sender is the same for both directions; only the outgoing flag tells them
// apart. minute has to be 0 to 59, or the time is invalid.
CMessage line(const QString &text, bool outgoing, int minute)
{
    CMessage message;
    message.from = QStringLiteral("alice@tessaline.net/home");
    message.text = text;
    message.type = CMessage::Chat;
    message.time = QDateTime(QDate(2024, 5, 14), QTime(15, minute));
    message.outgoing = outgoing;
    return message;
}

} // namespace

class TestChatScreenshots : public QObject
{
    Q_OBJECT

    ChatEnvironment m_env;

private slots:
    // Qt Test calls this before each test, and a skip here skips that test as well, so no window
    // is opened on another platform.
    void init()
    {
        failOnQtWarnings();
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X screen (run under Xvfb)");
        ChatEnvironment::resetOptions();
        // Comes after the reset so that the reset cannot undo it.
        Options::global().bEnableTimestamping = true;
        setHomeNetworkName(QStringLiteral("Tessaline")); // the brand settings give it at start
    }

    void oneToOneWindow()
    {
        FakeDesktop desktop;
        desktop.setNow(Afternoon.toUTC());
        ChatWindow window(newChat(QStringLiteral("alice@tessaline.net"), QStringLiteral("Alice")));
        window->move(40, 30);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // A line that waited since yesterday shows its date.
        CMessage waited = line(QStringLiteral("Call me tomorrow"), false, 40);
        // 15:40 on the 14th becomes 15:40 on the 13th, while the lines below stay on the clock's
        // own day. One picture so shows a line of each kind.
        waited.time = waited.time.addDays(-1);
        window->appendMessage(waited);
        window->appendMessage(
            line(QStringLiteral("Hi! Did you see the photos from the trip? <img source=\"image_e01\">"),
                false, 2));
        CMessage reply = line(QStringLiteral("<font color=\"#2f5f9e\">Not yet</font>, send me the link "
                                             "<img source=\"image_e08\"><img source=\"image_e14\">"),
            true, 3);
        window->appendMessage(reply);
        window->appendMessage(line(QStringLiteral("/me waves"), false, 4));
        window->appendMessage(line(QStringLiteral("Here: www.example.org/trip <b>enjoy</b>"), false, 5));
        window->appendSystemLine(QStringLiteral("Alice is Away [lunch]"));
        window->setChatStatusEvent(QStringLiteral("Typing"), 30);
        // Typed but not sent, so the picture also shows text waiting in the input field.
        QTest::keyClicks(window->input(), QStringLiteral("Looks great"));
        QVERIFY(saveShot(window.get(), QStringLiteral("chat-window.png")));
    }

    // Another client's plain text with tags, entities, line breaks and
    // leading blanks, shown as written beside this client's own markup.
    void plainTextFromAnotherClient()
    {
        FakeDesktop desktop;
        desktop.setNow(Afternoon.toUTC());
        ChatWindow window(newChat(QStringLiteral("sam@tessaline.net"), QStringLiteral("Sam")));
        window->move(40, 30);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->appendMessage(line(QStringLiteral("if x<y and y>z then ok"), false, 1));
        window->appendMessage(line(QStringLiteral("2 < 3, AT&T <b>not bold</b> &amp;"), false, 2));
        window->appendMessage(line(QStringLiteral("first line\n  indented\n\nafter a blank line"), false, 3));
        window->appendMessage(line(QStringLiteral("<font color=\"#2f5f9e\" face=\"Tahoma\" size=\"2\">mine, "
                                                  "&lt;in colour&gt;</font><img source=\"image_e01\">"),
            true, 4));
        QVERIFY(saveShot(window.get(), QStringLiteral("chat-plain-text.png")));
    }

    void roomWindow()
    {
        FakeDesktop desktop;
        ChatWindow window(newRoom(QStringLiteral("lounge")));
        window->move(40, 30);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        CGCMessage message;
        message.room = QStringLiteral("lounge");
        message.from = QStringLiteral("bob");
        message.text = QStringLiteral("Morning all <img source=\"image_e02\">");
        window->incomingGCMessage(message);
        message.from = QStringLiteral("carol");
        message.text = QStringLiteral("Hello! Meeting at ten?");
        message.nickColor = 0x008000;
        window->incomingGCMessage(message);
        message.from = QStringLiteral("bob");
        message.text = QStringLiteral("just between us");
        message.recipients = QStringList { QStringLiteral("me") };
        // The same message object serves all three lines and keeps what was set before. Without
        // this the third line would carry the colour given to the second.
        message.nickColor = 0;
        window->incomingGCMessage(message);
        QVERIFY(saveShot(window.get(), QStringLiteral("room-window.png")));
    }

    void emoticonPickerOpen()
    {
        FakeDesktop desktop;
        ChatWindow window(newChat(QStringLiteral("alice@tessaline.net"), QStringLiteral("Alice")));
        window->move(40, 30);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        bool saved = false;
        // Clicking the emoticon button does not return while the modal picker is open, so the
        // picture is taken from a timer started beforehand. The click on the first emoticon ends
        // the choice and lets the test go on.
        QTimer::singleShot(300, this, [&] {
            auto *picker = qobject_cast<CSmileWindow *>(QApplication::activeModalWidget());
            QVERIFY(picker);
            saved = saveShot(window.get(), QStringLiteral("emoticon-picker.png"));
            picker->button(0)->click();
        });
        window->emotionButton()->click();
        // Still false when the timer never fired or found no picker, so the test cannot pass
        // without a picture.
        QVERIFY(saved);
    }
};

QTEST_MAIN(TestChatScreenshots)
#include "tst_chatscreenshots.moc"
