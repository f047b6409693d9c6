/*
 * Drives real CMainWindow objects through their calls, clicks and keys, and reads the outcome from
 * signal spies, the text form of the menus and grabbed pictures. One environment with the skin and
 * the data folder serves the whole run, while the options are reset before each test and each test
 * makes its own window. Where a tray icon, a question or a link is involved, a FakeDesktop has to
 * exist before the window asks for it, and an answer is queued before the action that needs it.
 * The fixed positions and sizes are those of the default skin.
 */
#include <QtTest>

#include "Common/base/DebugLog.h"
#include "Common/base/NamedTextTable.h"
#include "Common/config/Endpoints.h"
#include "jabber/types/CJabRoster.h"
#include "jabber/types/JabReports.h"
#include "mainwindow/CSearchEdit.h"
#include "mainwindow/ContactProfile.h"
#include "mainwindow/ContactView.h"
#include "mainwindow/ContactViewItem.h"
#include "skin/BtnScrollView.h"
#include "skin/CAvatarWindow.h"
#include "skin/CMainMenu.h"
#include "skin/CSkinButton.h"
#include "skin/CSkinScrollButton.h"
#include "tests/fakes/FakeDesktop.h"
#include "tests/mainwindow/ContactListFixture.h"
#include "tests/mainwindow/MainWindowFixture.h"
#include "widgets/AboutDlg.h"
#include "widgets/CBannerLoader.h"
#include "widgets/CBannerWindow.h"
#include "widgets/CTrayIcon.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

// The main window on the offscreen platform: its layout and automatic
// height, the star and the caption, closing with and without a tray icon,
// the five menus by their ids, the network buttons, the tray icon with its
// animation and menu, the status light, and the banner rotation.

namespace
{

using Signal = QList<QVariant>;

QString describe(QMenu *menu)
{
    return RecordingView::describeMenu(*menu);
}

// The item of that id in the menu or its submenus.
QAction *findItem(QMenu *menu, int id)
{
    for (QAction *action : menu->actions()) {
        // An item that opens a submenu is never returned itself; only its contents are searched,
        // depth first.
        if (action->menu()) {
            if (QAction *inner = findItem(action->menu(), id))
                return inner;
        } else if (action->data().isValid() && action->data().toInt() == id) {
            // An item without an id has invalid data, which toInt() turns into 0. That is the id
            // of Offline, so the validity has to be tested first.
            return action;
        }
    }
    return nullptr;
}

// An entry takes its status from its first resource, so Offline is expressed by leaving the
// resources empty.
CJabRosterEntry ownEntry(const QString &jid, MSTATUS status)
{
    CJabRosterEntry entry;
    entry.jid = jid;
    if (status != MSTATUS::Offline) {
        auto resource = std::make_unique<CJabResource>();
        resource->name = QStringLiteral("home");
        resource->status = status;
        entry.resources.append(std::move(resource));
    }
    return entry;
}

// Sets the step alone and leaves the other fields at their defaults.
JabUpdate step(int value)
{
    JabUpdate update;
    update.step = value;
    return update;
}

// Periods are in minutes. Each banner gets its own number in the address, so a change of banner
// shows in url(); a count of 0 makes an empty set.
BannerSet bannerSet(float nextMinutes, float refreshMinutes, int count = 2)
{
    BannerSet set;
    for (int i = 0; i < count; ++i) {
        BannerInfo banner;
        banner.url = "https://example.org/" + QByteArray::number(i);
        banner.name = "Banner " + QByteArray::number(i);
        set.banners << banner;
    }
    set.nextMinutes = nextMinutes;
    set.refreshMinutes = refreshMinutes;
    return set;
}

// Both overloads bring pictures to one format, because comparing two QImages also compares their
// formats.
QImage imageOf(const QPixmap &pixmap)
{
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

QImage imageOf(const QImage &image)
{
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Collects the main window's debug lines for as long as it lives. It registers itself as the debug
// sink, so it must stay in scope while the lines matter.
struct LogCapture : CDebugSink {
    QStringList lines;
    LogCapture() { setDebugSink(this); }
    // Takes the sink away before the object is gone. No earlier sink is restored, so two captures
    // cannot be nested.
    ~LogCapture() override { setDebugSink(nullptr); }
    void AddLine(int source, const QString &text, const QString &) override
    {
        // Lines from other sources are dropped, since the tests compare the whole list.
        if (source == DebugMainDialog)
            lines << text;
    }
};

} // namespace

class TestCMainWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindowEnvironment> m_env;

private slots:
    void initTestCase()
    {
        m_env = std::make_unique<MainWindowEnvironment>();
        // A failed check in initTestCase() makes Qt Test skip the test functions, so a missing
        // skin is reported once.
        QVERIFY(m_env->skin.skin());
        QVERIFY(iconSet());
    }
    // Destroying the environment also frees the icon set.
    void cleanupTestCase() { m_env.reset(); }
    // Starts each test from default options, so a choice such as bAutoSizingMW does not reach the
    // next one.
    void init() { MainWindowEnvironment::resetOptions(); }

    void childrenFollowTheirMargins()
    {
        auto window = newMainWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(window->size(), QSize(250, 370));
        // The margins around the list are 59 on the left, 250 - 59 - 176 = 15 on the right, 75
        // above and 370 - 75 - 162 = 133 below.
        QCOMPARE(window->contactView()->geometry(), QRect(59, 75, 176, 162));
        QCOMPARE(window->searchEdit()->geometry(), QRect(64, 277, 162, 17));
        QCOMPARE(window->addContactButton()->pos(), QPoint(58, 245));
        QCOMPARE(window->searchUsersButton()->pos(), QPoint(134, 245));
        QCOMPARE(window->searchButton()->pos(), QPoint(140, 301));
        QCOMPARE(window->photo()->pos(), QPoint(70, 307));
        QCOMPARE(window->bannerWindow()->pos(), QPoint(140, 328));
        QCOMPARE(window->toolbar()->pos(), QPoint(10, 26));
        QCOMPARE(window->menuBar()->pos(), QPoint(58, 30));
        QCOMPARE(window->messengerBar()->pos(), QPoint(58, 51));
        // The first layout measures what is not the list.
        QCOMPARE(window->frameHeight(), 370 - 162);

        // The window grows by 50 x 100, and the list takes all of it: 176 + 50 = 226 wide and 162
        // + 100 = 262 high.
        window->resize(300, 470);
        QCOMPARE(window->contactView()->geometry(), QRect(59, 75, 226, 262));
        // The search box keeps its distance from the bottom, 277 + 100 = 377, and stretches with
        // the width, 162 + 50 = 212.
        QCOMPARE(window->searchEdit()->geometry(), QRect(64, 377, 212, 17));
        // Tied to the right and bottom edges: 140 + 50 = 190 and 301 + 100 = 401.
        QCOMPARE(window->searchButton()->pos(), QPoint(190, 401));
        QCOMPARE(window->bannerWindow()->pos(), QPoint(190, 428));
        // Tied to the left and bottom edges, so only the vertical position changes.
        QCOMPARE(window->addContactButton()->pos(), QPoint(58, 345));
        QCOMPARE(window->frameHeight(), 370 - 162); // taken once
        QCOMPARE(window->searchEdit()->toolTip(), QStringLiteral("Search for websites..."));
        QCOMPARE(window->searchButton()->toolTip(), QStringLiteral("Search for websites..."));
        QCOMPARE(window->objectName(), QStringLiteral("tlmmain"));
    }

    void automaticHeight_data()
    {
        QTest::addColumn<bool>("autoSize");
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("contents");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("newTop");
        // Read from the platform, so the rows hold for whatever screen size it offers.
        const int screen = QGuiApplication::primaryScreen()->geometry().height();
        // 208 pixels of the window are not the list; the wanted height is the contents plus these.
        const int frame = 370 - 162;
        QTest::newRow("grows") << true << 10 << 300 << 300 + frame << 10;
        // 5000 + 208 would pass the screen, so the height stops at the screen's and the top goes
        // to 0.
        QTest::newRow("capped by the screen") << true << 10 << 5000 << screen << 0;
        // 250 + 208 = 458 pixels are needed with only 400 left below the top, so the window moves
        // up by 58 to make room.
        QTest::newRow("moves up first") << true << screen - 400 << 250 << 250 + frame << screen - 250 - frame;
        // 20 + 208 = 228 is less than the 370 of the background picture, which is the lower limit.
        QTest::newRow("never below the background") << true << 10 << 20 << 370 << 10;
        QTest::newRow("off") << false << 10 << 300 << 370 << 10;
    }

    void automaticHeight()
    {
        QFETCH(bool, autoSize);
        QFETCH(int, top);
        QFETCH(int, contents);
        QFETCH(int, height);
        QFETCH(int, newTop);
        Options::global().bAutoSizingMW = autoSize;
        auto window = newMainWindow();
        window->move(20, top);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Reports a new contents size as the list would; 176 is the list's own width, so only the
        // height is new.
        window->OnCVContentsResized(176, contents);
        QCOMPARE(window->height(), height);
        QCOMPARE(window->y(), newTop);
        // Only the height and the top may change, whatever the row.
        QCOMPARE(window->x(), 20);
        QCOMPARE(window->width(), 250);
    }

    void automaticHeightFollowsTheList()
    {
        Options::global().bAutoSizingMW = true;
        auto window = newMainWindow();
        window->move(0, 0);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        ContactProfile *profile
            = window->contactView()->addProfile(QStringLiteral("me"), QStringLiteral("me"), true);
        // Thirty contacts need more room than the 162 pixels the list starts with.
        for (int i = 0; i < 30; ++i)
            profile->updateEntry(
                contact(QStringLiteral("user%1@home").arg(i), QStringLiteral("User %1").arg(i)));
        // Waits with the event loop running, since the new size need not be there as soon as the
        // last contact is added.
        QTRY_VERIFY(window->height() > 370);
    }

    void starAndCaption()
    {
        auto window = newMainWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(window->windowTitle(), QStringLiteral("TL"));

        QImage star;
        QVERIFY(currentSkin()->GetImage(star, "icons", "star"));
        const QRect place(CMainWindow::StarPosition, star.size());
        // Grabbed before the star is switched on, so the two pictures of the same place can be
        // compared.
        const QImage without = window->grab().toImage().copy(place);
        window->starShown = true;
        const QImage with = window->grab().toImage().copy(place);
        QVERIFY(with != without);
        const QPoint middle(star.width() / 2, star.height() / 2);
        // Only an opaque pixel comes out with its own colour; a translucent one is mixed with the
        // background and could not be compared.
        if (qAlpha(star.pixel(middle)) == 255)
            QCOMPARE(with.pixelColor(middle), star.pixelColor(middle));

        window->localUpdate(ownEntry(QStringLiteral("me@tessaline.net"), MSTATUS::Online));
        // The caption is the part of the address before the "@".
        QCOMPARE(window->windowTitle(), QStringLiteral("me"));
        window->updateReadNext(1, 2);
        // A waiting event shows as a star and a space before the name, and goes away once nothing
        // is waiting.
        QCOMPARE(window->windowTitle(), QStringLiteral("* me"));
        window->updateReadNext(0, 0);
        QCOMPARE(window->windowTitle(), QStringLiteral("me"));
        QCOMPARE(window->ownStatus(), MSTATUS::Online);
    }

    void searchBox()
    {
        auto window = newMainWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QSignalSpy searched(window.get(), &CMainWindow::aSearch);
        CSearchEdit *box = window->searchEdit();
        QCOMPARE(box->palette().color(QPalette::Active, QPalette::Text), QColor(59, 92, 122));
        // Stands for the hint that is in the box before the user comes to it.
        box->setText(QStringLiteral("hint"));
        box->setFocus();
        QVERIFY(box->hasFocus());
        QCOMPARE(box->text(), QString()); // the first focus empties the box
        // The hint colour gives way to black together with the hint, so typed text looks different
        // from it.
        QCOMPARE(box->palette().color(QPalette::Active, QPalette::Text), QColor(Qt::black));

        // Return in the box and a click on the button both start a search; this one goes out with
        // the box still empty.
        QTest::keyClick(box, Qt::Key_Return);
        QTest::keyClicks(box, QStringLiteral("cats"));
        window->searchButton()->click();
        QCOMPARE(searched.count(), 2);
        QCOMPARE(searched.at(0).at(0).toString(), QString()); // an empty box is still a search
        QCOMPARE(searched.at(1).at(0).toString(), QStringLiteral("cats"));
        // The box is emptied after a search, ready for the next.
        QCOMPARE(box->text(), QString());
    }

    void closing()
    {
        // Made before the windows, because setTrayIcon() asks the desktop whether a tray is
        // available.
        FakeDesktop desktop;
        for (const bool available : { true, false }) {
            desktop.trayAvailable = available;
            auto window = newMainWindow();
            window->setTrayIcon(true);
            // Asking for an icon without a tray leaves trayIcon() null, and closing the window
            // then takes the other way.
            QCOMPARE(window->trayIcon() != nullptr, available);
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            QSignalSpy closing(window.get(), &CMainWindow::closeProgram);
            window->closeButton()->click();
            // With an icon to bring it back the window only hides; without
            // one closing asks the controller to end the profile, and the
            // window stays until it does (the user may still say No).
            QCOMPARE(window->isVisible(), !available);
            QCOMPARE(closing.count(), available ? 0 : 1);

            // Escape hides the window only where the icon can bring it back.
            window->show();
            QTest::keyClick(window.get(), Qt::Key_Escape);
            QCOMPARE(window->isVisible(), !available);
            // The count has not moved since the close button, so Escape without an icon neither
            // hides the window nor asks to end the program.
            QCOMPARE(closing.count(), available ? 0 : 1);
        }
    }

    void staysOnTop()
    {
        auto window = newMainWindow(true);
        QVERIFY(window->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(window->windowFlags() & Qt::FramelessWindowHint);
        window->move(40, 50);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Qt hides a widget whose window flags change, so the window has to show itself again and
        // keep its place, which the next checks look at.
        window->setStaysOnTop(false);
        QVERIFY(!(window->windowFlags() & Qt::WindowStaysOnTopHint));
        // The frameless flag has to survive, or the desktop would draw its own frame around the
        // skin.
        QVERIFY(window->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(window->isVisible());
        QCOMPARE(window->pos(), QPoint(40, 50));
        window->setStaysOnTop(true);
        QVERIFY(window->windowFlags() & Qt::WindowStaysOnTopHint);
        window->setStaysOnTop(false);
        QVERIFY(!(window->windowFlags() & Qt::WindowStaysOnTopHint));
        QCOMPARE(window->size(), QSize(250, 370));
    }

    void statusMenu()
    {
        auto window = newMainWindow();
        NamedTextTable comments;
        comments.set(QStringLiteral("Away from desk"), QStringLiteral("I am away from my desk"));
        comments.set(QStringLiteral("R&D meeting"), QStringLiteral("In the R&D meeting"));
        // The window is given only the address of the table, so the table must still exist
        // whenever the menu is built.
        window->statusComments = &comments;
        window->buildStatusMenu();
        // Item 2000 belongs to the Away submenu, so its parent is that submenu. The QPointer turns
        // null when the submenu is deleted.
        QPointer<QMenu> firstAway = qobject_cast<QMenu *>(findItem(window->statusMenu(), 2000)->parent());
        QVERIFY(firstAway);
        // Counts the items the menu owns as child objects rather than those it lists, so items
        // taken out of the menu but never deleted would show. Items inside submenus are left out.
        const auto ownItems = [&] {
            return window->statusMenu()
                ->findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly)
                .size();
        };
        const qsizetype itemsOfOneOpening = ownItems();
        window->buildStatusMenu(); // anew at every opening
        QVERIFY(!firstAway); // the submenus of the last opening are gone
        window->buildStatusMenu();
        QCOMPARE(ownItems(), itemsOfOneOpening); // and so are its items

        // A single "&" in a menu text marks the shortcut letter, so the one in "R&D" has to be
        // doubled to appear.
        const QString sub = QStringLiteral("{Away from desk[%1]|R&&D meeting[%2]|Custom...[%3]}");
        // An id is the status times 1000 plus the position of the comment, with 999 for Custom:
        // 2001 is Away with the second comment, 4999 a custom text for Do not Disturb.
        QCOMPARE(describe(window->statusMenu()),
            QStringLiteral("Online[1000]|Away") + sub.arg(2000).arg(2001).arg(2999)
                + QStringLiteral("|Not Available") + sub.arg(3000).arg(3001).arg(3999)
                + QStringLiteral("|Do not Disturb") + sub.arg(4000).arg(4001).arg(4999)
                + QStringLiteral("|-|Offline[0]"));
        QVERIFY(!findItem(window->statusMenu(), 1000)->icon().isNull());
    }

    void statusChoices_data()
    {
        QTest::addColumn<int>("id");
        // QStringLiteral("") is empty but not null, which keeps "confirmed with no text" apart
        // from "cancelled" in the rows below.
        QTest::addColumn<QVariant>("typed"); // invalid: nothing asked; null string: cancelled
        QTest::addColumn<int>("status"); // -1: nothing sent
        QTest::addColumn<QString>("comment");
        QTest::newRow("online") << 1000 << QVariant() << 1 << QString();
        QTest::newRow("offline") << 0 << QVariant() << 0 << QString();
        QTest::newRow("first comment") << 2000 << QVariant() << 2 << "I am away from my desk";
        QTest::newRow("second comment") << 2001 << QVariant() << 2 << "Taking a short break";
        // 3001 splits into status 3 and the second comment.
        QTest::newRow("not available") << 3001 << QVariant() << 3 << "Taking a short break";
        QTest::newRow("custom") << 4999 << QVariant(QStringLiteral("In a call")) << 4 << "In a call";
        QTest::newRow("custom cancelled") << 4999 << QVariant(QString()) << -1 << QString();
        // Confirming an empty text sends nothing, the same outcome as cancelling.
        QTest::newRow("custom empty") << 2999 << QVariant(QStringLiteral("")) << -1 << QString();
    }

    void statusChoices()
    {
        QFETCH(int, id);
        QFETCH(QVariant, typed);
        QFETCH(int, status);
        QFETCH(QString, comment);
        FakeDesktop desktop;
        auto window = newMainWindow();
        NamedTextTable comments;
        comments.set(QStringLiteral("Away from desk"), QStringLiteral("I am away from my desk"));
        comments.set(QStringLiteral("Taking a break"), QStringLiteral("Taking a short break"));
        window->statusComments = &comments;
        // The answer has to be queued before the item is triggered, as the question is asked
        // during the trigger.
        if (typed.isValid()) {
            if (typed.toString().isNull())
                desktop.answerCancel();
            else
                desktop.answerText(typed.toString());
        }
        QSignalSpy changed(window.get(), &CMainWindow::statusChanged);
        window->buildStatusMenu();
        findItem(window->statusMenu(), id)->trigger();
        if (typed.isValid()) {
            QCOMPARE(desktop.lastCall().caption, QStringLiteral("Custom Commment"));
            QCOMPARE(desktop.lastCall().text, QStringLiteral("Enter comment"));
            QCOMPARE(desktop.lastCall().parent, window.get());
        } else {
            // A stored comment is used as it is, without a question.
            QVERIFY(desktop.calls.isEmpty());
        }
        if (status < 0) {
            QCOMPARE(changed.count(), 0);
            return;
        }
        QCOMPARE(changed.count(), 1);
        // The signal carries the status first and then the full comment, not the short name shown
        // in the menu.
        QCOMPARE(changed.at(0).at(0).value<MSTATUS>(), MSTATUS(status));
        QCOMPARE(changed.at(0).at(1).toString(), comment);
    }

    void fileMenu()
    {
        QDir profiles(CAppConfig::instance().strProfilesDir);
        QVERIFY(profiles.mkpath(QStringLiteral("alice")));
        QVERIFY(profiles.mkpath(QStringLiteral("R&D")));
        auto window = newMainWindow();
        // State 3 marks a network as set up, which is what switches its Sign In and Sign Out items
        // on. AIM and Yahoo get no state and stay off.
        window->OnAgentStateChanged(QStringLiteral("msn"), 3);
        window->OnAgentStateChanged(QStringLiteral("icq"), 3);
        window->OnBuildFileMenu();
        // Built a second time so that leftovers of the first opening would show in the checks.
        window->OnBuildFileMenu();
        // Sign In ids are 10 plus the network's place and Sign Out ids 20 plus it, so MSN is 12
        // and 22. Profiles count from 6300 in name order with capitals first, hence R&D before
        // alice.
        QCOMPARE(describe(window->fileMenu()),
            QStringLiteral("Sign &In{&ICQ[10]|&AIM[11](off)|&MSN[12]|&Yahoo[13](off)}|"
                           "Sign &Out{&ICQ[20]|&AIM[21](off)|&MSN[22]|&Yahoo[23](off)}|"
                           "&Change User{&Main Logon Screen[3]|-|R&&D[6300]|alice[6301]}|-|E&xit[7]"));
        // Only the submenus and items of the last opening are left.
        QCOMPARE(window->fileMenu()->findChildren<QMenu *>().size(), 3);
        // Direct children only, so the items inside the submenus do not count.
        const qsizetype itemsOfOneOpening
            = window->fileMenu()->findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly).size();
        window->OnBuildFileMenu();
        QCOMPARE(window->fileMenu()->findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly).size(),
            itemsOfOneOpening);

        QSignalSpy agents(window.get(), &CMainWindow::actionAgentSetStatus);
        QSignalSpy profile(window.get(), &CMainWindow::changeProfile);
        QSignalSpy closing(window.get(), &CMainWindow::closeProgram);

        // While offline Sign In only switches the button off.
        window->OnAgentStateChanged(QStringLiteral("msn"), 0);
        // State 0 is online, which also checks the button; the step after it needs the button on.
        QVERIFY(window->networkButton(QStringLiteral("msn"))->isChecked());
        window->OnActivatedFileMenu(12);
        QVERIFY(!window->networkButton(QStringLiteral("msn"))->isChecked());
        // The account has no status yet, so no request may go out to the network.
        QCOMPARE(agents.count(), 0);

        // The account is up from here on, and Sign In sends its request.
        window->localUpdate(ownEntry(QStringLiteral("me@home"), MSTATUS::Away));
        window->OnActivatedFileMenu(12);
        window->OnActivatedFileMenu(11); // AIM is not set up
        window->OnActivatedFileMenu(20);
        window->OnActivatedFileMenu(23);
        // Only 12 and 20 count: 11 and 23 belong to networks that are not set up.
        QCOMPARE(agents.count(), 2);
        QCOMPARE(agents.at(0), (Signal { QStringLiteral("msn"), 1 }));
        QCOMPARE(agents.at(1), (Signal { QStringLiteral("icq"), 0 }));

        window->OnActivatedFileMenu(3);
        window->OnActivatedFileMenu(6300);
        window->OnActivatedFileMenu(6301);
        window->OnActivatedFileMenu(6302); // no such profile
        QCOMPARE(profile.count(), 3);
        // The main logon screen is asked for with a null name, which sets it apart from a profile.
        QVERIFY(profile.at(0).at(0).toString().isNull());
        QCOMPARE(profile.at(1).at(0).toString(), QStringLiteral("R&D"));
        QCOMPARE(profile.at(2).at(0).toString(), QStringLiteral("alice"));
        window->OnActivatedFileMenu(7);
        QCOMPARE(closing.count(), 1);
    }

    void editAndViewMenus()
    {
        auto window = newMainWindow();
        // No contact is selected yet, so the items that act on one are expected off.
        window->OnBuildEditMenu();
        QCOMPARE(describe(window->editMenu()),
            QStringLiteral(
                "Send a &message[30](off)|&Group Chat{&Create Chat Room[32]|&Join Chat Room[33]|"
                "&Get List of Chat Rooms[34]}|&Search users[35]|&Invite a Friend[36]|&Multiple Send[37]"));
        window->OnBuildViewMenu();
        QCOMPARE(describe(window->viewMenu()),
            QStringLiteral("&Add a contact[50]|&Edit contact[51](off)|&Delete contact[52](off)|"
                           "&Block contact[55](off)|&Preferences[53]|&My Details[54]"));
        window->OnBuildHelpMenu();
        QCOMPARE(describe(window->helpMenu()), QStringLiteral("&About[60]|&Help[61]"));

        ContactProfile *profile
            = window->contactView()->addProfile(QStringLiteral("me"), QStringLiteral("me"), true);
        profile->updateEntry(contact(QStringLiteral("ann@home"), QStringLiteral("Ann")));
        window->contactView()->setCurrentItem(profile->findItem(QStringLiteral("ann@home")));
        // Whether an item is enabled is decided while the menu is built, so both menus are built
        // again after the selection.
        window->OnBuildEditMenu();
        window->OnBuildViewMenu();
        QVERIFY(findItem(window->editMenu(), 30)->isEnabled());
        for (const int id : { 51, 52, 55 })
            QVERIFY(findItem(window->viewMenu(), id)->isEnabled());

        QSignalSpy chat(profile, &ContactProfile::actionOpenChat);
        QSignalSpy rooms(window.get(), &CMainWindow::aEnumChat);
        QStringList searched;
        // The receiver writes the id through the pointer while the signal is being sent. This
        // works because the connection is direct; a queued one would come too late for the window
        // to read it.
        connect(window.get(), &CMainWindow::signalSearch, this, [&](const QString &service, QString *id) {
            searched << service;
            *id = QStringLiteral("search-1"); // as the controller answers
        });
        QSignalSpy invite(window.get(), &CMainWindow::signalInviteFriend);
        QSignalSpy multiple(window.get(), &CMainWindow::signalMultipleSendMsg);
        QSignalSpy add(window.get(), &CMainWindow::addUser);
        QSignalSpy block(window.get(), &CMainWindow::actionBlockUser);
        QSignalSpy options(window.get(), &CMainWindow::doOptions);
        FakeDesktop desktop;
        // Blocking asks first, No being the default.
        window->OnActivatedViewMenu(55);
        // No answer was queued, and the contact was not blocked.
        QCOMPARE(block.count(), 0);
        QCOMPARE(desktop.lastCall().caption, QStringLiteral("TL: Block Contact"));
        QCOMPARE(desktop.lastCall().defaultButton, 1);
        // Button 0 is the one that agrees, so the next 55 goes through.
        desktop.answerButton(0);
        for (const int id : { 30, 34, 35, 36, 37 })
            window->OnActivatedEditMenu(id);
        for (const int id : { 50, 55, 53, 54 })
            window->OnActivatedViewMenu(id);
        // Item 30 opens a chat with the selected contact, not with a fixed one.
        QCOMPARE(chat.count(), 1);
        QCOMPARE(chat.at(0).at(0).toString(), QStringLiteral("ann@home"));
        QCOMPARE(rooms.count(), 1);
        QCOMPARE(searched, QStringList { Endpoints::directoryHost() });
        // The id the receiver handed back is kept, so that the results can be matched to this
        // search.
        QCOMPARE(window->pendingSearchId(), QStringLiteral("search-1"));
        QCOMPARE(invite.count(), 1);
        QCOMPARE(multiple.count(), 1);
        QCOMPARE(add.count(), 1);
        // One signal from two attempts: the first was declined.
        QCOMPARE(block, (QList<Signal> { { QStringLiteral("ann@home") } }));
        // Both items open the options; the flag is false for Preferences (53) and true for My
        // Details (54).
        QCOMPARE(options, (QList<Signal> { { false }, { true } }));

        // Nothing selected: the row items do nothing.
        window->contactView()->setCurrentItem(nullptr);
        // The current row and the selection are separate in Qt's item views, so both are cleared.
        window->contactView()->clearSelection();
        window->OnActivatedViewMenu(55);
        window->OnActivatedEditMenu(30);
        QCOMPARE(block.count(), 1);
        QCOMPARE(chat.count(), 1);
    }

    // The room dialogs are the controller's: the menu asks for them.
    void roomDialogs()
    {
        auto window = newMainWindow();
        QSignalSpy asked(window.get(), &CMainWindow::aNewChatDialog);
        window->OnActivatedEditMenu(32);
        window->OnActivatedEditMenu(33);
        QCOMPARE(asked.count(), 2);
        // The flag tells the two apart: false to create a room, true to join one.
        QCOMPARE(asked.at(0).at(0).toBool(), false);
        QCOMPARE(asked.at(1).at(0).toBool(), true);
    }

    void helpMenu()
    {
        FakeDesktop desktop;
        auto window = newMainWindow();
        window->OnActivatedHelpMenu(61);
        QCOMPARE(desktop.openedUrls.size(), 1);
        QVERIFY(desktop.openedUrls.at(0).toLocalFile().endsWith(QLatin1String("/help/Help11.html")));
        QVERIFY(QFile::exists(desktop.openedUrls.at(0).toLocalFile())); // installed beside the program

        QString text;
        // The About box is modal, so the call below does not return until it is closed. The timer
        // is set beforehand and fires inside the dialog's own event loop, where it reads the text
        // and presses the button.
        QTimer::singleShot(0, this, [&] {
            auto *about = qobject_cast<AboutDlg *>(QApplication::activeModalWidget());
            // On failure this leaves only the lambda; the text then stays empty and the comparison
            // at the end fails as well.
            QVERIFY(about);
            text = about->textLabel()->text();
            about->findChild<QPushButton *>()->click();
        });
        window->OnActivatedHelpMenu(60);
        QCOMPARE(text, AboutDlg::aboutText(CCoBrandInfo::instance().version));
    }

    void networkStates_data()
    {
        QTest::addColumn<QString>("network");
        // The states are reported in this order, and the row describes the button after the last
        // one.
        QTest::addColumn<QList<int>>("states");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("tip");
        QTest::newRow("not set up") << "icq" << QList<int> {} << false << false
                                    << "ICQ is not setup and is Offline";
        // State 3 enables the button but leaves the tip as it was.
        QTest::newRow("set up") << "icq" << QList<int> { 3 } << true << false
                                << "ICQ is not setup and is Offline";
        QTest::newRow("online") << "aol" << QList<int> { 3, 0 } << true << true << "AOL is setup and online";
        // State 1 after 0 changes nothing to be seen: the button stays on and the tip still says
        // online.
        QTest::newRow("connecting") << "msn" << QList<int> { 3, 0, 1 } << true << true
                                    << "MSN is setup and online";
        QTest::newRow("offline") << "yahoo" << QList<int> { 3, 0, 2 } << true << false
                                 << "Yahoo is setup and is offline";
        // State 9 disables the button but does not release it, so it stays checked.
        QTest::newRow("gone") << "msn" << QList<int> { 3, 0, 9 } << false << true
                              << "MSN is not setup and is Offline";
    }

    void networkStates()
    {
        QFETCH(QString, network);
        QFETCH(QList<int>, states);
        QFETCH(bool, enabled);
        QFETCH(bool, on);
        QFETCH(QString, tip);
        auto window = newMainWindow();
        // With an empty list nothing is reported, and the button is checked as the window made it.
        for (const int state : states)
            window->OnAgentStateChanged(network, state);
        CSkinButton *button = window->networkButton(network);
        QCOMPARE(button->isEnabled(), enabled);
        QCOMPARE(button->isChecked(), on);
        QCOMPARE(button->toolTip(), tip);
        if (!states.isEmpty())
            QCOMPARE(window->agentStates().value(network), states.last());
        // Only the all-networks button starts enabled.
        QVERIFY(window->networkButtons().at(0)->isEnabled());
    }

    void networkButtons()
    {
        auto window = newMainWindow();
        // One button for all networks at index 0 and one for each of the four networks.
        QCOMPARE(window->networkButtons().size(), 5);
        // Reported before icq on purpose: the requests below come with icq first, so their order
        // does not follow the reports.
        window->OnAgentStateChanged(QStringLiteral("yahoo"), 3);
        window->OnAgentStateChanged(QStringLiteral("icq"), 3);
        window->OnAgentStateChanged(QStringLiteral("jabber"), 3); // kept, but no button
        QCOMPARE(window->agentStates().value(QStringLiteral("jabber")), 3);
        QSignalSpy agents(window.get(), &CMainWindow::actionAgentSetStatus);
        CSkinButton *all = window->networkButtons().at(0);
        // Sends one request per network that is set up and has a button; jabber has a state but
        // gets none. No account status was set, so the buttons work where Sign In in the menu
        // would not.
        all->click();
        QVERIFY(all->isChecked());
        all->click();
        QCOMPARE(agents,
            (QList<Signal> { { QStringLiteral("icq"), 1 }, { QStringLiteral("yahoo"), 1 },
                { QStringLiteral("icq"), 0 }, { QStringLiteral("yahoo"), 0 } }));
        agents.clear();
        window->networkButton(QStringLiteral("yahoo"))->click();
        // Qt ignores a click on a disabled button, so no msn request appears in the list below.
        window->networkButton(QStringLiteral("msn"))->click(); // disabled
        window->networkButton(QStringLiteral("yahoo"))->click();
        QCOMPARE(agents, (QList<Signal> { { QStringLiteral("yahoo"), 1 }, { QStringLiteral("yahoo"), 0 } }));
    }

    // The menu pictures open from the keyboard as a menu bar's words do:
    // Alt and the word's first letter, F10 or a lone Alt the File menu, its
    // first item chosen, so that Return takes it.
    void menusFromTheKeyboard_data()
    {
        QTest::addColumn<QString>("opening"); // a key, "Alt" alone, or "Alt+" a letter
        QTest::addColumn<QString>("menu");
        QTest::addColumn<int>("first"); // the id of the item chosen, 0 a submenu, -1 any
        QTest::newRow("Alt+F") << "Alt+F"
                               << "fileMenu" << 0;
        QTest::newRow("Alt+E") << "Alt+E"
                               << "editMenu" << -1; // Send a message is offline
        QTest::newRow("Alt+V") << "Alt+V"
                               << "viewMenu" << int(CMainWindow::MenuAddContact);
        QTest::newRow("Alt+H") << "Alt+H"
                               << "helpMenu" << -1;
        QTest::newRow("F10") << "F10"
                             << "fileMenu" << 0;
        QTest::newRow("a lone Alt") << "Alt"
                                    << "fileMenu" << 0;
    }
    void menusFromTheKeyboard()
    {
        QFETCH(QString, opening);
        QFETCH(QString, menu);
        QFETCH(int, first);
        auto window = newMainWindow();
        window->show();
        QApplication::setActiveWindow(window.get());
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        // The keys are sent to the list, so the focus has to have arrived there first.
        QTRY_COMPARE(QApplication::focusWidget(), window->contactView());
        QSignalSpy adding(window.get(), &CMainWindow::addUser);
        QString opened;
        QAction *chosen = nullptr;
        QAction *firstEnabled = nullptr;
        // Looks for the open menu from a timer, so the test can answer it even if the key call
        // does not return before the menu closes.
        QTimer watch;
        connect(&watch, &QTimer::timeout, &watch, [&] {
            auto *shown = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            // Once a menu has been recorded later ticks do nothing, so the key is sent only once.
            if (!shown || !shown->isVisible() || !opened.isEmpty())
                return;
            opened = shown->objectName();
            chosen = shown->activeAction();
            // Finds the item that should be chosen: the first one that is enabled and no
            // separator. In the Edit menu this passes over Send a message, which is off.
            for (QAction *action : shown->actions()) {
                if (!firstEnabled && action->isEnabled() && !action->isSeparator())
                    firstEnabled = action;
            }
            // Return on a submenu's item would open the submenu: only the
            // View menu's first item is taken.
            QTest::keyClick(
                shown, first == int(CMainWindow::MenuAddContact) ? Qt::Key_Return : Qt::Key_Escape);
        });
        watch.start(5);
        QWidget *keys = window->contactView();
        if (opening == QLatin1String("Alt")) {
            // Alt pressed and released with no other key in between is what counts as a lone Alt.
            QTest::keyPress(keys, Qt::Key_Alt, Qt::AltModifier);
            QTest::keyRelease(keys, Qt::Key_Alt);
        } else if (opening == QLatin1String("F10")) {
            QTest::keyClick(keys, Qt::Key_F10);
        } else {
            // Qt's codes for the letter keys equal the capital letters, so the last character of
            // "Alt+F" gives Qt::Key_F.
            QTest::keyClick(keys, Qt::Key(opening.back().unicode()), Qt::AltModifier);
        }
        QTRY_COMPARE_WITH_TIMEOUT(opened, menu, 5000);
        // The menu must be closed before the window goes out of scope.
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activePopupWidget(), 5000);
        QVERIFY(chosen);
        QCOMPARE(chosen, firstEnabled);
        if (first > 0)
            QCOMPARE(chosen->data().toInt(), first);
        else if (first == 0)
            QVERIFY(chosen->menu()); // File starts with the Sign In submenu
        // Return on the first View item adds a contact, while Escape in the other rows chooses
        // nothing.
        QCOMPARE(adding.count(), first == int(CMainWindow::MenuAddContact) ? 1 : 0);
    }

    // The keyboard starts in the contact list; Tab reaches the rail, the
    // menu words, the network toggle, the list, the buttons and the search
    // box, never the title band's buttons, and each shows that it has the
    // focus.
    void keyboardWalk()
    {
        auto window = newMainWindow();
        window->show();
        QApplication::setActiveWindow(window.get());
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QTRY_COMPARE(QApplication::focusWidget(), window->contactView());

        QList<QWidget *> reached;
        // How each widget looked while it had the focus, for the comparison at the end.
        QMap<QWidget *, QImage> focused;
        // The limit of 40 only ends the walk if Tab never comes back to a widget already seen.
        for (int step = 0; step < 40; ++step) {
            QWidget *current = QApplication::focusWidget();
            if (reached.contains(current))
                break;
            reached << current;
            // Grabbed before the Tab, which moves the focus on.
            focused.insert(current, current->grab().toImage());
            QTest::keyClick(current, Qt::Key_Tab);
        }
        QVERIFY(!reached.isEmpty());
        QCOMPARE(reached.first(), window->contactView());
        // value() gives null for an index that is missing instead of stopping the program, and the
        // loop below reports it.
        const QList<QWidget *> wanted { window->toolbar()->buttons().value(0), window->systemButton(),
            window->menuBar()->buttons().value(2), window->networkButtons().at(0), window->addContactButton(),
            window->searchUsersButton(), window->searchEdit(), window->searchButton() };
        for (QWidget *widget : wanted) {
            QVERIFY(widget);
            QVERIFY2(reached.contains(widget), qPrintable(widget->metaObject()->className()));
        }
        const QList<QWidget *> titleBand { window->closeButton(), window->minimizeButton(),
            window->maximizeButton(), window->logoButton() };
        for (QWidget *widget : titleBand)
            QVERIFY(!reached.contains(widget));
        // Disabled network toggles are skipped.
        QVERIFY(!reached.contains(window->networkButton(QStringLiteral("msn"))));

        window->contactView()->clearFocus();
        // Passes the focus through the search box and drops it there, so none of the widgets has
        // it when they are grabbed again.
        window->searchEdit()->setFocus();
        QTRY_VERIFY(window->searchEdit()->hasFocus());
        window->searchEdit()->clearFocus();
        for (QWidget *widget : std::as_const(reached)) {
            QVERIFY(!widget->hasFocus());
            // The same widget must look different without the focus; equal pictures mean the user
            // could not see where the keyboard is.
            QVERIFY2(widget->grab().toImage() != focused.value(widget),
                qPrintable(QStringLiteral("%1 shows no focus").arg(widget->metaObject()->className())));
        }
    }

    void ownStatusPictures()
    {
        FakeDesktop desktop;
        auto window = newMainWindow();
        // Before any status is known the button shows the picture of status 0.
        QCOMPARE(imageOf(window->systemButton()->currentImage()), imageOf(statusImage(0)));
        window->setTrayIcon(true);
        QCOMPARE(desktop.trays.size(), 1);
        // A QPointer, so that the last check can see the icon's deletion.
        QPointer<FakeTray> tray = desktop.trays.at(0);
        QVERIFY(tray->visible);
        QCOMPARE(tray->toolTip, QStringLiteral("TLM"));
        QCOMPARE(imageOf(tray->icon), imageOf(statusImage(0)));

        // One call has to reach three places: the system button, the window icon and the tray
        // icon.
        window->decorateButton(2);
        QCOMPARE(imageOf(window->systemButton()->currentImage()), imageOf(statusImage(2)));
        QCOMPARE(imageOf(window->windowIcon().pixmap(16, 16)), imageOf(statusImage(2)));
        QCOMPARE(imageOf(tray->icon), imageOf(statusImage(2)));

        window->localUpdate(ownEntry(QStringLiteral("me@home"), MSTATUS::DoNotDisturb));
        QCOMPARE(tray->toolTip, QStringLiteral("Do not Disturb"));

        // While the icon animates, the status picture waits.
        window->updateReadNext(1, 1);
        window->decorateButton(1);
        QVERIFY(window->isTrayAnimating());
        QVERIFY(imageOf(tray->icon) != imageOf(statusImage(1)));
        window->updateReadNext(1, 0);
        // When the animation ends the tray returns to the account's own status from localUpdate(),
        // not to the 1 given to decorateButton() in the meantime.
        QCOMPARE(imageOf(tray->icon), imageOf(statusImage(int(MSTATUS::DoNotDisturb))));

        window->setTrayIcon(false);
        QVERIFY(!window->trayIcon());
        // The menu goes together with the icon.
        QVERIFY(!window->trayMenu());
        QVERIFY(!tray); // the desktop's icon went with it
    }

    void trayEvents()
    {
        FakeDesktop desktop;
        auto window = newMainWindow();
        window->updateReadNext(1, 2); // before the icon exists: applied when it comes
        // Nothing can animate without an icon, but the event is remembered until setTrayIcon()
        // makes one.
        QVERIFY(!window->isTrayAnimating());
        window->setTrayIcon(true);
        QVERIFY(window->isTrayAnimating());
        QCOMPARE(window->trayStrip(), eventIconStrip(1));
        QCOMPARE(window->trayTimer()->interval(), 120);
        QCOMPARE(window->trayStrip(), iconSet()->main.get());

        window->buildTrayMenu();
        // The window is hidden, so the item offers to show it. The Status submenu is empty because
        // buildStatusMenu() has not run yet.
        QCOMPARE(
            describe(window->trayMenu()), QStringLiteral("Receive next event|-|Un&hide|&Status{}|-|E&xit"));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->buildStatusMenu();
        // Now the window is visible and the status items exist: the item reads Hide, and Status
        // has the same items as the status menu.
        window->buildTrayMenu();
        QVERIFY(describe(window->trayMenu())
                    .startsWith(QLatin1String("Receive next event|-|&Hide|&Status{Online[1000]")));

        QSignalSpy next(window.get(), &CMainWindow::recvNextEvent);
        window->hide();
        QCOMPARE(desktop.trays.size(), 1);
        desktop.trays.at(0)->click(Qt::LeftButton, true);
        // While an event waits, the click fetches it and leaves the window hidden.
        QCOMPARE(next.count(), 1);
        QVERIFY(!window->isVisible());

        window->updateReadNext(1, 0);
        QVERIFY(!window->isTrayAnimating());
        // The timer exists only during an animation, so trayTimer() has to be tested for null.
        QVERIFY(!window->trayTimer());
        window->buildTrayMenu();
        QCOMPARE(describe(window->trayMenu()).section(QLatin1Char('|'), 0, 0), QStringLiteral("Un&hide"));
        // The same click with nothing waiting brings the window back.
        desktop.trays.at(0)->click(Qt::LeftButton, true);
        QVERIFY(window->isVisible());
        QCOMPARE(next.count(), 1);

        QSignalSpy closing(window.get(), &CMainWindow::closeProgram);
        for (QAction *action : window->trayMenu()->actions()) {
            // The item carries no id, so it is found by its text.
            if (action->text() == QStringLiteral("E&xit"))
                action->trigger();
        }
        QCOMPARE(closing.count(), 1);
    }

    void trayFrames()
    {
        FakeDesktop desktop;
        auto window = newMainWindow();
        window->setTrayIcon(true);
        QCOMPARE(desktop.trays.size(), 1);
        FakeTray *tray = desktop.trays.at(0);
        // Covers both kinds of strip: those that run through frames and those that blink.
        const CIconStrip *strips[]
            = { iconSet()->main.get(), iconSet()->system.get(), iconSet()->message.get() };
        for (const CIconStrip *strip : strips) {
            window->startTrayAnimation(strip);
            QList<QImage> shown;
            // Long enough to see a repeat: with a lastFrame of 0 these are 8 ticks, one full
            // blink, and with 3 they are 14 ticks, more than four rounds.
            for (int tick = 0; tick < 2 * (strip->lastFrame + 4); ++tick) {
                // Called directly, so the test sets the pace and does not wait for the timer.
                window->trayAnimate();
                shown << imageOf(tray->icon);
            }
            // With a lastFrame of 3, ticks 0 to 4 show frame(0), frame(1), frame(2), frame(0) and
            // frame(1).
            if (strip->animated) {
                // Frames 1 to the last in turn.
                for (int tick = 0; tick < shown.size(); ++tick)
                    QCOMPARE(shown.at(tick), imageOf(strip->frame(tick % strip->lastFrame)));
            } else {
                // On for four ticks, then off for four.
                QImage blank(16, 16, QImage::Format_ARGB32);
                // A new QImage starts with undefined pixels, so it has to be filled before it is
                // compared.
                blank.fill(Qt::transparent);
                // Ticks 0 to 3 show the picture, 4 to 7 nothing, and tick 8 the picture again.
                for (int tick = 0; tick < shown.size(); ++tick)
                    QCOMPARE(shown.at(tick), tick % 8 < 4 ? imageOf(strip->pixmap()) : blank);
            }
        }
        // A null strip ends the animation and puts the status picture back.
        window->startTrayAnimation(nullptr);
        QCOMPARE(imageOf(tray->icon), imageOf(statusImage(0)));
    }

    void loginSteps()
    {
        FakeDesktop desktop;
        auto window = newMainWindow();
        window->setTrayIcon(true);
        QCOMPARE(window->connectStep(), int(JabUpdate::NotConnectedStep));
        struct Row {
            int step;
            bool animating;
            bool light;
        };
        // The rows run in order on one window, and the light carries over: 2 turns it on, 4 to 6
        // leave it, and NotConnectedStep turns it off. The last 5 shows that this step does not
        // light it by itself. Step 4 comes twice so that NotConnectedStep has a running animation
        // to stop.
        const Row rows[] = { { 0, true, false }, { 1, false, false }, { 3, true, false }, { 2, false, true },
            { 4, true, true }, { 5, false, true }, { 6, false, true }, { 4, true, true },
            { JabUpdate::NotConnectedStep, false, false }, { 5, false, false } };
        for (const Row &row : rows) {
            const JabUpdate update = step(row.step);
            window->statusUpdate(&update);
            QCOMPARE(window->connectStep(), row.step);
            QCOMPARE(window->isTrayAnimating(), row.animating);
            QCOMPARE(window->ledOnline, row.light);
            if (row.animating)
                QCOMPARE(window->trayStrip(), iconSet()->message.get());
        }

        // A network that connects keeps the icon busy after the account is up.
        window->OnAgentStateChanged(QStringLiteral("msn"), 1);
        const JabUpdate connected = step(JabUpdate::ConnectedStep);
        window->statusUpdate(&connected);
        // State 1 on msn means it is still connecting, and that outweighs the account being up.
        QVERIFY(window->isTrayAnimating());
        window->OnAgentStateChanged(QStringLiteral("msn"), 0);
        // msn is online now and nothing else is busy, so the animation ends.
        QVERIFY(!window->isTrayAnimating());

        // The later call decides: the end of a connection stops the event blinking.
        window->updateReadNext(1, 3);
        window->statusUpdate(&connected);
        QVERIFY(!window->isTrayAnimating());
        window->updateReadNext(1, 3);
        // An event that comes after the connection is up starts the animation again.
        QVERIFY(window->isTrayAnimating());
    }

    void bannerRotation()
    {
        LogCapture log;
        auto window = newMainWindow();
        // The timer is made with the first accepted set, so before that nextBannerTimer() is null.
        QVERIFY(!window->nextBannerTimer());
        // Half a minute gives 30000 ms for the rotation, and ten minutes give 600000 ms for the
        // refresh.
        BannerSet set = bannerSet(0.5f, 10);
        CMainWindow::NotifyGetBannerInfo(&set, window.get());
        QCOMPARE(log.lines,
            (QStringList { QStringLiteral("CMainWindow::NotifyGetBannerInfo()"),
                QStringLiteral("CMainWindow::SetBanners() Next call in 30000 msec") }));
        QVERIFY(window->nextBannerTimer()->isActive());
        // Each change of banner starts the timer again, which is why it must be active after
        // SetNextBanner().
        QVERIFY(window->nextBannerTimer()->isSingleShot());
        QCOMPARE(window->nextBannerTimer()->interval(), 30000);
        QCOMPARE(window->refreshBannerTimer()->interval(), 600000);
        const QString first = window->bannerWindow()->url();
        // Only the common beginning is checked; the test does not rely on which banner comes
        // first.
        QVERIFY(first.startsWith(QLatin1String("https://example.org/")));

        // Called directly instead of waiting half a minute; with two banners the other one has to
        // appear.
        window->SetNextBanner();
        QVERIFY(window->bannerWindow()->url() != first);
        QVERIFY(window->nextBannerTimer()->isActive());

        // A second set keeps the one rotation chain and its period.
        BannerSet second = bannerSet(2, 3);
        QTimer *rotation = window->nextBannerTimer();
        CMainWindow::NotifyGetBannerInfo(&second, window.get());
        QCOMPARE(window->nextBannerTimer(), rotation);
        // The rotation keeps the old half minute until the next change, while the refresh takes
        // its new three minutes, 180000 ms, at once.
        QCOMPARE(window->nextBannerTimer()->interval(), 30000);
        QCOMPARE(window->refreshBannerTimer()->interval(), 180000);
        // A second timer would run a second rotation next to the first.
        QCOMPARE(window->findChildren<QTimer *>().count(window->nextBannerTimer()), 1);
        window->SetNextBanner();
        QCOMPARE(window->nextBannerTimer()->interval(), 120000); // the list's period now

        // Rejected sets change nothing: the refresh chain ends, rotation goes on.
        log.lines.clear();
        // Stopped by hand, so a rejected set that started it again would be noticed.
        window->refreshBannerTimer()->stop();
        // In turn: no rotation period, no refresh period, no banners, a period above the limit and
        // a negative one.
        for (BannerSet bad : { bannerSet(0, 3), bannerSet(2, 0), bannerSet(2, 3, 0),
                 bannerSet(BannerSet::MaxPeriodMinutes + 1, 3), bannerSet(-1, 3) }) {
            CMainWindow::NotifyGetBannerInfo(&bad, window.get());
            QVERIFY(!window->refreshBannerTimer()->isActive());
            QVERIFY(window->nextBannerTimer()->isActive());
        }
        // A rejected set does not even write the line that accepted sets log first.
        QVERIFY(log.lines.isEmpty());
    }

    void bannerRefreshWaitsWhileHidden()
    {
        LogCapture log;
        auto window = newMainWindow();
        BannerSet set = bannerSet(1, 5);
        CMainWindow::NotifyGetBannerInfo(&set, window.get());
        // Drops the lines of the first set, so that what follows can be checked on its own.
        log.lines.clear();
        window->refreshBannerTimer()->stop();
        window->SetNextBanners(); // hidden: no fetch, asked again later
        QVERIFY(log.lines.isEmpty());
        QVERIFY(window->refreshBannerTimer()->isActive());
        // The waiting time is the refresh period of the set, 5 minutes or 300000 ms.
        QCOMPARE(window->refreshBannerTimer()->interval(), 300000);

        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->refreshBannerTimer()->stop();
        window->SetNextBanners();
        // Visible now, so the fetch goes ahead and logs its line; the environment has banner
        // requests switched off, so nothing leaves the machine.
        QCOMPARE(log.lines, QStringList { QStringLiteral("CMainWindow::SetNextBanners()") });
        QVERIFY(!window->refreshBannerTimer()->isActive()); // the next set reschedules
    }
};

QTEST_MAIN(TestCMainWindow)
#include "tst_cmainwindow.moc"
