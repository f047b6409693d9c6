/*
 * Checks that a window can be found by kind and key for as long as it lives. ChatWindow enters
 * itself through its CKeyWnd base and is looked up with findRegisteredWindow(); these tests share
 * CWndRegistry::instance(), which must hold no chat entry when a test ends. The last two tests use
 * a local registry with plain QObjects and call add() and remove() directly.
 */
#include <QWidget>
#include <QtTest>
#include <memory>

#include "Common/CKeyWnd.h"

namespace
{
const QString kChat = QStringLiteral("ChatDlg");
}

// A window that takes part the way the chat window does.
class ChatWindow : public QWidget, public CKeyWnd
{
    Q_OBJECT
public:
    // QWidget comes first among the bases, so it is fully built when CKeyWnd receives this, and it
    // still exists while CKeyWnd is being destroyed.
    explicit ChatWindow(const QString &jid, bool doRegister = true, QWidget *parent = nullptr)
        : QWidget(parent)
        , CKeyWnd(doRegister, kChat, this, jid)
    {
    }
    static ChatWindow *find(const QString &jid)
    {
        // The cast gives null both when nothing is found and when the object is not a ChatWindow.
        return qobject_cast<ChatWindow *>(findRegisteredWindow(kChat, jid));
    }
};

class TestCWndRegistry : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { QVERIFY(!CWndRegistry::instance().hasKind(kChat)); }

    void findsByKeyInAnyCaseUntilDestroyed()
    {
        auto window = std::make_unique<ChatWindow>(QStringLiteral("Bob@Example.org"));
        QCOMPARE(ChatWindow::find(QStringLiteral("bob@example.ORG")), window.get());
        // The kind is compared with its letter case, unlike the key: "chatdlg" does not find
        // "ChatDlg".
        QCOMPARE(findRegisteredWindow(QStringLiteral("chatdlg"), QStringLiteral("bob@example.org")), nullptr);
        QCOMPARE(
            findRegisteredWindow(QStringLiteral("CDlgEvent"), QStringLiteral("bob@example.org")), nullptr);
        QCOMPARE(ChatWindow::find(QStringLiteral("alice@example.org")), nullptr);
        window.reset();
        QCOMPARE(ChatWindow::find(QStringLiteral("bob@example.org")), nullptr);
    }

    void sameKeyNewestFirst_data()
    {
        QTest::addColumn<bool>("olderClosesFirst");
        QTest::newRow("newer closes first") << false;
        QTest::newRow("older closes first") << true;
    }
    void sameKeyNewestFirst()
    {
        QFETCH(bool, olderClosesFirst);
        const QString jid = QStringLiteral("search.example.org");
        auto older = std::make_unique<ChatWindow>(jid);
        // The upper-case address is the same key, so two entries now stand under it and the later
        // one wins.
        auto newer = std::make_unique<ChatWindow>(jid.toUpper());
        QCOMPARE(ChatWindow::find(jid), newer.get());
        if (olderClosesFirst) {
            // Only the entry of this very window may go; removal by key alone could take out the
            // newer one.
            older.reset();
            QCOMPARE(ChatWindow::find(jid), newer.get());
            newer.reset();
        } else {
            newer.reset();
            QCOMPARE(ChatWindow::find(jid), older.get());
            older.reset();
        }
        QCOMPARE(ChatWindow::find(jid), nullptr);
        QVERIFY(!CWndRegistry::instance().hasKind(kChat));
    }

    void unregisteredWindowIsInvisibleAndRemovesNothing()
    {
        const QString jid = QStringLiteral("bob@example.org");
        auto listed = std::make_unique<ChatWindow>(jid);
        auto hidden = std::make_unique<ChatWindow>(jid, false);
        QCOMPARE(ChatWindow::find(jid), listed.get());
        // The destructor runs with the kind and key of the listed window, whose entry has to
        // survive it.
        hidden.reset();
        QCOMPARE(ChatWindow::find(jid), listed.get());
    }

    void windowDeletedWithItsParentLeavesNoEntry()
    {
        auto parent = std::make_unique<QWidget>();
        new ChatWindow(QStringLiteral("room@conference.example.org"), true, parent.get());
        QVERIFY(ChatWindow::find(QStringLiteral("room@conference.example.org")));
        // Deleting the parent deletes the child, whose destructor takes the entry out.
        parent.reset();
        QCOMPARE(ChatWindow::find(QStringLiteral("room@conference.example.org")), nullptr);
    }

    void removingWhatIsNotListedChangesNothing()
    {
        CWndRegistry registry;
        QObject window;
        QObject stranger;
        registry.add(kChat, &window, QStringLiteral("a@x"));
        // Kind, key and window must all match for a removal. The three calls each get one of them
        // wrong, in the order key, kind, window.
        registry.remove(kChat, QStringLiteral("b@x"), &window);
        registry.remove(QStringLiteral("CDlgHistory"), QStringLiteral("a@x"), &window);
        registry.remove(kChat, QStringLiteral("a@x"), &stranger);
        QCOMPARE(registry.find(kChat, QStringLiteral("A@X")), &window);
        registry.remove(kChat, QStringLiteral("A@x"), &window);
        QCOMPARE(registry.find(kChat, QStringLiteral("a@x")), nullptr);
        QVERIFY(!registry.hasKind(kChat));
    }

    void deadWindowIsNeverReturned()
    {
        CWndRegistry registry;
        QObject older;
        auto newer = std::make_unique<QObject>();
        registry.add(kChat, &older, QStringLiteral("a@x"));
        registry.add(kChat, newer.get(), QStringLiteral("a@x"));
        newer.reset(); // gone without taking its entry out
        // The newer entry would win, but its object is dead, so the lookup falls back to the older
        // one.
        QCOMPARE(registry.find(kChat, QStringLiteral("a@x")), &older);
    }
};

QTEST_MAIN(TestCWndRegistry)
#include "tst_cwndregistry.moc"
