// Where the windows of a running profile open, on a laptop screen of
// 1280 x 900 with a second one of 1024 x 768 to its right: beside the
// window the user types in, never on a corner another window holds, and
// whole on the screen they open on or come back to. Run again on a real X screen of
// 1280 x 900 (Xvfb), where it also takes pictures of the windows.

#include <QtTest>

#include "Common/CMsgHistory.h"
#include "chat/CDlgEvent.h"
#include "chat/CDlgFileTransfer.h"
#include "chat/CDlgHistory.h"
#include "chat/CDlgRecFileTransfer.h"
#include "chat/ChatDlg.h"
#include "dialogs/CDlgUsersSearch.h"
#include "mainwindow/CMainWindow.h"
#include "mainwindow/ContactProfile.h"
#include "mainwindow/ContactView.h"
#include "platform/ui/WindowSystem.h"
#include "tests/chat/Screenshots.h"
#include "tests/core/SignedOnFixture.h"
#include "tests/skin/DefaultSkin.h"

#include <QLineEdit>
#include <QMenu>
#include <QScreen>

namespace
{

const QString Home = QStringLiteral("home.test");
const QString User = QStringLiteral("tester");
const QString Bob = QStringLiteral("bob@home.test");
const QRect Laptop(0, 0, 1280, 900);
const QRect Beside(1280, 0, 1024, 768);

QString contactJid(int i)
{
    return QStringLiteral("c%1@home.test").arg(i);
}

QByteArray chatFrom(const QString &jid, const QString &text)
{
    return "<message from='" + jid.toUtf8() + "/Home' type='chat'><body>" + text.toUtf8()
        + "</body></message>";
}

template <class T> QList<T *> shown()
{
    QList<T *> windows;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *typed = qobject_cast<T *>(window); typed && window->isVisible())
            windows << typed;
    }
    return windows;
}

bool onXScreen()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

QString describe(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The screen area a frame stands whole on; null when none holds all of it.
QRect screenHolding(const QRect &frame)
{
    for (const QScreen *screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().contains(frame))
            return screen->availableGeometry();
    }
    return QRect();
}

} // namespace

class TestWindowPlacement : public QObject
{
    Q_OBJECT
private:
    DefaultSkin m_skin;
    SignedOnProfile m_case;

    CMainWindow *mainWindow() const { return m_case.mainWindow(); }
    ContactProfile *contacts() const { return m_case.run->contacts(); }

    bool signOn(int contacts = 0, const std::function<void(CProfile &)> &adjust = {})
    {
        QByteArray roster = "<item jid='bob@home.test' name='Bob' subscription='both'/>";
        for (int i = 1; i <= contacts; ++i)
            roster += "<item jid='" + contactJid(i).toUtf8() + "' subscription='both'/>";
        return m_case.signOn(User, roster, Bob, [&](CProfile &p) {
            p.options.bPopupMsgs = true;
            if (adjust)
                adjust(p);
        });
    }

    static ChatDlg *waitShownChat(const QString &jid) { return SignedOnProfile::waitShownChat(jid); }

    // The user works in that window: it has the keyboard.
    static bool typeIn(QWidget *window)
    {
        window->show();
        window->raise();
        window->activateWindow();
        return QTest::qWaitForWindowActive(window);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_skin.skin(), "the default skin is missing");
        useTestEndpoints(Home);
        QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry(), Laptop);
    }

    void init() { QVERIFY(m_case.prepare()); }
    void cleanup() { m_case.reset(); }

    // The user chats with Bob; three more contacts write. Each window gets
    // a corner of its own, none over the one the user types in, all whole
    // on the laptop screen.
    void chatWindowsCascade()
    {
        QVERIFY2(signOn(3), "the profile did not sign on");
        contacts()->doDefault(contacts()->findItem(Bob));
        ChatDlg *typing = waitShownChat(Bob);
        QVERIFY(typing);
        QVERIFY(typeIn(typing));
        QList<QRect> places { typing->frameGeometry() };
        for (int i = 1; i <= 3; ++i) {
            m_case.server->send(chatFrom(contactJid(i), QStringLiteral("hello %1").arg(i)));
            ChatDlg *opened = waitShownChat(contactJid(i));
            QVERIFY2(opened, qPrintable(contactJid(i)));
            const QRect place = opened->frameGeometry();
            QVERIFY2(Laptop.contains(place), qPrintable(describe(place)));
            QVERIFY2(!place.intersects(typing->frameGeometry()), qPrintable(describe(place)));
            for (const QRect &other : places)
                QVERIFY2(other.topLeft() != place.topLeft(), qPrintable(describe(place)));
            places << place;
            QCOMPARE(QApplication::activeWindow(), typing);
        }
        if (onXScreen())
            QVERIFY(saveScreen(QStringLiteral("placement-chat-cascade.png")));
    }

    // A stranger's chat that opens while the user types in a window stands
    // beside it where the screen has room, else below it in the stack; the
    // keyboard stays where it was, and what is typed arrives there.
    void chatOpenedByItselfLeavesTheTypingInSight_data()
    {
        QTest::addColumn<QRect>("typingAt");
        QTest::addColumn<bool>("room");
        QTest::newRow("room on the right") << QRect(40, 200, 380, 420) << true;
        QTest::newRow("room on the left only") << QRect(860, 200, 420, 420) << true;
        QTest::newRow("no room on either side") << QRect(200, 100, 880, 700) << false;
    }
    void chatOpenedByItselfLeavesTheTypingInSight()
    {
        QFETCH(QRect, typingAt);
        QFETCH(bool, room);
        QVERIFY2(signOn(), "the profile did not sign on");
        QList<std::pair<QWidget *, Platform::WindowCall>> calls;
        Platform::setWindowCallObserver([&calls](QWidget *window, Platform::WindowCall call) {
            calls.append({ window, call });
        });
        const auto stopObserving = qScopeGuard([] { Platform::setWindowCallObserver({}); });
        QLineEdit typing;
        typing.setGeometry(typingAt);
        QVERIFY(typeIn(&typing));
        QTest::keyClicks(&typing, QStringLiteral("half a sent"));

        const QString stranger = QStringLiteral("zed@elsewhere.test");
        m_case.server->send(chatFrom(stranger, QStringLiteral("hi, remember me?")));
        ChatDlg *opened = waitShownChat(stranger);
        QVERIFY(opened);
        const QRect place = opened->frameGeometry();
        QVERIFY2(Laptop.contains(place), qPrintable(describe(place)));
        QCOMPARE(!place.intersects(typing.frameGeometry()), room);
        const std::pair<QWidget *, Platform::WindowCall> keptAbove { &typing,
            Platform::WindowCall::KeepAbove };
        QCOMPARE(calls.contains(keptAbove), !room);
        if (!room)
            QVERIFY(calls.indexOf(keptAbove) > calls.indexOf({ opened, Platform::WindowCall::ShowQuietly }));
        // On an X screen the typing really stands over the chat.
        if (onXScreen() && !room)
            QTRY_COMPARE(QApplication::widgetAt(place.intersected(typing.frameGeometry()).center()), &typing);
        QTRY_COMPARE(QApplication::activeWindow(), &typing);
        QCOMPARE(QApplication::focusWidget(), &typing);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ence"));
        QCOMPARE(typing.text(), QStringLiteral("half a sentence"));
    }

    // With the list near the right edge of the screen, the chats the user
    // opens from it stand beside it on the side with room, one below the
    // other, never over the list and never at the far corner.
    void chatsTheUserOpensStandBesideTheList()
    {
        const QRect saved(Laptop.right() + 1 - 260, 60, 260, 520);
        QVERIFY2(signOn(2, [&](CProfile &p) { p.geom = saved; }), "the profile did not sign on");
        CMainWindow *list = mainWindow();
        // The fixture keeps the list off screen; here it is the window typed in.
        list->hide();
        list->setAttribute(Qt::WA_DontShowOnScreen, false);
        QList<QRect> places;
        for (const QString &jid : { Bob, contactJid(1), contactJid(2) }) {
            QVERIFY(typeIn(list));
            contacts()->doDefault(contacts()->findItem(jid));
            ChatDlg *opened = waitShownChat(jid);
            QVERIFY2(opened, qPrintable(jid));
            const QRect place = opened->frameGeometry();
            const QRect listPlace = list->frameGeometry();
            QVERIFY2(Laptop.contains(place), qPrintable(describe(place)));
            QVERIFY2(!place.intersects(listPlace), qPrintable(describe(place) + " " + describe(listPlace)));
            QCOMPARE(place.right(), listPlace.left() - 1);
            for (const QRect &other : std::as_const(places))
                QVERIFY2(other.topLeft() != place.topLeft(), qPrintable(describe(place)));
            places << place;
        }
        QCOMPARE(places.at(0).top(), list->frameGeometry().top());
        if (onXScreen())
            QVERIFY(saveScreen(QStringLiteral("placement-beside-the-list.png")));
    }

    // A file offer that comes while the user fills in "Send a file" does
    // not cover that dialog.
    void fileOfferBesideTheSendDialog()
    {
        QVERIFY2(signOn(), "the profile did not sign on");
        SendFileQuery query;
        query.to = Bob;
        emit contacts()->aOpenFileTransferDialog(query);
        const QList<CDlgFileTransfer *> sending = shown<CDlgFileTransfer>();
        QCOMPARE(sending.size(), 1);
        QVERIFY(typeIn(sending.first()));

        auto *offer = new SendFileQuery;
        offer->from = Bob + QStringLiteral("/Home");
        offer->url = QStringLiteral("http://127.0.0.1:1/report.txt");
        emit m_case.run->session()->protocol.aIncomingFile(offer);
        const QList<CDlgRecFileTransfer *> receiving = shown<CDlgRecFileTransfer>();
        QCOMPARE(receiving.size(), 1);
        const QRect send = sending.first()->frameGeometry();
        const QRect receive = receiving.first()->frameGeometry();
        QVERIFY2(receive.topLeft() != send.topLeft(), qPrintable(describe(receive)));
        QVERIFY2(Laptop.contains(send), qPrintable(describe(send)));
        QVERIFY2(Laptop.contains(receive), qPrintable(describe(receive)));
    }

    // Opened while the user works low on the laptop screen, History, Users
    // Search and a chat still stand whole on it.
    void windowsFitTheSmallScreen_data()
    {
        QTest::addColumn<QString>("window");
        QTest::newRow("history") << QStringLiteral("history");
        QTest::newRow("users search") << QStringLiteral("users search");
        QTest::newRow("chat") << QStringLiteral("chat");
    }
    void windowsFitTheSmallScreen()
    {
        QFETCH(QString, window);
        QVERIFY2(signOn(), "the profile did not sign on");
        // The user works in a window at the bottom right corner, where the
        // contact list usually stands.
        QLineEdit typing;
        typing.resize(250, 370);
        typing.move(Laptop.right() + 1 - typing.width(), Laptop.bottom() + 1 - typing.height());
        QVERIFY(typeIn(&typing));

        QWidget *opened = nullptr;
        if (window == QLatin1String("history")) {
            // A day to show.
            m_case.server->send(chatFrom(Bob, QStringLiteral("hi")));
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(CMsgHistory::filePathFor(Bob)), 5000);
            contacts()->emitHistory(contacts()->findItem(Bob));
            opened = shown<CDlgHistory>().value(0);
        } else if (window == QLatin1String("users search")) {
            CMainWindow *main = mainWindow();
            emit main->editMenu()->aboutToShow();
            for (QAction *item : main->editMenu()->actions()) {
                if (item->data().isValid() && item->data().toInt() == CMainWindow::MenuSearchUsers)
                    item->trigger();
            }
            QTRY_VERIFY_WITH_TIMEOUT(!shown<CDlgUsersSearch>().isEmpty(), 5000);
            opened = shown<CDlgUsersSearch>().value(0);
        } else {
            contacts()->doDefault(contacts()->findItem(Bob));
            opened = waitShownChat(Bob);
        }
        QVERIFY(opened);
        QVERIFY(QTest::qWaitForWindowExposed(opened));
        const QRect place = opened->frameGeometry();
        QVERIFY2(Laptop.contains(place), qPrintable(describe(place)));
        if (onXScreen())
            QVERIFY(saveScreen(QStringLiteral("placement-%1.png").arg(QString(window).replace(' ', '-'))));
    }

    // With the main window at the right edge of a screen, the event reader
    // that a double click on a stranger's subscription request opens, and
    // a chat window that a line waiting at sign-on opens, stand whole on
    // that screen, their title bars in sight.
    void openedWindowsOnTheScreen_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QRect>("screen");
        QTest::newRow("event reader, laptop screen") << QStringLiteral("event") << Laptop;
        QTest::newRow("event reader, small screen") << QStringLiteral("event") << Beside;
        QTest::newRow("chat at sign-on, laptop screen") << QStringLiteral("chat") << Laptop;
        QTest::newRow("chat at sign-on, small screen") << QStringLiteral("chat") << Beside;
    }
    void openedWindowsOnTheScreen()
    {
        QFETCH(QString, window);
        QFETCH(QRect, screen);
        if (screen == Beside && QGuiApplication::screens().size() < 2)
            QSKIP("one screen only");
        const QRect saved(screen.right() + 1 - 260, screen.top() + 60, 260, 520);
        QVERIFY2(signOn(0, [&](CProfile &p) { p.geom = saved; }), "the profile did not sign on");
        // The size each window had when it was placed, just before it came
        // on screen: a window that changes its size after that moves out of
        // its place under a window manager.
        QHash<QWidget *, QSize> placedAt;
        Platform::setWindowCallObserver(
            [&placedAt](QWidget *shown, Platform::WindowCall) { placedAt.insert(shown, shown->size()); });
        const auto stopObserving = qScopeGuard([] { Platform::setWindowCallObserver({}); });
        // The user double-clicks in the list: the keyboard is there.
        QLineEdit typing;
        typing.resize(saved.size());
        typing.move(saved.topLeft());
        QVERIFY(typeIn(&typing));
        QWidget *opened = nullptr;
        if (window == QLatin1String("event")) {
            const QString stranger = QStringLiteral("dave@home.test");
            m_case.server->send("<presence from='dave@home.test' type='subscribe'/>");
            QTRY_VERIFY_WITH_TIMEOUT(contacts()->findItem(stranger), 5000);
            contacts()->doDefault(contacts()->findItem(stranger));
            QTRY_VERIFY_WITH_TIMEOUT(!shown<CDlgEvent>().isEmpty(), 5000);
            opened = shown<CDlgEvent>().first();
        } else {
            m_case.server->send(chatFrom(Bob, QStringLiteral("waiting since yesterday")));
            opened = waitShownChat(Bob);
        }
        QVERIFY(opened);
        QVERIFY(QTest::qWaitForWindowExposed(opened));
        QCOMPARE(placedAt.value(opened), opened->size());
        const QRect place = opened->frameGeometry();
        QVERIFY2(screen.contains(place), qPrintable(describe(place)));
        // Beside the list, not over it nor at the screen's far corner.
        QVERIFY2(!place.intersects(typing.frameGeometry()), qPrintable(describe(place)));
        QCOMPARE(place.right(), typing.frameGeometry().left() - 1);
        QVERIFY2(opened->geometry().top() >= screen.top(), qPrintable(describe(opened->geometry())));
        if (onXScreen())
            QVERIFY(saveScreen(QStringLiteral("placement-%1-%2.png").arg(window).arg(screen.width())));
    }

    // A window opens on the screen the user works on, whole on it, also
    // when a window of its size does not fit beside the one with the
    // keyboard.
    void opensOnTheScreenOfTheKeyboard()
    {
        if (QGuiApplication::screens().size() < 2)
            QSKIP("one screen only");
        QVERIFY2(signOn(), "the profile did not sign on");
        QLineEdit typing;
        typing.resize(300, 200);
        typing.move(Beside.right() - 320, Beside.bottom() - 220);
        QVERIFY(typeIn(&typing));
        QCOMPARE(typing.screen()->geometry(), Beside);

        m_case.server->send(chatFrom(Bob, QStringLiteral("over here")));
        ChatDlg *opened = waitShownChat(Bob);
        QVERIFY(opened);
        const QRect place = opened->frameGeometry();
        QVERIFY2(Beside.contains(place), qPrintable(describe(place)));
    }

    // A main window saved on a larger screen, or lower than this one
    // reaches, comes back whole: on the laptop screen, or on the smaller
    // screen beside where the most of it stood there.
    void savedMainWindowComesBack_data()
    {
        QTest::addColumn<QRect>("saved");
        QTest::addColumn<QRect>("screen");
        QTest::newRow("below the bottom") << QRect(900, 700, 250, 500) << Laptop;
        QTest::newRow("taller than the screen") << QRect(40, 20, 250, 1400) << Laptop;
        QTest::newRow("left of the screen") << QRect(-600, 100, 250, 500) << Laptop;
        QTest::newRow("larger than the screen both ways") << QRect(30, 30, 1600, 1200) << Laptop;
        QTest::newRow("above the screen") << QRect(100, -400, 250, 500) << Laptop;
        QTest::newRow("beyond both screens") << QRect(4000, 3000, 250, 500) << Laptop;
        QTest::newRow("over the edge onto the smaller screen") << QRect(1000, 100, 600, 1000) << Beside;
    }
    void savedMainWindowComesBack()
    {
        QFETCH(QRect, saved);
        QFETCH(QRect, screen);
        if (screen == Beside && QGuiApplication::screens().size() < 2)
            QSKIP("one screen only");
        QVERIFY2(signOn(0, [&](CProfile &p) { p.geom = saved; }), "the profile did not sign on");
        const QRect place = mainWindow()->frameGeometry();
        QVERIFY2(screen.contains(place), qPrintable(describe(place)));
    }

    // A chat window opens at the size the user last gave one, shrunk to the
    // screen it opens on where that is smaller. One the user left off the
    // screen (or on a smaller one) and closed comes back whole on a screen
    // when the next message shows it again.
    void restoredChatWindowFitsTheScreen_data()
    {
        QTest::addColumn<QSize>("saved"); // the chat windows' last size; null: the default
        QTest::addColumn<bool>("typingBeside"); // the keyboard on the screen beside
        QTest::addColumn<QPoint>("leftAt"); // where the user left it before closing it; null: a new one
        QTest::newRow("larger than the laptop screen") << QSize(1600, 1200) << false << QPoint();
        QTest::newRow("larger than the screen beside") << QSize(1200, 850) << true << QPoint();
        QTest::newRow("left beyond both screens") << QSize() << false << QPoint(3000, 2000);
        QTest::newRow("left above and left of the screen") << QSize() << false << QPoint(-900, -700);
        QTest::newRow("left on the smaller screen, larger than it")
            << QSize(1200, 850) << false << QPoint(1400, 50);
    }
    void restoredChatWindowFitsTheScreen()
    {
        QFETCH(QSize, saved);
        QFETCH(bool, typingBeside);
        QFETCH(QPoint, leftAt);
        const bool twoScreens = QGuiApplication::screens().size() >= 2;
        if ((typingBeside || Beside.contains(leftAt)) && !twoScreens)
            QSKIP("one screen only");
        QVERIFY2(signOn(0,
                     [&](CProfile &p) {
                         p.options.nDelChats = 3; // closing only hides
                         if (saved.isValid())
                             p.options.chatdlg = saved;
                     }),
            "the profile did not sign on");
        QLineEdit typing;
        typing.resize(300, 200);
        typing.move(typingBeside ? Beside.topLeft() + QPoint(40, 40) : QPoint(40, 40));
        QVERIFY(typeIn(&typing));

        m_case.server->send(chatFrom(Bob, QStringLiteral("first")));
        ChatDlg *chat = waitShownChat(Bob);
        QVERIFY(chat);
        if (!leftAt.isNull()) {
            chat->move(leftAt);
            chat->setKeepOpenFalse();
            chat->close();
            QVERIFY(!chat->isVisible());
            m_case.server->send(chatFrom(Bob, QStringLiteral("again")));
            QCOMPARE(waitShownChat(Bob), chat);
        }
        const QRect place = chat->frameGeometry();
        const QRect screen = screenHolding(place);
        QVERIFY2(!screen.isNull(), qPrintable(describe(place)));
        if (saved.isValid())
            QCOMPARE(place.size(), saved.boundedTo(screen.size()));
    }

    // A chat the user maximised (or put full screen) and closed comes back
    // so, where it stood, when the next message or the user opens it again.
    // Offscreen its frame is the screen's (free) area; on an X screen
    // without a window manager the frame stays where the user had pushed
    // it, half off the left edge, and must not be moved onto the screen.
    void maximisedChatComesBackMaximised_data()
    {
        QTest::addColumn<bool>("fullScreen"); // else maximised
        QTest::addColumn<bool>("byTheUser"); // opened from the list, else by a message
        QTest::newRow("maximised, shown by a new message") << false << false;
        QTest::newRow("maximised, opened from the list") << false << true;
        QTest::newRow("full screen, shown by a new message") << true << false;
    }
    void maximisedChatComesBackMaximised()
    {
        QFETCH(bool, fullScreen);
        QFETCH(bool, byTheUser);
        const Qt::WindowState state = fullScreen ? Qt::WindowFullScreen : Qt::WindowMaximized;
        // Closing a chat only hides it.
        QVERIFY2(signOn(0, [](CProfile &p) { p.options.nDelChats = 3; }), "the profile did not sign on");
        QLineEdit typing;
        typing.resize(300, 200);
        typing.move(40, 40);
        QVERIFY(typeIn(&typing));

        m_case.server->send(chatFrom(Bob, QStringLiteral("first")));
        ChatDlg *chat = waitShownChat(Bob);
        QVERIFY(chat);
        chat->move(-150, 300);
        if (fullScreen)
            chat->showFullScreen();
        else
            chat->showMaximized();
        QVERIFY(chat->windowState().testFlag(state));
        if (!onXScreen())
            QTRY_COMPARE(chat->frameGeometry(), Laptop);
        const QRect maximised = chat->frameGeometry();
        chat->setKeepOpenFalse();
        chat->close();
        QVERIFY(!chat->isVisible());

        if (byTheUser)
            contacts()->doDefault(contacts()->findItem(Bob));
        else
            m_case.server->send(chatFrom(Bob, QStringLiteral("again")));
        QCOMPARE(waitShownChat(Bob), chat);
        QVERIFY(QTest::qWaitForWindowExposed(chat));
        QVERIFY(chat->windowState().testFlag(state));
        QCOMPARE(chat->frameGeometry(), maximised);
        if (onXScreen() && !byTheUser && !fullScreen)
            QVERIFY(saveScreen(QStringLiteral("placement-maximised-chat.png")));
    }
};

int main(int argc, char **argv)
{
    if (qgetenv("QT_QPA_PLATFORM") == "xcb") {
        QApplication app(argc, argv);
        TestWindowPlacement test;
        return QTest::qExec(&test, argc, argv);
    }
    // The offscreen platform makes the screen whose name sorts first the
    // primary one: "a-laptop".
    QByteArray platform
        = "offscreen:configfile=" + qgetenv("TLM_SOURCE_DIR") + "/tests/core/small-screens.json";
    QByteArray option("-platform");
    QByteArray program(argv[0]);
    char *appArgs[] = { program.data(), option.data(), platform.data(), nullptr };
    int appArgc = 3;
    QApplication app(appArgc, appArgs);
    TestWindowPlacement test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowplacement.moc"
