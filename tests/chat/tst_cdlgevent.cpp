/*
 * Drives the event reader through its public calls and compares its caption, text, buttons, focus
 * and signals. A test builds a contact entry, opens a reader on it, feeds it an event with
 * updateEvent, then changes the queue count, the own presence or the contact and looks at what
 * changed. Visibility checks need show() first, since a child of a hidden window never counts as
 * visible. A reader can close and delete itself, so tests hold it through a QPointer and wait for
 * the pointer to clear.
 */
#include <QtTest>

#include "Common/CUserListItem.h"
#include "chat/CDlgEvent.h"
#include "chat/CMessageEdit.h"
#include "jabber/types/CJabRoster.h"
#include "tests/FailOnQtWarnings.h"
#include "tests/chat/ChatFixture.h"
#include "tests/chat/Screenshots.h"

#include <QPointer>
#include <QPushButton>
#include <QTextBlock>

// The event reader as the controller drives it: events, the queue count,
// the own presence and the contact's updates.

namespace
{

// The bare address, with no resource part. It is the default for events and readers, so a test
// that names no address has sender and contact agree.
const QString Alice = QStringLiteral("alice@tessaline.net");

// The type is a plain int so that data rows can give numbers. The time is fixed because
// senderAndTime() builds the same moment again and compares the formatted text.
CMessage queued(int type, const QString &text = QStringLiteral("hello"), const QString &from = Alice)
{
    CMessage message;
    message.from = from;
    message.type = CMessage::Type(type);
    message.text = text;
    message.time = QDateTime(QDate(2024, 5, 14), QTime(9, 5));
    message.outgoing = false;
    return message;
}

// Presence is carried by resources: a status other than Offline adds one resource with that
// status, while Offline leaves the list empty, which the reader must take as being offline.
CJabRosterEntry ownEntry(MSTATUS status)
{
    CJabRosterEntry entry;
    entry.jid = QStringLiteral("me@tessaline.net");
    if (status != MSTATUS::Offline) {
        auto resource = std::make_unique<CJabResource>();
        resource->status = status;
        entry.resources.append(std::move(resource));
    }
    return entry;
}

// Deletes the reader at the end unless it closed itself.
struct Reader {
    // The contact entry lives only until this constructor returns, so later changes reach the
    // reader through updateContact(), not through this object.
    explicit Reader(MSTATUS own = MSTATUS::Online, bool doRegister = true, bool compose = false,
        const QString &jid = Alice)
    {
        CUserListItem entry = contactEntry(jid, QStringLiteral("Alice"));
        window = new CDlgEvent(&entry, own, doRegister, compose);
    }
    // The pointer is null when the window closed itself or a test deleted it, and deleting null
    // does nothing.
    ~Reader() { delete window.data(); }
    CDlgEvent *operator->() const { return window.data(); }
    QPointer<CDlgEvent> window;
};

} // namespace

// The environment is a member, so it exists before the first test and lasts until the last;
// settings that tests could change are put back in init().
class TestCDlgEvent : public QObject
{
    Q_OBJECT

    ChatEnvironment m_env;

private slots:
    // Runs before each test function and before each data row of one, so no row sees options left
    // by the row before it.
    void init()
    {
        failOnQtWarnings();
        ChatEnvironment::resetOptions();
    }

    void registeredByBareAddress()
    {
        Reader reader(MSTATUS::Online, true, false, QStringLiteral("alice@tessaline.net/home"));
        QCOMPARE(reader->objectName(), QStringLiteral("readmessage"));
        QCOMPARE(CDlgEvent::find(QStringLiteral("ALICE@tessaline.net/other")), reader.window.data());
        // A reader opened with doRegister false is for the same contact, but must neither replace
        // the registered one nor be found in its stead.
        Reader history(MSTATUS::Online, false);
        QCOMPARE(CDlgEvent::find(Alice), reader.window.data());
        // Deleting the registered window ends its registration. The unregistered one is still open
        // here, so a null result also shows that it was never entered.
        delete reader.window.data();
        QVERIFY(!CDlgEvent::find(Alice));
        // Compose mode gives the window another object name and creates no Next button at all, so
        // callers must expect null from nextButton().
        Reader compose(MSTATUS::Online, false, true);
        QCOMPARE(compose->objectName(), QStringLiteral("compose"));
        QVERIFY(!compose->nextButton());
    }

    // Only type 3 brings up the Authorize button; the other types listed must leave it hidden.
    void authorizeOnlyForSubscriptionRequests_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("shown");
        QTest::newRow("subscription request") << 3 << true;
        QTest::newRow("chat") << 1 << false;
        QTest::newRow("error") << 4 << false;
        QTest::newRow("headline") << 5 << false;
        QTest::newRow("event") << 9 << false;
    }

    void authorizeOnlyForSubscriptionRequests()
    {
        QFETCH(int, type);
        QFETCH(bool, shown);
        Reader reader;
        reader->show();
        reader->updateEvent(queued(type));
        QCOMPARE(reader->firstButton()->isVisible(), shown);
        if (shown)
            QCOMPARE(reader->firstButton()->text(), QStringLiteral("&Authorize"));
        QVERIFY(reader->closeButton()->isVisible());
        QVERIFY(reader->nextButton()->isVisible());
        // No queue count was given yet, so Next is shown but cannot be pressed.
        QVERIFY(!reader->nextButton()->isEnabled());
    }

    // The button needs two things at once: the user is online, and the current request was not yet
    // answered. The steps change one at a time: offline disables it, Away enables it, a press
    // disables it until another event comes, and going offline disables it again.
    void authorizeFollowsOwnPresenceAndIsPressedOnce()
    {
        Reader reader(MSTATUS::Offline);
        reader->show();
        QSignalSpy auth(reader.window.data(), &CDlgEvent::aAuth);
        reader->updateEvent(
            queued(3, QStringLiteral("<big>alice</big> asks"), QStringLiteral("alice@tessaline.net/r")));
        QVERIFY(reader->firstButton()->isVisible());
        QVERIFY(!reader->firstButton()->isEnabled());
        reader->localUpdate(ownEntry(MSTATUS::Away));
        QVERIFY(reader->firstButton()->isEnabled());

        // The second argument is the number on the Next button, here "&Next - 2". As events are
        // still queued, the press that follows must leave the reader open.
        reader->updateReadNext(3, 2);
        QTest::mouseClick(reader->firstButton(), Qt::LeftButton);
        QCOMPARE(auth.count(), 1);
        // The signal carries the sender's address as the event gave it, with the resource "/r",
        // not the bare form used for finding readers.
        QCOMPARE(auth.at(0).at(0).toString(), QStringLiteral("alice@tessaline.net/r"));
        QVERIFY(reader.window);
        QVERIFY(!reader->firstButton()->isEnabled());
        // Still pressed when the presence changes; a new event allows it again.
        reader->localUpdate(ownEntry(MSTATUS::Online));
        QVERIFY(!reader->firstButton()->isEnabled());
        QVERIFY(reader->nextButton()->isEnabled());
        QCOMPARE(reader->nextButton()->text(), QStringLiteral("&Next - 2"));
        reader->updateEvent(queued(3));
        QVERIFY(reader->firstButton()->isEnabled());
        reader->localUpdate(ownEntry(MSTATUS::Offline));
        QVERIFY(!reader->firstButton()->isEnabled());
    }

    void authorizeWithNothingQueuedCloses()
    {
        Reader reader;
        reader->show();
        QSignalSpy auth(reader.window.data(), &CDlgEvent::aAuth);
        reader->updateEvent(queued(3));
        // With a queue of zero there is nothing left to read, so the same press that sends the
        // authorization also closes the window. The deletion may come later through the event
        // loop, hence the waiting check below.
        reader->updateReadNext(0, 0);
        QTest::mouseClick(reader->firstButton(), Qt::LeftButton);
        QCOMPARE(auth.count(), 1);
        QTRY_VERIFY(!reader.window);
    }

    void nextCountAndFocus()
    {
        Reader reader;
        reader->show();
        reader->activateWindow();
        // hasFocus() is true only in the active window, so the focus checks below would fail if
        // they ran before activation.
        QVERIFY(QTest::qWaitForWindowActive(reader.window.data()));
        QSignalSpy next(reader.window.data(), &CDlgEvent::aReadNext);
        // A subscription request is used so that the first button is visible and enabled; it has
        // to be able to take the focus when the queue empties at the end.
        reader->updateEvent(queued(3));

        reader->updateReadNext(1, 1);
        QCOMPARE(reader->nextButton()->text(), QStringLiteral("&Next - 1"));
        QVERIFY(reader->nextButton()->hasFocus());
        // The focus is moved away by hand before each count change, otherwise the button would
        // still hold it from the step before and the check would prove nothing. A rise from 1 to 2
        // takes the focus back; the fall from 2 to 1 must not.
        reader->view()->setFocus();
        reader->updateReadNext(1, 2);
        QVERIFY(reader->nextButton()->hasFocus());
        reader->view()->setFocus();
        reader->updateReadNext(1, 1); // a drop only changes the text
        QCOMPARE(reader->nextButton()->text(), QStringLiteral("&Next - 1"));
        QVERIFY(reader->view()->hasFocus());

        QTest::mouseClick(reader->nextButton(), Qt::LeftButton);
        QCOMPARE(next.count(), 1);
        QCOMPARE(next.at(0).at(0).toString(), Alice);

        // An empty queue drops the number from the text and disables Next. A disabled button
        // cannot keep the focus, so it goes to the first button.
        reader->updateReadNext(0, 0);
        QVERIFY(!reader->nextButton()->isEnabled());
        QCOMPARE(reader->nextButton()->text(), QStringLiteral("&Next"));
        QVERIFY(reader->firstButton()->hasFocus());

        // A reply closes the reader only when nothing is queued.
        reader->updateReadNext(1, 1);
        reader->closeAfterReply();
        QVERIFY(reader.window);
        reader->updateReadNext(0, 0);
        reader->closeAfterReply();
        QTRY_VERIFY(!reader.window);
    }

    void contactUpdatesSetTheCaption()
    {
        Reader reader;
        QCOMPARE(reader->windowTitle(), QStringLiteral("Alice"));
        CUserListItem other = contactEntry(QStringLiteral("bob@tessaline.net"), QStringLiteral("Bob"));
        // An update for another address is ignored, so the caption stays "Alice".
        reader->updateContact(&other);
        QCOMPARE(reader->windowTitle(), QStringLiteral("Alice"));
        // The same contact in other letter case and with a resource does match. Its empty nick
        // replaces the old one instead of being skipped, so the caption falls back to the bare
        // address.
        CUserListItem same = contactEntry(QStringLiteral("ALICE@tessaline.net/x"), QString(), MSTATUS::Away);
        reader->updateContact(&same);
        // Without a name, the address.
        QCOMPARE(reader->windowTitle(), Alice);
        QCOMPARE(reader->contactStatus(), MSTATUS::Away);
        QVERIFY(reader->contactNick().isEmpty());
    }

    // Whatever the event, the reader says who sent it and when, in lines of
    // their own with bold labels above a rule, then the text; its caption is
    // the sender's name, else the address.
    void senderAndTime_data()
    {
        QTest::addColumn<QString>("nick");
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("header");
        // The event comes from "/home", but the header names the bare address in angle brackets
        // after the nick.
        QTest::newRow("contact's request")
            << "Alice"
            << "alice@tessaline.net/home" << int(CMessage::SubscriptionRequest) << "Alice"
            << "From: Alice <alice@tessaline.net>";
        // With no nick the address stands alone, without angle brackets.
        QTest::newRow("stranger's request")
            << ""
            << "zed@elsewhere.example" << int(CMessage::SubscriptionRequest) << "zed@elsewhere.example"
            << "From: zed@elsewhere.example";
        // Tags in a name are shown as characters, in the caption as well as in the header, and do
        // not turn the name bold.
        QTest::newRow("markup in the name") << "<b>Al</b>"
                                            << "alice@tessaline.net" << int(CMessage::Chat) << "<b>Al</b>"
                                            << "From: <b>Al</b> <alice@tessaline.net>";
    }
    void senderAndTime()
    {
        QFETCH(QString, nick);
        QFETCH(QString, from);
        QFETCH(int, type);
        QFETCH(QString, caption);
        QFETCH(QString, header);
        CUserListItem entry = contactEntry(from, nick);
        QPointer<CDlgEvent> reader = new CDlgEvent(&entry, MSTATUS::Online, false, false);
        reader->updateEvent(queued(type, QStringLiteral("hello"), from));
        QCOMPARE(reader->windowTitle(), caption);
        // The whole text is compared line by line, so an extra or missing line fails too. The
        // expected time uses the same locale and short format as the reader, which keeps the test
        // independent of the machine's language.
        const QStringList lines = reader->view()->toPlainText().split(QLatin1Char('\n'));
        const QString when
            = QLocale().toString(QDateTime(QDate(2024, 5, 14), QTime(9, 5)), QLocale::ShortFormat);
        // The rule stands as an empty line.
        QCOMPARE(lines, QStringList({ header, QStringLiteral("Sent: ") + when, QString(), "hello" }));
        // charFormat() describes the character before the cursor, so the cursor is moved past the
        // first letter of the label before its weight is read.
        QTextCursor label(reader->view()->document());
        label.movePosition(QTextCursor::NextCharacter);
        QCOMPARE(label.charFormat().fontWeight(), int(QFont::Bold));
        // One picture is saved under a fixed name, so when both request rows run, the second
        // overwrites the first. grab() renders the widget even though it was never shown.
        if (type == CMessage::SubscriptionRequest) {
            reader->resize(360, 240);
            reader->grab().save(
                QDir(screenshotFolder()).filePath(QStringLiteral("event-reader-request.png")));
        }
        delete reader.data();
    }

    // A history line of another sender names that sender, not the last one.
    void historyLineOfAnotherSender()
    {
        // The reader is opened for Alice but the event comes from Bob; both the caption and the
        // first line must follow the event.
        Reader reader;
        reader->updateEvent(
            queued(CMessage::Chat, QStringLiteral("hi"), QStringLiteral("bob@tessaline.net")));
        QCOMPARE(reader->windowTitle(), QStringLiteral("bob@tessaline.net"));
        QVERIFY(reader->view()->toPlainText().startsWith(QStringLiteral("From: bob@tessaline.net\n")));
    }

    // "plain" is how the shown text must end. "contains" and "absent" are looked for in the HTML,
    // and an empty one means that there is nothing to check.
    void eventTexts_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("contains");
        QTest::addColumn<QString>("absent");

        // This row and the next use the same bold tag: inside the font element it is formatting,
        // without that element it stays visible as typed, line break and double space included.
        QTest::newRow("markup kept") << 1 << "<font color=\"#000000\">a <b>bold</b> word</font>"
                                     << "a bold word"
                                     << "font-weight:700"
                                     << "";
        QTest::newRow("another client's text as written") << 1 << "a <b>bold</b> &amp;\n  word"
                                                          << "a <b>bold</b> &amp;\n  word"
                                                          << ""
                                                          << "font-weight:700";
        QTest::newRow("link marked up") << 1 << "see www.example.org now"
                                        << "see www.example.org now"
                                        << "href=\"http://www.example.org\""
                                        << "";
        // Not this client's markup: shown as text, nothing of it active.
        QTest::newRow("script shown as text") << 9 << "x<script>alert(1)</script><img src=\"/etc/passwd\">y"
                                              << "x<script>alert(1)</script><img src=\"/etc/passwd\">y"
                                              << ""
                                              << "src=\"/etc/passwd\"";
        QTest::newRow("headline plain") << 5 << "1 < 2 & <b>"
                                        << "1 < 2 & <b>"
                                        << ""
                                        << "font-weight:700";
        // A subscription request's text is taken as markup even without a font element: the big
        // tag disappears from the plain text and shows up as a font size.
        QTest::newRow("controller text as given") << 3 << "<big>alice</big> wants to add you"
                                                  << "alice wants to add you"
                                                  << "font-size"
                                                  << "";
    }

    void eventTexts()
    {
        QFETCH(int, type);
        QFETCH(QString, text);
        QFETCH(QString, plain);
        QFETCH(QString, contains);
        QFETCH(QString, absent);

        Reader reader;
        reader->updateEvent(queued(type, text));
        const QString shown = reader->view()->toPlainText();
        QVERIFY2(shown.startsWith(QStringLiteral("From: Alice <alice@tessaline.net>\n")), qPrintable(shown));
        QVERIFY2(shown.endsWith(QLatin1Char('\n') + plain), qPrintable(shown));
        // The event's own part, below the sender's lines.
        const QString full = reader->view()->toHtml();
        // The labels above the rule are bold themselves, so a search for "font-weight:700" over
        // the full HTML would find them every time. Cutting at the rule leaves only the event's
        // text.
        const QString html = full.mid(full.indexOf(QLatin1String("<hr")));
        if (!contains.isEmpty())
            QVERIFY2(html.contains(contains), qPrintable(html));
        if (!absent.isEmpty())
            QVERIFY2(!html.contains(absent), qPrintable(html));
        // The stored event keeps the raw text; escaping and link marking affect only what is
        // displayed.
        QCOMPARE(reader->event()->text, text);
        QVERIFY(reader->view()->isReadOnly());
    }

    // A received file's notice opened from the history shows its words and
    // its link to the file, as the chat showed it; the same text as a
    // contact's line is shown as written, with no link.
    void ownNoticeOpenedFromTheHistory_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<bool>("notice");
        // Both rows use the same text and type; the subject "nofrom" alone decides whether it
        // counts as the client's own notice.
        QTest::newRow("notice") << "nofrom" << true;
        QTest::newRow("contact's line") << "" << false;
    }
    void ownNoticeOpenedFromTheHistory()
    {
        QFETCH(QString, subject);
        QFETCH(bool, notice);
        const QString text = QStringLiteral("File received successfully.<br>Press <b><a "
                                            "href=\"file:///tmp/in/a.txt\">here</a></b> to open the file");
        CMessage line = queued(CMessage::Chat, text);
        line.subject = subject;
        Reader reader;
        reader->updateEvent(line);
        // In the notice the line break tag becomes a real new line and the link shows as "here".
        // In the contact's line every tag is still readable, so the text ends with the raw string.
        const QString shown = reader->view()->toPlainText();
        QVERIFY2(
            shown.endsWith(notice ? QStringLiteral("File received successfully.\nPress here to open the file")
                                  : QLatin1Char('\n') + text),
            qPrintable(shown));
        QCOMPARE(reader->view()->toHtml().contains(QLatin1String("href=\"file:///tmp/in/a.txt\"")), notice);
    }

    void keys()
    {
        Reader reader;
        reader->show();
        QSignalSpy auth(reader.window.data(), &CDlgEvent::aAuth);
        // Ctrl+Return has no effect while reading, and Escape closes the window.
        QTest::keyClick(reader.window.data(), Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(auth.count(), 0); // reading mode
        QTest::keyClick(reader.window.data(), Qt::Key_Escape);
        QTRY_VERIFY(!reader.window);

        Reader compose(MSTATUS::Online, false, true);
        compose->show();
        // The compose window reports through the same aAuth signal as the reader's first button.
        // Only Alt+Return may raise it: Ctrl with the keypad's Enter and Return alone must both
        // leave the count at 0.
        QSignalSpy sent(compose.window.data(), &CDlgEvent::aAuth);
        QTest::keyClick(compose.window.data(), Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
        QTest::keyClick(compose.window.data(), Qt::Key_Return);
        QCOMPARE(sent.count(), 0);
        QTest::keyClick(compose.window.data(), Qt::Key_Return, Qt::AltModifier);
        QCOMPARE(sent.count(), 1);
    }
};

// Supplies main() with a QApplication and runs the private slots. The moc output is included after
// it because the class with Q_OBJECT is declared in this source file.
QTEST_MAIN(TestCDlgEvent)
#include "tst_cdlgevent.moc"
