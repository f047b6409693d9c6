// Where the keyboard goes while a profile runs: windows that the program
// opens by itself (a chat that a line opened, a file offer, an invitation,
// the toast) leave it with the window the user types in; a chat window
// stays the same window while its contact's name changes; closing and
// switching profiles ask about what is unanswered and never leave the
// program running without a window; and incoming chats keep opening their
// windows however many were closed before.

#include <QTemporaryDir>
#include <QtTest>

#include "Common/SafeRichText.h"
#include "chat/CDlgNewChat.h"
#include "chat/CDlgRecFileTransfer.h"
#include "chat/CSendEdit.h"
#include "chat/ChatDlg.h"
#include "tests/core/SignedOnFixture.h"
#include "tests/skin/DefaultSkin.h"

#include <QLineEdit>

namespace
{

const QString Home = QStringLiteral("home.test");
const QString User = QStringLiteral("tester");
const QString Bob = QStringLiteral("bob@home.test");

QString contactJid(int i)
{
    return QStringLiteral("c%1@home.test").arg(i);
}

QByteArray chatFrom(const QString &jid, const QString &text)
{
    return "<message from='" + jid.toUtf8() + "/Home' type='chat'><body>" + text.toUtf8()
        + "</body></message>";
}

// The window the user is typing in, in this program or another.
struct TypingWindow {
    QLineEdit edit;

    bool activate()
    {
        edit.setWindowTitle(QStringLiteral("typing here"));
        edit.show();
        edit.activateWindow();
        if (!QTest::qWaitForWindowActive(&edit))
            return false;
        edit.setFocus();
        return QApplication::focusWidget() == &edit;
    }
    // The keyboard is still here, and text typed now arrives here.
    bool keepsTheKeyboard()
    {
        if (QApplication::activeWindow() != &edit || QApplication::focusWidget() != &edit)
            return false;
        const QString before = edit.text();
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral(" and more"));
        return edit.text() == before + QStringLiteral(" and more");
    }
};

int shownChats()
{
    int shown = 0;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (qobject_cast<ChatDlg *>(window) && window->isVisible())
            ++shown;
    }
    return shown;
}

} // namespace

class TestWindowFocus : public QObject
{
    Q_OBJECT
private:
    DefaultSkin m_skin;
    SignedOnProfile m_case;

    CMainWindow *mainWindow() const { return m_case.mainWindow(); }

    // Signed on with Bob, Carol (asked, not yet answered) and the contacts
    // c1..cN, all others subscribed both ways; lines open their chats.
    bool signOn(int contacts = 0, const std::function<void(CProfile &)> &adjust = {})
    {
        QByteArray roster = "<item jid='bob@home.test' name='Bob' subscription='both'/>"
                            "<item jid='carol@home.test' subscription='none' ask='subscribe'/>";
        for (int i = 1; i <= contacts; ++i)
            roster += "<item jid='" + contactJid(i).toUtf8() + "' subscription='both'/>";
        return m_case.signOn(User, roster, Bob, [&](CProfile &p) {
            p.options.bPopupMsgs = true;
            p.options.nDelChats = 2;
            if (adjust)
                adjust(p);
        });
    }

    static ChatDlg *waitShownChat(const QString &jid) { return SignedOnProfile::waitShownChat(jid); }

    bool flashed(QWidget *window) const
    {
        for (const FakeDesktop::Flash &flash : m_case.desktop->flashes) {
            if (flash.window == window && flash.invert)
                return true;
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_skin.skin(), "the default skin is missing");
        useTestEndpoints(Home);
    }

    void init() { QVERIFY(m_case.prepare()); }
    void cleanup() { m_case.reset(); }

    // What the program opens by itself comes up behind the window the user
    // types in and calls through its taskbar entry instead.
    void windowsThatOpenByThemselves_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("chat") << QStringLiteral("chat");
        QTest::newRow("closed chat") << QStringLiteral("closed chat");
        QTest::newRow("file offer") << QStringLiteral("file offer");
        QTest::newRow("invitation") << QStringLiteral("invitation");
    }

    void windowsThatOpenByThemselves()
    {
        QFETCH(QString, kind);
        QVERIFY2(signOn(), "the profile did not sign on");
        if (kind == QLatin1String("closed chat")) {
            m_case.server->send(chatFrom(Bob, QStringLiteral("first")));
            ChatDlg *first = waitShownChat(Bob);
            QVERIFY(first);
            first->setKeepOpenFalse();
            first->close();
            QVERIFY(first->isHidden());
        }
        TypingWindow typing;
        QVERIFY(typing.activate());
        QTest::keyClicks(&typing.edit, QStringLiteral("half a sentence"));

        QWidget *opened = nullptr;
        if (kind.endsWith(QLatin1String("chat"))) {
            m_case.server->send(chatFrom(Bob, QStringLiteral("are you there?")));
            opened = waitShownChat(Bob);
            QVERIFY(opened);
            // The toast came up as well, and took nothing either.
            QCOMPARE(m_case.windows->station.popups().size(), 1);
            QVERIFY(m_case.windows->station.popups().first()->isVisible());
        } else if (kind == QLatin1String("file offer")) {
            auto *query = new SendFileQuery;
            query->from = Bob + QStringLiteral("/Home");
            query->url = QStringLiteral("http://127.0.0.1:1/report.txt");
            query->description = QStringLiteral("the report");
            emit m_case.run->session()->protocol.aIncomingFile(query);
            for (QWidget *window : QApplication::topLevelWidgets()) {
                if (qobject_cast<CDlgRecFileTransfer *>(window) && window->isVisible())
                    opened = window;
            }
            QVERIFY(opened);
        } else {
            GROUP_PROP room;
            room.name = QStringLiteral("lobby@conference.home.test");
            room.inviter = Bob;
            emit m_case.run->session()->protocol.aGCInvite(room);
            for (QWidget *window : QApplication::topLevelWidgets()) {
                if (qobject_cast<CDlgNewChat *>(window) && window->isVisible())
                    opened = window;
            }
            QVERIFY(opened);
        }
        QVERIFY(QTest::qWaitForWindowExposed(opened));
        // Whatever the window system sent on showing it has arrived.
        QCoreApplication::processEvents();
        QVERIFY2(typing.keepsTheKeyboard(),
            qPrintable(QStringLiteral("active: %1")
                           .arg(QApplication::activeWindow()
                                   ? QApplication::activeWindow()->metaObject()->className()
                                   : "none")));
        QCOMPARE(typing.edit.text(), QStringLiteral("half a sentence and more"));
        QVERIFY(flashed(opened));
        // The offscreen platform activates whatever it shows, so the focus
        // coming back proves little there: what the window system was asked
        // for tells. Only the quiet showing, never an activation.
        const QList<Platform::WindowCall> asked = m_case.desktop->windowCallsFor(opened);
        QVERIFY(!asked.isEmpty());
        QVERIFY2(!asked.contains(Platform::WindowCall::Activate), "the window was activated");
        if (auto *chat = qobject_cast<ChatDlg *>(opened))
            QVERIFY(chat->input()->toPlainText().isEmpty());
    }

    // A chat the user opens takes the keyboard, also one shown quietly
    // before.
    void windowsTheUserOpensTakeTheKeyboard()
    {
        QVERIFY2(signOn(), "the profile did not sign on");
        TypingWindow typing;
        QVERIFY(typing.activate());
        m_case.server->send(chatFrom(Bob, QStringLiteral("hello")));
        ChatDlg *chat = waitShownChat(Bob);
        QVERIFY(chat);
        QVERIFY(typing.keepsTheKeyboard());

        QVERIFY(!m_case.desktop->windowCallsFor(chat).contains(Platform::WindowCall::Activate));
        m_case.run->contacts()->doDefault(m_case.run->contacts()->findItem(Bob));
        QVERIFY(QTest::qWaitForWindowActive(chat));
        QCOMPARE(ChatDlg::find(Bob), chat);
        QCOMPARE(m_case.desktop->windowCallsFor(chat).last(), Platform::WindowCall::Activate);
    }

    // The contact's name or details arriving while the chat is open change
    // the window in place: the same window, the text being typed kept.
    void nameChangesKeepTheWindow()
    {
        QVERIFY2(signOn(), "the profile did not sign on");
        m_case.run->contacts()->doDefault(m_case.run->contacts()->findItem(Bob));
        const QPointer<ChatDlg> chat = waitShownChat(Bob);
        QVERIFY(chat);
        QTest::keyClicks(chat->input(), QStringLiteral("I was just about to"));

        m_case.server->send("<iq type='set' id='push1'><query xmlns='jabber:iq:roster'>"
                            "<item jid='bob@home.test' name='Robert' subscription='both'/></query></iq>");
        QTRY_VERIFY_WITH_TIMEOUT(chat && chat->windowTitle().contains(QStringLiteral("Robert")), 5000);

        CUserInfo details;
        details.NickName = QStringLiteral("Bobby");
        details.Email = QStringLiteral("bob@example.org");
        // The chat window asked for the details it lacks; the server answers.
        QByteArray answer;
        QTRY_VERIFY(!(answer = detailsAnswer(m_case.server->stanzas(), Bob, details)).isEmpty());
        m_case.server->send(answer);
        QTRY_VERIFY_WITH_TIMEOUT(chat && chat->windowTitle().contains(QStringLiteral("Bobby")), 5000);

        QVERIFY(chat);
        QCOMPARE(ChatDlg::find(Bob), chat.data());
        QVERIFY(chat->isVisible());
        QCOMPARE(chat->input()->toPlainText(), QStringLiteral("I was just about to"));
        int chats = 0;
        for (QWidget *window : QApplication::topLevelWidgets())
            chats += qobject_cast<ChatDlg *>(window) ? 1 : 0;
        QCOMPARE(chats, 1);
    }

    // Twenty chats opened by their lines and closed (kept hidden for a day)
    // take no room: the 21st still opens. The bound counts what is on
    // screen, and a contact's hidden window is shown again.
    void autoOpenAfterClosedChats()
    {
        QVERIFY2(signOn(22), "the profile did not sign on");
        for (int i = 1; i <= 20; ++i) {
            m_case.server->send(chatFrom(contactJid(i), QStringLiteral("line %1").arg(i)));
            ChatDlg *chat = waitShownChat(contactJid(i));
            QVERIFY2(chat, qPrintable(contactJid(i)));
            chat->setKeepOpenFalse();
            chat->close();
            QVERIFY(chat->isHidden());
        }
        m_case.server->send(chatFrom(contactJid(21), QStringLiteral("the 21st")));
        QVERIFY(waitShownChat(contactJid(21)));
        QCOMPARE(shownChats(), 1);

        // Fifteen of the closed ones come back in their own windows.
        for (int i = 1; i <= 15; ++i) {
            ChatDlg *hidden = ChatDlg::find(contactJid(i));
            QVERIFY(hidden && hidden->isHidden());
            m_case.server->send(chatFrom(contactJid(i), QStringLiteral("again %1").arg(i)));
            QCOMPARE(waitShownChat(contactJid(i)), hidden);
        }
        QCOMPARE(shownChats(), 16);

        // Sixteen on screen: a contact without a window waits in the queue.
        m_case.server->send(chatFrom(contactJid(22), QStringLiteral("the 22nd")));
        QTRY_COMPARE_WITH_TIMEOUT(m_case.run->layer->events().countFor(contactJid(22)), 1, 5000);
        QVERIFY(!ChatDlg::find(contactJid(22)));
        QCOMPARE(shownChats(), 16);
    }

    // Without a notification-area icon, closing the main window ends the
    // program or keeps the window: never a program running with no window.
    void closeWithoutTray_data()
    {
        QTest::addColumn<bool>("pending");
        QTest::addColumn<int>("answer"); // 0 Yes, 1 No
        QTest::addColumn<bool>("quits");
        QTest::newRow("nothing unanswered") << false << 0 << true;
        QTest::newRow("unanswered, Yes") << true << 0 << true;
        QTest::newRow("unanswered, No") << true << 1 << false;
    }

    void closeWithoutTray()
    {
        QFETCH(bool, pending);
        QFETCH(int, answer);
        QFETCH(bool, quits);
        m_case.desktop->trayAvailable = false;
        QVERIFY2(signOn(), "the profile did not sign on");
        CMainWindow *main = mainWindow();
        QVERIFY(!main->trayIcon());
        main->show();
        QVERIFY(main->isVisible());
        if (pending)
            m_case.server->send("<presence from='dave@home.test' type='subscribe'/>");
        QTRY_COMPARE_WITH_TIMEOUT(
            m_case.run->layer->events().countOfType(CMessage::SubscriptionRequest), pending ? 1 : 0, 5000);
        QSignalSpy quit(m_case.run->layer.get(), &CBLayer::quit);
        if (pending)
            m_case.desktop->answerButton(answer);

        main->close();

        QCOMPARE(m_case.desktop->calls.size(), pending ? 1 : 0);
        // Kept, it is on screen; ending, it goes at once, and the program
        // ends once the account has signed off.
        QCOMPARE(main->isVisible(), !quits);
        if (quits)
            QTRY_COMPARE(quit.size(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(quit.size(), quits ? 1 : 0);
    }

    // The question says what is pending and what really is lost; switching
    // to another user asks the same.
    void unansweredQuestion_data()
    {
        QTest::addColumn<int>("subscriptions");
        QTest::addColumn<int>("offers");
        QTest::addColumn<bool>("invitation");
        QTest::addColumn<QString>("text");
        QTest::newRow("a subscription request")
            << 1 << 0 << false
            << QStringLiteral("You have not answered 1 subscription request.\n"
                              "The subscription request comes again at the next sign-on.");
        QTest::newRow("file offers, one waiting")
            << 0 << 5 << false
            << QStringLiteral("You have not answered 5 file offers.\n"
                              "The file offers are kept nowhere else and lost when the program ends.");
        QTest::newRow("all three")
            << 2 << 1 << true
            << QStringLiteral(
                   "You have not answered 2 subscription requests, 1 file offer, 1 room invitation.\n"
                   "The subscription requests come again at the next sign-on.\n"
                   "The file offers and room invitations are kept nowhere else and lost when the "
                   "program ends.");
    }

    void unansweredQuestion()
    {
        QFETCH(int, subscriptions);
        QFETCH(int, offers);
        QFETCH(bool, invitation);
        QFETCH(QString, text);
        QVERIFY2(signOn(), "the profile did not sign on");
        for (int i = 0; i < subscriptions; ++i)
            m_case.server->send(
                "<presence from='new" + QByteArray::number(i) + "@home.test' type='subscribe'/>");
        QTRY_COMPARE_WITH_TIMEOUT(
            m_case.run->layer->events().countOfType(CMessage::SubscriptionRequest), subscriptions, 5000);
        // More offers from one sender than open as dialogs: the rest wait.
        for (int i = 0; i < offers; ++i) {
            auto *query = new SendFileQuery;
            query->from = Bob + QStringLiteral("/Home");
            query->url = QStringLiteral("http://127.0.0.1:1/file%1.txt").arg(i);
            emit m_case.run->session()->protocol.aIncomingFile(query);
        }
        if (invitation) {
            GROUP_PROP room;
            room.name = QStringLiteral("lobby@conference.home.test");
            room.inviter = Bob;
            emit m_case.run->session()->protocol.aGCInvite(room);
        }
        QSignalSpy quit(m_case.run->layer.get(), &CBLayer::quit);

        // Switching to another user: No keeps this one running.
        m_case.desktop->answerButton(1);
        emit mainWindow()->changeProfile(QStringLiteral("other"));
        QCOMPARE(quit.size(), 0);
        QCOMPARE(m_case.desktop->calls.size(), 1);
        QCOMPARE(m_case.desktop->calls.at(0).caption, QStringLiteral("TL: Change User"));
        QCOMPARE(m_case.desktop->calls.at(0).text,
            SafeRichText::asRichText(text + QStringLiteral("\n\nChange the user anyway?")));

        m_case.desktop->answerButton(1);
        m_case.run->layer->closeProgram();
        QCOMPARE(quit.size(), 0);
        QCOMPARE(m_case.desktop->calls.size(), 2);
        QCOMPARE(m_case.desktop->calls.at(1).caption, QStringLiteral("TL: Quit"));
        QCOMPARE(m_case.desktop->calls.at(1).text,
            SafeRichText::asRichText(text + QStringLiteral("\n\nQuit anyway?")));

        m_case.desktop->answerButton(0);
        emit mainWindow()->changeProfile(QStringLiteral("other"));
        QTRY_COMPARE(quit.size(), 1);
        QCOMPARE(quit.at(0).at(0).toInt(), 1);
    }

    // A refused request reads as a refusal; a withdrawn authorization as a
    // removal, whichever of the roster push and the notice comes first.
    void refusalAndRemovalTexts()
    {
        QVERIFY2(signOn(), "the profile did not sign on");
        const QString carol = QStringLiteral("carol@home.test");
        m_case.server->send("<iq type='set' id='push1'><query xmlns='jabber:iq:roster'>"
                            "<item jid='carol@home.test' subscription='none'/></query></iq>"
                            "<presence from='carol@home.test' type='unsubscribed'/>");
        m_case.server->send("<iq type='set' id='push2'><query xmlns='jabber:iq:roster'>"
                            "<item jid='bob@home.test' name='Bob' subscription='from'/></query></iq>"
                            "<presence from='bob@home.test' type='unsubscribed'/>");
        QTRY_VERIFY_WITH_TIMEOUT(m_case.run->layer->events().countFor(carol) == 1
                && m_case.run->layer->events().countFor(Bob) == 1,
            5000);
        QCOMPARE(m_case.run->layer->events().findLastFor(carol)->msg.text,
            QStringLiteral("<big>[System Message]</big><br>Your authorization request has been refused."));
        QCOMPARE(m_case.run->layer->events().findLastFor(Bob)->msg.text,
            QStringLiteral("<big>[System Message]</big><br>Your authorization has been removed!"));
    }
};

QTEST_MAIN(TestWindowFocus)
#include "tst_windowfocus.moc"
