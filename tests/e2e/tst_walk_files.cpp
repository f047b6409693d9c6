#include <QtTest>

#include "Common/CAppConfig.h"
#include "Common/CProfile.h"
#include "Common/ProfileFolders.h"
#include "tests/e2e/ServerStore.h"
#include "tests/e2e/TlmClient.h"
#include "tests/e2e/TwoUsers.h"
#include "tests/e2e/XDriver.h"
#include "tests/fakes/StandardWebServer.h"
#include "tests/peers/SlixmppPeer.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <chrono>
#include <csignal>
#include <sys/types.h>
#include <thread>
#include <utility>

// Two copies of the real program as two contacts on the test tree's
// Prosody: one offers a file that the other downloads from the sender's
// built-in file server, one publishes its details and avatar that the other
// looks at, and one finds the other in the server's user directory. The
// display, xdotool and a private keyring come from tlm-binary-session.sh.
using namespace XDriver;

namespace
{

// Window coordinates of the default skin's controls and of the plain
// dialogs.
constexpr QPoint FirstContactRow(100, 121);
constexpr QRect FirstContactRect(58, 113, 170, 17);
constexpr QPoint CloseButton(236, 13);
constexpr QPoint ViewMenu(166, 40);
constexpr QPoint FindPeople(185, 257);
constexpr QPoint SendPath(150, 70);
constexpr QPoint SendDescription(150, 115);
constexpr QPoint SendButton(110, 175);
constexpr QPoint AcceptButton(110, 175);
constexpr QPoint DetailsTreeFirst(40, 15);
constexpr QPoint FirstNameEdit(430, 49);
constexpr QPoint SetAvatar(290, 63);
constexpr QPoint DetailsOk(475, 382);
constexpr QPoint FirstResult(60, 243);
constexpr QPoint ResultDetails(517, 186);

constexpr qint64 FileBytes = 6 * 1024 * 1024;
const QColor AvatarCorner(240, 180, 40);

// What a user publishes about herself.
struct Details {
    QString first;
    QString last;
    QString nick;
    QString email;
};

// A picture of the size avatars must have, small enough to be one.
QByteArray avatarPng()
{
    QImage image(58, 56, QImage::Format_RGB32);
    image.fill(QColor(40, 110, 200));
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, 29, 28), AvatarCorner);
    painter.fillRect(QRect(29, 28, 29, 28), QColor(220, 60, 60));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRect(17, 14, 24, 28));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray randomBytes(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// Whether a picture shows that colour somewhere (the avatar's corner).
bool showsColour(const QImage &image, const QColor &colour)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) == colour)
                return true;
        }
    }
    return false;
}

qint64 sizeOnDisk(const QString &path)
{
    QFileInfo info(path);
    info.setCaching(false);
    return info.exists() ? info.size() : -1;
}

// A download under way is written to a temporary file in the folder, which
// takes the path only once it is whole; the system may give it no name at
// all. The receiving program's open descriptors show it either way.
qint64 partialSizeOnDisk(qint64 pid, const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath() + QLatin1Char('/');
    const QFileInfoList open = QDir(QStringLiteral("/proc/%1/fd").arg(pid))
                                   .entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &descriptor : open) {
        if (descriptor.symLinkTarget().startsWith(folder))
            return sizeOnDisk(descriptor.filePath());
    }
    return -1;
}

// A copy of the program held still (and let go again when this goes out of
// scope), so that a transfer it serves pauses half-way.
class Held
{
public:
    explicit Held(qint64 pid)
        : m_pid(pid)
    {
        m_held = pid > 0 && ::kill(pid_t(pid), SIGSTOP) == 0;
    }
    ~Held() { release(); }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;

    bool held() const { return m_held; }
    // Lets it run for a moment and holds it again.
    void pulse(std::chrono::microseconds time)
    {
        if (!m_held)
            return;
        ::kill(pid_t(m_pid), SIGCONT);
        std::this_thread::sleep_for(time);
        ::kill(pid_t(m_pid), SIGSTOP);
    }
    void release()
    {
        if (m_held)
            ::kill(pid_t(m_pid), SIGCONT);
        m_held = false;
    }

private:
    qint64 m_pid;
    bool m_held = false;
};

} // namespace

class TestWalkFiles : public QObject, private TwoUsers
{
    Q_OBJECT
private:
    Details m_aliceDetails;

    // The profile as the program wrote it to its data folder.
    bool loadProfile(const TlmClient &client, const User &user, CProfile *profile)
    {
        CAppConfig::instance().strProfilesDir = client.dataDir() + QStringLiteral("/profiles");
        return profile->load(profileFilePath(user.login));
    }

    // Opens the contact menu of the first row of a main window and picks an
    // item by its accelerator.
    bool contactMenu(const TlmClient &client, const QString &main, const QString &key)
    {
        // The right button selects the row and opens its menu.
        if (openPopup(client.pid(), main, FirstContactRow.x(), FirstContactRow.y(), 3).isEmpty())
            return false;
        bool ok = false;
        xdotool({ "key", key }, &ok);
        return ok;
    }

private slots:
    void initTestCase()
    {
        QString why;
        QVERIFY2(prepare(&why), qPrintable(why));
        m_aliceUser.nick = QStringLiteral("Alice");
        m_bobUser.nick = QStringLiteral("Bob");
        const QString tag = m_aliceUser.login.right(6);
        m_aliceDetails = { QStringLiteral("Alice"), QStringLiteral("Liddell") + tag,
            QStringLiteral("Ali") + tag, m_aliceUser.login + QStringLiteral("@example.org") };
    }

    // Both make their profiles through the logon screen; the server has
    // them as each other's contacts before they sign in.
    void signOnAsContacts()
    {
        // The server's user directory is the search; the web services, the
        // address service among them, fail at once.
        QString why;
        QVERIFY2(
            signOnKnowingEachOther(&why,
                { { QStringLiteral("TLM_DIRECTORY_HOST"), QStringLiteral("vjud.") + m_peer.domain },
                    { QStringLiteral("TLM_SEARCH_FEED"), QStringLiteral("http://127.0.0.1:9/xml.php") } }),
            qPrintable(why));
        // Side by side, so that neither covers the other's windows.
        QVERIFY(moveWindow(m_aliceMain, 0, 0));
        QVERIFY(moveWindow(m_bobMain, 760, 0));
        // Each shows the other in its list.
        for (const QString &main : { m_aliceMain, m_bobMain }) {
            QVERIFY(waitFor([&] { return colourCount(grab(main).copy(FirstContactRect)) > 2; }));
            QVERIFY(waitSteady(main));
        }
        m_alice->screenshot(m_aliceMain, QStringLiteral("files-contacts.png"));
        m_bob->screenshot(m_bobMain, QStringLiteral("files-contacts.png"));
    }

    // Alice offers a few MiB of random bytes from the contact's menu; bob
    // accepts into his Downloads folder and gets them byte for byte from
    // alice's file server on the loopback address, the progress showing in
    // both dialogs.
    void offerAndReceiveFile()
    {
        QVERIFY2(!m_aliceMain.isEmpty() && !m_bobMain.isEmpty(), "not signed on");
        const QString name = QStringLiteral("holiday photos.bin");
        const QString outgoing = m_scratch.filePath(QStringLiteral("outgoing"));
        QVERIFY(QDir().mkpath(outgoing));
        const QString source = outgoing + QLatin1Char('/') + name;
        const QByteArray content = randomBytes(FileBytes);
        QVERIFY(writeFile(source, content));

        QVERIFY(contactMenu(*m_alice, m_aliceMain, QStringLiteral("f")));
        const QString send = m_alice->waitWindow(QStringLiteral("Send File"));
        QVERIFY2(!send.isEmpty(), qPrintable(m_alice->output()));
        xdotool({ "windowmove", send, "0", "420" });
        QVERIFY(typeInto(send, SendPath.x(), SendPath.y(), source));
        QVERIFY(typeInto(send, SendDescription.x(), SendDescription.y(), QStringLiteral("From the lake")));
        m_alice->screenshot(send, QStringLiteral("files-send-dialog.png"));
        QVERIFY(clickAt(send, SendButton.x(), SendButton.y()));

        const QString receive = m_bob->waitWindow(QStringLiteral("Receive File"));
        QVERIFY2(!receive.isEmpty(), qPrintable(m_bob->output()));
        xdotool({ "windowmove", receive, "700", "420" });
        m_bob->screenshot(receive, QStringLiteral("files-receive-dialog.png"));
        m_alice->screenshot(send, QStringLiteral("files-send-offered.png"));

        const QString saved = m_bob->dataDir() + QStringLiteral("/Downloads/") + name;
        {
            // The sender is held while the recipient connects, then let run
            // in short steps until part of the file has come: the picture
            // shows a transfer under way.
            Held sender(m_alice->pid());
            QVERIFY(sender.held());
            QVERIFY(clickAt(receive, AcceptButton.x(), AcceptButton.y()));
            QVERIFY(QTest::qWaitFor([&] { return partialSizeOnDisk(m_bob->pid(), saved) == 0; }, Timeout));
            QVERIFY(QTest::qWaitFor(
                [&] {
                    sender.pulse(std::chrono::milliseconds(2));
                    return partialSizeOnDisk(m_bob->pid(), saved) > FileBytes / 3;
                },
                Timeout));
            // What was sent is written and shown; the path itself waits
            // for the whole file.
            QVERIFY(waitFor([&, last = qint64(-1)]() mutable {
                const qint64 size = partialSizeOnDisk(m_bob->pid(), saved);
                return std::exchange(last, size) == size;
            }));
            QCOMPARE(sizeOnDisk(saved), qint64(-1));
            waitSteady(receive);
            const qint64 partial = partialSizeOnDisk(m_bob->pid(), saved);
            qInfo("held at %lld of %lld bytes", partial, FileBytes);
            m_bob->screenshot(receive, QStringLiteral("files-receive-progress.png"));
        }

        // With the program's default of closing finished transfers, the
        // receive dialog goes by itself and the conversation tells of the
        // file; the sender is told in a box.
        QVERIFY2(m_bob->waitGone(QStringLiteral("Receive File")), qPrintable(windowTitles(m_bob->pid())));
        const QString sent = m_alice->waitWindow(QStringLiteral("Success"));
        QVERIFY2(!sent.isEmpty(), qPrintable(windowTitles(m_alice->pid()) + m_alice->output()));
        m_alice->screenshot(sent, QStringLiteral("files-sent-box.png"));
        m_alice->screenshot(send, QStringLiteral("files-send-finished.png"));
        // The conversation opened by itself, so the lines it holds unseen
        // (the offer's text and the received file) are counted in its title.
        QString chat;
        QVERIFY2(waitFor([&] {
            for (const QString &title : { m_aliceUser.nick, QStringLiteral("[2] ") + m_aliceUser.nick }) {
                const QStringList found = windows(title, m_bob->pid());
                if (!found.isEmpty())
                    chat = found.first();
            }
            return !chat.isEmpty();
        }),
            qPrintable(windowTitles(m_bob->pid())));
        QVERIFY(moveWindow(chat, 600, 300));
        QVERIFY(waitSteady(chat));
        m_bob->screenshot(chat, QStringLiteral("files-received-chat.png"));

        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray got = file.readAll();
        QCOMPARE(got.size(), content.size());
        QVERIFY2(got == content, "the downloaded bytes differ");

        // The offer was served to the recipient over the loopback address.
        // Alice's log may reach the pipe after Bob has the last byte.
        QVERIFY2(m_alice->waitForOutput(QStringLiteral("0000: new transfer: ip=[127.0.0.1]"), 10000),
            qPrintable(m_alice->output()));
        QVERIFY2(m_alice->waitForOutput(QStringLiteral("0000: transfer finished."), 10000),
            qPrintable(m_alice->output()));

        QVERIFY(pressKey(sent, QStringLiteral("Return")));
        QVERIFY(m_alice->waitGone(QStringLiteral("Success")));
        QVERIFY(m_alice->waitGone(QStringLiteral("Send File")));
    }

    // A file on a standard web server (Python's http.server), offered by
    // another client of alice's signed on beside her program: bob accepts
    // it in his receive dialog and gets it byte for byte.
    void receiveFromStandardWebServer()
    {
        QVERIFY2(!m_bobMain.isEmpty(), "not signed on");
        if (!SlixmppPeer::available())
            QSKIP("slixmpp is not installed for /usr/bin/python3");
        const QString folder = m_scratch.filePath(QStringLiteral("web"));
        QVERIFY(QDir().mkpath(folder));
        const QByteArray content = randomBytes(FileBytes / 4);
        QVERIFY(writeFile(folder + QStringLiteral("/quarterly report.pdf"), content));
        StandardWebServer web;
        QVERIFY(web.start(folder));
        SlixmppPeer other;
        QVERIFY(
            other.start(jidOf(m_aliceUser) + QStringLiteral("/phone"), m_aliceUser.password, m_peer.port));
        const QString url = web.url(QStringLiteral("127.0.0.1"), QStringLiteral("/quarterly%20report.pdf"));
        QVERIFY(
            other.sendRaw(QStringLiteral("<message to='%1' type='file'><url>%2</url><desc>Some-report</desc>"
                                         "<body>Some-report %2</body></message>")
                              .arg(jidOf(m_bobUser), url)));

        const QString receive = m_bob->waitWindow(QStringLiteral("Receive File"));
        QVERIFY2(!receive.isEmpty(), qPrintable(m_bob->output()));
        xdotool({ "windowmove", receive, "700", "420" });
        QVERIFY(waitSteady(receive));
        m_bob->screenshot(receive, QStringLiteral("files-receive-web-dialog.png"));
        QVERIFY(clickAt(receive, AcceptButton.x(), AcceptButton.y()));
        QVERIFY2(m_bob->waitGone(QStringLiteral("Receive File")), qPrintable(windowTitles(m_bob->pid())));
        QFile file(m_bob->dataDir() + QStringLiteral("/Downloads/quarterly report.pdf"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(file.readAll() == content, "the downloaded bytes differ");
        QVERIFY2(web.logged(QStringLiteral("\"GET /quarterly%20report.pdf HTTP/1.1\" 200")),
            qPrintable(web.log()));
    }

    // Alice fills in her details and sets an avatar on her own details
    // page; bob's details dialog of the contact fetches and shows them.
    void publishAndViewDetails()
    {
        QVERIFY2(!m_aliceMain.isEmpty() && !m_bobMain.isEmpty(), "not signed on");
        const QByteArray avatar = avatarPng();
        QVERIFY(avatar.size() <= 4096);
        const QString avatarPath = m_scratch.filePath(QStringLiteral("avatar.png"));
        QVERIFY(writeFile(avatarPath, avatar));

        QVERIFY(!openPopup(m_alice->pid(), m_aliceMain, ViewMenu.x(), ViewMenu.y()).isEmpty());
        xdotool({ "key", "m" });
        const QString own = m_alice->waitWindow(QStringLiteral("User Details"));
        QVERIFY2(!own.isEmpty(), qPrintable(m_alice->output()));
        xdotool({ "windowmove", own, "0", "300" });
        m_alice->screenshot(own, QStringLiteral("details-own-summary.png"));

        // Common: the first four fields, one after the other.
        QVERIFY(clickAt(own, DetailsTreeFirst.x(), DetailsTreeFirst.y()));
        QImage page = grab(own);
        QVERIFY(pressKey(own, QStringLiteral("Down")));
        QVERIFY(waitRepainted(own, page));
        m_alice->screenshot(own, QStringLiteral("details-own-common-empty.png"));
        QVERIFY(clickAt(own, FirstNameEdit.x(), FirstNameEdit.y()));
        for (const QString &text :
            { m_aliceDetails.first, m_aliceDetails.last, m_aliceDetails.nick, m_aliceDetails.email }) {
            QVERIFY(typeText(own, text));
            QVERIFY(pressKey(own, QStringLiteral("Tab")));
        }
        m_alice->screenshot(own, QStringLiteral("details-own-common.png"));

        // Avatar: "Set Avatar" and the file chooser.
        QVERIFY(clickAt(own, DetailsTreeFirst.x(), DetailsTreeFirst.y()));
        page = grab(own);
        for (int i = 0; i < 3; ++i)
            QVERIFY(pressKey(own, QStringLiteral("Down")));
        QVERIFY(waitRepainted(own, page));
        m_alice->screenshot(own, QStringLiteral("details-own-avatar-empty.png"));
        QVERIFY(clickAt(own, SetAvatar.x(), SetAvatar.y()));
        const QString chooser = m_alice->waitWindow(QStringLiteral("Choose file"));
        QVERIFY2(!chooser.isEmpty(), qPrintable(m_alice->output()));
        QVERIFY(waitSteady(chooser));
        QVERIFY(typeText(chooser, avatarPath));
        QVERIFY(pressKey(chooser, QStringLiteral("Return")));
        QVERIFY(m_alice->waitGone(QStringLiteral("Choose file")));
        QVERIFY(waitSteady(own));
        m_alice->screenshot(own, QStringLiteral("details-own-avatar.png"));
        QVERIFY(clickAt(own, DetailsOk.x(), DetailsOk.y()));
        QVERIFY(m_alice->waitGone(QStringLiteral("User Details")));

        // The own entry is kept with the profile.
        CProfile aliceProfile;
        QVERIFY(loadProfile(*m_alice, m_aliceUser, &aliceProfile));
        const CUserInfo mine = aliceProfile.userDetails.get(jidOf(m_aliceUser));
        QCOMPARE(mine.NickName, m_aliceDetails.nick);
        QCOMPARE(mine.avatar, avatar);

        // Bob asks the server for the contact's details, once it has them.
        QVERIFY(waitFor([&] {
            return ServerStore::read(
                m_peer.dir, m_peer.domain, QStringLiteral("vcard"), m_aliceUser.login, QStringLiteral(".dat"))
                .contains(m_aliceDetails.nick);
        }));
        QVERIFY(contactMenu(*m_bob, m_bobMain, QStringLiteral("d")));
        const QString theirs = m_bob->waitWindow(QStringLiteral("User Details"));
        QVERIFY2(!theirs.isEmpty(), qPrintable(m_bob->output()));
        xdotool({ "windowmove", theirs, "380", "300" });
        // The contact's details come from the server; the picture is hers.
        QImage shot;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         shot = m_bob->screenshot(theirs, QStringLiteral("details-contact.png"));
                         return showsColour(shot, AvatarCorner);
                     },
                     Timeout),
            "the contact's details dialog shows no avatar");
        QVERIFY(pressKey(theirs, QStringLiteral("Escape")));
        QVERIFY(m_bob->waitGone(QStringLiteral("User Details")));
    }

    // Bob finds alice by her nickname in the server's user directory, and
    // the hit leads to her details.
    void searchDirectory()
    {
        QVERIFY2(!m_bobMain.isEmpty(), "not signed on");
        QVERIFY(clickAt(m_bobMain, FindPeople.x(), FindPeople.y()));
        const QString search = m_bob->waitWindow(QStringLiteral("Users Search"));
        QVERIFY2(!search.isEmpty(), qPrintable(m_bob->output()));
        QVERIFY(moveWindow(search, 300, 100));
        QVERIFY(waitSteady(search));
        m_bob->screenshot(search, QStringLiteral("search-form.png"));
        // The first field, the nickname, has the keyboard.
        QVERIFY(typeText(search, m_aliceDetails.nick));
        // The hit is listed in the first line of the results.
        const auto results = [&] {
            const QImage look = grab(search);
            return look.copy(0, FirstResult.y() - 6, look.width(), 12);
        };
        const QImage unsearched = results();
        QVERIFY(pressKey(search, QStringLiteral("Return")));
        QVERIFY(waitFor([&] { return results() != unsearched; }));
        QVERIFY(waitSteady(search));
        m_bob->screenshot(search, QStringLiteral("search-hit.png"));
        QVERIFY(clickAt(search, FirstResult.x(), FirstResult.y()));
        QVERIFY(clickAt(search, ResultDetails.x(), ResultDetails.y()));
        const QString details = m_bob->waitWindow(QStringLiteral("User Details"));
        QVERIFY2(!details.isEmpty(), "the hit did not lead to a user's details");
        // Hers: the avatar she set.
        QVERIFY2(
            QTest::qWaitFor(
                [&] {
                    return showsColour(
                        m_bob->screenshot(details, QStringLiteral("search-hit-details.png")), AvatarCorner);
                },
                Timeout),
            "the hit's details show another user");
    }

    // Both sign off by closing their main windows; what bob fetched of alice stays
    // with his profile: her fields and her avatar, byte for byte.
    void signOffKeepsDetails()
    {
        QVERIFY2(m_alice && m_bob, "not started");
        for (const auto &[client, main] :
            { std::pair { m_alice.get(), m_aliceMain }, { m_bob.get(), m_bobMain } }) {
            QVERIFY(clickAt(main, CloseButton.x(), CloseButton.y()));
            QVERIFY2(
                client->waitForExit(Timeout), qPrintable(windowTitles(client->pid()) + client->output()));
        }
        CProfile bobProfile;
        QVERIFY(loadProfile(*m_bob, m_bobUser, &bobProfile));
        const CUserInfo fetched = bobProfile.userDetails.get(jidOf(m_aliceUser));
        QCOMPARE(fetched.FirstName, m_aliceDetails.first);
        QCOMPARE(fetched.LastName, m_aliceDetails.last);
        QCOMPARE(fetched.NickName, m_aliceDetails.nick);
        QCOMPARE(fetched.Email, m_aliceDetails.email);
        QCOMPARE(fetched.avatar, avatarPng());
    }

    void cleanupTestCase()
    {
        m_alice.reset();
        m_bob.reset();
    }
};

QTEST_MAIN(TestWalkFiles)
#include "tst_walk_files.moc"
