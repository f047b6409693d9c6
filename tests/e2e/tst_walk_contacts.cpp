#include <QtTest>

#include "Common/CAppConfig.h"
#include "Common/CProfile.h"
#include "Common/ProfileFolders.h"
#include "tests/e2e/ServerStore.h"
#include "tests/e2e/TlmClient.h"
#include "tests/e2e/TwoUsers.h"
#include "tests/e2e/XDriver.h"
#include "tests/peers/ProsodyPeer.h"

// Two copies of the real program, alice and bob, on the test tree's
// Prosody, driven through their windows: they add each other and grant the
// requests, see each other's status and comment, and alice renames, regroups
// by drag and drop, blocks and removes bob, with restarts in between (a crash
// and a quit through the menu). The roster is checked on the server, the
// block list in user.dat, and the list as the windows paint it.
using namespace XDriver;

namespace
{

// Window coordinates of the default skin.
constexpr QPoint StatusButton(65, 39);
constexpr QPoint FileButton(98, 39);
constexpr QPoint ViewButton(166, 39);
// The contact list's place: its top left corner and its distance from the
// window's bottom edge.
constexpr QPoint ListTopLeft(59, 75);
constexpr int ListWidth = 176;
constexpr int ListBottomMargin = 133;
// The add-contact dialog's user ID field.
constexpr QPoint AddUserId(135, 60);
// Where a chat window of the default skin takes the typed line.
constexpr QPoint ChatInput(145, 280);

// Text colours of contact rows by status.
const QColor AwayInk(0x00, 0x80, 0x80);
const QColor BusyInk(0x80, 0x00, 0x00);

// One row of the contact list as painted: a group heading or a contact, its
// vertical middle in window coordinates and, for a contact, whether some of
// its text has the colour asked about.
struct Row {
    bool group = false;
    int y = 0;
    QImage picture;

    bool hasInk(const QColor &colour) const
    {
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 18; x < picture.width() - 4; ++x) {
                const QColor c = picture.pixelColor(x, y);
                if (qAbs(c.red() - colour.red()) + qAbs(c.green() - colour.green())
                        + qAbs(c.blue() - colour.blue())
                    < 24)
                    return true;
            }
        }
        return false;
    }
};

// The rows of a main window's contact list, read from its picture by what
// each row shows left of its text: a heading its open/closed mark (left of
// x 12), a contact its status icon (16 pixels wide). Both are measured
// against the row's own backdrop, so a selected or current row reads alike.
QList<Row> listRows(const QImage &shot)
{
    QList<Row> rows;
    if (shot.isNull())
        return rows;
    const QRect area(ListTopLeft, QSize(ListWidth, shot.height() - ListTopLeft.y() - ListBottomMargin));
    const QImage list = shot.copy(area);
    // Right of the headings' words, left of their rounded ends.
    const int probe = list.width() - 12;
    const auto differs = [&](int x, int y) {
        const QColor a = list.pixelColor(x, y);
        const QColor b = list.pixelColor(probe, y);
        return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) > 60;
    };
    const auto inked = [&](int y) {
        for (int x = 1; x < 16; ++x) {
            if (differs(x, y))
                return true;
        }
        return false;
    };
    int y = 0;
    while (y < list.height()) {
        if (!inked(y)) {
            ++y;
            continue;
        }
        const int top = y;
        bool icon = false;
        while (y < list.height() && inked(y)) {
            icon = icon || differs(13, y);
            ++y;
        }
        const int middle = (top + y) / 2;
        rows.append({ !icon, area.top() + middle, list.copy(0, qMax(0, middle - 8), list.width(), 17) });
    }
    return rows;
}

// "G" for each heading and "C" for each contact, in list order.
QString shape(const QList<Row> &rows)
{
    QString text;
    for (const Row &row : rows)
        text += row.group ? QLatin1Char('G') : QLatin1Char('C');
    return text;
}

// One contact of a roster as the server stores it.
struct RosterItem {
    bool present = false;
    QString subscription;
    QString name;
    QStringList groups;
};

// The contact's item in the user's roster on the server, read from the
// server's store (written as the roster changes).
QString serverStore(const ProsodyPeer &peer, const QString &store, const QString &user, const QString &suffix)
{
    return ServerStore::read(peer.dir, peer.domain, store, user, suffix);
}

RosterItem serverRosterItem(const ProsodyPeer &peer, const QString &user, const QString &contact)
{
    RosterItem item;
    const QString text = serverStore(peer, QStringLiteral("roster"), user, QStringLiteral(".dat"));
    if (text.isEmpty())
        return item;
    const QString key = QStringLiteral("[\"%1\"] = {").arg(contact);
    qsizetype at = text.indexOf(key);
    if (at < 0)
        return item;
    at += key.size();
    int depth = 1;
    qsizetype end = at;
    while (end < text.size() && depth > 0) {
        if (text.at(end) == QLatin1Char('{'))
            ++depth;
        else if (text.at(end) == QLatin1Char('}'))
            --depth;
        ++end;
    }
    const QString body = text.mid(at, end - at);
    item.present = true;
    const auto field = [&](const QString &name) {
        const QRegularExpression re(QStringLiteral("\\[\"%1\"\\] = \"([^\"]*)\"").arg(name));
        return re.match(body).captured(1);
    };
    item.subscription = field(QStringLiteral("subscription"));
    item.name = field(QStringLiteral("name"));
    const QRegularExpression groups(QStringLiteral("\\[\"groups\"\\] = \\{([^}]*)\\}"));
    const QString list = groups.match(body).captured(1);
    const QRegularExpression group(QStringLiteral("\\[\"([^\"]*)\"\\] = true"));
    for (auto it = group.globalMatch(list); it.hasNext();)
        item.groups << it.next().captured(1);
    return item;
}

} // namespace

class TestWalkContacts : public QObject, private TwoUsers
{
    Q_OBJECT
private:
    User m_carolUser;
    // Bob's chat window with alice, kept open from the first line on.
    QString m_bobChat;

    // The list as the window shows it now; the picture is kept under name.
    static QList<Row> rowsOf(const TlmClient &client, const QString &window, const QString &name)
    {
        return listRows(client.screenshot(window, name));
    }

    // Waits until the list has that shape ("G" heading, "C" contact); the
    // last picture stays under name.
    static bool waitShape(const TlmClient &client, const QString &window, const QString &wanted,
        const QString &name, QList<Row> *rows = nullptr)
    {
        QList<Row> seen;
        const bool ok = QTest::qWaitFor(
            [&] {
                seen = rowsOf(client, window, name);
                return shape(seen) == wanted;
            },
            Timeout);
        if (!ok)
            qWarning("%s: the list is %s, not %s", qPrintable(client.name()), qPrintable(shape(seen)),
                qPrintable(wanted));
        if (rows)
            *rows = seen;
        return ok;
    }

    // The row at that place of the list, once the list has the shape.
    static Row rowAt(const TlmClient &client, const QString &window, const QString &wanted, int index)
    {
        QList<Row> rows;
        if (!waitShape(client, window, wanted, client.name() + QStringLiteral("-list.png"), &rows))
            return Row { false, -1, QImage() };
        return rows.at(index);
    }

    // Opens a menu of the main window's menu bar and picks an item with
    // the keys given (its accelerator, or arrows and Return).
    static bool chooseFromMenu(
        const TlmClient &client, const QString &window, QPoint button, const QStringList &keys)
    {
        if (openPopup(client.pid(), window, button.x(), button.y()).isEmpty())
            return false;
        // The menu has the keyboard; a key that opens a submenu hands it on
        // before the next key is read.
        for (const QString &key : keys) {
            bool ok = false;
            xdotool({ "key", key }, &ok);
            if (!ok)
                return false;
        }
        return true;
    }

    // The visible windows of a copy, whatever their titles.
    static QStringList windowsOf(const TlmClient &client) { return XDriver::windowsOf(client.pid()); }

    // A window of the copy that was not among those before, waited for.
    static QString waitNewWindow(const TlmClient &client, const QStringList &before, int timeoutMs = Timeout)
    {
        QString found;
        const bool ok = QTest::qWaitFor(
            [&] {
                for (const QString &id : windowsOf(client)) {
                    if (!before.contains(id))
                        found = id;
                }
                return !found.isEmpty();
            },
            timeoutMs);
        return ok ? found : QString();
    }

    // The tooltip of a contact row: the pointer rests on the row until a
    // window of the copy comes up that was not there; its picture is kept.
    static QRect tooltipOf(
        const TlmClient &client, const QString &window, const Row &row, const QString &name)
    {
        // Away from the list first, so that the tip is shown anew (the tip
        // of the last look is gone: see below).
        xdotool({ "mousemove", "0", "0" });
        const QStringList before = windowsOf(client);
        // Tips show in the active window only.
        bool ok = false;
        xdotool({ "windowfocus", "--sync", window }, &ok);
        if (!ok || !moveTo(window, 80, row.y))
            return QRect();
        const QString tip = waitNewWindow(client, before, 5000);
        if (tip.isEmpty())
            return QRect();
        const QRect place = geometry(tip);
        client.screenshot(tip, name);
        xdotool({ "mousemove", "0", "0" });
        // A tip still showing would be reused for the next row, not shown anew.
        if (!waitClosed(client.pid(), tip, 5000))
            return QRect();
        return place;
    }

    static bool moveTo(const QString &window, int x, int y)
    {
        bool ok = false;
        xdotool({ "windowraise", window }, &ok);
        if (ok)
            xdotool(
                { "mousemove", "--sync", "--window", window, QString::number(x), QString::number(y) }, &ok);
        return ok;
    }

    // Adds a contact of the home service through the View menu's dialog.
    bool addContact(TlmClient &client, const QString &main, const QString &login, QString *why)
    {
        if (!chooseFromMenu(client, main, ViewButton, { "a" })) {
            *why = QStringLiteral("the View menu took no keys");
            return false;
        }
        const QString dialog = client.waitWindow(QStringLiteral("TL: Add User"));
        if (dialog.isEmpty()) {
            *why = client.name() + QStringLiteral(": no add-contact dialog");
            return false;
        }
        if (!typeInto(dialog, AddUserId.x(), AddUserId.y(), login)) {
            *why = QStringLiteral("the user ID took no typing");
            return false;
        }
        client.screenshot(dialog, QStringLiteral("add-contact.png"));
        if (!pressKey(dialog, QStringLiteral("Return")) || !client.waitGone(QStringLiteral("TL: Add User"))) {
            *why = client.name() + QStringLiteral(": the add-contact dialog stayed");
            return false;
        }
        return true;
    }

    // Opens the waiting events of a contact row with a double click and
    // grants what asks for it, until no event is left (the caption loses
    // its "* "). The first reader's picture is kept under name.
    bool readEvents(TlmClient &client, const QString &main, const QString &login, const QString &wanted,
        int index, const QString &name, QString *why)
    {
        const QString pending = QStringLiteral("* ") + login;
        for (int round = 0; round < 6; ++round) {
            if (XDriver::windows(pending, client.pid()).isEmpty())
                return true;
            const Row row = rowAt(client, main, wanted, index);
            const QStringList before = windowsOf(client);
            if (row.y < 0 || !doubleClickAt(main, 60, row.y)) {
                *why = client.name() + QStringLiteral(": no row to open");
                return false;
            }
            // The event reader takes its caption from the contact's next
            // change; it is found as the new window.
            const QString reader = waitNewWindow(client, before, 5000);
            if (reader.isEmpty())
                continue;
            waitSteady(reader);
            if (round == 0)
                client.screenshot(reader, name);
            // Alt+A is the Authorize button of a subscription request; other
            // events have no such button. The reader closes after the
            // answer when nothing else waits; Escape closes it otherwise.
            pressKey(reader, QStringLiteral("alt+a"));
            if (!waitClosed(client.pid(), reader, 1000))
                pressKey(reader, QStringLiteral("Escape"));
            waitClosed(client.pid(), reader, 5000);
        }
        *why = client.name() + QStringLiteral(": events stayed unread");
        return XDriver::windows(pending, client.pid()).isEmpty();
    }

    // A click below the last row leaves no row selected.
    static bool clickEmptyList(const QString &main)
    {
        return clickAt(main, ListTopLeft.x() + ListWidth / 2, geometry(main).height() - ListBottomMargin - 6);
    }

    // Closes a chat window with Escape; a line that came in asks first,
    // and the user answers Yes.
    static bool closeChat(const TlmClient &client, const QString &chat)
    {
        const QStringList before = windowsOf(client);
        if (!pressKey(chat, QStringLiteral("Escape")))
            return false;
        const QString ask = waitNewWindow(client, before, 2000);
        if (!ask.isEmpty())
            pressKey(ask, QStringLiteral("alt+y"));
        return QTest::qWaitFor([&] { return !windowsOf(client).contains(chat); }, Timeout);
    }

    QString historyOf(const TlmClient &client, const User &owner, const User &contact) const
    {
        QFile file(client.dataDir() + QStringLiteral("/profiles/") + owner.login + QStringLiteral("/history/")
            + contact.login + QStringLiteral("_at_") + m_peer.domain.toLower() + QStringLiteral(".history"));
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromLatin1(file.readAll());
    }

    QStringList blockListOf(const TlmClient &client, const User &owner) const
    {
        CAppConfig::instance().strProfilesDir = client.dataDir() + QStringLiteral("/profiles");
        CProfile profile;
        if (!profile.load(profileFilePath(owner.login)))
            return { QStringLiteral("(no user.dat)") };
        return profile.blocklist;
    }

    // Bob types a line into his chat window with alice.
    bool bobSays(const QString &text)
    {
        return typeInto(m_bobChat, ChatInput.x(), ChatInput.y(), text)
            && pressKey(m_bobChat, QStringLiteral("Return"));
    }

    // Bob picks a status with a canned comment from his status menu
    // (downs: 1 Away, 2 Not Available, 3 Do not Disturb).
    bool bobAway(int downs)
    {
        QStringList keys;
        for (int i = 0; i < downs + 1; ++i)
            keys << QStringLiteral("Down");
        keys << QStringLiteral("Right") << QStringLiteral("Return");
        return chooseFromMenu(*m_bob, m_bobMain, StatusButton, keys);
    }

    // Alice starts again and signs in through the logon screen, which
    // offers her profile.
    bool aliceSignsIn(QString *why)
    {
        if (!m_alice->start()) {
            *why = QStringLiteral("alice did not start");
            return false;
        }
        if (!m_alice->chooseLastProfile(m_aliceUser.password, why) || !m_alice->signIn(why))
            return false;
        m_aliceMain = m_alice->waitWindow(m_aliceUser.login);
        if (m_aliceMain.isEmpty())
            *why = QStringLiteral("alice: no main window; ") + m_alice->output();
        return !m_aliceMain.isEmpty();
    }

private slots:
    void initTestCase()
    {
        QString why;
        QVERIFY2(prepare(&why), qPrintable(why));
        m_carolUser = makeUser(QStringLiteral("carol"));
        // Carol never signs in: alice has her in her roster from earlier,
        // offline, in a group named Work.
        QVERIFY(m_peer.registerUser(m_carolUser.login, m_carolUser.password));
    }

    // Both make their profiles on the logon screen and sign on; alice's
    // server roster already holds carol.
    void signOn()
    {
        QString why;
        QVERIFY2(startBoth({}, &why), qPrintable(why));
        QVERIFY2(registerBoth(&why), qPrintable(why));
        QVERIFY(m_peer.writeRoster(m_aliceUser.login,
            { { jidOf(m_carolUser), QStringLiteral("Carol"), QStringLiteral("Work") } },
            QStringLiteral("both")));
        QVERIFY2(signInBoth(&why), qPrintable(why));
        // Alice: Online, Offline, Work with carol. Bob: Online, Offline.
        QVERIFY(waitShape(*m_alice, m_aliceMain, QStringLiteral("GGGC"), QStringLiteral("signed-on.png")));
        QVERIFY(waitShape(*m_bob, m_bobMain, QStringLiteral("GG"), QStringLiteral("signed-on.png")));
    }

    // Each adds the other through the add-contact dialog; each request
    // shows as an event on the other side and is granted there through the
    // event reader; then each shows the other online.
    void addEachOther()
    {
        QString why;
        QVERIFY2(addContact(*m_alice, m_aliceMain, m_bobUser.login, &why), qPrintable(why));
        // Bob waits for alice's answer under Need Authorization.
        QVERIFY(waitShape(*m_alice, m_aliceMain, QStringLiteral("GGGCGC"), QStringLiteral("asked.png")));
        // Alice asks bob: she is not in his list, her request waits.
        QVERIFY2(!m_bob->waitWindow(QStringLiteral("* ") + m_bobUser.login).isEmpty(),
            qPrintable(m_bob->output()));
        QVERIFY(waitShape(*m_bob, m_bobMain, QStringLiteral("GGGC"), QStringLiteral("request-arrived.png")));

        QVERIFY2(addContact(*m_bob, m_bobMain, m_aliceUser.login, &why), qPrintable(why));
        QVERIFY(!m_alice->waitWindow(QStringLiteral("* ") + m_aliceUser.login).isEmpty());
        m_alice->screenshot(m_aliceMain, QStringLiteral("request-arrived.png"));

        // Bob grants alice's request, then alice bob's (and reads the
        // notice that she was granted).
        QVERIFY2(readEvents(*m_bob, m_bobMain, m_bobUser.login, QStringLiteral("GGGC"), 3,
                     QStringLiteral("authorization-event.png"), &why),
            qPrintable(why));
        // Granted, bob shows under alice's Online; his own request waits.
        QVERIFY(waitShape(*m_alice, m_aliceMain, QStringLiteral("GCGGC"), QStringLiteral("granted.png")));
        QVERIFY2(readEvents(*m_alice, m_aliceMain, m_aliceUser.login, QStringLiteral("GCGGC"), 1,
                     QStringLiteral("authorization-event.png"), &why),
            qPrintable(why));

        // Online, with the other under Online.
        QVERIFY(
            waitShape(*m_alice, m_aliceMain, QStringLiteral("GCGGC"), QStringLiteral("other-online.png")));
        QVERIFY(waitShape(*m_bob, m_bobMain, QStringLiteral("GCG"), QStringLiteral("other-online.png")));
        QTRY_COMPARE_WITH_TIMEOUT(serverRosterItem(m_peer, m_aliceUser.login, jidOf(m_bobUser)).subscription,
            QStringLiteral("both"), Timeout);
        QTRY_COMPARE_WITH_TIMEOUT(serverRosterItem(m_peer, m_bobUser.login, jidOf(m_aliceUser)).subscription,
            QStringLiteral("both"), Timeout);
        // The notices that the requests were granted are read too.
        QVERIFY2(readEvents(*m_bob, m_bobMain, m_bobUser.login, QStringLiteral("GCG"), 1,
                     QStringLiteral("granted-notice.png"), &why),
            qPrintable(why));
        QVERIFY2(readEvents(*m_alice, m_aliceMain, m_aliceUser.login, QStringLiteral("GCGGC"), 1,
                     QStringLiteral("granted-notice.png"), &why),
            qPrintable(why));
        // Bob's lines reach alice: a chat window pops up, the line goes to
        // her history.
        const Row alice = rowAt(*m_bob, m_bobMain, QStringLiteral("GCG"), 1);
        QVERIFY(doubleClickAt(m_bobMain, 60, alice.y));
        m_bobChat = m_bob->waitWindow(m_aliceUser.login, { m_bobMain });
        QVERIFY(!m_bobChat.isEmpty());
        QVERIFY(bobSays(QStringLiteral("hello alice")));
        const QString chat = m_alice->waitWindow(m_bobUser.login, { m_aliceMain });
        QVERIFY2(!chat.isEmpty(), qPrintable(m_alice->output()));
        QTRY_VERIFY_WITH_TIMEOUT(
            historyOf(*m_alice, m_aliceUser, m_bobUser).contains("hello alice"), Timeout);
        QVERIFY(closeChat(*m_alice, chat));
    }

    // Alice goes away with a comment of her own; bob's list paints her
    // row in the away colour, and her row's tooltip grows by the comment.
    void statusAndComment()
    {
        const Row before = rowAt(*m_bob, m_bobMain, QStringLiteral("GCG"), 1);
        const QRect plainTip = tooltipOf(*m_bob, m_bobMain, before, QStringLiteral("tooltip-online.png"));
        QVERIFY(plainTip.isValid());

        // Away is the second item; its submenu ends with "Custom...".
        QVERIFY(
            chooseFromMenu(*m_alice, m_aliceMain, StatusButton, { "Down", "Down", "Right", "Up", "Return" }));
        const QString ask = m_alice->waitWindow(QStringLiteral("Custom Commment"));
        QVERIFY(!ask.isEmpty());
        QVERIFY(typeText(ask, QStringLiteral("Back at four")));
        m_alice->screenshot(ask, QStringLiteral("custom-comment.png"));
        QVERIFY(pressKey(ask, QStringLiteral("Return")));

        // A selected row is painted in the selection's colours.
        QVERIFY(clickEmptyList(m_bobMain));
        QVERIFY(QTest::qWaitFor(
            [&] {
                const Row row = rowAt(*m_bob, m_bobMain, QStringLiteral("GCG"), 1);
                return row.hasInk(AwayInk);
            },
            Timeout));
        const Row after = rowAt(*m_bob, m_bobMain, QStringLiteral("GCG"), 1);
        m_bob->screenshot(m_bobMain, QStringLiteral("other-away.png"));
        const QRect commentTip = tooltipOf(*m_bob, m_bobMain, after, QStringLiteral("tooltip-away.png"));
        QVERIFY(commentTip.isValid());
        QVERIFY2(commentTip.height() > plainTip.height(),
            qPrintable(QStringLiteral("%1 %2").arg(commentTip.height()).arg(plainTip.height())));
    }

    // Alice renames bob in place (View, Edit contact), puts carol into a
    // new group through her row's menu, and drags bob onto that group.
    void renameAndRegroup()
    {
        // Alice: Online, bob, Offline, Work, carol.
        const QString online = QStringLiteral("GCGGC");
        Row bob = rowAt(*m_alice, m_aliceMain, online, 1);
        QVERIFY(clickAt(m_aliceMain, 60, bob.y));
        const QImage unedited = grab(m_aliceMain);
        QVERIFY(chooseFromMenu(*m_alice, m_aliceMain, ViewButton, { "e" }));
        // The name's editor opens in the row.
        QVERIFY(waitRepainted(m_aliceMain, unedited));
        m_alice->screenshot(m_aliceMain, QStringLiteral("rename-start.png"));
        QVERIFY(typeText(m_aliceMain, QStringLiteral("Bobby")));
        m_alice->screenshot(m_aliceMain, QStringLiteral("rename-edit.png"));
        QVERIFY(pressKey(m_aliceMain, QStringLiteral("Return")));
        QTRY_COMPARE_WITH_TIMEOUT(serverRosterItem(m_peer, m_aliceUser.login, jidOf(m_bobUser)).name,
            QStringLiteral("Bobby"), Timeout);

        // Carol's menu: Group, Create new..., the name.
        const Row carol = rowAt(*m_alice, m_aliceMain, online, 4);
        const QString menu = openPopup(m_alice->pid(), m_aliceMain, 60, carol.y, 3);
        QVERIFY(!menu.isEmpty());
        m_alice->screenshot(m_aliceMain, QStringLiteral("contact-menu.png"));
        const QStringList menus = windowsOf(*m_alice);
        xdotool({ "key", "g" });
        QVERIFY(!waitNewWindow(*m_alice, menus, 5000).isEmpty());
        xdotool({ "key", "c" });
        const QString ask = m_alice->waitWindow(QStringLiteral("Create New Group"));
        QVERIFY(!ask.isEmpty());
        QVERIFY(typeText(ask, QStringLiteral("Friends")));
        QVERIFY(pressKey(ask, QStringLiteral("Return")));
        QTRY_COMPARE_WITH_TIMEOUT(serverRosterItem(m_peer, m_aliceUser.login, jidOf(m_carolUser)).groups,
            QStringList { QStringLiteral("Friends") }, Timeout);
        QVERIFY(waitShape(*m_alice, m_aliceMain, online, QStringLiteral("new-group.png")));

        // Bob onto the Friends heading: a Friends group under Online too.
        bob = rowAt(*m_alice, m_aliceMain, online, 1);
        const Row friends = rowAt(*m_alice, m_aliceMain, online, 3);
        QVERIFY(dragFromTo(m_aliceMain, 60, bob.y, m_aliceMain, 100, friends.y));
        QTRY_COMPARE_WITH_TIMEOUT(serverRosterItem(m_peer, m_aliceUser.login, jidOf(m_bobUser)).groups,
            QStringList { QStringLiteral("Friends") }, Timeout);
        QVERIFY(clickEmptyList(m_aliceMain));
        QVERIFY(waitShape(*m_alice, m_aliceMain, QStringLiteral("GGCGGC"), QStringLiteral("after-drag.png")));
        // The new name shows where the name is shown: bob's next line opens
        // a chat window captioned with it.
        QVERIFY(bobSays(QStringLiteral("hello again")));
        const QString chat = m_alice->waitWindow(QStringLiteral("Bobby"), { m_aliceMain });
        QVERIFY2(!chat.isEmpty(), qPrintable(m_alice->output()));
        QVERIFY(closeChat(*m_alice, chat));
    }

    // Alice blocks bob (View, Block contact, Yes) and her copy is killed at
    // once: the block is in user.dat, and bob's lines, sent while she is
    // away and when she is back, never reach her; his status still does.
    void blockSurvivesACrash()
    {
        const QString afterDrag = QStringLiteral("GGCGGC");
        const Row bob = rowAt(*m_alice, m_aliceMain, afterDrag, 2);
        QVERIFY(clickAt(m_aliceMain, 60, bob.y));
        const QStringList before = windowsOf(*m_alice);
        // Blocking asks first, with No as the default: a Return meant for
        // somewhere else blocks nobody.
        const QString question = QStringLiteral("TL: Block Contact");
        QVERIFY(chooseFromMenu(*m_alice, m_aliceMain, ViewButton, { "b" }));
        QString ask = m_alice->waitWindow(question);
        QVERIFY(!ask.isEmpty());
        m_alice->screenshot(ask, QStringLiteral("block-question.png"));
        QVERIFY(pressKey(ask, QStringLiteral("Return")));
        QVERIFY(m_alice->waitGone(question));
        QVERIFY(blockListOf(*m_alice, m_aliceUser).isEmpty());
        QVERIFY(chooseFromMenu(*m_alice, m_aliceMain, ViewButton, { "b" }));
        ask = m_alice->waitWindow(question);
        QVERIFY(!ask.isEmpty());
        QVERIFY(pressKey(ask, QStringLiteral("alt+y")));
        QVERIFY(m_alice->waitGone(question));
        // Once the box is gone no window is new.
        QTRY_COMPARE_WITH_TIMEOUT(windowsOf(*m_alice), before, 2000);
        m_alice->screenshot(m_aliceMain, QStringLiteral("blocked.png"));
        QTRY_COMPARE_WITH_TIMEOUT(
            blockListOf(*m_alice, m_aliceUser), QStringList { jidOf(m_bobUser) }, Timeout);

        m_alice->kill();
        // Kept by the server until alice is back.
        QVERIFY(bobSays(QStringLiteral("while you were away")));
        QVERIFY(waitFor([&] {
            return serverStore(m_peer, QStringLiteral("offline"), m_aliceUser.login, QStringLiteral(".list"))
                .contains(QStringLiteral("while you were away"));
        }));

        QString why;
        QVERIFY2(aliceSignsIn(&why), qPrintable(why));
        // The list comes back from the server with its names and groups.
        QVERIFY(waitShape(*m_alice, m_aliceMain, afterDrag, QStringLiteral("after-crash.png")));
        QCOMPARE(blockListOf(*m_alice, m_aliceUser), QStringList { jidOf(m_bobUser) });

        // A line, then a status change: once alice shows bob busy, the line
        // before it has been handled, and dropped.
        QVERIFY(bobSays(QStringLiteral("are you there")));
        QVERIFY(bobAway(3));
        QVERIFY(clickEmptyList(m_aliceMain));
        QVERIFY(QTest::qWaitFor(
            [&] { return rowAt(*m_alice, m_aliceMain, afterDrag, 2).hasInk(BusyInk); }, Timeout));
        m_alice->screenshot(m_aliceMain, QStringLiteral("blocked-busy.png"));
        QVERIFY(XDriver::windows(QStringLiteral("Bobby"), m_alice->pid()).isEmpty());
        QVERIFY(XDriver::windows(QStringLiteral("* ") + m_aliceUser.login, m_alice->pid()).isEmpty());
        const QString history = historyOf(*m_alice, m_aliceUser, m_bobUser);
        QVERIFY(history.contains(QStringLiteral("hello again")));
        QVERIFY(!history.contains(QStringLiteral("while you were away")));
        QVERIFY(!history.contains(QStringLiteral("are you there")));
    }

    // Alice removes bob (View, Delete contact, Yes) and quits through the
    // File menu; started again, her list holds carol in Friends only, and
    // bob stays blocked.
    void removeAndRestart()
    {
        const Row bob = rowAt(*m_alice, m_aliceMain, QStringLiteral("GGCGGC"), 2);
        QVERIFY(clickAt(m_aliceMain, 60, bob.y));
        QVERIFY(chooseFromMenu(*m_alice, m_aliceMain, ViewButton, { "d" }));
        const QString ask = m_alice->waitWindow(QStringLiteral("TL: Remove"));
        QVERIFY(!ask.isEmpty());
        m_alice->screenshot(ask, QStringLiteral("remove-question.png"));
        QVERIFY(pressKey(ask, QStringLiteral("alt+y")));
        QVERIFY(waitShape(*m_alice, m_aliceMain, QStringLiteral("GGGC"), QStringLiteral("removed.png")));
        QTRY_VERIFY_WITH_TIMEOUT(
            !serverRosterItem(m_peer, m_aliceUser.login, jidOf(m_bobUser)).present, Timeout);

        QVERIFY(chooseFromMenu(*m_alice, m_aliceMain, FileButton, { "x" }));
        QVERIFY2(m_alice->waitForExit(Timeout), qPrintable(m_alice->output()));

        QString why;
        QVERIFY2(aliceSignsIn(&why), qPrintable(why));
        QVERIFY(
            waitShape(*m_alice, m_aliceMain, QStringLiteral("GGGC"), QStringLiteral("after-restart.png")));
        const RosterItem carol = serverRosterItem(m_peer, m_aliceUser.login, jidOf(m_carolUser));
        QCOMPARE(carol.groups, QStringList { QStringLiteral("Friends") });
        QVERIFY(!serverRosterItem(m_peer, m_aliceUser.login, jidOf(m_bobUser)).present);
        QCOMPARE(blockListOf(*m_alice, m_aliceUser), QStringList { jidOf(m_bobUser) });
        // Not a contact any more, still blocked: his line opens nothing.
        // Alice drops a blocked line without a trace, and since the removal
        // nothing else of bob's reaches her that could follow it, so once
        // bob's copy has sent it (his history holds it) a pause has to do.
        QVERIFY(bobSays(QStringLiteral("one more try")));
        QVERIFY(waitFor([&] {
            return historyOf(*m_bob, m_bobUser, m_aliceUser).contains(QStringLiteral("one more try"));
        }));
        QTest::qWait(2000);
        QVERIFY(XDriver::windows(m_bobUser.login, m_alice->pid()).isEmpty());
        QVERIFY(!historyOf(*m_alice, m_aliceUser, m_bobUser).contains(QStringLiteral("one more try")));
    }

    void cleanupTestCase()
    {
        m_alice.reset();
        m_bob.reset();
    }
};

QTEST_MAIN(TestWalkContacts)
#include "tst_walk_contacts.moc"
