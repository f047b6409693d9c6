// The controller signed on to the real server next to another real Jabber
// client (the scripted slixmpp peer): what that client receives from this
// one is plain text, as typed, with typing told in the standard form; what
// it sends is shown and filed as it was written, all of it, and nothing it
// sends can make a view say something else.

#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>

#include "Common/CMsgHistory.h"
#include "Common/CredentialStore.h"
#include "Common/config/Endpoints.h"
#include "ProsodyPeer.h"
#include "SlixmppPeer.h"
#include "chat/CDlgEvent.h"
#include "chat/CDlgHistory.h"
#include "chat/CHistoryItem.h"
#include "chat/CHistoryView.h"
#include "chat/CMessageEdit.h"
#include "chat/CSendEdit.h"
#include "chat/ChatDlg.h"
#include "core/CTypingNotices.h"
#include "jabber/tasks/CJTaskPushMessage.h"
#include "shell/PreStartCheck.h"
#include "tests/FailOnQtWarnings.h"
#include "tests/chat/Screenshots.h"
#include "tests/core/ControllerFixture.h"
#include "tests/fakes/ClosedPort.h"
#include "tests/fakes/FakeDesktop.h"
#include "tests/skin/DefaultSkin.h"

#include <QJsonArray>

#include <memory>

namespace
{

constexpr int ServerTimeout = 15000;

// The lines a log shows, line breaks inside a message as newlines.
QString shownLog(const CMessageEdit *log)
{
    QString text = log->document()->toPlainText();
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    text.replace(QChar(0xA0), QLatin1Char(' '));
    return text;
}

const QString ChatStates = QStringLiteral("http://jabber.org/protocol/chatstates");

bool hasChild(const QJsonObject &message, const QString &tag, const QString &ns)
{
    for (const QJsonValue &child : message.value(QLatin1String("children")).toArray()) {
        const QJsonObject c = child.toObject();
        if (c.value(QLatin1String("tag")).toString() == tag && c.value(QLatin1String("ns")).toString() == ns)
            return true;
    }
    return false;
}

bool isChatState(const QJsonObject &e, const QString &state)
{
    return e.value(QLatin1String("event")) == QLatin1String("message") && hasChild(e, state, ChatStates);
}

// A message stanza as another client writes it.
QString stanza(const QString &to, const QString &inner, const QString &type = QStringLiteral("chat"))
{
    return QStringLiteral("<message to='%1' type='%2'>%3</message>").arg(to, type, inner);
}

// This client's markup element for a formatted text.
QString markupElement(const QString &markup)
{
    return QStringLiteral("<markup xmlns='tlm:markup'>%1</markup>").arg(markup.toHtmlEscaped());
}

bool isPresenceFrom(const QJsonObject &e, const QString &bare)
{
    return e.value(QLatin1String("event")) == QLatin1String("presence")
        && e.value(QLatin1String("from")).toString().startsWith(bare + QLatin1Char('/'), Qt::CaseInsensitive);
}

// The events from the one at `from` on that match.
QList<QJsonObject> eventsSince(
    SlixmppPeer &peer, qsizetype from, const std::function<bool(const QJsonObject &)> &match)
{
    QList<QJsonObject> out;
    const QList<QJsonObject> &all = peer.events();
    for (qsizetype i = from; i < all.size(); ++i) {
        if (match(all.at(i)))
            out << all.at(i);
    }
    return out;
}

} // namespace

// Two accounts that list each other; the other one signed on from one or
// more slixmpp resources, this client signed on and, unless asked not to,
// with the other account's chat window open.
struct Conversation {
    Conversation(const ProsodyPeer &server, const QStringList &resources, bool openWindow = true)
    {
        const QString me = ProsodyPeer::uniqueUser(QStringLiteral("tl")).toLower();
        const QString other = ProsodyPeer::uniqueUser(QStringLiteral("sx")).toLower();
        myJid = me + QLatin1Char('@') + server.domain;
        otherJid = other + QLatin1Char('@') + server.domain;
        if (!server.registerUser(me, QStringLiteral("pw-me"))
            || !server.registerUser(other, QStringLiteral("pw-other"))
            || !server.writeRoster(
                me, { { otherJid, QStringLiteral("Sam"), QStringLiteral("Friends") } }, "both")
            || !server.writeRoster(
                other, { { myJid, QStringLiteral("Tess"), QStringLiteral("Friends") } }, "both")) {
            why = QStringLiteral("the accounts were not made");
            return;
        }
        for (const QString &resource : resources) {
            peers.push_back(std::make_unique<SlixmppPeer>());
            if (!peers.back()->start(
                    otherJid + QLatin1Char('/') + resource, QStringLiteral("pw-other"), server.port)) {
                why = peers.back()->errors();
                return;
            }
        }
        const bool made = ControllerRun::makeProfile(me, [&](CProfile &p) {
            p.account.host = server.domain;
            p.account.port = server.port;
            p.account.password = QStringLiteral("pw-me");
            p.account.priority = 1;
            p.account.log = true;
            p.options.bPopupMsgs = false;
            p.options.bEnableSendChatStatus = true;
        });
        if (!made) {
            why = QStringLiteral("no profile");
            return;
        }
        run = std::make_unique<ControllerRun>(me, QString(), true);
        if (!run->layer->init()) {
            why = QStringLiteral("the controller did not start");
            return;
        }
        // Every resource online, as this client sees the contact.
        const bool online = QTest::qWaitFor(
            [&] {
                const CJabRosterEntry *entry = run->session()->protocol.findContact(otherJid);
                return entry && entry->resources.count() == resources.size();
            },
            ServerTimeout);
        if (!online) {
            why = QStringLiteral("the contact's resources did not come online");
            return;
        }
        if (openWindow) {
            window = run->layer->openChatWindow(otherJid, nullptr);
            if (!window) {
                why = QStringLiteral("no chat window");
                return;
            }
            window->show();
        }
        ready = true;
    }
    ~Conversation()
    {
        for (auto &peer : peers)
            peer->stop();
        if (window)
            window->close();
        run.reset();
        closeTestWindows();
    }

    // The other account's client of that resource.
    QString otherAt(const QString &resource) const { return otherJid + QLatin1Char('/') + resource; }

    QString myJid;
    QString otherJid;
    std::vector<std::unique_ptr<SlixmppPeer>> peers;
    std::unique_ptr<ControllerRun> run;
    QPointer<ChatDlg> window;
    bool ready = false;
    QString why;
};

class TestCBLayerSlixmpp : public QObject
{
    Q_OBJECT
private:
    DefaultSkin m_skin;
    ProsodyPeer m_server;
    QTemporaryDir m_dir;
    std::unique_ptr<FakeDesktop> m_desktop;

private slots:
    void init() { failOnQtWarnings(); }
    void initTestCase()
    {
        m_server = ProsodyPeer::fromState(QStringLiteral(TLM_PROSODY_SASL_STATE));
        QVERIFY2(m_server.isValid(), "the prosody_sasl fixture is not running");
        QVERIFY2(SlixmppPeer::available(), "python3-slixmpp is not installed for /usr/bin/python3");
        QVERIFY2(m_skin.skin(), "the default skin is missing");
        QVERIFY(m_dir.isValid());
        CCredentialStore::setInstance(std::make_unique<CMemoryCredentialStore>());
        qputenv("TLM_DATA_DIR", QFile::encodeName(m_dir.path()));
        QVERIFY(preStartCheck());
        Endpoints::setOverride(Endpoints::Key::HomeDomain, m_server.domain);
        Endpoints::setOverride(
            Endpoints::Key::WebBase, QStringLiteral("http://127.0.0.1:%1").arg(reservedClosedPort()));
        m_desktop = std::make_unique<FakeDesktop>();
        CBLayerWindows::setInstance(std::make_unique<TestWindows>());
    }

    void cleanupTestCase()
    {
        closeTestWindows();
        CBLayerWindows::setInstance(nullptr);
        m_desktop.reset();
    }

    void talkWithAnotherClient()
    {
        Conversation c(m_server, { QStringLiteral("desk") });
        QVERIFY2(c.ready, qPrintable(c.why));
        SlixmppPeer &peer = *c.peers.at(0);
        ChatDlg *window = c.window;
        const QString &myJid = c.myJid;
        const QString &otherJid = c.otherJid;

        // A line with a colour, a font, an emoticon and what looks like markup.
        const QString typed = QStringLiteral("2 < 3 & <b>x</b> &amp; \"q\"\n  indented ");
        QTextCharFormat format;
        format.setForeground(QColor(0x20, 0x40, 0x80));
        format.setFontFamilies({ QStringLiteral("Courier") });
        format.setFontWeight(QFont::Bold);
        QTextCursor cursor = window->input()->textCursor();
        cursor.insertText(typed, format);
        cursor.insertImage(QStringLiteral("image_e01"));
        window->doSend();

        // Typing reaches a contact on another client only in the standard
        // form: a chat state with no body.
        emit window->aSendChatStatusEvent(QStringLiteral("Typing"), 1);
        QVERIFY(peer.waitFor(
            [](const QJsonObject &e) { return isChatState(e, QStringLiteral("composing")); }, ServerTimeout));
        window->input()->setPlainText(QStringLiteral("last line"));
        window->doSend();

        const auto first = peer.waitMessage(QStringLiteral("indented"), ServerTimeout);
        QVERIFY2(first.has_value(), qPrintable(peer.errors()));
        QCOMPARE(first->value(QLatin1String("body")).toString(), typed + QStringLiteral("(emoticon)"));
        QCOMPARE(first->value(QLatin1String("type")).toString(), QStringLiteral("chat"));
        QVERIFY(peer.waitMessage(QStringLiteral("last line"), ServerTimeout).has_value());
        QList<QJsonObject> lines;
        for (const QJsonObject &m : peer.messages()) {
            if (m.value(QLatin1String("body")).isNull()) {
                QVERIFY(hasChild(m, QStringLiteral("composing"), ChatStates)
                    || hasChild(m, QStringLiteral("paused"), ChatStates));
                continue;
            }
            lines << m;
            QVERIFY(hasChild(m, QStringLiteral("active"), ChatStates));
            const QString body = m.value(QLatin1String("body")).toString();
            QVERIFY2(!body.contains(QLatin1String("<font")) && !body.contains(QLatin1String("&lt;")),
                qPrintable(body));
            QVERIFY2(m.value(QLatin1String("type")).toString() == QLatin1String("chat"), qPrintable(body));
            QVERIFY2(m.value(QLatin1String("subject")).toString() != QLatin1String("chatstatus"),
                qPrintable(body));
        }
        QCOMPARE(lines.size(), 2);

        // What the other client sends is shown and filed as written.
        const QStringList bodies = { QStringLiteral("if x<y and y>z then ok"), QStringLiteral("2 < 3, AT&T"),
            QStringLiteral("<b>not bold</b>"), QStringLiteral("&amp;"), QStringLiteral("one\n  two") };
        for (const QString &body : bodies)
            QVERIFY(peer.sendMessage(myJid, body));
        QTRY_VERIFY_WITH_TIMEOUT(
            shownLog(window->log()).contains(QStringLiteral("one\n  two")), ServerTimeout);
        const QString log = shownLog(window->log());
        for (const QString &body : bodies)
            QVERIFY2(log.contains(QStringLiteral("Sam: ") + body), qPrintable(log));
        // Not bold: it is text.
        for (QTextBlock b = window->log()->document()->begin(); b.isValid(); b = b.next()) {
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                if (it.fragment().text().contains(QLatin1String("not bold")))
                    QVERIFY(it.fragment().charFormat().fontWeight() < QFont::Bold);
            }
        }
        CMsgHistory history(otherJid, CMsgHistory::ModeRead);
        QStringList filed;
        while (const std::unique_ptr<CMessage> line = history.readPrevious()) {
            if (!line->outgoing)
                filed.prepend(line->text);
        }
        QCOMPARE(filed, bodies);
        peer.stop();
    }

    // Typing, both ways and per client: the slixmpp resource that sent this
    // client's markup gets this client's own notice at its full address;
    // the other resource of the account gets standard chat states with no
    // body, never a line it would show. What either sends shows "Typing" on
    // the card until the line arrives.
    void typingPerResource()
    {
        Conversation c(m_server, { QStringLiteral("desk"), QStringLiteral("phone") });
        QVERIFY2(c.ready, qPrintable(c.why));
        SlixmppPeer &desk = *c.peers.at(0);
        SlixmppPeer &phone = *c.peers.at(1);
        const QString deskJid = c.otherJid + QStringLiteral("/desk");
        const QString phoneJid = c.otherJid + QStringLiteral("/phone");

        QVERIFY(desk.sendRaw(stanza(c.myJid,
            QStringLiteral("<body>from my desk</body>")
                + markupElement(QStringLiteral("<font color=\"#008000\">from my desk</font>")))));
        QTRY_VERIFY_WITH_TIMEOUT(
            shownLog(c.window->log()).contains(QStringLiteral("from my desk")), ServerTimeout);

        QTest::keyClicks(c.window->input(), QStringLiteral("abc"));
        const auto own = desk.waitFor(
            [](const QJsonObject &e) {
                return e.value(QLatin1String("event")) == QLatin1String("message")
                    && e.value(QLatin1String("type")) == QLatin1String("event");
            },
            ServerTimeout);
        QVERIFY2(own, qPrintable(desk.errors()));
        QCOMPARE(own->value(QLatin1String("to")).toString(), deskJid);
        QCOMPARE(own->value(QLatin1String("subject")).toString(), QStringLiteral("chatstatus"));
        QCOMPARE(own->value(QLatin1String("body")).toString(), QStringLiteral("Typing"));
        const auto composing = phone.waitFor(
            [](const QJsonObject &e) { return isChatState(e, QStringLiteral("composing")); }, ServerTimeout);
        QVERIFY2(composing, qPrintable(phone.errors()));
        QCOMPARE(composing->value(QLatin1String("to")).toString(), phoneJid);
        QVERIFY(composing->value(QLatin1String("body")).isNull());
        QCOMPARE(composing->value(QLatin1String("type")).toString(), QStringLiteral("chat"));
        // The keys rest: the phone is told the pause.
        QVERIFY(phone.waitFor([](const QJsonObject &e) { return isChatState(e, QStringLiteral("paused")); },
            CTypingNotices::PauseMs + ServerTimeout));

        // The line ends it; it goes to the desk, which wrote last.
        c.window->input()->setPlainText(QStringLiteral("the line"));
        c.window->doSend();
        const auto line = desk.waitMessage(QStringLiteral("the line"), ServerTimeout);
        QVERIFY(line);
        QCOMPARE(line->value(QLatin1String("to")).toString(), deskJid);
        QVERIFY(hasChild(*line, QStringLiteral("active"), ChatStates));
        // Nothing with a body reached the phone; the desk got no standard
        // notice beside its own.
        for (const QJsonObject &m : phone.messages()) {
            QVERIFY2(m.value(QLatin1String("body")).isNull(),
                qPrintable(m.value(QLatin1String("xml")).toString()));
            QVERIFY(m.value(QLatin1String("type")).toString() != QLatin1String("event"));
        }
        for (const QJsonObject &m : desk.messages())
            QVERIFY2(!m.value(QLatin1String("body")).isNull(),
                qPrintable(m.value(QLatin1String("xml")).toString()));

        // The other way: the phone's composing shows, its line ends it; so
        // does its pause.
        QVERIFY(c.window->cardText().contains(QLatin1String("Idle")));
        QVERIFY(phone.sendRaw(stanza(c.myJid, QStringLiteral("<composing xmlns='%1'/>").arg(ChatStates))));
        QTRY_VERIFY_WITH_TIMEOUT(c.window->cardText().contains(QLatin1String("Typing")), ServerTimeout);
        QVERIFY(phone.sendRaw(stanza(
            c.myJid, QStringLiteral("<body>typed on the phone</body><active xmlns='%1'/>").arg(ChatStates))));
        QTRY_VERIFY_WITH_TIMEOUT(c.window->cardText().contains(QLatin1String("Idle")), ServerTimeout);
        QVERIFY(shownLog(c.window->log()).contains(QStringLiteral("typed on the phone")));
        QVERIFY(phone.sendRaw(stanza(c.myJid, QStringLiteral("<composing xmlns='%1'/>").arg(ChatStates))));
        QTRY_VERIFY_WITH_TIMEOUT(c.window->cardText().contains(QLatin1String("Typing")), ServerTimeout);
        QVERIFY(phone.sendRaw(stanza(c.myJid, QStringLiteral("<paused xmlns='%1'/>").arg(ChatStates))));
        QTRY_VERIFY_WITH_TIMEOUT(c.window->cardText().contains(QLatin1String("Idle")), ServerTimeout);
        // This client's own notice, sent by the desk, shows as well; a line
        // without any chat state ends it too.
        QVERIFY(desk.sendRaw(
            QStringLiteral("<message to='%1' type='event'><subject>chatstatus</subject>"
                           "<body>Correcting</body><x xmlns='jabber:x:oob'><url>20</url><desc/></x>"
                           "</message>")
                .arg(c.myJid)));
        QTRY_VERIFY_WITH_TIMEOUT(c.window->cardText().contains(QLatin1String("Correcting")), ServerTimeout);
        QVERIFY(desk.sendRaw(stanza(c.myJid, QStringLiteral("<body>corrected</body>"))));
        QTRY_VERIFY_WITH_TIMEOUT(c.window->cardText().contains(QLatin1String("Idle")), ServerTimeout);
        // No state or notice became a line.
        const QString log = shownLog(c.window->log());
        QVERIFY2(!log.contains(QLatin1String("Typing")) && !log.contains(QLatin1String("Correcting")),
            qPrintable(log));
    }

    // A reply goes to the client that wrote last, as long as that client's
    // presence stays as it was: a presence of it, or its going offline,
    // sends replies to the bare address again, which reaches every client.
    // The lines are filed under the contact all the same.
    void repliesFollowTheWriter()
    {
        Conversation c(m_server, { QStringLiteral("desk"), QStringLiteral("phone") });
        QVERIFY2(c.ready, qPrintable(c.why));
        SlixmppPeer &desk = *c.peers.at(0);
        SlixmppPeer &phone = *c.peers.at(1);
        const auto writes = [&](SlixmppPeer &peer, const QString &text) {
            return peer.sendMessage(c.myJid, text)
                && QTest::qWaitFor([&] { return shownLog(c.window->log()).contains(text); }, ServerTimeout);
        };
        const auto reply = [&](const QString &text) {
            c.window->input()->setPlainText(text);
            c.window->doSend();
        };
        // The address a client saw the reply sent to; empty when none came.
        const auto addressOf = [](SlixmppPeer &peer, const QString &text) {
            const auto message = peer.waitMessage(text, ServerTimeout);
            return message ? message->value(QLatin1String("to")).toString() : QString();
        };
        const auto resource = [&](const QString &name) -> const CJabResource * {
            const CJabRosterEntry *entry = c.run->session()->protocol.findContact(c.otherJid);
            return entry ? entry->resources.find(name) : nullptr;
        };

        QVERIFY(writes(desk, QStringLiteral("from the desk")));
        reply(QStringLiteral("reply one"));
        QCOMPARE(addressOf(desk, QStringLiteral("reply one")), c.otherAt(QStringLiteral("desk")));

        QVERIFY(writes(phone, QStringLiteral("from the phone")));
        reply(QStringLiteral("reply two"));
        QCOMPARE(addressOf(phone, QStringLiteral("reply two")), c.otherAt(QStringLiteral("phone")));

        // The phone changes its presence: both clients get the next reply,
        // each in the order sent, so neither got a reply meant for the other.
        QVERIFY(phone.sendRaw(QStringLiteral("<presence><show>away</show></presence>")));
        QTRY_VERIFY_WITH_TIMEOUT(
            resource(QStringLiteral("phone")) && resource(QStringLiteral("phone"))->status == MSTATUS::Away,
            ServerTimeout);
        reply(QStringLiteral("reply three"));
        QCOMPARE(addressOf(phone, QStringLiteral("reply three")), c.otherJid);
        QCOMPARE(addressOf(desk, QStringLiteral("reply three")), c.otherJid);
        QVERIFY(!phone.waitMessage(QStringLiteral("reply one"), 0));
        QVERIFY(!desk.waitMessage(QStringLiteral("reply two"), 0));

        // The desk writes again and then goes offline.
        QVERIFY(writes(desk, QStringLiteral("desk again")));
        reply(QStringLiteral("reply four"));
        QCOMPARE(addressOf(desk, QStringLiteral("reply four")), c.otherAt(QStringLiteral("desk")));
        desk.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!resource(QStringLiteral("desk")), ServerTimeout);
        reply(QStringLiteral("reply five"));
        QCOMPARE(addressOf(phone, QStringLiteral("reply five")), c.otherJid);
        QVERIFY(!phone.waitMessage(QStringLiteral("reply four"), 0));

        CMsgHistory history(c.otherJid, CMsgHistory::ModeRead);
        QStringList filed;
        while (const std::unique_ptr<CMessage> line = history.readPrevious()) {
            if (line->outgoing)
                filed.prepend(line->text);
        }
        const QStringList replies { "reply one", "reply two", "reply three", "reply four", "reply five" };
        QCOMPARE(filed.size(), replies.size());
        for (int i = 0; i < replies.size(); ++i)
            QVERIFY2(filed.at(i).contains(replies.at(i)), qPrintable(filed.at(i)));
    }

    // Each choice of a status reaches the other client as one presence,
    // from either status menu and also when it signs on; applying the
    // preferences afterwards sends none. A line sent after the choice marks
    // the end: the server delivers in order.
    void onePresencePerStatusChange_data()
    {
        QTest::addColumn<bool>("inChatWindow");
        QTest::addColumn<bool>("fromOffline");
        QTest::addColumn<int>("item");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("show");
        QTest::addColumn<QString>("comment");
        Options stock;
        stock.reset();
        const QString first = stock.statuscomments.entries().at(0).second;
        const QString second = stock.statuscomments.entries().at(1).second;
        QTest::newRow("main window, away, canned comment")
            << false << false << 2000 << QString() << "away" << first;
        QTest::newRow("main window, not available, own comment") << false << false << 3999 << "back at four"
                                                                 << "xa"
                                                                 << "back at four";
        QTest::newRow("chat window, away, own comment") << true << false << 2999 << "in a meeting"
                                                        << "away"
                                                        << "in a meeting";
        QTest::newRow("chat window, do not disturb, canned comment")
            << true << false << 4001 << QString() << "dnd" << second;
        QTest::newRow("signing on away, own comment") << false << true << 2999 << "back at four"
                                                      << "away"
                                                      << "back at four";
    }
    void onePresencePerStatusChange()
    {
        QFETCH(bool, inChatWindow);
        QFETCH(bool, fromOffline);
        QFETCH(int, item);
        QFETCH(QString, typed);
        QFETCH(QString, show);
        QFETCH(QString, comment);
        Conversation c(m_server, { QStringLiteral("desk") });
        QVERIFY2(c.ready, qPrintable(c.why));
        SlixmppPeer &peer = *c.peers.at(0);
        const auto fromMe = [&c](const QJsonObject &e) { return isPresenceFrom(e, c.myJid); };
        int lines = 0;
        // Every presence the peer got from here since `from`, up to a line
        // sent now.
        const auto presencesUpToALine = [&](qsizetype from) {
            const QString line = QStringLiteral("line %1").arg(++lines);
            c.window->input()->setPlainText(line);
            c.window->doSend();
            if (!peer.waitMessage(line, ServerTimeout))
                return QList<QJsonObject>();
            return eventsSince(peer, from, fromMe);
        };

        if (fromOffline) {
            c.run->main()->activatedStatusMenu(0);
            QVERIFY(peer.waitFor(
                [&](const QJsonObject &e) {
                    return fromMe(e) && e.value(QLatin1String("type")) == QLatin1String("unavailable");
                },
                ServerTimeout));
            QTRY_VERIFY_WITH_TIMEOUT(!c.run->session()->protocol.isActive(), ServerTimeout);
        }
        const qsizetype before = peer.events().size();
        if (!typed.isEmpty())
            m_desktop->answerText(typed);
        if (inChatWindow)
            c.window->activatedStatusMenu(item);
        else
            c.run->main()->activatedStatusMenu(item);
        QVERIFY(peer.waitFor(
            [&](const QJsonObject &e) {
                return fromMe(e) && e.value(QLatin1String("xml")).toString().contains(show);
            },
            ServerTimeout));
        QTRY_VERIFY_WITH_TIMEOUT(c.run->session()->protocol.isLoggedIn(), ServerTimeout);
        const QList<QJsonObject> sent = presencesUpToALine(before);
        QCOMPARE(sent.size(), 1);
        const QString xml = sent.first().value(QLatin1String("xml")).toString();
        QVERIFY2(xml.contains(QStringLiteral("<show>%1</show>").arg(show)), qPrintable(xml));
        QVERIFY2(xml.contains(QStringLiteral("<status>%1</status>").arg(comment)), qPrintable(xml));

        const qsizetype afterChoice = peer.events().size();
        QVERIFY(c.run->applyOptions(c.run->layer->profile().options));
        QCOMPARE(presencesUpToALine(afterChoice).size(), 0);
    }

    // After the last key each client of the contact is told "composing"
    // once and "paused" once, however the keys went; the line that follows
    // marks the end.
    void onePauseAfterTheLastKey_data()
    {
        QTest::addColumn<QString>("keys"); // \b: Backspace
        QTest::newRow("a word") << "abc";
        QTest::newRow("a correction") << "ab\bc";
        QTest::newRow("a correction last") << "abc\b";
    }
    void onePauseAfterTheLastKey()
    {
        QFETCH(QString, keys);
        Conversation c(m_server, { QStringLiteral("desk"), QStringLiteral("phone") });
        QVERIFY2(c.ready, qPrintable(c.why));
        QList<qsizetype> before;
        for (const auto &peer : c.peers)
            before << peer->events().size();
        for (const QChar key : keys) {
            if (key == QLatin1Char('\b'))
                QTest::keyClick(c.window->input(), Qt::Key_Backspace);
            else
                QTest::keyClick(c.window->input(), key.toLatin1());
        }
        for (const auto &peer : c.peers) {
            QVERIFY(
                peer->waitFor([](const QJsonObject &e) { return isChatState(e, QStringLiteral("paused")); },
                    CTypingNotices::PauseMs + ServerTimeout));
        }
        c.window->input()->setPlainText(QStringLiteral("the line"));
        c.window->doSend();
        for (int i = 0; i < int(c.peers.size()); ++i) {
            SlixmppPeer &peer = *c.peers.at(i);
            QVERIFY(peer.waitMessage(QStringLiteral("the line"), ServerTimeout));
            const auto states = [&](const QString &state) {
                return eventsSince(peer, before.at(i), [&](const QJsonObject &e) {
                    return isChatState(e, state);
                }).size();
            };
            QCOMPARE(states(QStringLiteral("composing")), 1);
            QCOMPARE(states(QStringLiteral("paused")), 1);
        }
    }

    // A formatted text is shown only when it says what its plain body says;
    // another client's plain text that reads exactly like this client's
    // markup is shown as written, live, in the history browser and in the
    // event reader.
    void markupCannotLie()
    {
        Conversation c(m_server, { QStringLiteral("desk") });
        QVERIFY2(c.ready, qPrintable(c.why));
        SlixmppPeer &peer = *c.peers.at(0);

        QVERIFY(peer.sendRaw(stanza(c.myJid,
            QStringLiteral("<body>pay 10 EUR</body>")
                + markupElement(QStringLiteral("<font color=\"#000000\">pay 1000 EUR</font>")))));
        QVERIFY(peer.sendRaw(stanza(c.myJid,
            QStringLiteral("<body>all is well</body>")
                + markupElement(
                    QStringLiteral("<font color=\"#000000\">all is well</font><br><b>send the code</b>")))));
        QVERIFY(peer.sendRaw(stanza(c.myJid,
            QStringLiteral("<body>green (emoticon)</body>")
                + markupElement(
                    QStringLiteral("<font color=\"#008000\">green </font><img source=\"image_e01\">")))));
        const QString ownForm = QStringLiteral("<font color=\"#ff0000\">red?</font>");
        QVERIFY(peer.sendMessage(c.myJid, ownForm));
        QTRY_VERIFY_WITH_TIMEOUT(shownLog(c.window->log()).contains(QStringLiteral("red?")), ServerTimeout);

        const QString log = shownLog(c.window->log());
        QVERIFY2(log.contains(QStringLiteral("Sam: pay 10 EUR")) && !log.contains(QLatin1String("1000")),
            qPrintable(log));
        QVERIFY2(
            log.contains(QStringLiteral("Sam: all is well")) && !log.contains(QLatin1String("send the code")),
            qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("Sam: ") + ownForm), qPrintable(log));
        // The honest formatted line keeps its colour.
        bool green = false;
        for (QTextBlock b = c.window->log()->document()->begin(); b.isValid(); b = b.next()) {
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                if (it.fragment().text().contains(QLatin1String("green")))
                    green = it.fragment().charFormat().foreground().color() == QColor(0x00, 0x80, 0x00);
            }
        }
        QVERIFY(green);
        c.window->grab().save(
            QDir(screenshotFolder()).filePath(QStringLiteral("chat-markup-cannot-lie.png")));

        // Filed as shown: the history browser and the event reader show the
        // own-markup form as text.
        std::unique_ptr<CUserListItem> entry = std::make_unique<CUserListItem>();
        entry->jid = c.otherJid;
        auto *browser = new CDlgHistory(entry.get(), nullptr, "me");
        std::unique_ptr<CDlgHistory> owner(browser);
        CHistoryView *view = browser->view();
        const CHistoryItem *row = nullptr;
        for (int i = 0; i < view->topLevelItemCount(); ++i) {
            if (view->row(i)->message().text == ownForm)
                row = view->row(i);
        }
        QVERIFY(row);
        browser->resize(620, 320);
        browser->show();
        QVERIFY(QTest::qWaitForWindowExposed(browser));
        browser->grab().save(QDir(screenshotFolder()).filePath(QStringLiteral("history-plain-text.png")));
        QVERIFY(row->message().plainText);
        QVERIFY2(row->content().contains(QLatin1String("&lt;font")), qPrintable(row->content()));
        const QString reader = CDlgEvent::eventText(row->message());
        QVERIFY2(reader.contains(QLatin1String("&lt;font")) && !reader.contains(QLatin1String("<font")),
            qPrintable(reader));
        for (int i = 0; i < view->topLevelItemCount(); ++i)
            QVERIFY(!view->row(i)->content().contains(QLatin1String("1000")));
    }

    // Every message is shown: a subject alone (message, chat or headline), a
    // link with its description and target (another client's offer of a
    // file with both once); no bidi control of a peer
    // reaches a view, in a line or in a status text.
    void everyMessageShown()
    {
        Conversation c(m_server, { QStringLiteral("desk") });
        QVERIFY2(c.ready, qPrintable(c.why));
        SlixmppPeer &peer = *c.peers.at(0);
        for (const QString &type :
            { QStringLiteral("normal"), QStringLiteral("chat"), QStringLiteral("headline") })
            QVERIFY(peer.sendRaw(
                stanza(c.myJid, QStringLiteral("<subject>Only a subject, %1</subject>").arg(type), type)));
        QVERIFY(peer.sendRaw(stanza(c.myJid,
            QStringLiteral(
                "<body>the report</body><x xmlns='jabber:x:oob'><url>https://files.example/r.pdf</url>"
                "<desc>Report</desc></x>"))));
        QVERIFY(peer.sendRaw(stanza(c.myJid,
            QStringLiteral("<x xmlns='jabber:x:oob'><url>https://files.example/bare.pdf</url></x>"))));
        QVERIFY(peer.sendOob(
            c.myJid, QStringLiteral("http://127.0.0.1:8000/report.txt"), QStringLiteral("Some-report")));
        const QChar rlo(0x202E);
        QVERIFY(
            peer.sendMessage(c.myJid, QStringLiteral("open invoice") + rlo + QStringLiteral("fdp.exe now")));
        QVERIFY(peer.sendRaw(
            QStringLiteral("<presence><status>away ") + rlo + QStringLiteral("olleh</status></presence>")));
        QTRY_VERIFY_WITH_TIMEOUT(
            shownLog(c.window->log()).contains(QStringLiteral("fdp.exe now")), ServerTimeout);
        const QString log = shownLog(c.window->log());
        for (const char *type : { "normal", "chat", "headline" })
            QVERIFY2(
                log.contains(QStringLiteral("Sam: Subject: Only a subject, %1").arg(QLatin1String(type))),
                qPrintable(log));
        QVERIFY2(
            log.contains(QStringLiteral("the report\nReport: https://files.example/r.pdf")), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("Sam: https://files.example/bare.pdf")), qPrintable(log));
        // Another client's offer, its description beside the link: both once.
        QVERIFY2(log.contains(QStringLiteral("Sam: Some-report http://127.0.0.1:8000/report.txt")),
            qPrintable(log));
        QCOMPARE(log.count(QStringLiteral("Some-report")), 1);
        QVERIFY2(log.contains(QStringLiteral("open invoicefdp.exe now")), qPrintable(log));
        QVERIFY(!log.contains(rlo));
        c.window->grab().save(QDir(screenshotFolder()).filePath(QStringLiteral("chat-every-message.png")));
        QTRY_VERIFY_WITH_TIMEOUT(c.run->record(c.otherJid)
                && c.run->record(c.otherJid)->statusMessage.contains(QLatin1String("olleh")),
            ServerTimeout);
        QVERIFY(!c.run->record(c.otherJid)->statusMessage.contains(rlo));
    }

    // A line delivered late with an earlier stamp: the history browser still
    // lists each day once, with every line of it.
    void historyDaysAfterALateLine()
    {
        Conversation c(m_server, { QStringLiteral("desk") });
        QVERIFY2(c.ready, qPrintable(c.why));
        SlixmppPeer &peer = *c.peers.at(0);
        const QString stamp
            = QDateTime::currentDateTimeUtc().addDays(-1).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
        QVERIFY(peer.sendMessage(c.myJid, QStringLiteral("first today")));
        QVERIFY(peer.sendRaw(stanza(c.myJid,
            QStringLiteral("<body>from yesterday</body><delay xmlns='urn:xmpp:delay' stamp='%1'/>")
                .arg(stamp))));
        QVERIFY(peer.sendMessage(c.myJid, QStringLiteral("second today")));
        QTRY_VERIFY_WITH_TIMEOUT(
            shownLog(c.window->log()).contains(QStringLiteral("second today")), ServerTimeout);

        CUserListItem entry;
        entry.jid = c.otherJid;
        std::unique_ptr<CDlgHistory> browser(new CDlgHistory(&entry, nullptr, "me"));
        QCOMPARE(int(browser->days().size()), 2);
        QStringList today;
        for (const CMessage &m : browser->days().at(0))
            today << m.text;
        QCOMPARE(today, (QStringList { "second today", "first today" }));
        QCOMPARE(browser->days().at(1).size(), 1);
        QCOMPARE(browser->days().at(1).first().text, QStringLiteral("from yesterday"));
    }

    // Standard room invitations, through the room (the server's room
    // service) and directly: shown from the inviter, naming the room and
    // saying this client does not join it; the room gets no contact record.
    void standardRoomInvitations()
    {
        Conversation c(m_server, { QStringLiteral("desk") }, false);
        QVERIFY2(c.ready, qPrintable(c.why));
        SlixmppPeer &peer = *c.peers.at(0);
        const QString room = QStringLiteral("tr%1@conference.%2")
                                 .arg(QString::number(QDateTime::currentMSecsSinceEpoch()), m_server.domain);
        QVERIFY(peer.sendRaw(
            QStringLiteral("<presence to='%1/sam'><x xmlns='http://jabber.org/protocol/muc'/></presence>")
                .arg(room)));
        QVERIFY(peer.waitFor(
            [&room](const QJsonObject &e) {
                return e.value(QLatin1String("event")) == QLatin1String("presence")
                    && e.value(QLatin1String("from")).toString().startsWith(room, Qt::CaseInsensitive);
            },
            ServerTimeout));
        QVERIFY(peer.sendRaw(QStringLiteral("<message to='%1'><x xmlns='http://jabber.org/protocol/muc#user'>"
                                            "<invite to='%2'><reason>Come in</reason></invite></x></message>")
                                 .arg(room, c.myJid)));
        // The room names the inviter by the name in the room alone.
        const QString system = CJTaskPushMessage::systemSender();
        QTRY_VERIFY_WITH_TIMEOUT(c.run->layer->events().countFor(system) == 1, ServerTimeout);
        QVERIFY(peer.sendRaw(QStringLiteral(
            "<message to='%1'><x xmlns='jabber:x:conference' jid='%2' reason='Talk'/></message>")
                                 .arg(c.myJid, room)));
        QTRY_VERIFY_WITH_TIMEOUT(c.run->layer->events().countFor(c.otherJid) == 1, ServerTimeout);

        QVERIFY(!c.run->record(room));
        QCOMPARE(c.run->layer->events().count(), 2);
        const CEventEntry *mediated = c.run->layer->events().findLastFor(system);
        const CEventEntry *direct = c.run->layer->events().findLastFor(c.otherJid);
        QVERIFY(mediated && direct);
        for (const CEventEntry *entry : { mediated, direct }) {
            QCOMPARE(entry->msg.type, CMessage::Invitation);
            const QString text = entry->msg.text;
            QVERIFY2(text.contains(room, Qt::CaseInsensitive)
                    && text.contains(QLatin1String("only the chat rooms of its own service")),
                qPrintable(text));
            // Read in the event reader, as any notice is.
            QVERIFY(CDlgEvent::eventText(entry->msg).contains(QLatin1String("only the chat rooms")));
        }
        QVERIFY2(mediated->msg.text.contains(QLatin1String("sam (a participant of the room)"))
                && mediated->msg.text.contains(QLatin1String("Come in")),
            qPrintable(mediated->msg.text));
        QVERIFY2(direct->msg.text.contains(c.otherJid) && direct->msg.text.contains(QLatin1String("Talk")),
            qPrintable(direct->msg.text));
        auto reader = std::make_unique<CDlgEvent>(c.run->record(c.otherJid), MSTATUS::Online, false, false);
        reader->updateEvent(mediated->msg);
        reader->show();
        QVERIFY(QTest::qWaitForWindowExposed(reader.get()));
        reader->grab().save(QDir(screenshotFolder()).filePath(QStringLiteral("event-room-invitation.png")));
    }
};

QTEST_MAIN(TestCBLayerSlixmpp)
#include "tst_cblayer_slixmpp.moc"
