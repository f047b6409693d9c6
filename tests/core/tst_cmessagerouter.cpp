// Message routing alone: where an incoming message goes, what it reads like,
// which peers get typing notices, and what the event queue keeps.

#include <QtTest>

#include "Common/CAppConfig.h"
#include "Common/LanguageFilter.h"
#include "Common/Options.h"
#include "Common/config/Endpoints.h"
#include "core/CMessageRouter.h"
#include "jabber/tasks/CJTaskPushMessage.h"
#include "jabber/types/Jid.h"

#include <optional>

using Delivery = CMessageRouter::Delivery;
using Window = CMessageRouter::Window;

// Feeds hand-made messages to CMessageRouter and checks what comes out, with no window or
// connection involved. On the way in, receive() turns a Jabber message into a CMessage or into
// nothing, route() weighs it against the privacy rules and the window state, and enqueue() keeps
// what has to wait. On the way out, toJabber() and encodeFor() do the reverse. receive() also
// notes which senders run this client, so tests that depend on this start with a fresh router. The
// home domain and the list of unwanted words lie outside the router and are set by initTestCase()
// and init().
Q_DECLARE_METATYPE(Delivery)
Q_DECLARE_METATYPE(Window)

namespace
{

// Installed as the home domain in initTestCase(). The typing tests depend on it: peers at
// home.test can get this client's own notices, those at elsewhere.test cannot.
const QString Home = QStringLiteral("home.test");
// A line in the client's own markup, and its plain text.
const QString OwnMarkup
    = QStringLiteral("<font color=\"#000000\" face=\"Tahoma\" size=\"2\">hi &amp; bye</font>");
// The body that must accompany OwnMarkup for the markup to be shown: tags gone and "&amp;" read as
// "&".
const QString OwnMarkupPlain = QStringLiteral("hi & bye");

CMessageRouter::Privacy privacyOf(
    const QStringList &blockList, bool contactsOnly, const QStringList &contacts)
{
    CMessageRouter::Privacy privacy;
    privacy.blockList = blockList;
    privacy.contactsOnly = contactsOnly;
    // The list is captured by copy because the function leaves inside the returned Privacy and is
    // called after the argument list is gone. The inner capture can be a reference, since it ends
    // with the search.
    privacy.isContact = [contacts](const Jid &sender) {
        return std::any_of(contacts.begin(), contacts.end(),
            [&sender](const QString &contact) { return jidEqual(Jid(contact), sender); });
    };
    return privacy;
}

// The type is a plain int so that rows can also pass 0, the message without a kind of its own.
CMessage incoming(const QString &from, int type, const QString &text = QStringLiteral("hello"))
{
    CMessage message;
    message.from = from;
    message.type = CMessage::Type(type);
    message.text = text;
    return message;
}

CJabMessage jabberMessage(int type, const QString &body, const QString &markup = QString())
{
    CJabMessage message;
    // The capital B is deliberate input: the receive tests expect the address to come out with the
    // same letter case. Tests that need another sender overwrite this field.
    message.from = Jid(QStringLiteral("Bob@home.test/Work"));
    message.type = type;
    message.body = body;
    message.markup = markup;
    return message;
}

} // namespace

class TestCMessageRouter : public QObject
{
    Q_OBJECT

    QTemporaryDir m_data;

private slots:
    // Qt Test runs this once, before any other slot. The data directory is turned to a temporary
    // one, removed with the test object, before init() first saves a word list.
    void initTestCase()
    {
        QVERIFY(m_data.isValid());
        CAppConfig::instance().strDataDir = m_data.path();
        Endpoints::setOverride(Endpoints::Key::HomeDomain, Home);
    }
    // Runs before every test function and every data row, so the word that routedText() saves
    // cannot star text in another test.
    void init() { QVERIFY(saveBadWords({})); }

    // Bob is a contact, Eve is on the block list (and a contact), Sam is a
    // stranger; the server and its transports have no "@".
    void route_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("contactsOnly");
        QTest::addColumn<Window>("window");
        QTest::addColumn<Delivery>("delivery");
        QTest::addColumn<int>("routedType");

        const QString bob = QStringLiteral("bob@home.test/Work");
        const QString eve = QStringLiteral("EVE@home.test/Home");
        const QString sam = QStringLiteral("sam@home.test/x");
        const QString server = QStringLiteral("home.test");
        const QString transport = QStringLiteral("aim.home.test");
        const QString blockedServer = QStringLiteral("spam.test");
        const int chat = CMessage::Chat;
        const int group = CMessage::GroupChat;
        const int plain = 0;
        // Only fills the column: route() leaves the type unchecked when the delivery is Dropped.
        const int dropped = -1;

        QTest::newRow("chat, window shown")
            << chat << bob << true << Window::Shown << Delivery::IntoWindow << chat;
        QTest::newRow("chat, window hidden")
            << chat << bob << true << Window::Hidden << Delivery::Queued << chat;
        QTest::newRow("chat, no window") << chat << bob << true << Window::None << Delivery::Queued << chat;
        QTest::newRow("blocked contact, any resource, any case")
            << chat << eve << false << Window::Shown << Delivery::Dropped << dropped;
        QTest::newRow("stranger, contacts only")
            << chat << sam << true << Window::None << Delivery::Dropped << dropped;
        QTest::newRow("stranger, everyone may send")
            << chat << sam << false << Window::None << Delivery::Queued << chat;
        // Type 0 leaves route() as a chat, so a plain message can go into an open chat window like
        // any other line.
        QTest::newRow("plain message becomes a chat")
            << plain << bob << true << Window::Shown << Delivery::IntoWindow << chat;
        QTest::newRow("plain message of a stranger, contacts only")
            << plain << sam << true << Window::None << Delivery::Dropped << dropped;
        // An address without "@" gets past the contacts-only rule although it is in no contact
        // list. The row for the blocked server shows that the block list still holds for it.
        QTest::newRow("server notice, contacts only")
            << plain << server << true << Window::None << Delivery::Queued << chat;
        QTest::newRow("transport headline, contacts only")
            << int(CMessage::Headline) << transport << true << Window::None << Delivery::Queued << chat;
        QTest::newRow("server on the block list")
            << plain << blockedServer << false << Window::None << Delivery::Dropped << dropped;
        QTest::newRow("headline of a stranger, contacts only")
            << int(CMessage::Headline) << sam << true << Window::None << Delivery::Dropped << dropped;
        // The kind of message opens no way round the contacts-only rule: an error from a stranger
        // is dropped like a chat, while the same kind from the server gets in and is turned into a
        // chat.
        QTest::newRow("error of a stranger, contacts only")
            << int(CMessage::Error) << sam << true << Window::None << Delivery::Dropped << dropped;
        QTest::newRow("error of the server, contacts only")
            << int(CMessage::Error) << server << true << Window::Shown << Delivery::IntoWindow << chat;
        // Group chat is the one kind of shown line that keeps its type. Chats, plain messages,
        // headlines and errors all leave as chats.
        QTest::newRow("group chat line stays one")
            << group << bob << true << Window::Hidden << Delivery::Queued << group;
        QTest::newRow("group chat line of a blocked sender")
            << group << eve << false << Window::Shown << Delivery::Dropped << dropped;
        // A notice is not text for the window, so its delivery is Notice whether the window is
        // shown, as here, or missing, as in a later row.
        QTest::newRow("own notice of a contact") << int(CMessage::Event) << bob << true << Window::Shown
                                                 << Delivery::Notice << int(CMessage::Event);
        QTest::newRow("own notice of a blocked contact")
            << int(CMessage::Event) << eve << false << Window::Shown << Delivery::Dropped << dropped;
        QTest::newRow("own notice of a stranger, contacts only")
            << int(CMessage::Event) << sam << true << Window::None << Delivery::Dropped << dropped;
        QTest::newRow("own notice of a stranger, everyone may send")
            << int(CMessage::Event) << sam << false << Window::None << Delivery::Notice
            << int(CMessage::Event);
        // Like a notice, this kind has a delivery of its own and keeps its type, but the block
        // list and the contacts-only rule are applied to it first.
        QTest::newRow("details changed") << int(CMessage::DetailsChanged) << bob << true << Window::Shown
                                         << Delivery::DetailsChanged << int(CMessage::DetailsChanged);
        QTest::newRow("details changed of a blocked contact")
            << int(CMessage::DetailsChanged) << eve << false << Window::Shown << Delivery::Dropped << dropped;
        QTest::newRow("details changed of a stranger, contacts only")
            << int(CMessage::DetailsChanged) << sam << true << Window::None << Delivery::Dropped << dropped;
    }
    void route()
    {
        QFETCH(int, type);
        QFETCH(QString, from);
        QFETCH(bool, contactsOnly);
        QFETCH(Window, window);
        QFETCH(Delivery, delivery);
        QFETCH(int, routedType);

        const CMessageRouter::Privacy privacy
            = privacyOf({ QStringLiteral("eve@home.test"), QStringLiteral("spam.test") }, contactsOnly,
                { QStringLiteral("bob@home.test"), QStringLiteral("eve@home.test") });
        const CMessageRouter::Route route = CMessageRouter::route(incoming(from, type), privacy, window);
        QCOMPARE(route.delivery, delivery);
        // A dropped message has no further promises to check. One that is let through must keep
        // its sender exactly, with resource and letter case, because the queue and the windows
        // work from it.
        if (delivery != Delivery::Dropped) {
            QCOMPARE(int(route.message.type), routedType);
            QCOMPARE(route.message.from, from);
        }
    }

    // What is let through reads as the user should see it: ICQ's bytes
    // decoded, unwanted words starred, "no sender" only for own lines.
    void routedText_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("shownSubject");

        // Each byte arrives as one Latin-1 character, six in all, and the domain "icq" is what
        // makes them be read as cp1251. The next row has the same word from a Jabber address,
        // already in Unicode, and it must not be decoded again.
        QTest::newRow("icq text in cp1251 bytes")
            << "123456@icq" << QString::fromLatin1("\xcf\xf0\xe8\xe2\xe5\xf2") << QString()
            << QString::fromUtf8("Привет") << QString();
        QTest::newRow("jabber text as it came") << "bob@home.test" << QString::fromUtf8("Привет") << QString()
                                                << QString::fromUtf8("Привет") << QString();
        // One star for each letter, so "darn" becomes four stars and the words around it are left
        // alone.
        QTest::newRow("unwanted word") << "bob@home.test"
                                       << "oh darn it" << QString() << "oh **** it" << QString();
        // Only this subject is taken away, and the text stays. Without that, a peer could have its
        // line shown as one that has no sender.
        QTest::newRow("a peer's nofrom is cleared") << "bob@home.test"
                                                    << "who said this"
                                                    << "nofrom"
                                                    << "who said this" << QString();
        QTest::newRow("other subject kept") << "bob@home.test"
                                            << "x"
                                            << "topic"
                                            << "x"
                                            << "topic";
    }
    void routedText()
    {
        QFETCH(QString, from);
        QFETCH(QString, text);
        QFETCH(QString, subject);
        QFETCH(QString, shown);
        QFETCH(QString, shownSubject);

        // Has to come after init(), which has just emptied the list for this row.
        QVERIFY(saveBadWords({ QStringLiteral("darn") }));
        CMessage message = incoming(from, CMessage::Chat, text);
        message.subject = subject;
        // With an empty block list, everyone allowed and no window, each row ends up queued, so a
        // failure here points to the text handling and not to the rules.
        const CMessageRouter::Route route
            = CMessageRouter::route(message, privacyOf({}, false, {}), Window::None);
        QCOMPARE(route.delivery, Delivery::Queued);
        QCOMPARE(route.message.text, shown);
        QCOMPARE(route.message.subject, shownSubject);
    }

    void receive_data()
    {
        QTest::addColumn<int>("jabberType");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("markup");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("plain"); // shown as written, whatever it looks like

        // In the body a picture is written as "(emoticon)". The rows pair this markup once with
        // that text and once with another.
        const QString emoticon
            = QStringLiteral("<font color=\"#000000\">hi </font><img source=\"image_e01\">");
        QTest::newRow("own markup is read first") << int(CJabMessage::Chat) << OwnMarkupPlain << OwnMarkup
                                                  << QString() << int(CMessage::Chat) << OwnMarkup << false;
        QTest::newRow("own markup with an emoticon") << int(CJabMessage::Chat) << "hi (emoticon)" << emoticon
                                                     << QString() << int(CMessage::Chat) << emoticon << false;
        // The markup reads " hi & bye " and the body "hi & bye". Blanks at the two ends are
        // ignored in the comparison, but the markup itself is kept with its blanks.
        QTest::newRow("own markup whose end blanks the stream trimmed")
            << int(CJabMessage::Chat) << "hi & bye"
            << "<font color=\"#000000\"> hi &amp; bye </font>" << QString() << int(CMessage::Chat)
            << "<font color=\"#000000\"> hi &amp; bye </font>" << false;
        // Markup is shown only when it says the same as the body. Here 1000 stands against 10, so
        // the body is used and marked as plain text; otherwise users of this client would read
        // something else than users of other clients.
        QTest::newRow("markup that says more than the body")
            << int(CJabMessage::Chat) << "pay 10 EUR"
            << "<font color=\"#000000\">pay 1000 EUR</font>" << QString() << int(CMessage::Chat)
            << "pay 10 EUR" << true;
        // The comparison works in both directions: a markup that is merely a part of the body is
        // refused as well.
        QTest::newRow("markup that hides part of the body")
            << int(CJabMessage::Chat) << "pay 10 EUR to Eve"
            << "<font color=\"#000000\">pay 10 EUR</font>" << QString() << int(CMessage::Chat)
            << "pay 10 EUR to Eve" << true;
        // The picture is not accepted in place of "00", so nobody can hide characters of the body
        // behind an image.
        QTest::newRow("an emoticon that stands for other text")
            << int(CJabMessage::Chat) << "hi 00" << emoticon << QString() << int(CMessage::Chat) << "hi 00"
            << true;
        QTest::newRow("markup that is not ours leaves the body")
            << int(CJabMessage::Chat) << "plain"
            << "<b>bold</b>" << QString() << int(CMessage::Chat) << "plain" << true;
        // The form of the text alone does not make it markup. Only what came in the markup field
        // can be shown formatted, so tags in a body appear as typed characters.
        QTest::newRow("plain text in the form of own markup stays plain")
            << int(CJabMessage::Chat) << OwnMarkup << QString() << QString() << int(CMessage::Chat)
            << OwnMarkup << true;
        // A normal message has no other place for its subject, so it is put in front as a line of
        // its own. The expected type 0 is turned into a chat later, by route().
        QTest::newRow("message with a subject shows it") << int(CJabMessage::Normal) << "body" << QString()
                                                         << "topic" << 0 << "Subject: topic\nbody" << true;
        QTest::newRow("headline with a subject shows it")
            << int(CJabMessage::Headline) << "news" << QString() << "today" << int(CMessage::Headline)
            << "Subject: today\nnews" << true;
        // A chat with a body leaves its subject out of the text; the subject field still carries
        // it.
        QTest::newRow("chat keeps its subject apart") << int(CJabMessage::Chat) << "line" << QString()
                                                      << "topic" << int(CMessage::Chat) << "line" << true;
        // No line break follows the subject when there is no body to put after it.
        QTest::newRow("message with only a subject")
            << int(CJabMessage::Normal) << "" << QString() << "topic" << 0 << "Subject: topic" << true;
        // The exception to the rule for chats: with an empty body the subject is the only thing to
        // read, so it becomes the text.
        QTest::newRow("chat with only a subject") << int(CJabMessage::Chat) << "" << QString() << "Lunch?"
                                                  << int(CMessage::Chat) << "Subject: Lunch?" << true;
        QTest::newRow("headline with only a subject")
            << int(CJabMessage::Headline) << "" << QString() << "today" << int(CMessage::Headline)
            << "Subject: today" << true;
        // The type -1 marks rows where receive() must return no message at all.
        QTest::newRow("chat with nothing to show")
            << int(CJabMessage::Chat) << "" << QString() << QString() << -1 << QString() << true;
        QTest::newRow("error") << int(CJabMessage::Error) << "failed" << QString() << QString()
                               << int(CMessage::Error) << "failed" << true;
        QTest::newRow("group chat") << int(CJabMessage::GroupChat) << "all" << QString() << QString()
                                    << int(CMessage::GroupChat) << "all" << true;
        // An empty body does not matter here, unlike for a chat, because the kind of message is
        // itself the news.
        QTest::newRow("new details") << int(CJabMessage::Avatar) << QString() << QString() << QString()
                                     << int(CMessage::DetailsChanged) << QString() << true;
        QTest::newRow("invitation is not shown")
            << int(CJabMessage::Invite) << "come" << QString() << QString() << -1 << QString() << true;
    }
    void receive()
    {
        QFETCH(int, jabberType);
        QFETCH(QString, body);
        QFETCH(QString, markup);
        QFETCH(QString, subject);
        QFETCH(int, type);
        QFETCH(QString, text);
        QFETCH(bool, plain);

        CJabMessage message = jabberMessage(jabberType, body, markup);
        message.subject = subject;
        // Stamp and delay are set so the checks below can tell that a late message keeps the time
        // it was sent and is not given the time of arrival.
        message.stamp = QDateTime(QDate(2026, 3, 1), QTime(10, 0));
        message.delayed = true;
        CMessageRouter router;
        const std::optional<CMessage> converted = router.receive(message);
        // A row with type 0 must still give a message, so the test is for zero or more and not for
        // a true value.
        QCOMPARE(converted.has_value(), type >= 0);
        if (!converted)
            return;
        QCOMPARE(int(converted->type), type);
        QCOMPARE(converted->text, text);
        QCOMPARE(converted->plainText, plain);
        // The field keeps the subject even where it has also been written into the text.
        QCOMPARE(converted->subject, subject);
        QCOMPARE(converted->from, QStringLiteral("Bob@home.test/Work"));
        QCOMPARE(converted->time, message.stamp);
        QVERIFY(converted->delayed);
        QVERIFY(!converted->outgoing);
    }

    // An attached link shows its description and always its target.
    void receiveLink_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("markup");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("desc");
        QTest::addColumn<QString>("text");
        // The "&" in the query matters for the last row, where the link has to be escaped to be
        // part of markup.
        const QString url = QStringLiteral("https://a.example/f?x=1&y=2");
        QTest::newRow("link alone") << "" << QString() << url << "" << url;
        QTest::newRow("link with a description") << "" << QString() << url << "The file"
                                                 << "The file: " + url;
        // The description looks like a link to somewhere else. It is shown as given, but the real
        // target stands behind it, so the reader sees where the link leads.
        QTest::newRow("a description that names another target")
            << "" << QString() << url << "https://bank.example"
            << "https://bank.example: " + url;
        QTest::newRow("body and link") << "see this" << QString() << url << ""
                                       << "see this\n" + url;
        // The body is searched for the link first. Since it is found and there is no description
        // to add, the text stays as it came.
        QTest::newRow("body that holds the link already") << "look: " + url << QString() << url << ""
                                                          << "look: " + url;
        // This client's file offer: its body names the file, the link and
        // the description, which the attachment carries too.
        QTest::newRow("file offer of this client's")
            << "File offer: q3.pdf\n" + url + "\nquarterly report" << QString() << url << "quarterly report"
            << "File offer: q3.pdf\n" + url + "\nquarterly report";
        // The description is matched across the line break, as two whole lines following each
        // other, so it is not added a second time.
        QTest::newRow("description of two lines in the body")
            << url + "\nquarterly\nreport" << QString() << url << "quarterly\nreport"
            << url + "\nquarterly\nreport";
        // Another client's offer: the description beside the link, on
        // either side of it.
        QTest::newRow("description before the link in the body")
            << "Some-report " + url << QString() << url << "Some-report"
            << "Some-report " + url;
        // The link occurs twice and the description stands beside the second one only, after two
        // blanks. Looking at just the first occurrence would add a needless line.
        QTest::newRow("description after the link in the body")
            << "see " + url + "\n" + url + "  Some-report" << QString() << url << "Some-report"
            << "see " + url + "\n" + url + "  Some-report";
        // A description only part of a line is no line of its own.
        QTest::newRow("body with the link and a word of the description")
            << "report at " + url << QString() << url << "report"
            << "report at " + url + "\nreport: " + url;
        // The line is markup, so what is added must be markup too: "<br>" in place of a line
        // break, and "&" in the link written as "&amp;".
        QTest::newRow("formatted line and link") << OwnMarkupPlain << OwnMarkup << url << "F"
                                                 << OwnMarkup + "<br>F: https://a.example/f?x=1&amp;y=2";
    }
    void receiveLink()
    {
        QFETCH(QString, body);
        QFETCH(QString, markup);
        QFETCH(QString, url);
        QFETCH(QString, desc);
        QFETCH(QString, text);
        CJabMessage message = jabberMessage(CJabMessage::Chat, body, markup);
        message.url = url;
        message.urlDesc = desc;
        CMessageRouter router;
        const std::optional<CMessage> converted = router.receive(message);
        // Most rows have an empty body, so this also checks that a link alone is enough for a chat
        // to be shown.
        QVERIFY(converted);
        QCOMPARE(converted->text, text);
        QCOMPARE(converted->url, url);
    }

    // A standard chat state becomes this client's own typing notice:
    // composing shows "Typing", every other state ends it.
    void receiveChatState_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("seconds");
        using S = CJabMessage::ChatState;
        // The number of seconds travels in the url field as text. A state that ends the typing has
        // an empty text and "0" there.
        QTest::newRow("composing") << int(S::Composing) << "Typing"
                                   << QString::number(CMessageRouter::ComposingSeconds);
        QTest::newRow("paused") << int(S::Paused) << ""
                                << "0";
        QTest::newRow("active") << int(S::Active) << ""
                                << "0";
        QTest::newRow("gone") << int(S::Gone) << ""
                              << "0";
    }
    void receiveChatState()
    {
        QFETCH(int, state);
        QFETCH(QString, text);
        QFETCH(QString, seconds);
        // The body is left empty so that the chat state is all there is. A second pass below adds
        // a body to the same message.
        CJabMessage message = jabberMessage(CJabMessage::Chat, QString());
        message.chatState = CJabMessage::ChatState(state);
        CMessageRouter router;
        const std::optional<CMessage> notice = router.receive(message);
        QVERIFY(notice);
        QCOMPARE(notice->type, CMessage::Event);
        QCOMPARE(notice->subject, QStringLiteral("chatstatus"));
        QCOMPARE(notice->text, text);
        QCOMPARE(notice->url, seconds);
        QCOMPARE(notice->from, QStringLiteral("Bob@home.test/Work"));
        // It passes the privacy rules a line would pass.
        QCOMPARE(CMessageRouter::route(
                     *notice, privacyOf({}, true, { QStringLiteral("bob@home.test") }), Window::Shown)
                     .delivery,
            Delivery::Notice);
        // Contacts-only applies to typing notices too: with an empty contact list, the notice that
        // just passed is dropped.
        QCOMPARE(CMessageRouter::route(*notice, privacyOf({}, true, {}), Window::Shown).delivery,
            Delivery::Dropped);
        // Chat states are part of a common standard, so they say nothing about which client the
        // peer runs and must not mark it.
        QVERIFY(!router.runsThisClient(message.from.full()));

        // With a line, the line is what shows.
        message.body = QStringLiteral("hi");
        // The message still carries its chat state, and receive() returns one message at most, so
        // the line has to win over the notice.
        const std::optional<CMessage> line = router.receive(message);
        QVERIFY(line);
        QCOMPARE(line->type, CMessage::Chat);
        QCOMPARE(line->text, QStringLiteral("hi"));
    }

    // A standard room invitation is shown from its inviter, naming the room,
    // and never from the room.
    void receiveRoomInvitation_data()
    {
        QTest::addColumn<QString>("inviter");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("shown");
        QTest::newRow("with a reason") << "ann@elsewhere.test/pc"
                                       << "Come in" << true;
        QTest::newRow("without") << "ann@elsewhere.test"
                                 << "" << true;
        // Without an inviter there is nobody to show the invitation as coming from, so nothing is
        // returned, although the message has a body and a reason.
        QTest::newRow("nobody invites") << ""
                                        << "Come in" << false;
        // An inviter must be a user. The address has no "@", which is enough to refuse it.
        QTest::newRow("a server invites") << "elsewhere.test"
                                          << "" << false;
    }
    void receiveRoomInvitation()
    {
        QFETCH(QString, inviter);
        QFETCH(QString, reason);
        QFETCH(bool, shown);
        CJabMessage message = jabberMessage(CJabMessage::Normal, QStringLiteral("you were invited"));
        // The room is the sender and the body is the room's own wording. Neither may be taken for
        // the inviter, so both differ from what the test expects.
        message.from = Jid(QStringLiteral("lobby@rooms.elsewhere.test"));
        message.inviteRoom = QStringLiteral("lobby@rooms.elsewhere.test");
        message.inviter = inviter;
        message.inviteReason = reason;
        CMessageRouter router;
        const std::optional<CMessage> invitation = router.receive(message);
        QCOMPARE(invitation.has_value(), shown);
        if (!shown)
            return;
        QCOMPARE(invitation->type, CMessage::Invitation);
        const bool participant = Jid(inviter).bare() == message.inviteRoom;
        // Never from the room.
        QCOMPARE(invitation->from, participant ? CJTaskPushMessage::systemSender() : inviter);
        QVERIFY(invitation->plainText);
        QVERIFY2(invitation->text.contains(QLatin1String("lobby@rooms.elsewhere.test")),
            qPrintable(invitation->text));
        QVERIFY(invitation->text.contains(
            participant ? QStringLiteral("ann (a participant") : Jid(inviter).bare()));
        QVERIFY(invitation->text.contains(QLatin1String("only the chat rooms of its own service")));
        // The reason is optional: the text has to contain it when it is given and must not when
        // the field is empty.
        QCOMPARE(invitation->text.contains(QLatin1String("Come in")), !reason.isEmpty());
        const CMessageRouter::Route route
            = CMessageRouter::route(*invitation, privacyOf({}, false, {}), Window::None);
        QCOMPARE(route.delivery, Delivery::Queued);
        QCOMPARE(route.message.type, CMessage::Invitation);
        // Blocking works on the inviter, since that is who the invitation is from by now. Blocking
        // Ann stops it even though a room delivered it.
        QCOMPARE(
            CMessageRouter::route(*invitation, privacyOf({ Jid(inviter).bare() }, false, {}), Window::None)
                .delivery,
            Delivery::Dropped);
    }

    // Only messages this client alone sends mark their sender as running
    // it, and only that client of the account: typing notices then go to
    // that full address alone, while it is online.
    void ownClientPeers_data()
    {
        QTest::addColumn<int>("jabberType");
        QTest::addColumn<QString>("markup");
        QTest::addColumn<bool>("runsThisClient");

        QTest::newRow("plain chat") << int(CJabMessage::Chat) << QString() << false;
        QTest::newRow("chat with own markup") << int(CJabMessage::Chat) << OwnMarkup << true;
        // Such markup is refused for display, as receive() shows, but its presence alone is enough
        // to recognise the client.
        QTest::newRow("chat with the markup element, unreadable")
            << int(CJabMessage::Chat) << "<b>x</b>" << true;
        QTest::newRow("own notice") << int(CJabMessage::Event) << QString() << true;
        QTest::newRow("new details notice") << int(CJabMessage::Avatar) << QString() << true;
        QTest::newRow("headline") << int(CJabMessage::Headline) << QString() << false;
        QTest::newRow("invitation") << int(CJabMessage::Invite) << QString() << false;
    }
    void ownClientPeers()
    {
        QFETCH(int, jabberType);
        QFETCH(QString, markup);
        QFETCH(bool, runsThisClient);

        CMessageRouter router;
        const QString sender = QStringLiteral("bob@home.test/Laptop");
        // A peer is unknown until something has been received from it, so being online is not
        // enough.
        QVERIFY(!router.mayNotifyTyping(sender, true));
        CJabMessage message = jabberMessage(jabberType, QStringLiteral("x"), markup);
        // Letter case differs in the account and domain but not in the resource. The checks look
        // the sender up in small letters and must find it, while "/laptop" further down must not
        // match.
        message.from = Jid(QStringLiteral("Bob@Home.test/Laptop"));
        router.receive(message);
        QCOMPARE(router.runsThisClient(sender), runsThisClient);
        QCOMPARE(router.mayNotifyTyping(sender, true), runsThisClient);
        // The second argument says whether the peer is online. The mark alone does not allow a
        // notice.
        QVERIFY(!router.mayNotifyTyping(sender, false));
        // Not the account, not its phone, not a resource of another letter case.
        QVERIFY(!router.runsThisClient(QStringLiteral("bob@home.test")));
        QVERIFY(!router.runsThisClient(QStringLiteral("bob@home.test/Phone")));
        QVERIFY(!router.runsThisClient(QStringLiteral("bob@home.test/laptop")));
        QVERIFY(!router.mayNotifyTyping(QStringLiteral("carol@home.test/Laptop"), true));
        // Forgets this one address when its session ends, since a later session under the same
        // resource could be another client.
        router.resourceGone(sender);
        QVERIFY(!router.runsThisClient(sender));
    }

    // Contacts stay noted; of strangers only the latest are, so a flood of
    // senders of the client's own notices holds a bounded set.
    void ownClientStrangersAreBounded()
    {
        CMessageRouter router;
        CJabMessage contact = jabberMessage(CJabMessage::Event, QString(), QString());
        contact.from = Jid(QStringLiteral("carol@home.test/pc"));
        // The second argument says that the sender is a contact. This one is noted first, so it
        // would be the first to go if contacts counted towards the bound.
        router.receive(contact, true);
        // Ten times the bound. If the bound is M, the strangers are numbered 0 to 10M - 1 and
        // those from 9M on are kept.
        const int flood = 10 * CMessageRouter::MaxOwnClientStrangers;
        const auto stranger = [](int i) { return QStringLiteral("s%1@home.test/r").arg(i); };
        for (int i = 0; i < flood; ++i) {
            CJabMessage notice = jabberMessage(CJabMessage::Avatar, QString(), QString());
            notice.from = Jid(stranger(i));
            router.receive(notice, false);
        }
        // An address without a resource is accepted when one of its resources is noted. A full
        // address needs that very resource, which is why "/phone" is refused below.
        QVERIFY(router.mayNotify(QStringLiteral("carol@home.test")));
        QVERIFY(router.mayNotify(QStringLiteral("carol@home.test/pc")));
        QVERIFY(!router.mayNotify(QStringLiteral("carol@home.test/phone")));
        QVERIFY(!router.runsThisClient(stranger(0)));
        // The two sides of the edge: number 9M - 1 is the last one forgotten, and 9M, on the next
        // line, the oldest still held.
        QVERIFY(!router.runsThisClient(stranger(flood - CMessageRouter::MaxOwnClientStrangers - 1)));
        QVERIFY(router.runsThisClient(stranger(flood - CMessageRouter::MaxOwnClientStrangers)));
        QVERIFY(router.mayNotify(QStringLiteral("s%1@home.test").arg(flood - 1)));
        // This was the only resource noted for that account, so the bare address stops being
        // accepted as well.
        router.resourceGone(stranger(flood - 1));
        QVERIFY(!router.mayNotify(QStringLiteral("s%1@home.test").arg(flood - 1)));
    }

    // A peer of another server or network gets no typing notice of this
    // client's own form, even when its messages carry this client's markup.
    void typingOnlyToUsersOfTheService()
    {
        CMessageRouter router;
        CJabMessage message = jabberMessage(CJabMessage::Chat, OwnMarkupPlain, OwnMarkup);
        message.from = Jid(QStringLiteral("dave@elsewhere.test/Home"));
        router.receive(message);
        // Recognising the client and allowing a notice are separate questions. The mark is set for
        // a foreign address too, and the domain is what makes mayNotifyTyping() say no.
        QVERIFY(router.runsThisClient(QStringLiteral("dave@elsewhere.test/Home")));
        QVERIFY(!router.mayNotifyTyping(QStringLiteral("dave@elsewhere.test/Home"), true));
    }

    void undelivered_data()
    {
        QTest::addColumn<Window>("window");
        QTest::addColumn<Delivery>("delivery");
        // The same choice as for an incoming chat: only a window that is shown takes the line, and
        // a hidden one leaves it to the queue.
        QTest::newRow("window shown") << Window::Shown << Delivery::IntoWindow;
        QTest::newRow("window hidden") << Window::Hidden << Delivery::Queued;
        QTest::newRow("no window") << Window::None << Delivery::Queued;
    }
    void undelivered()
    {
        QFETCH(Window, window);
        QFETCH(Delivery, delivery);

        CJabMessage sent;
        // Only the recipient is set, because the report is filed under that address: "to" of the
        // lost message becomes "from" of the one shown, which puts it in the right conversation.
        sent.to = Jid(QStringLiteral("bob@home.test/Work"));
        sent.body = QStringLiteral("are you there?");
        const QDateTime now(QDate(2026, 3, 1), QTime(12, 30));
        // No privacy rules are passed, as the message is the user's own. The time is an argument,
        // so the test can compare it exactly.
        const CMessageRouter::Route route
            = CMessageRouter::routeUndelivered(sent, QStringLiteral("the stream closed"), now, window);
        QCOMPARE(route.delivery, delivery);
        QCOMPARE(route.message.from, QStringLiteral("bob@home.test/Work"));
        QCOMPARE(int(route.message.type), int(CMessage::Chat));
        QCOMPARE(route.message.text,
            QStringLiteral(
                "This message may not have been delivered: the stream closed\n------\nare you there?"));
        QCOMPARE(route.message.time, now);
    }

    void toJabber_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("jabberType");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("markup");

        // The outgoing form of what receive() accepts: the body is the plain reading of the
        // markup, so the two agree at the other end and the formatting is shown.
        QTest::newRow("own markup travels beside its plain text")
            << int(CMessage::Chat) << OwnMarkup << int(CJabMessage::Chat) << OwnMarkupPlain << OwnMarkup;
        // Angle brackets do not make it markup. The text is sent unchanged as the body, with
        // nothing in the markup field.
        QTest::newRow("plain text with brackets stays as written")
            << int(CMessage::Chat) << "x<y>z" << int(CJabMessage::Chat) << "x<y>z" << QString();
        QTest::newRow("group chat") << int(CMessage::GroupChat) << "all" << int(CJabMessage::GroupChat)
                                    << "all" << QString();
        QTest::newRow("own notice") << int(CMessage::Event) << "typing" << int(CJabMessage::Event) << "typing"
                                    << QString();
        QTest::newRow("new details") << int(CMessage::DetailsChanged) << QString() << int(CJabMessage::Avatar)
                                     << QString() << QString();
        // Type 0 and the normal Jabber message stand for each other in both directions.
        QTest::newRow("message") << 0 << "hi" << int(CJabMessage::Normal) << "hi" << QString();
    }
    void toJabber()
    {
        QFETCH(int, type);
        QFETCH(QString, text);
        QFETCH(int, jabberType);
        QFETCH(QString, body);
        QFETCH(QString, markup);

        CMessage message;
        message.to = QStringLiteral("bob@home.test/Work");
        message.type = CMessage::Type(type);
        message.text = text;
        // These fields have to pass through unchanged for every kind of message, so they are the
        // same for all rows.
        message.subject = QStringLiteral("s");
        message.url = QStringLiteral("http://example.test/f");
        message.nickColor = 0x112233;
        const CJabMessage out = CMessageRouter::toJabber(message);
        QCOMPARE(out.to.full(), message.to);
        QCOMPARE(out.type, jabberType);
        QCOMPARE(out.body, body);
        QCOMPARE(out.markup, markup);
        QCOMPARE(out.subject, message.subject);
        QCOMPARE(out.url, message.url);
        QCOMPARE(out.nickColor, message.nickColor);
    }

    void nativeNetworkText()
    {
        const QString text = QString::fromUtf8("Привет");
        const QString bytes = CMessageRouter::encodeFor(QStringLiteral("icq"), text);
        // toLatin1() works here because encodeFor() returns one character for each byte. Decoding
        // that string gives the text back, so the two calls undo each other.
        QCOMPARE(bytes.toLatin1(), QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2"));
        QCOMPARE(CMessageRouter::decodeFrom(QStringLiteral("icq"), bytes), text);
        // The encoding is special to "icq"; text for or from the other networks stays Unicode.
        QCOMPARE(CMessageRouter::encodeFor(QStringLiteral("aim"), text), text);
        QCOMPARE(CMessageRouter::decodeFrom(QStringLiteral("msn"), text), text);
    }

    // A flood of one contact keeps its newest events and leaves the others'
    // alone; the queue as a whole keeps its newest too.
    void eventQueueBound()
    {
        CMessageRouter router;
        QStringList dropped;
        const auto drop = [&dropped](std::unique_ptr<CEventEntry> entry) {
            QVERIFY(entry);
            dropped << entry->jid + QLatin1Char(':') + entry->msg.text;
        };
        const QString bob = QStringLiteral("bob@home.test");
        const QString carol = QStringLiteral("carol@home.test");
        // Queued before the flood, so it is the oldest event of all. The flood must not push it
        // out, but the second half of the test does.
        router.enqueue(carol, incoming(carol, CMessage::Chat, QStringLiteral("c0")), drop);
        // Two more than one contact may have, so numbers 0 and 1 are dropped and 2 becomes Bob's
        // oldest.
        const int flood = CFloodLimits::MaxEventsPerContact + 2;
        for (int i = 0; i < flood; ++i)
            router.enqueue(bob, incoming(bob, CMessage::Chat, QString::number(i)), drop);
        QCOMPARE(dropped, QStringList({ bob + QStringLiteral(":0"), bob + QStringLiteral(":1") }));
        QCOMPARE(router.events().countFor(bob), CFloodLimits::MaxEventsPerContact);
        QCOMPARE(router.events().countFor(carol), 1);
        QCOMPARE(router.events().findLastFor(bob)->msg.text, QStringLiteral("2"));

        // Cleared so that the last check sees only what the bound of the whole queue pushed out.
        dropped.clear();
        const int room = CFloodLimits::MaxEvents - router.events().count();
        // Runs room + 1 times and so goes one past the bound. Each event has its own sender, which
        // keeps the bound for one contact out of play, and the single event to go is Carol's.
        for (int i = 0; i <= room; ++i) {
            const QString jid = QStringLiteral("p%1@home.test").arg(i);
            router.enqueue(jid, incoming(jid, 0), drop);
        }
        QCOMPARE(router.events().count(), CFloodLimits::MaxEvents);
        QCOMPARE(dropped, QStringList({ carol + QStringLiteral(":c0") }));
    }

    // The sound of a message about to be queued: a second chat of a contact
    // rings as a follow-up.
    void soundFor_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("knownContact");
        QTest::addColumn<int>("queuedType");
        QTest::addColumn<QString>("sound");

        QTest::newRow("first chat") << int(CMessage::Chat) << true << -1 << "chat1";
        QTest::newRow("chat after a chat") << int(CMessage::Chat) << true << int(CMessage::Chat) << "chat2";
        // A group line counts as a follow-up to a chat, so the kinds need not be the same.
        QTest::newRow("group line after a chat")
            << int(CMessage::GroupChat) << true << int(CMessage::Chat) << "chat2";
        // Something is waiting from the contact, but it is no chat, so the sound is still that of
        // a first chat.
        QTest::newRow("chat after a message") << int(CMessage::Chat) << true << 0 << "chat1";
        // Bob's chat is in the queue, but soundFor() gets an empty address and has no contact to
        // look up, so the line rings as a first one.
        QTest::newRow("chat of a sender without a record")
            << int(CMessage::Chat) << false << int(CMessage::Chat) << "chat1";
        QTest::newRow("message") << 0 << true << -1 << "message";
        QTest::newRow("headline") << int(CMessage::Headline) << true << -1 << "message";
        QTest::newRow("subscription request") << int(CMessage::SubscriptionRequest) << true << -1 << "system";
    }
    void soundFor()
    {
        QFETCH(int, type);
        QFETCH(bool, knownContact);
        QFETCH(int, queuedType);
        QFETCH(QString, sound);

        Options options;
        // Each option holds its own name, so the returned text shows directly which one was
        // chosen.
        options.message = QStringLiteral("message");
        options.chat1 = QStringLiteral("chat1");
        options.chat2 = QStringLiteral("chat2");
        options.system = QStringLiteral("system");
        CMessageRouter router;
        const QString bob = QStringLiteral("bob@home.test");
        if (queuedType >= 0)
            router.enqueue(bob, incoming(bob, queuedType), [](std::unique_ptr<CEventEntry>) {});
        // Asked before the new message is queued. Afterwards the message would find itself in the
        // queue, and a first chat would ring as a follow-up.
        QCOMPARE(router.soundFor(incoming(bob, type), knownContact ? bob : QString(), options), sound);
    }
};

QTEST_GUILESS_MAIN(TestCMessageRouter)
#include "tst_cmessagerouter.moc"
