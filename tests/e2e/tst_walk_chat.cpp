#include <QtTest>

#include "Common/CAppConfig.h"
#include "Common/CMsgHistory.h"
#include "Common/CProfile.h"
#include "Common/ProfileFolders.h"
#include "tests/e2e/TlmClient.h"
#include "tests/e2e/TwoUsers.h"
#include "tests/e2e/XDriver.h"

// Two users of the home server talk the way users do: through the chat
// windows with emoticons, colours and typing notices, a line written while
// the other is away, the toast, the pending-event caption and the blinking
// row of a line to a closed window, and the history browser with its
// search. Everything the test checks it reads from the windows of the
// receiving copy and from the history files that copy writes.
using namespace XDriver;

namespace
{

// Places in the windows of the default skin (window coordinates); the chat
// window opens at its stored size.
constexpr QPoint ChatInput(145, 280);
constexpr QPoint EmoticonButton(252, 273);
constexpr QPoint HistoryButton(252, 291);
constexpr QPoint FirstContactRow(90, 121);
constexpr QPoint FileMenuButton(98, 40);
// The row of the one contact, under its group's heading.
constexpr QRect FirstContactRect(58, 113, 170, 17);
// One emoticon of the picker's six by six grid: its top-left cell is at
// (4, 4), the cells 19 pixels apart.
constexpr int EmoticonStep = 19;
constexpr int EmoticonFirst = 13;
// The contact card painted into the chat window: its status line changes
// while the other side types.
QRect cardRect(const QSize &window)
{
    return QRect(130, window.height() - 85, 200, 52);
}

} // namespace

class TestWalkChat : public QObject, private TwoUsers
{
    Q_OBJECT
private:
    // Each one's chat window with the other.
    QString m_aliceChat;
    QString m_bobChat;

    // The history file that one copy keeps of a contact, newest first.
    QList<CMessage> historyOf(const TlmClient &client, const User &owner, const User &contact) const
    {
        CAppConfig::instance().strProfilesDir = client.dataDir() + QStringLiteral("/profiles");
        CAppConfig::instance().currentProfile = owner.login;
        CMsgHistory history(jidOf(contact), CMsgHistory::ModeRead);
        QList<CMessage> messages;
        while (std::unique_ptr<CMessage> message = history.readPrevious())
            messages << *message;
        return messages;
    }

    // The newest line of that file that came from the contact, once it holds
    // the text.
    bool waitIncoming(const TlmClient &client, const User &owner, const User &contact, const QString &text,
        CMessage *found) const
    {
        return QTest::qWaitFor(
            [&] {
                for (const CMessage &message : historyOf(client, owner, contact)) {
                    if (!message.outgoing && message.text.contains(text)) {
                        *found = message;
                        return true;
                    }
                }
                return false;
            },
            Timeout);
    }

    // The colour under a point of a window, as the colour strip would pick it.
    QColor pixelAt(
        const TlmClient &client, const QString &window, const QPoint &at, const QString &file) const
    {
        const QImage shot = client.screenshot(window, file);
        return shot.isNull() ? QColor() : QColor(shot.pixel(at));
    }

    // Picks a colour on the strip, types the text, adds the emoticon of that
    // place in the picker and sends the whole line. The colour picked, or
    // an invalid one when a step failed.
    QColor writeLine(TlmClient &client, const QString &chat, const QPoint &strip, int emoticon,
        const QString &text, const QString &shot)
    {
        const QColor colour = pixelAt(client, chat, strip, shot + QStringLiteral("-before.png"));
        if (!clickAt(chat, ChatInput.x(), ChatInput.y()) || !clickAt(chat, strip.x(), strip.y())
            || !typeText(chat, text))
            return QColor();
        const QStringList before = windowsOf(client.pid());
        if (!clickAt(chat, EmoticonButton.x(), EmoticonButton.y()))
            return QColor();
        const QString picker = waitNewWindow(client.pid(), before);
        if (picker.isEmpty())
            return QColor();
        client.screenshot(picker, shot + QStringLiteral("-picker.png"));
        const int column = emoticon % 6;
        const int row = emoticon / 6;
        if (!clickAt(picker, EmoticonFirst + EmoticonStep * column, EmoticonFirst + EmoticonStep * row))
            return QColor();
        // The picker closes with the pick; the emoticon is in the input then.
        if (!waitClosed(client.pid(), picker) || !waitSteady(chat))
            return QColor();
        client.screenshot(chat, shot + QStringLiteral("-typed.png"));
        if (!pressKey(chat, QStringLiteral("Return")))
            return QColor();
        return colour;
    }

    // While one side types, the other's contact card changes from "Idle"
    // (to "Typing"); it reads "Idle" again a few seconds after the typing
    // stopped.
    bool showsTyping(const QString &typistChat, const TlmClient &watcher, const QString &watcherChat,
        const QString &text) const
    {
        const QString shot = QStringLiteral("typing");
        const QRect card = cardRect(geometry(watcherChat).size());
        QImage idle;
        // Two equal looks: the window has painted.
        if (!QTest::qWaitFor(
                [&] {
                    const QImage look
                        = watcher.screenshot(watcherChat, shot + QStringLiteral("-idle.png")).copy(card);
                    const bool steady = !look.isNull() && look == idle;
                    idle = look;
                    return steady;
                },
                10000))
            return false;
        if (!typeInto(typistChat, ChatInput.x(), ChatInput.y(), text))
            return false;
        if (!QTest::qWaitFor(
                [&] {
                    const QImage look
                        = watcher.screenshot(watcherChat, shot + QStringLiteral(".png")).copy(card);
                    return !look.isNull() && look != idle;
                },
                3000))
            return false;
        return QTest::qWaitFor(
            [&] {
                return watcher.screenshot(watcherChat, shot + QStringLiteral("-after.png")).copy(card)
                    == idle;
            },
            10000);
    }

    // Quits through the main window's File menu.
    bool quitThroughMenu(TlmClient &client, const QString &main)
    {
        if (openPopup(client.pid(), main, FileMenuButton.x(), FileMenuButton.y()).isEmpty())
            return false;
        bool ok = false;
        xdotool({ "key", "x" }, &ok);
        return ok && client.waitForExit(Timeout);
    }

    // Once the contact's row is painted in the list; for a row that blinks,
    // once it was seen in two looks.
    bool waitContactRow(const TlmClient &client, const QString &main, bool blinking = false) const
    {
        QImage first;
        return QTest::qWaitFor(
            [&] {
                const QImage row
                    = client.screenshot(main, QStringLiteral("main-row.png")).copy(FirstContactRect);
                if (colourCount(row) < 4)
                    return false;
                if (first.isNull())
                    first = row;
                return !blinking || row != first;
            },
            Timeout);
    }

    // A copy started again: it signs in by itself with the remembered
    // profile, or its logon screen shows that profile ready to sign in.
    QString startAndSignIn(TlmClient &client, const User &user)
    {
        if (!client.start())
            return QString();
        // Its caption may already mark a waiting event.
        const auto mainWindow = [&] {
            for (const QString &title : { user.login, QStringLiteral("* ") + user.login }) {
                const QStringList found = XDriver::windows(title, client.pid());
                if (!found.isEmpty())
                    return found.first();
            }
            return QString();
        };
        QString main;
        (void)QTest::qWaitFor(
            [&] {
                main = mainWindow();
                return !main.isEmpty()
                    || !XDriver::windows(QStringLiteral("Tessaline Messenger"), client.pid()).isEmpty();
            },
            Timeout);
        QString why;
        if (main.isEmpty() && client.signIn(&why))
            (void)QTest::qWaitFor([&] { return !(main = mainWindow()).isEmpty(); }, Timeout);
        return main;
    }

private slots:
    void initTestCase()
    {
        QString why;
        QVERIFY2(prepare(&why), qPrintable(why));
        m_aliceUser.nick = QStringLiteral("Alice");
        m_bobUser.nick = QStringLiteral("Bob");
    }

    // Both make their profiles on the logon screen; their server rosters
    // hold each other before their first sign-in.
    void signOnAsContacts()
    {
        QString why;
        QVERIFY2(signOnKnowingEachOther(&why), qPrintable(why));
        // Each sees the other online.
        QVERIFY(waitContactRow(*m_alice, m_aliceMain));
        QVERIFY(waitContactRow(*m_bob, m_bobMain));
        m_alice->screenshot(m_aliceMain, QStringLiteral("main-contact.png"));
        m_bob->screenshot(m_bobMain, QStringLiteral("main-contact.png"));
    }

    // Alice opens the chat from her list and writes with a colour and an
    // emoticon; Bob's window opens with the line; Bob's typing shows in
    // Alice's window, and his answer comes back the same way.
    void chatBothWays()
    {
        QVERIFY2(!m_aliceMain.isEmpty() && !m_bobMain.isEmpty(), "not signed on");
        QVERIFY(doubleClickAt(m_aliceMain, FirstContactRow.x(), FirstContactRow.y()));
        m_aliceChat = m_alice->waitWindow(m_bobUser.nick);
        QVERIFY2(!m_aliceChat.isEmpty(), qPrintable(m_alice->output()));

        const QColor aliceColour = writeLine(*m_alice, m_aliceChat, QPoint(345, 285), 0,
            QStringLiteral("Hello Bob, how are you? "), QStringLiteral("chat-out"));
        QVERIFY(aliceColour.isValid());

        m_bobChat = m_bob->waitWindow(m_aliceUser.nick);
        QVERIFY2(!m_bobChat.isEmpty(), qPrintable(m_bob->output()));
        CMessage received;
        QVERIFY(waitIncoming(*m_bob, m_bobUser, m_aliceUser, QStringLiteral("how are you?"), &received));

        // Bob's window came up by itself while Alice was typing: her next
        // keys, typed into whatever has the keyboard, still reach her own
        // window and go to Bob, not into his window back to her.
        QVERIFY(waitSteady(m_bobChat));
        bool typed = false;
        xdotool({ "type", "--delay", "10", "still typing to Bob" }, &typed);
        QVERIFY(typed);
        xdotool({ "key", "Return" }, &typed);
        QVERIFY(typed);
        CMessage mine;
        QVERIFY2(waitIncoming(*m_bob, m_bobUser, m_aliceUser, QStringLiteral("still typing to Bob"), &mine),
            "the keys did not reach Alice's window");
        for (const CMessage &line : historyOf(*m_bob, m_bobUser, m_aliceUser))
            QVERIFY2(!(line.outgoing && line.text.contains(QStringLiteral("still typing"))),
                "Bob's window took Alice's keys");
        m_bob->screenshot(m_bobChat, QStringLiteral("chat-opened-quietly.png"));
        QVERIFY2(
            received.text.contains(QStringLiteral("<img source=\"image_e01\">")), qPrintable(received.text));
        QVERIFY2(received.text.contains(QStringLiteral("color=\"%1\"").arg(aliceColour.name())),
            qPrintable(received.text + QLatin1Char(' ') + aliceColour.name()));
        m_bob->screenshot(m_bobChat, QStringLiteral("chat-in.png"));

        QVERIFY(showsTyping(m_bobChat, *m_alice, m_aliceChat, QStringLiteral("Fine")));

        const QColor bobColour = writeLine(*m_bob, m_bobChat, QPoint(300, 290), 7,
            QStringLiteral(", thanks! "), QStringLiteral("chat-reply"));
        QVERIFY(bobColour.isValid());
        QVERIFY(bobColour != aliceColour);
        QVERIFY(waitIncoming(*m_alice, m_aliceUser, m_bobUser, QStringLiteral("thanks!"), &received));
        QVERIFY2(
            received.text.contains(QStringLiteral("<img source=\"image_e08\">")), qPrintable(received.text));
        QVERIFY2(received.text.contains(QStringLiteral("color=\"%1\"").arg(bobColour.name())),
            qPrintable(received.text));
        m_alice->screenshot(m_aliceChat, QStringLiteral("chat-both.png"));
        m_bob->screenshot(m_bobChat, QStringLiteral("chat-both.png"));

        // And the other way round; that line goes out as it stands.
        QVERIFY(showsTyping(m_aliceChat, *m_bob, m_bobChat, QStringLiteral("Great, see you")));
        QVERIFY(pressKey(m_aliceChat, QStringLiteral("Return")));
        QVERIFY(waitIncoming(*m_bob, m_bobUser, m_aliceUser, QStringLiteral("see you"), &received));
        // Still this client's markup between two copies (the formatted text
        // is read before the plain body that other clients get).
        QVERIFY2(received.text.startsWith(QStringLiteral("<font color=\"%1\"").arg(aliceColour.name())),
            qPrintable(received.text));

        // Text that looks like markup is typed text: it arrives as it was
        // typed, in the writer's colour.
        QVERIFY(
            typeInto(m_aliceChat, ChatInput.x(), ChatInput.y(), QStringLiteral("if x<y & <b>z</b> &amp;")));
        QVERIFY(pressKey(m_aliceChat, QStringLiteral("Return")));
        QVERIFY(waitIncoming(*m_bob, m_bobUser, m_aliceUser, QStringLiteral("if x&lt;y"), &received));
        QVERIFY2(received.text.contains(QStringLiteral("if x&lt;y &amp; &lt;b&gt;z&lt;/b&gt; &amp;amp;")),
            qPrintable(received.text));
        QVERIFY2(received.text.startsWith(QStringLiteral("<font color=\"%1\"").arg(aliceColour.name())),
            qPrintable(received.text));
        m_bob->screenshot(m_bobChat, QStringLiteral("chat-typed-markup.png"));
    }

    // Bob quits through the menu, right after Alice's last line came in (a
    // chat window asks before it closes on a line that has just arrived;
    // quitting asks nothing). Alice writes to him while he is away.
    // When he signs in again the line waits for him: the toast, the
    // pending-event mark in his caption and Alice's blinking row; opening
    // her row shows it with the minute it was written.
    void offlineLine()
    {
        QVERIFY2(!m_aliceChat.isEmpty() && !m_bobChat.isEmpty(), "no chat");
        QVERIFY2(quitThroughMenu(*m_bob, m_bobMain), qPrintable(m_bob->output()));
        m_bobMain.clear();
        m_bobChat.clear();

        // His setting: a line to a closed chat window waits as an event
        // rather than opening the window, as the settings page stores it.
        CAppConfig::instance().strProfilesDir = m_bob->dataDir() + QStringLiteral("/profiles");
        {
            CProfile profile;
            QVERIFY(profile.load(profileFilePath(m_bobUser.login)));
            QVERIFY(profile.options.bPopupMsgs);
            QVERIFY(profile.options.bEnableTimestamping);
            profile.options.bPopupMsgs = false;
            QVERIFY(profile.save(profileFilePath(m_bobUser.login)));
        }

        const QString line = QStringLiteral("Are you there? I have news about the trip");
        QVERIFY(typeInto(m_aliceChat, ChatInput.x(), ChatInput.y(), line));
        QVERIFY(pressKey(m_aliceChat, QStringLiteral("Return")));
        const QDateTime written = QDateTime::currentDateTime();
        m_alice->screenshot(m_aliceChat, QStringLiteral("offline-out.png"));

        // He comes back in a later minute, so the stamp tells the two apart.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return QDateTime::currentDateTime().toString(QStringLiteral("hh:mm"))
                    != written.toString(QStringLiteral("hh:mm"))
                    && written.secsTo(QDateTime::currentDateTime()) >= 3;
            },
            65000));
        m_bobMain = startAndSignIn(*m_bob, m_bobUser);
        QVERIFY2(!m_bobMain.isEmpty(), qPrintable(m_bob->output()));
        const QString pending = m_bob->waitWindow(QStringLiteral("* ") + m_bobUser.login);
        QVERIFY2(!pending.isEmpty(), qPrintable(m_bob->output()));
        const QString popup = m_bob->waitWindow(QStringLiteral("Tessaline"));
        QVERIFY(!popup.isEmpty());
        m_bob->screenshot(popup, QStringLiteral("offline-popup.png"));
        m_bob->screenshot(m_bobMain, QStringLiteral("offline-pending.png"));
        QVERIFY(waitContactRow(*m_bob, m_bobMain, true));
        m_bob->screenshot(m_bobMain, QStringLiteral("offline-pending-blink.png"));
        QVERIFY(XDriver::windows(m_aliceUser.nick, m_bob->pid()).isEmpty());

        CMessage received;
        QVERIFY(
            waitIncoming(*m_bob, m_bobUser, m_aliceUser, QStringLiteral("news about the trip"), &received));
        QVERIFY2(qAbs(received.time.secsTo(written)) <= 5,
            qPrintable(
                received.time.toString(Qt::ISODate) + QLatin1Char(' ') + written.toString(Qt::ISODate)));

        QVERIFY(doubleClickAt(m_bobMain, FirstContactRow.x(), FirstContactRow.y()));
        m_bobChat = m_bob->waitWindow(m_aliceUser.nick);
        QVERIFY2(!m_bobChat.isEmpty(), qPrintable(m_bob->output()));
        QVERIFY(m_bob->waitGone(QStringLiteral("* ") + m_bobUser.login));
        QVERIFY(!m_bob->waitWindow(m_bobUser.login).isEmpty());
        m_bob->screenshot(m_bobChat, QStringLiteral("offline-in.png"));
    }

    // A line to Bob's closed chat window: the toast comes up, his caption
    // marks the pending event, and a click on the toast shows the window
    // again with the line in it.
    void lineToClosedWindow()
    {
        QVERIFY2(!m_bobChat.isEmpty(), "no chat");
        // For a moment after a line came in, closing asks first; the user
        // answers Yes.
        QVERIFY(pressKey(m_bobChat, QStringLiteral("Escape")));
        QVERIFY(waitFor([&] {
            return !windowsOf(m_bob->pid()).contains(m_bobChat)
                || !XDriver::windows(QStringLiteral("Warning"), m_bob->pid()).isEmpty();
        }));
        const QStringList asks = XDriver::windows(QStringLiteral("Warning"), m_bob->pid());
        if (!asks.isEmpty()) {
            QVERIFY(pressKey(asks.first(), QStringLiteral("alt+y")));
            QVERIFY(m_bob->waitGone(QStringLiteral("Warning")));
        }
        QVERIFY(m_bob->waitGone(m_aliceUser.nick));
        QVERIFY(m_bob->waitGone(QStringLiteral("Tessaline")));

        const QString line = QStringLiteral("Call me when you read this");
        QVERIFY(typeInto(m_aliceChat, ChatInput.x(), ChatInput.y(), line));
        QVERIFY(pressKey(m_aliceChat, QStringLiteral("Return")));

        const QString popup = m_bob->waitWindow(QStringLiteral("Tessaline"));
        QVERIFY(!popup.isEmpty());
        QVERIFY(!m_bob->waitWindow(QStringLiteral("* ") + m_bobUser.login).isEmpty());
        QVERIFY(XDriver::windows(m_aliceUser.nick, m_bob->pid()).isEmpty());
        m_bob->screenshot(popup, QStringLiteral("closed-popup.png"));
        m_bob->screenshot(m_bobMain, QStringLiteral("closed-pending.png"));
        QVERIFY(waitContactRow(*m_bob, m_bobMain, true));
        CMessage received;
        QVERIFY(waitIncoming(*m_bob, m_bobUser, m_aliceUser, line, &received));

        QVERIFY(clickAt(popup, 90, 60));
        m_bobChat = m_bob->waitWindow(m_aliceUser.nick);
        QVERIFY2(!m_bobChat.isEmpty(), qPrintable(m_bob->output()));
        QVERIFY(m_bob->waitGone(QStringLiteral("* ") + m_bobUser.login));
        QVERIFY(m_bob->waitGone(QStringLiteral("Tessaline")));
        m_bob->screenshot(m_bobChat, QStringLiteral("closed-in.png"));
    }

    // Bob's history browser of Alice shows today's lines; its search finds
    // a word of an older line, reports a word that is nowhere, and the line
    // found opens in the event reader.
    void historyBrowser()
    {
        QVERIFY2(!m_bobChat.isEmpty(), "no chat");
        QVERIFY(clickAt(m_bobChat, HistoryButton.x(), HistoryButton.y()));
        const QString history = m_bob->waitWindow(m_aliceUser.nick, { m_bobChat });
        QVERIFY2(!history.isEmpty(), qPrintable(m_bob->output()));
        QVERIFY(waitSteady(history));
        m_bob->screenshot(history, QStringLiteral("history-day.png"));

        QVERIFY(pressKey(history, QStringLiteral("alt+f")));
        const QString find = m_bob->waitWindow(QStringLiteral("Find"));
        QVERIFY(!find.isEmpty());
        QVERIFY(typeText(find, QStringLiteral("news")));
        // The line found is selected in the browser: the search has ended.
        const QImage unsearched = grab(history);
        QVERIFY(pressKey(find, QStringLiteral("Return")));
        QVERIFY(waitRepainted(history, unsearched));
        QVERIFY(XDriver::windows(QStringLiteral("Find"), m_bob->pid()).size() == 1);
        m_bob->screenshot(history, QStringLiteral("history-found.png"));
        m_bob->screenshot(find, QStringLiteral("history-find.png"));

        QVERIFY(pressKey(find, QStringLiteral("ctrl+a")));
        QVERIFY(typeText(find, QStringLiteral("zebra")));
        QVERIFY(pressKey(find, QStringLiteral("Return")));
        const QString notFound = m_bob->waitWindow(QStringLiteral("Find"), { find });
        QVERIFY(!notFound.isEmpty());
        m_bob->screenshot(notFound, QStringLiteral("history-not-found.png"));
        QVERIFY(pressKey(notFound, QStringLiteral("Return")));
        QVERIFY(QTest::qWaitFor(
            [&] { return XDriver::windows(QStringLiteral("Find"), m_bob->pid()).size() == 1; }, Timeout));
        QVERIFY(pressKey(find, QStringLiteral("Escape")));
        QVERIFY(m_bob->waitGone(QStringLiteral("Find")));

        const QStringList before = windowsOf(m_bob->pid());
        QVERIFY(pressKey(history, QStringLiteral("Return")));
        const QString reader = waitNewWindow(m_bob->pid(), before);
        QVERIFY2(!reader.isEmpty(), qPrintable(m_bob->output()));
        QVERIFY(waitSteady(reader));
        m_bob->screenshot(reader, QStringLiteral("event-reader.png"));
    }

    void cleanupTestCase()
    {
        m_alice.reset();
        m_bob.reset();
    }
};

QTEST_MAIN(TestWalkChat)
#include "tst_walk_chat.moc"
