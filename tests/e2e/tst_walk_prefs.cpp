#include <QtTest>

#include "Common/CAppConfig.h"
#include "Common/CProfile.h"
#include "Common/ProfileFolders.h"
#include "tests/e2e/TlmClient.h"
#include "tests/e2e/TwoUsers.h"
#include "tests/e2e/XDriver.h"

#include <sys/inotify.h>
#include <unistd.h>

// Two copies of the real program, each other's contacts on the test tree's
// Prosody: one user changes the preferences through the dialog's pages (a
// sound, the language filter, what becomes of a closed chat window) and the
// other's lines show each change.
using namespace XDriver;

namespace
{

// Window coordinates of the default skin and the preferences dialog.
constexpr QPoint ChatInput(145, 280);
constexpr QPoint ChatEditMenu(130, 40);
constexpr QPoint MainViewMenu(166, 40);
// The first contact of the first group after the empty "Online" one.
constexpr QRect FirstContact(60, 112, 170, 18);
// The pages' lines in the dialog's tree.
constexpr QPoint ChatPage(60, 40);
constexpr QPoint SoundPage(60, 152);
constexpr QPoint LanguagePage(60, 166);
constexpr QPoint PrefsOk(475, 382);
// On the pages, which sit at (170, 10) in the dialog.
constexpr QPoint FirstChatBrowse(526, 153);
constexpr QPoint BadWordEdit(525, 50);
constexpr QPoint BadWordAdd(525, 81);
constexpr QPoint DeleteOnClose(250, 47);

const QString BadWord = QStringLiteral("gadzooks");

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Counts how often any process opens one file: the sound player reads the
// file it plays, so this tells which sound an event played even on a
// machine without an audio device.
class FileOpens
{
public:
    explicit FileOpens(const QString &path)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0)
            m_watch = inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN);
    }
    ~FileOpens()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileOpens(const FileOpens &) = delete;
    FileOpens &operator=(const FileOpens &) = delete;

    bool isValid() const { return m_fd >= 0 && m_watch >= 0; }
    int count()
    {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (char *at = buffer; at < buffer + n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(at);
                if (event->mask & IN_OPEN)
                    ++m_count;
                at += sizeof(inotify_event) + event->len;
            }
        }
        return m_count;
    }
    bool waitOpened(int timeoutMs)
    {
        return QTest::qWaitFor([this] { return count() > 0; }, timeoutMs);
    }

private:
    int m_fd;
    int m_watch = -1;
    int m_count = 0;
};

// A default sound in the sound folder beside the program.
QString shippedSound(const QString &file)
{
    return QFileInfo(qEnvironmentVariable("TLM_BINARY")).dir().filePath(QStringLiteral("sound/") + file);
}

// Every visible window of one copy, its menus included.
QStringList visibleWindows(qint64 pid)
{
    return xdotool({ "search", "--onlyvisible", "--pid", QString::number(pid) })
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Opens a skinned menu button's menu and picks an item by its shortcut
// letter once the menu is up.
bool pickFromMenu(qint64 pid, const QString &window, QPoint button, const QString &letter)
{
    const QStringList before = visibleWindows(pid);
    if (!clickAt(window, button.x(), button.y()))
        return false;
    const bool opened = QTest::qWaitFor([&] { return visibleWindows(pid).size() > before.size(); }, Timeout);
    bool ok = false;
    if (opened)
        xdotool({ "key", letter }, &ok);
    return ok;
}

} // namespace

class TestWalkPrefs : public QObject, private TwoUsers
{
    Q_OBJECT
private:
    // Bob's chat window with Alice and Alice's with Bob, once open.
    QString m_bobChat;
    QString m_aliceChat;

    QString aliceProfile() const { return m_alice->dataDir() + QStringLiteral("/profiles"); }

    Options aliceOptions()
    {
        CAppConfig::instance().strProfilesDir = aliceProfile();
        CProfile profile;
        if (!profile.load(profileFilePath(m_aliceUser.login)))
            QTest::qFail("alice's profile cannot be read", __FILE__, __LINE__);
        return profile.options;
    }

    // Bob types a line into his chat window with Alice.
    bool bobSays(const QString &line)
    {
        return typeInto(m_bobChat, ChatInput.x(), ChatInput.y(), line)
            && pressKey(m_bobChat, QStringLiteral("Return"));
    }

    // Closes a chat window as a user does, with Escape; a line that came
    // in just before makes the window ask, and the user says yes.
    bool closeChat(TlmClient &client, const QString &window)
    {
        if (!pressKey(window, QStringLiteral("Escape")))
            return false;
        return QTest::qWaitFor(
            [&] {
                const QStringList asking = windows(QStringLiteral("Warning"), client.pid());
                if (!asking.isEmpty())
                    pressKey(asking.first(), QStringLiteral("Return"));
                return !windows(m_bobUser.login, client.pid()).contains(window);
            },
            Timeout);
    }

    // What the chat window shows, saved through its Edit menu as a text
    // file.
    QString savedLog(TlmClient &client, const QString &window, const QString &file)
    {
        const QString path = m_scratch.filePath(file);
        if (!pickFromMenu(client.pid(), window, ChatEditMenu, QStringLiteral("s")))
            return QStringLiteral("no Edit menu");
        const QString dialog = client.waitWindow(QStringLiteral("Save file"));
        if (dialog.isEmpty())
            return QStringLiteral("no save dialog");
        xdotool({ "key", "ctrl+a" });
        if (!typeText(dialog, path) || !pressKey(dialog, QStringLiteral("Return")))
            return QStringLiteral("the save dialog took no typing");
        if (!QTest::qWaitFor([&] { return QFileInfo::exists(path); }, Timeout))
            return QStringLiteral("nothing saved");
        return QString::fromUtf8(readFile(path));
    }

    // Opens the preferences from the main window's View menu.
    QString openPreferences()
    {
        if (!pickFromMenu(m_alice->pid(), m_aliceMain, MainViewMenu, QStringLiteral("p")))
            return QString();
        return m_alice->waitWindow(QStringLiteral("Preferences"));
    }
private slots:
    void initTestCase()
    {
        QString why;
        QVERIFY2(prepare(&why), qPrintable(why));
    }

    // Both register through the logon screen; their rosters hold each
    // other, subscribed both ways, before they first sign in.
    void bothSignOn()
    {
        QString why;
        QVERIFY2(signOnKnowingEachOther(&why), qPrintable(why));
        // Bob opens a chat with Alice from his contact list once her row
        // is painted there.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return colourCount(m_bob->screenshot(m_bobMain, QStringLiteral("prefs-main-window.png"))
                                       .copy(FirstContact))
                    > 3;
            },
            Timeout));
        QVERIFY(doubleClickAt(m_bobMain, FirstContact.center().x(), FirstContact.center().y()));
        m_bobChat = m_bob->waitWindow(m_aliceUser.login, { m_bobMain });
        QVERIFY2(!m_bobChat.isEmpty(), qPrintable(m_bob->output()));
    }

    // The main window's menus from the keyboard, as the X server hands the
    // keys to them: Alt and the letter open the menu with its first item
    // chosen, Return takes it, Down moves first.
    void menusFromTheKeyboard_data()
    {
        QTest::addColumn<QString>("opening");
        QTest::addColumn<QStringList>("walk");
        QTest::addColumn<QString>("opens"); // the title of the window the item opens
        QTest::newRow("Alt+H, Return") << "alt+h" << QStringList { "Return" } << "About";
        QTest::newRow("Alt+V, Down to Preferences, Return")
            << "alt+v" << QStringList { "Down", "Return" } << "Preferences";
    }
    void menusFromTheKeyboard()
    {
        QFETCH(QString, opening);
        QFETCH(QStringList, walk);
        QFETCH(QString, opens);
        const QStringList before = visibleWindows(m_alice->pid());
        QVERIFY(pressKey(m_aliceMain, opening));
        QVERIFY(
            QTest::qWaitFor([&] { return visibleWindows(m_alice->pid()).size() > before.size(); }, Timeout));
        const QString menu = waitNewWindow(m_alice->pid(), before);
        QVERIFY(!menu.isEmpty() && waitSteady(menu));
        for (const QString &key : walk) {
            bool ok = false;
            xdotool({ "key", key }, &ok);
            QVERIFY(ok);
        }
        const QString window = m_alice->waitWindow(opens);
        m_alice->screenshot(
            QStringLiteral("root"), QStringLiteral("prefs-keyboard-") + opening + QStringLiteral(".png"));
        QVERIFY2(!window.isEmpty(), qPrintable(opens + QStringLiteral(" did not open")));
        QVERIFY(pressKey(window, QStringLiteral("Escape")));
        QVERIFY(m_alice->waitGone(opens));
    }

    // Out of the box: Bob's first line opens Alice's chat window and plays
    // the shipped sound; closed, the window only hides (a new profile
    // deletes a closed chat a day later), and Bob's next line brings the
    // same window back with the whole conversation.
    void defaultsKeepClosedChat()
    {
        QVERIFY2(!m_bobChat.isEmpty(), "no chat window");
        const Options options = aliceOptions();
        QCOMPARE(options.nDelChats, 2);
        QCOMPARE(options.chat1, QStringLiteral("./sound/chat1.wav"));
        FileOpens firstChat(shippedSound(QStringLiteral("chat1.wav")));
        QVERIFY(firstChat.isValid());

        QVERIFY(bobSays(QStringLiteral("first line")));
        m_aliceChat = m_alice->waitWindow(m_bobUser.login, { m_aliceMain });
        QVERIFY2(!m_aliceChat.isEmpty(), qPrintable(m_alice->output()));
        QVERIFY2(firstChat.waitOpened(Timeout), "the shipped first-chat sound was not played");
        QVERIFY2(!m_alice->output().contains(QLatin1String("Error decoding")), qPrintable(m_alice->output()));

        QVERIFY(closeChat(*m_alice, m_aliceChat));
        QVERIFY(bobSays(QStringLiteral("second line")));
        m_aliceChat = m_alice->waitWindow(m_bobUser.login, { m_aliceMain });
        QVERIFY2(!m_aliceChat.isEmpty(), qPrintable(m_alice->output()));
        const QString log = savedLog(*m_alice, m_aliceChat, QStringLiteral("kept.txt"));
        QVERIFY2(log.contains(QLatin1String("first line")) && log.contains(QLatin1String("second line")),
            qPrintable(log));
    }

    // Alice changes three pages at once: another file for the first chat
    // of a contact, a word for the language filter, and closed chats
    // deleted at once. Each shows in user.dat, badwords.txt and on the
    // next line Bob sends.
    void preferencesChange()
    {
        QVERIFY2(!m_aliceChat.isEmpty(), "no chat window");
        const QString knock = m_scratch.filePath(QStringLiteral("knock.wav"));
        QVERIFY(QFile::copy(shippedSound(QStringLiteral("online.wav")), knock));

        const QString dialog = openPreferences();
        QVERIFY2(!dialog.isEmpty(), qPrintable(m_alice->output()));

        QVERIFY(clickAt(dialog, SoundPage.x(), SoundPage.y()));
        m_alice->screenshot(dialog, QStringLiteral("prefs-sound-page.png"));
        QVERIFY(clickAt(dialog, FirstChatBrowse.x(), FirstChatBrowse.y()));
        const QString chooser = m_alice->waitWindow(QStringLiteral("Choose a sound file"));
        QVERIFY2(!chooser.isEmpty(), "no file chooser");
        QVERIFY(typeText(chooser, knock));
        QVERIFY(pressKey(chooser, QStringLiteral("Return")));
        QVERIFY(m_alice->waitGone(QStringLiteral("Choose a sound file")));
        m_alice->screenshot(dialog, QStringLiteral("prefs-sound-chosen.png"));

        QVERIFY(clickAt(dialog, LanguagePage.x(), LanguagePage.y()));
        QVERIFY(typeInto(dialog, BadWordEdit.x(), BadWordEdit.y(), BadWord));
        QVERIFY(clickAt(dialog, BadWordAdd.x(), BadWordAdd.y()));
        m_alice->screenshot(dialog, QStringLiteral("prefs-language-page.png"));

        QVERIFY(clickAt(dialog, ChatPage.x(), ChatPage.y()));
        QVERIFY(clickAt(dialog, DeleteOnClose.x(), DeleteOnClose.y()));
        m_alice->screenshot(dialog, QStringLiteral("prefs-chat-page.png"));

        QVERIFY(clickAt(dialog, PrefsOk.x(), PrefsOk.y()));
        QVERIFY(m_alice->waitGone(QStringLiteral("Preferences")));

        QTRY_COMPARE_WITH_TIMEOUT(aliceOptions().chat1, knock, Timeout);
        const Options options = aliceOptions();
        QCOMPARE(options.nDelChats, 0);
        QCOMPARE(options.chat2, QStringLiteral("./sound/chat2.wav"));
        QCOMPARE(readFile(m_alice->dataDir() + QStringLiteral("/badwords.txt")).trimmed(), BadWord.toUtf8());

        // Closed now, the window is gone for good; Bob's line with the word
        // opens a new one, with the new sound, and shows the word masked.
        QVERIFY(closeChat(*m_alice, m_aliceChat));
        FileOpens knocked(knock);
        QVERIFY(knocked.isValid());
        QVERIFY(bobSays(QStringLiteral("well GadZooks, a third line")));
        const QString fresh = m_alice->waitWindow(m_bobUser.login, { m_aliceMain });
        QVERIFY2(!fresh.isEmpty(), qPrintable(m_alice->output()));
        QVERIFY2(knocked.waitOpened(Timeout), "the chosen sound was not played");
        m_alice->screenshot(fresh, QStringLiteral("prefs-masked-line.png"));
        const QString log = savedLog(*m_alice, fresh, QStringLiteral("fresh.txt"));
        QVERIFY2(log.contains(QLatin1String("well ********, a third line")), qPrintable(log));
        QVERIFY2(!log.contains(QLatin1String("first line")), qPrintable(log));
        QVERIFY2(!log.contains(QLatin1String("GadZooks"), Qt::CaseInsensitive), qPrintable(log));
    }

    void cleanupTestCase()
    {
        m_alice.reset();
        m_bob.reset();
    }
};

QTEST_MAIN(TestWalkPrefs)
#include "tst_walk_prefs.moc"
