/*
 * Drives chat windows, one-to-one and room, with keys, clicks and direct calls, and compares what
 * they emit, show, save and store. Qt Test runs init() before every test and data row; it resets
 * the shared Options, so a test changes them afterwards and before it builds its window. Outgoing
 * messages are read from signal spies, shown text from the log's document, and dialogs from
 * FakeDesktop, whose answer has to be set before the action that opens the dialog. A slot ending
 * in _data supplies the rows of the slot it is named after, and what needs the event loop is
 * awaited with the QTRY macros.
 */
#include <QtTest>

#include "Common/CWndRegistry.h"
#include "Common/MessageMarkup.h"
#include "Common/base/Clock.h"
#include "chat/CColorSelectWindow.h"
#include "chat/CLBChatUsers.h"
#include "chat/CMessageEdit.h"
#include "chat/CSendEdit.h"
#include "chat/CSmileWindow.h"
#include "jabber/types/CJabRoster.h"
#include "skin/CSkinButton.h"
#include "skin/CSkinPopupMenu.h"
#include "tests/FailOnQtWarnings.h"
#include "tests/chat/ChatFixture.h"
#include "tests/fakes/FakeDesktop.h"
#include "tests/fakes/FullDisk.h"
#include "tests/skin/SkinFixture.h"
#include "widgets/CBannerWindow.h"

#include "Common/LanguageFilter.h"
#include "Common/SafeRichText.h"
#include "Common/StatusUtils.h"
#include "Common/SystemServices.h"
#include "skin/CAvatarWindow.h"

#include "chat/CDlgEvent.h"
#include "chat/CHistoryItem.h"
#include "skin/SafeTextWidgets.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>

namespace
{

// The markup expected at the end of each formatted log line. Once parsed, its br is a line
// separator, so a line read back from the log ends in U+2028; bodiesAsShown() sees that as a
// newline and chops one character.
const QString Gap = QStringLiteral("<font size=1><br> </font>");
// Local time, so the stamp reads 03:07pm whatever the machine's time zone. FakeDesktop is given
// the same moment through toUTC(), which makes messages from incoming() count as today's.
const QDateTime March5 = QDateTime(QDate(2003, 3, 5), QTime(15, 7, 0));

// Builds the message that most display tests start from. The name a one-to-one window prints comes
// from its contact entry and not from this sender address, hence "Alice: " in the expected lines;
// a room window prints the sender. Flags such as outgoing and delayed keep their defaults, and a
// test that needs them sets them on its own copy.
CMessage incoming(const QString &text, const QString &subject = QString())
{
    CMessage message;
    message.from = QStringLiteral("alice@tessaline.net/home");
    message.text = text;
    message.subject = subject;
    message.type = CMessage::Chat;
    message.time = March5;
    return message;
}

QAction *actionWithId(QWidget *menu, int id)
{
    // findChildren() searches recursively, so actions owned by nested menus are found too. The
    // result is nullptr when no action carries the id.
    for (QAction *action : menu->findChildren<QAction *>()) {
        // An action without data would convert to 0 and so match a search for id 0; the isValid()
        // check keeps such actions out.
        if (action->data().isValid() && action->data().toInt() == id)
            return action;
    }
    return nullptr;
}

QMenu *menuNamed(ChatDlg *window, const char *name)
{
    return window->findChild<QMenu *>(QLatin1String(name));
}

// The log's lines as plain text, one per block.
QStringList logLines(ChatDlg *window)
{
    QStringList lines;
    for (QTextBlock b = window->log()->document()->begin(); b.isValid(); b = b.next())
        lines << b.text();
    // An empty QTextDocument still has one block with no text. Without this case a cleared log
    // would come back as one empty line and the isEmpty() checks after a clear would fail.
    if (lines == QStringList { QString() })
        return {};
    return lines;
}

// Counts the paint events of the widget it watches.
class PaintCounter : public QObject
{
public:
    // Paint events seen since the counter was last set to 0. The rename test sets it to 0 after
    // the window's first paints, so that what follows comes from the rename.
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        // Returning false lets the event go on to the widget. Returning true would swallow the
        // paint and the watched window would never be drawn.
        return false;
    }
};

// Picks the emoticon at that place of the picker into the input.
void pickEmoticon(ChatDlg *window, int button)
{
    // Queued before the button is clicked, because that click does not return until the picker has
    // closed. The zero timer fires in the picker's own event loop, where the picker is the active
    // modal widget. Places count from 0 and the picture names from 1, so place 7 gives image_e08.
    QTimer::singleShot(0, window, [button] {
        if (auto *picker = qobject_cast<CSmileWindow *>(QApplication::activeModalWidget()))
            picker->button(button)->click();
    });
    window->emotionButton()->click();
}

// What a rich text shows: its characters, each image as "[name]", line
// breaks as newlines and no-break spaces as blanks.
QString shownText(const QTextDocument &document)
{
    QString out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // The newline goes between blocks and not after each, so a text of one block has no
        // newline at its end unless its own text does.
        if (block != document.begin())
            out += QLatin1Char('\n');
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QString text = fragment.text();
            // An image is a single object replacement character carrying an image format.
            // Neighbouring images of the same format can share one fragment, so the characters are
            // replaced one by one: two in a row give "[image_e08][image_e08]". Ordinary text that
            // wrongly carries an image format stays visible in the result, which
            // textAfterAnEmoticon() depends on.
            if (fragment.charFormat().isImageFormat())
                text.replace(QChar::ObjectReplacementCharacter,
                    QLatin1Char('[') + fragment.charFormat().toImageFormat().name() + QLatin1Char(']'));
            out += text;
        }
    }
    // A br inside a block is stored as U+2028 and not as a new block. Turning it into a newline
    // makes both kinds of line break compare alike.
    out.replace(QChar::LineSeparator, QLatin1Char('\n'));
    out.replace(QChar(0xA0), QLatin1Char(' '));
    return out;
}

// For views that hand out markup and not a document, such as the history item and the event
// dialog. The markup is parsed first, so entities and tags are compared by what they show.
QString shownText(const QString &rich)
{
    CSafeTextDocument document;
    document.setHtml(rich);
    return shownText(document);
}

// The anchors of a document whose visible text names another address than
// their target.
QStringList misleadingLinks(const QTextDocument &document)
{
    QStringList out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isAnchor())
                continue;
            const QString text = it.fragment().text().trimmed();
            const QString href = format.anchorHref();
            if (!href.contains(text) && (text.contains(QLatin1Char('.')) || text.contains(QLatin1Char('@'))))
                out << text + QStringLiteral(" -> ") + href;
        }
    }
    return out;
}

} // namespace

class TestChatDlg : public QObject
{
    Q_OBJECT

    ChatEnvironment m_env;

private slots:
    // When this check fails Qt Test skips the remaining tests. Each of them builds a window from
    // the skin, so without one they would fail for the same reason.
    void initTestCase() { QVERIFY(m_env.skin.skin()); }
    void init()
    {
        failOnQtWarnings();
        // Tests write to the global Options: colours, fonts, sizes, the deletion mode. Putting
        // them back here keeps one test's settings out of the next. The time stamps are switched
        // off after the reset so that the reset cannot undo it, and expected lines carry no stamp
        // unless a test turns stamps on.
        ChatEnvironment::resetOptions();
        Options::global().bEnableTimestamping = false;
    }

    void modes_data()
    {
        QTest::addColumn<bool>("room");
        QTest::addColumn<QString>("jid");
        QTest::addColumn<bool>("rich");
        QTest::addColumn<bool>("fileEnabled");
        // The three kinds of window differ in what they allow. A service contact gets rich input
        // and file sending, an icq contact neither, and a room rich input without file sending.
        // Colour strip, emoticon button and font button follow the rich column.
        QTest::newRow("service contact") << false << "alice@tessaline.net" << true << true;
        QTest::newRow("icq contact") << false << "12345@icq" << false << false;
        QTest::newRow("room") << true << "lounge" << true << false;
    }
    void modes()
    {
        QFETCH(bool, room);
        QFETCH(QString, jid);
        QFETCH(bool, rich);
        QFETCH(bool, fileEnabled);
        ChatWindow window(room ? newRoom(jid) : newChat(jid));
        QCOMPARE(window->isGroupMode(), room);
        QCOMPARE(window->isRichInput(), rich);
        QCOMPARE(window->input()->acceptRichText(), rich);
        QCOMPARE(window->colorStrip()->isEnabled(), rich);
        QCOMPARE(window->emotionButton()->isEnabled(), rich);
        QCOMPARE(window->fontButton()->isEnabled(), rich);
        QCOMPARE(window->fileButton()->isEnabled(), fileEnabled);
        QCOMPARE(window->historyButton() != nullptr, !room);
        // The preferences' size, never smaller than the skin's background.
        QCOMPARE(window->size(), QSize(qMax(380, window->background().width()), 420));
        QCOMPARE(window->objectName(), QStringLiteral("chatwindow"));
        // A room window deletes itself when closed. A one-to-one window does not carry this
        // attribute; what becomes of it after closing depends on Options::nDelChats, see
        // deletionModes().
        QCOMPARE(window->testAttribute(Qt::WA_DeleteOnClose), room);
        QCOMPARE(window->contactStatus(), MSTATUS::Online);
        QVERIFY(window->ledOnline);
        // Found by its address with any resource, or by the room name.
        QCOMPARE(ChatDlg::find(jid + QStringLiteral("/work")), window.get());
        // The lookup ignores letter case, for addresses as well as for room names: "LOUNGE" finds
        // the window of "lounge".
        QCOMPARE(ChatDlg::find(jid.toUpper()), window.get());
        QCOMPARE(
            window->GetSection(), room ? QStringLiteral("groupchat_dialog") : QStringLiteral("chat_dialog"));
    }

    void findForgetsClosedWindows()
    {
        {
            // The inner scope ends the window's life before the second lookup. find() hands out
            // plain pointers, so a window that stayed registered after its destruction would be
            // returned as a dangling one.
            ChatWindow window(newChat(QStringLiteral("bob@tessaline.net")));
            QVERIFY(ChatDlg::find(QStringLiteral("bob@tessaline.net")));
        }
        QVERIFY(!ChatDlg::find(QStringLiteral("bob@tessaline.net")));
        // With the options freshly reset these are the values that typed text is sent with: colour
        // 0 is written as #000000, and 9 points as font size 2, as sendsTypedText() expects.
        QCOMPARE(ChatDlg::defaultSize(), QSize(380, 420));
        QCOMPARE(ChatDlg::defaultColor(), 0);
        QCOMPARE(ChatDlg::defaultFontSize(), 9);
        QCOMPARE(ChatDlg::defaultFontName(), QStringLiteral("Tahoma"));
    }

    void captionFromNickOrUserPart()
    {
        ChatWindow named(newChat(QStringLiteral("alice@tessaline.net"), QStringLiteral("Alice")));
        QCOMPARE(named->windowTitle(), QStringLiteral("Alice"));
        // Without a nickname the caption falls back to the part of the address before the at sign;
        // both the domain and the resource after the slash are dropped.
        ChatWindow unnamed(newChat(QStringLiteral("carol@tessaline.net/desk"), QString()));
        QCOMPARE(unnamed->windowTitle(), QStringLiteral("carol"));
    }

    // ---- Sending ---------------------------------------------------------

    void sendsTypedText()
    {
        FakeDesktop desktop;
        // Freezes the clock. The time put into the message and the one read for the comparison
        // further down are then equal to the millisecond.
        desktop.setNow(March5.toUTC());
        Options::global().nikcolor = 0x00FF00;
        ChatWindow window(newChat(QStringLiteral("alice@tessaline.net")));
        QSignalSpy sent(window.get(), &ChatDlg::aSend);
        // Typed key by key, so the tags are characters in the input and not formatting. They are
        // expected to leave as entities and to be read back as the same characters in the log.
        QTest::keyClicks(window->input(), QStringLiteral("hi <b>there</b> & you"));
        QTest::keyClick(window->input(), Qt::Key_Return);
        QCOMPARE(sent.count(), 1);
        const auto message = sent.at(0).at(0).value<CMessage>();
        QCOMPARE(message.to, QStringLiteral("alice@tessaline.net"));
        QCOMPARE(message.type, CMessage::Chat);
        QVERIFY(message.outgoing);
        QVERIFY(!message.delayed);
        QCOMPARE(message.nickColor, 0x00FF00);
        QCOMPARE(message.time, Clock::currentDateTime());
        // The body is the simple markup; the typed tags are text in it.
        QVERIFY2(
            message.text.startsWith(QLatin1String("<font color=\"#000000\" face=\"Tahoma\" size=\"2\">")),
            qPrintable(message.text));
        QVERIFY(message.text.contains(QLatin1String("hi &lt;b&gt;there&lt;/b&gt; &amp; you")));
        QVERIFY(message.text.endsWith(QLatin1String("</font>")));
        // Qt's own HTML export wraps the text in paragraph tags. Their absence shows that the body
        // was written in the client's small markup instead.
        QVERIFY(!message.text.contains(QLatin1String("<p")));
        QVERIFY(window->input()->toPlainText().isEmpty());
        // Shown at once, in the own colour: the nick colour wins.
        QCOMPARE(logLines(window.get()).size(), 1);
        QVERIFY(logLines(window.get()).first().startsWith(QLatin1String("Me: hi <b>there</b> & you")));
    }

    void sentBodyKeepsTheFormatting()
    {
        ChatWindow window(newChat(QStringLiteral("alice@tessaline.net")));
        QSignalSpy sent(window.get(), &ChatDlg::aSend);
        CSendEdit *input = window->input();
        QTextCharFormat format;
        format.setFontWeight(QFont::Bold);
        format.setFontItalic(true);
        format.setFontUnderline(true);
        format.setForeground(QColor(0x12, 0x34, 0x56));
        format.setFontFamilies({ QStringLiteral("Courier") });
        format.setFontPointSize(18);
        QTextCursor cursor = input->textCursor();
        // Inserted through the cursor with explicit formats, so the result does not depend on the
        // input's current font or colour. The newline in the second piece starts a new block, and
        // its empty format carries no font, colour or weight.
        cursor.insertText(QStringLiteral("styled"), format);
        cursor.insertText(QStringLiteral("\nplain"), QTextCharFormat());
        QTest::keyClick(input, Qt::Key_Enter);
        QCOMPARE(sent.count(), 1);
        const QString body = sent.at(0).at(0).value<CMessage>().text;
        // The first run has its properties in one font tag with b, i and u nested in that order,
        // and 18 points become size 5 on HTML's scale of 1 to 7. The second run sets nothing, so
        // it gets no tag, and the block boundary becomes a br.
        QCOMPARE(body,
            QStringLiteral(
                "<font color=\"#123456\" face=\"Courier\" size=\"5\"><b><i><u>styled</u></i></b></font>"
                "<br>plain"));

        // Read back as a peer does, the formatting is the same.
        QTextDocument read;
        read.setHtml(body);
        const QTextCharFormat back = read.begin().begin().fragment().charFormat();
        QCOMPARE(read.begin().begin().fragment().text(), QStringLiteral("styled"));
        QVERIFY(back.fontWeight() >= QFont::Bold);
        QVERIFY(back.fontItalic());
        QVERIFY(back.fontUnderline());
        QCOMPARE(back.foreground().color(), QColor(0x12, 0x34, 0x56));
        QCOMPARE(back.fontFamilies().toStringList().value(0), QStringLiteral("Courier"));
        // Qt keeps an HTML font size as its distance from the normal size 3, so size 5 is read
        // back as an adjustment of 2 and not as a point size.
        QCOMPARE(back.property(QTextFormat::FontSizeAdjustment).toInt(), 5 - 3);
        QCOMPARE(read.toPlainText(), QStringLiteral("styled\nplain"));
    }

    void sendRules_data()
    {
        QTest::addColumn<QString>("jid");
        QTest::addColumn<MSTATUS>("ownStatus");
        QTest::addColumn<QString>("typed"); // "" types nothing
        QTest::addColumn<bool>("emoticon"); // an emoticon is put in first
        QTest::addColumn<bool>("sent");
        QTest::addColumn<bool>("inputKept");
        const QString service = QStringLiteral("alice@tessaline.net");
        // Kept input means that the input's HTML is unchanged after doSend(). An empty input is
        // trivially kept, and no note is expected for it since nothing was held back.
        QTest::newRow("empty input") << service << MSTATUS::Online << "" << false << false << true;
        // A picture without any text is content enough to send, so the emptiness check cannot rest
        // on typed characters alone.
        QTest::newRow("emoticon alone") << service << MSTATUS::Online << "" << true << true << false;
        // Being offline holds text back for a service contact and leaves it in the input, so it
        // can be sent later. The next row shows that the same status does not stop text to an icq
        // contact.
        QTest::newRow("offline, service contact")
            << service << MSTATUS::Offline << "hello" << false << false << true;
        QTest::newRow("offline, icq contact")
            << "12345@icq" << MSTATUS::Offline << "hello" << false << true << false;
        QTest::newRow("plain input") << "12345@icq" << MSTATUS::Online << "a <b>" << false << true << false;
    }
    void sendRules()
    {
        QFETCH(QString, jid);
        QFETCH(MSTATUS, ownStatus);
        QFETCH(QString, typed);
        QFETCH(bool, emoticon);
        QFETCH(bool, sent);
        QFETCH(bool, inputKept);
        ChatWindow window(newChat(jid, QStringLiteral("Alice"), ownStatus));
        QSignalSpy spy(window.get(), &ChatDlg::aSend);
        if (emoticon)
            window->input()->textCursor().insertImage(QStringLiteral("image_e05"));
        QTest::keyClicks(window->input(), typed);
        // Taken after the emoticon and the typing, right before the send. Comparing HTML and not
        // plain text also notices a lost picture or format.
        const QString before = window->input()->toHtml();
        window->doSend();
        QCOMPARE(spy.count(), sent ? 1 : 0);
        QCOMPARE(window->input()->toHtml() == before, inputKept);
        // Text kept back offline comes with a note saying why.
        QCOMPARE(window->log()->toPlainText().contains(QStringLiteral("You are offline")),
            !sent && !typed.isEmpty());
        // Without a sent message the spy is empty, and reading its first entry below would hit an
        // assertion.
        if (!sent)
            return;
        const QString body = spy.at(0).at(0).value<CMessage>().text;
        // Emoticons travel with a source attribute. The shown markup uses src instead, as the
        // expected lines in lineForms_data() have it.
        if (emoticon)
            QCOMPARE(body, QStringLiteral("<img source=\"image_e05\">"));
        else if (!window->isRichInput())
            QCOMPARE(body, typed); // plain text as typed
    }

    void markupOnlyInputSendsNothing()
    {
        ChatWindow window(newChat(QStringLiteral("alice@tessaline.net")));
        QSignalSpy spy(window.get(), &ChatDlg::aSend);
        // These paragraphs hold neither characters nor images. The markup around nothing must not
        // be mistaken for content, although the input was filled through setHtml().
        window->input()->setHtml(QStringLiteral("<p></p><p><b></b></p>"));
        window->doSend();
        QCOMPARE(spy.count(), 0);
    }

    void clearCommand_data()
    {
        QTest::addColumn<QString>("jid");
        // Both kinds of input are tried because they produce different bodies: markup for the rich
        // one, the text as typed for the plain one. The command has to be recognised in either.
        QTest::newRow("rich input") << "alice@tessaline.net";
        QTest::newRow("plain input") << "12345@icq";
    }
    void clearCommand()
    {
        QFETCH(QString, jid);
        ChatWindow window(newChat(jid));
        window->appendMessage(incoming(QStringLiteral("old line")));
        QSignalSpy spy(window.get(), &ChatDlg::aSend);
        QTest::keyClicks(window->input(), QStringLiteral("/clear"));
        QTest::keyClick(window->input(), Qt::Key_Return);
        // The command is carried out locally. It reaches no peer, leaves the input empty as a send
        // would, and empties the log without a question.
        QCOMPARE(spy.count(), 0);
        QVERIFY(window->input()->toPlainText().isEmpty());
        QVERIFY(logLines(window.get()).isEmpty());
    }

    void roomSendsWithoutShowing()
    {
        FakeDesktop desktop;
        desktop.setNow(March5.toUTC());
        Options::global().nikcolor = 0x102030;
        ChatWindow window(newRoom());
        QSignalSpy gc(window.get(), &ChatDlg::aGCSend);
        QSignalSpy chat(window.get(), &ChatDlg::aSend);
        // privateRecipients() returns a reference to the window's own list, so the assignment sets
        // whom the next line goes to. The sent message is expected to carry the same list.
        window->privateRecipients() = QStringList { QStringLiteral("lounge@conference.tessaline.net/bob") };
        QTest::keyClicks(window->input(), QStringLiteral("all"));
        QTest::keyClick(window->input(), Qt::Key_S, Qt::AltModifier);
        QCOMPARE(chat.count(), 0);
        QCOMPARE(gc.count(), 1);
        const auto message = gc.at(0).at(0).value<CGCMessage>();
        QCOMPARE(message.room, QStringLiteral("lounge"));
        // The sender is left empty in an outgoing room line, and it is addressed by the room's
        // name. The window adds no line to its log here, unlike a one-to-one window in
        // sendsTypedText().
        QVERIFY(message.from.isEmpty());
        // The angle brackets on both sides show that the word sits directly between an opening and
        // a closing tag, so a room line is sent with font markup too.
        QVERIFY(message.text.contains(QLatin1String(">all<")));
        QCOMPARE(message.recipients, window->privateRecipients());
        QCOMPARE(message.time, Clock::currentDateTime());
        QVERIFY(message.outgoing);
        QCOMPARE(message.nickColor, 0x102030);
        QVERIFY(logLines(window.get()).isEmpty()); // the room echoes it
    }

    // ---- Keys ------------------------------------------------------------

    void returnSendsWithAnyModifier_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << int(Qt::ControlModifier);
        QTest::newRow("Alt+Return") << int(Qt::Key_Return) << int(Qt::AltModifier);
        // Qt reports the Enter key of the number pad with KeypadModifier set. A check for "no
        // modifiers at all" would miss it, which is why it has a row of its own here and in
        // lineBreakKeys_data().
        QTest::newRow("Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
        QTest::newRow("Alt+S") << int(Qt::Key_S) << int(Qt::AltModifier);
    }
    void returnSendsWithAnyModifier()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        ChatWindow window(newChat(QStringLiteral("alice@tessaline.net")));
        QSignalSpy spy(window.get(), &ChatDlg::aSend);
        QTest::keyClicks(window->input(), QStringLiteral("x"));
        QTest::keyClick(window->input(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(spy.count(), 1);
        // A sending key has to be consumed by the window. If the editor handled it as well, a line
        // break would be left behind in the emptied input.
        QVERIFY(!window->input()->toPlainText().contains(QLatin1Char('\n')));
    }

    void lineBreakKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Ctrl+M") << int(Qt::Key_M) << int(Qt::ControlModifier);
        QTest::newRow("Shift+Return") << int(Qt::Key_Return) << int(Qt::ShiftModifier);
        QTest::newRow("Shift+Enter") << int(Qt::Key_Enter) << int(Qt::ShiftModifier | Qt::KeypadModifier);
    }
    void lineBreakKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        ChatWindow window(newChat(QStringLiteral("alice@tessaline.net")));
        QSignalSpy spy(window.get(), &ChatDlg::aSend);
        QTest::keyClicks(window->input(), QStringLiteral("one"));
        QTest::keyClick(window->input(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTest::keyClicks(window->input(), QStringLiteral("two"));
        QCOMPARE(spy.count(), 0);
        // A line break may be held as a new block or as a line separator inside one. toPlainText()
        // gives a newline for either, so the comparison does not depend on which of them a key
        // produces.
        QCOMPARE(window->input()->toPlainText(), QStringLiteral("one\ntwo"));
    }

    // The contact list's History shortcut works in the contact's chat
    // window, with the keyboard in the input or in the log.
    void ctrlHOpensTheHistory()
    {
        ChatWindow window(newChat(QStringLiteral("alice@tessaline.net")));
        QSignalSpy history(window.get(), &ChatDlg::aHistory);
        QTest::keyClick(window->input(), Qt::Key_H, Qt::ControlModifier);
        QTest::keyClick(window->log(), Qt::Key_H, Qt::ControlModifier);
        // One request from the input and one from the log, each with the contact's address. The
        // empty input checked below shows that the shortcut typed nothing.
        QCOMPARE(history.count(), 2);
        QCOMPARE(history.at(0).at(0).toString(), QStringLiteral("alice@tessaline.net"));
        QVERIFY(window->input()->toPlainText().isEmpty());

        // A room has no history of its own.
        ChatWindow room(newRoom());
        QSignalSpy roomHistory(room.get(), &ChatDlg::aHistory);
        QTest::keyClick(room->input(), Qt::Key_H, Qt::ControlModifier);
        QCOMPARE(roomHistory.count(), 0);
    }

    void escapeClosesAndShiftPageScrolls()
    {
        Options::global().nDelChats = 3; // closing only hides
        ChatWindow window(newChat(QStringLiteral("alice@tessaline.net")));
        window->show();
        // Sixty lines are more than the log can show at once, which the check on the bar's maximum
        // confirms. Without something to scroll the key checks below would pass on 0 against 0.
        for (int i = 0; i < 60; ++i)
            window->appendMessage(incoming(QStringLiteral("line %1").arg(i)));
        QScrollBar *bar = window->log()->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        // Shift with a page key moves by half the visible height, in pixels: with a view 200 high,
        // from the end to 100 above it and back again.
        const int half = window->log()->viewport()->height() / 2;
        QTest::keyClick(window->input(), Qt::Key_PageUp, Qt::ShiftModifier);
        QCOMPARE(bar->value(), bar->maximum() - half);
        QTest::keyClick(window->input(), Qt::Key_PageDown, Qt::ShiftModifier);
        QCOMPARE(bar->value(), bar->maximum());
        // The received lines have just marked the window as one to keep open, and closing it in
        // that state brings up a question. Clearing the mark lets Escape close it directly.
        window->setKeepOpenFalse();
        QTest::keyClick(window->input(), Qt::Key_Escape);
        QVERIFY(window->isHidden());
    }

    // ---- Menus, status popup, pickers --------------------------------------

    void menusHoldTheirItems()
    {
        ChatWindow window(newChat(QStringLiteral("alice@tessaline.net")));
        // The ids are what the menu handling goes by, and each menu has its own hundred. Whole
        // lists are compared, so an added, missing or reordered entry fails as well as a changed
        // text.
        const struct {
            const char *menu;
            QList<int> ids;
            QStringList texts;
        } menus[] = {
            { "fileMenu", { 100 }, { "&Close" } },
            { "editMenu", { 200, 201 }, { "&Save chat as log file", "&Clear chat window content" } },
            { "viewMenu", { 300 }, { "&Send File" } },
            { "helpMenu", { 400, 401 }, { "&About", "&Help" } },
        };
        for (const auto &m : menus) {
            QMenu *menu = menuNamed(window.get(), m.menu);
            QVERIFY(menu);
            QList<int> ids;
            QStringList texts;
            for (QAction *action : menu->actions()) {
                ids << action->data().toInt();
                texts << action->text();
            }
            QCOMPARE(ids, m.ids);
            QCOMPARE(texts, m.texts);
        }
        QCOMPARE(window->systemButton()->menu(), window->statusPopup());
    }

    void menuActions()
    {
        FakeDesktop desktop;
        Options::global().nDelChats = 3;
        ChatWindow window(newChat(QStringLiteral("alice@tessaline.net")));
        window->show();
        QSignalSpy files(window.get(), &ChatDlg::aOpenFileTransferDialog);
        QSignalSpy history(window.get(), &ChatDlg::aHistory);

        // The menu entry and the button in the window are two ways to the same request, so two
        // signals are expected. The query names the receiver and leaves the other checked fields
        // empty, for the file transfer dialog to fill.
        actionWithId(menuNamed(window.get(), "viewMenu"), 300)->trigger();
        window->fileButton()->click();
        QCOMPARE(files.count(), 2);
        const auto query = files.at(0).at(0).value<SendFileQuery>();
        QCOMPARE(query.to, QStringLiteral("alice@tessaline.net"));
        QVERIFY(query.url.isEmpty() && query.file.isEmpty() && query.description.isEmpty()
            && query.from.isEmpty());
        window->historyButton()->click();
        QCOMPARE(history.count(), 1);
        QCOMPARE(history.at(0).at(0).toString(), QStringLiteral("alice@tessaline.net"));

        window->appendMessage(incoming(QStringLiteral("x")));
        // The message appended above would make the Close entry at the end of this test ask first.
        // The mark is cleared here, well before that entry is used.
        window->setKeepOpenFalse();
        actionWithId(menuNamed(window.get(), "editMenu"), 201)->trigger();
        QVERIFY(logLines(window.get()).isEmpty());
        QVERIFY(desktop.calls.isEmpty()); // cleared without asking

        actionWithId(menuNamed(window.get(), "helpMenu"), 401)->trigger();
        QCOMPARE(desktop.openedUrls.size(), 1);
        // The help is a file on the local disk and not a web page. The next check wants the file
        // to exist, so a help page that was moved or not installed is noticed here.
        QVERIFY(desktop.openedUrls.first().toLocalFile().endsWith(QLatin1String("/help/Help60.html")));
        QVERIFY(QFile::exists(desktop.openedUrls.first().toLocalFile()));

        actionWithId(menuNamed(window.get(), "fileMenu"), 100)->trigger();
        QVERIFY(window->isVisible()); // closes from the event loop
        QTRY_VERIFY(window->isHidden());
    }

    void clearButtonAsks()
    {
        FakeDesktop desktop;
        ChatWindow window(newChat(QStringLiteral("alice@tessaline.net")));
        window->appendMessage(incoming(QStringLiteral("keep")));
        // The answer is the index of a button in the order the question lists them: 1 is "&No" and
        // leaves the log as it was, 0 is "&Yes" and clears it.
        desktop.answerButton(1);
        window->doClearButton();
        QCOMPARE(logLines(window.get()).size(), 1);
        QCOMPARE(desktop.lastCall().caption, QStringLiteral("Warning"));
        QCOMPARE(desktop.lastCall().text,
            QStringLiteral(
                "Are you sure you want to clear the chat window?\n(note: does not affect saved history)"));
        QCOMPARE(desktop.lastCall().buttons, (QStringList { "&Yes", "&No" }));
        desktop.answerButton(0);
        window->doClearButton();
        QVERIFY(logLines(window.get()).isEmpty());
    }

    void savesTheLog()
    {
        FakeDesktop desktop;
        desktop.setNow(March5.toUTC());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("log.txt"));
        ChatWindow window(newChat(QStringLiteral("alice@tessaline.net")));
        // Letters outside ASCII show whether the file is written as UTF-8, and the tags around
        // them whether markup is stripped. The next message has a br, which becomes a real line
        // end in the file.
        window->appendMessage(incoming(QStringLiteral("Привет, <font color=\"#000000\"><b>мир</b></font>")));
        window->appendMessage(incoming(QStringLiteral("<font color=\"#000000\">two<br>lines</font>")));
        window->appendSystemLine(QStringLiteral("Alice is Away"));
        desktop.answerText(path);
        actionWithId(menuNamed(window.get(), "editMenu"), 200)->trigger();
        const FakeDesktop::Call call = desktop.lastCall();
        QCOMPARE(call.kind, FakeDesktop::Kind::SaveFile);
        QCOMPARE(call.caption, QStringLiteral("Save file"));
        // Proposed in the home folder, never the program's working folder.
        QCOMPARE(call.initial, QDir(QDir::homePath()).filePath(QStringLiteral("alice05-Mar-03.txt")));
        QCOMPARE(call.filter, QStringLiteral("Text files (*.txt)"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Each log line becomes one line of text with its name in front. The second line of a
        // message has no name, and system lines keep their three asterisks.
        QCOMPARE(QString::fromUtf8(file.readAll()),
            QStringLiteral("Alice: Привет, мир\nAlice: two\nlines\n*** Alice is Away\n"));

        // A file that cannot be written is reported.
        desktop.answerText(dir.filePath(QStringLiteral("missing/folder/log.txt")));
        actionWithId(menuNamed(window.get(), "editMenu"), 200)->trigger();
        QCOMPARE(desktop.lastCall().kind, FakeDesktop::Kind::Message);
        QCOMPARE(desktop.lastCall().caption, QStringLiteral("Error"));
        // Cancelled: nothing.
        desktop.answerCancel();
        // Counted after the answer is set and before the action. The file dialog itself adds one
        // call; a second one would mean that an error was reported although the user had only
        // cancelled.
        const int calls = desktop.calls.size();
        actionWithId(menuNamed(window.get(), "editMenu"), 200)->trigger();
        QCOMPARE(desktop.calls.size(), calls + 1);

        // A disk that fills up leaves the earlier save whole, and says so.
        desktop.answerText(path);
        {
            // Limited to this scope so that the condition ends before the file is read again. The
            // isActive() check keeps the test from passing when the full disk could not be
            // arranged and the save simply succeeded.
            FullDisk full(20);
            QVERIFY(full.isActive());
            actionWithId(menuNamed(window.get(), "editMenu"), 200)->trigger();
        }
        QCOMPARE(desktop.lastCall().caption, QStringLiteral("Error"));
        QVERIFY(desktop.lastCall().text.contains(QLatin1String("could not be saved")));
        QFile again(path);
        QVERIFY(again.open(QIODevice::ReadOnly));
        // The second save went to the same path with the same log. The text being complete shows
        // that the failed attempt neither emptied nor shortened the file saved before.
        QCOMPARE(QString::fromUtf8(again.readAll()),
            QStringLiteral("Alice: Привет, мир\nAlice: two\nlines\n*** Alice is Away\n"));
    }

    void statusPopup()
    {
        FakeDesktop desktop;
        // Declared before the window, which is given its address, so that it is destroyed after
        // the window.
        NamedTextTable comments;
        comments.set(QStringLiteral("Lunch"), QStringLiteral("Out for lunch"));
        comments.set(QStringLiteral("Meeting"), QStringLiteral("In a meeting"));
        comments.set(QStringLiteral("Home"), QStringLiteral("Gone home"));
        ChatWindow window(newChat(QStringLiteral("alice@tessaline.net")));
        window->setStatusComments(&comments);
        window->buildStatusMenu();
        // The second build has to replace the entries of the first. If it added to them, the list
        // checked below would hold twelve items and not six.
        window->buildStatusMenu(); // built anew on every opening
        QList<int> top;
        // Submenus are noted as -1 and separators as -2 before any id is read. An action without
        // data converts to 0, which is also the id of the last entry, so the two could not be told
        // apart otherwise.
        for (QAction *action : window->statusPopup()->actions())
            top << (action->menu() ? -1 : action->isSeparator() ? -2 : action->data().toInt());
        QCOMPARE(top, (QList<int> { 1000, -1, -1, -1, -2, 0 }));
        QList<QMenu *> submenus;
        for (QAction *action : window->statusPopup()->actions()) {
            if (action->menu())
                submenus << action->menu();
        }
        QCOMPARE(submenus.size(), 3);
        for (int s = 0; s < 3; ++s) {
            QList<int> ids;
            QStringList texts;
            for (QAction *action : submenus[s]->actions()) {
                ids << action->data().toInt();
                texts << action->text();
            }
            // Each submenu has its own thousand: the first starts at 2000, the second at 3000, the
            // third at 4000. A comment's id is the base plus its place in the table, and the
            // custom entry sits at base plus 999, past the canned comments of this table.
            const int base = (s + 2) * 1000;
            QCOMPARE(ids, (QList<int> { base, base + 1, base + 2, base + 999 }));
            QCOMPARE(texts, (QStringList { "Lunch", "Meeting", "Home", "Custom..." }));
        }
        QCOMPARE(submenus[0]->title(), QStringLiteral("Away"));

        QSignalSpy changed(window.get(), &ChatDlg::statusChanged);
        // 3001 lies in the second submenu and is its entry at place 1, so the signal is expected
        // with ExtendedAway and the text stored under "Meeting", not with the entry's title.
        actionWithId(submenus[1], 3001)->trigger();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).value<MSTATUS>(), MSTATUS::ExtendedAway);
        QCOMPARE(changed.at(0).at(1).toString(), QStringLiteral("In a meeting"));

        // The custom entry asks for its comment, so the answer is laid ready before the trigger.
        // The typed text is passed on unchanged with the status of the submenu the entry belongs
        // to.
        desktop.answerText(QStringLiteral("brb"));
        actionWithId(submenus[2], 4999)->trigger();
        QCOMPARE(desktop.lastCall().caption, QStringLiteral("Custom Commment"));
        QCOMPARE(desktop.lastCall().text, QStringLiteral("Enter comment"));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(1).at(0).value<MSTATUS>(), MSTATUS::DoNotDisturb);
        QCOMPARE(changed.at(1).at(1).toString(), QStringLiteral("brb"));
        desktop.answerText(QString()); // an empty answer does nothing
        // Calls the handler directly with the custom id of the first submenu. An empty answer and
        // a cancelled dialog both have to leave the status alone, so the count stays at 2.
        window->activatedStatusMenu(2999);
        desktop.answerCancel();
        window->activatedStatusMenu(2999);
        QCOMPARE(changed.count(), 2);

        // Only the away statuses carry a canned comment.
        window->activatedStatusMenu(1000);
        QCOMPARE(changed.count(), 3);
        QCOMPARE(changed.at(2).at(0).value<MSTATUS>(), MSTATUS::Online);
        QCOMPARE(changed.at(2).at(1).toString(), QString());
    }

    void ownStatusFromTheRoster()
    {
        ChatWindow window(
            newChat(QStringLiteral("alice@tessaline.net"), QStringLiteral("Alice"), MSTATUS::Offline));
        // The user's own status is taken from the resources of their roster entry. The window
        // starts as offline, so seeing Away afterwards proves that the update was read. An entry
        // without resources means signed off, see roomWindowLeavesOnSignOff().
        CJabRosterEntry own;
        own.jid = QStringLiteral("me@tessaline.net");
        auto resource = std::make_unique<CJabResource>();
        resource->status = MSTATUS::Away;
        // The entry takes over the resource; the local pointer is empty after the move.
        own.resources.append(std::move(resource));
        window->localUpdate(own);
        QCOMPARE(window->ownStatus(), MSTATUS::Away);
        QCOMPARE(window->systemButton()->currentImage(), statusImage(2));
    }

    void coloursAndFonts()
    {
        FakeDesktop desktop;
        ChatWindow window(newChat(QStringLiteral("alice@tessaline.net")));
        // The flag chooses the colour being set: true is the nickname's, false the text's. Red
        // goes in the highest byte, so (0x11, 0x22, 0x33) is stored as 0x112233. The text colour
        // is still 0 afterwards, which shows that the two are kept apart.
        window->OnColorChanged(QColor(0x11, 0x22, 0x33), true);
        QCOMPARE(Options::global().nikcolor, 0x112233);
        QCOMPARE(Options::global().color, 0);
        window->OnColorChanged(QColor(0x44, 0x55, 0x66), false);
        QCOMPARE(Options::global().color, 0x445566);
        QCOMPARE(window->input()->textColor(), QColor(0x44, 0x55, 0x66));

        desktop.answerFont(QFont(QStringLiteral("Courier"), 14));
        window->fontButton()->click();
        QCOMPARE(desktop.lastCall().kind, FakeDesktop::Kind::Font);
        // The dialog is opened with the font in use at that moment, here still the default one,
        // because the answer is applied after the dialog returns.
        QCOMPARE(desktop.lastCall().initial, QStringLiteral("Tahoma"));
        QCOMPARE(Options::global().size, 14);
        QCOMPARE(Options::global().font, QStringLiteral("Courier"));
        desktop.answerCancel();
        window->fontButton()->click();
        QCOMPARE(Options::global().font, QStringLiteral("Courier"));

        // After a send the input takes the preferences again.
        QTest::keyClicks(window->input(), QStringLiteral("x"));
        // Sending empties the input. The typing format has to be put back from the options, or the
        // next text would be typed in some other font or colour.
        window->doSend();
        QCOMPARE(window->input()->currentFont().family(), QStringLiteral("Courier"));
        QCOMPARE(window->input()->currentFont().pointSize(), 14);
        QCOMPARE(window->input()->textColor(), QColor(0x44, 0x55, 0x66));
    }

    void emoticonPicker()
    {
        ChatWindow window(newChat(QStringLiteral("alice@tessaline.net")));
        window->show();
        QTest::keyClicks(window->input(), QStringLiteral("look "));
        QPoint pickerAt;
        // The lambda runs while the click on the emoticon button further down is still in
        // progress, and writes to a local variable of this function. That is in order because the
        // click does not return before the picker has closed.
        QTimer::singleShot(0, this, [&] {
            auto *picker = qobject_cast<CSmileWindow *>(QApplication::activeModalWidget());
            QVERIFY(picker);
            pickerAt = picker->pos();
            picker->button(7)->click();
        });
        window->emotionButton()->click();
        // At the button (the test platform may add a small frame around the popup).
        const QPoint expectedAt = window->mapToGlobal(window->emotionButton()->pos()) - QPoint(0, 4);
        // The Manhattan length adds the two offsets, so being 2 pixels off both ways still passes
        // and 3 pixels off both ways does not. The expected place itself is 4 pixels above the
        // button's top left corner.
        QVERIFY2((pickerAt - expectedAt).manhattanLength() <= 4,
            qPrintable(QStringLiteral("%1,%2").arg(pickerAt.x()).arg(pickerAt.y())));
        QVERIFY2(window->inputBody().endsWith(QLatin1String("<img source=\"image_e08\">")),
            qPrintable(window->inputBody()));
        QVERIFY(window->inputBody().contains(QLatin1String("look ")));

        // Dismissed by a click outside: the input stays as it was.
        const QString before = window->inputBody();
        QTimer::singleShot(0, this, [&] {
            auto *picker = qobject_cast<CSmileWindow *>(QApplication::activeModalWidget());
            QVERIFY(picker);
            // The position is relative to the picker, so negative coordinates lie outside it. Such
            // a click closes the picker without a choice.
            QTest::mouseClick(picker, Qt::LeftButton, Qt::NoModifier, QPoint(-20, -20));
        });
        window->emotionButton()->click();
        QCOMPARE(window->inputBody(), before);
    }

    // ---- Message display -------------------------------------------------

    // Text typed, pasted or dropped after an emoticon is sent, shown and
    // filed as text; only the image objects are images.
    void textAfterAnEmoticon_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("shown");
        // The plain column is the text another program would get, with a picture written as
        // "(emoticon)"; the shown column is what the helper shownText() reads from a document,
        // with the picture's name in brackets.
        QTest::newRow("typed") << "type"
                               << "look (emoticon)typed words"
                               << "look [image_e08]typed words";
        QTest::newRow("pasted text") << "paste text"
                                     << "look (emoticon)pasted <b>words</b> & more"
                                     << "look [image_e08]pasted <b>words</b> & more";
        QTest::newRow("pasted rich text") << "paste html"
                                          << "look (emoticon)pasted words"
                                          << "look [image_e08]pasted words";
        QTest::newRow("dropped text") << "drop"
                                      << "look (emoticon)dropped words"
                                      << "look [image_e08]dropped words";
        QTest::newRow("typed after a pasted emoticon") << "paste emoticon"
                                                       << "look (emoticon)(emoticon)typed words"
                                                       << "look [image_e08][image_e08]typed words";
    }
    void textAfterAnEmoticon()
    {
        QFETCH(QString, how);
        QFETCH(QString, plain);
        QFETCH(QString, shown);
        ChatWindow window(newChat(QStringLiteral("alice@tessaline.net")));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QSignalSpy sent(window.get(), &ChatDlg::aSend);
        CSendEdit *input = window->input();
        QTest::keyClicks(input, QStringLiteral("look "));
        pickEmoticon(window.get(), 7);
        // Confirms the starting point for every way of adding text: the picture is the last thing
        // in the input, so whatever follows is inserted directly behind it and could inherit its
        // format.
        QVERIFY2(window->inputBody().endsWith(QLatin1String("<img source=\"image_e08\">")),
            qPrintable(window->inputBody()));

        // The clipboard takes ownership of the data in setMimeData(). In the branches for typing
        // and for dropping nothing takes it over, so those delete it themselves.
        auto *clip = new QMimeData;
        if (how == QLatin1String("type")) {
            delete clip;
            QTest::keyClicks(input, QStringLiteral("typed words"));
        } else if (how == QLatin1String("paste text")) {
            clip->setText(QStringLiteral("pasted <b>words</b> & more"));
            QGuiApplication::clipboard()->setMimeData(clip);
            QTest::keyClick(input, Qt::Key_V, Qt::ControlModifier);
        } else if (how == QLatin1String("paste html")) {
            clip->setHtml(QStringLiteral("<b>pasted</b> words"));
            clip->setText(QStringLiteral("pasted words"));
            QGuiApplication::clipboard()->setMimeData(clip);
            QTest::keyClick(input, Qt::Key_V, Qt::ControlModifier);
        } else if (how == QLatin1String("paste emoticon")) {
            clip->setHtml(QStringLiteral("<img src=\"image_e08\">"));
            // The text side of a copied picture is the bare object replacement character. The HTML
            // side names the picture, and it has to win for a second emoticon to appear.
            clip->setText(QString(QChar::ObjectReplacementCharacter));
            QGuiApplication::clipboard()->setMimeData(clip);
            QTest::keyClick(input, Qt::Key_V, Qt::ControlModifier);
            QTest::keyClicks(input, QStringLiteral("typed words"));
        } else {
            clip->setText(QStringLiteral("dropped words"));
            QTextCursor end = input->textCursor();
            end.movePosition(QTextCursor::End);
            // Two pixels right of the cursor at the end of the text, so that the drop falls behind
            // the picture and not in front of it.
            const QPoint at = input->cursorRect(end).center() + QPoint(2, 0);
            // Enter, move and drop follow each other as in a real drag, and they go to the
            // viewport, which is the part of a scroll area that receives them. The button state
            // says that the left button is still held.
            QDragEnterEvent enter(at, Qt::CopyAction, clip, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(input->viewport(), &enter);
            QDragMoveEvent move(at, Qt::CopyAction, clip, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(input->viewport(), &move);
            QDropEvent drop(QPointF(at), Qt::CopyAction, clip, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(input->viewport(), &drop);
            delete clip;
        }
        QTest::keyClick(input, Qt::Key_Return);
        QCOMPARE(sent.count(), 1);
        const CMessage message = sent.at(0).at(0).value<CMessage>();
        // A body that is not recognised as the client's own markup would be displayed as plain
        // text by the receiver, tags and all.
        QVERIFY2(MessageMarkup::isOwnMarkup(message.text), qPrintable(message.text));
        // What another client reads, what this window shows, what the
        // history browser shows of the filed line.
        QCOMPARE(MessageMarkup::toPlainText(message.text), plain);
        // Cut at the first newline, which removes the gap at the end of the line.
        QCOMPARE(shownText(*window->log()->document()).section(QLatin1Char('\n'), 0, 0),
            QStringLiteral("Me: ") + shown);
        QCOMPARE(shownText(CHistoryItem::contentFor(message)), shown);
    }

    // Another client's plain text is shown as it was written in every view;
    // this client's markup keeps its colours, fonts and emoticons, within
    // the sizes the client writes.
    void bodiesAsShown_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("shown");
        QTest::newRow("comparison") << "if x<y and y>z then ok"
                                    << "if x<y and y>z then ok";
        QTest::newRow("less than and ampersand") << "2 < 3, AT&T"
                                                 << "2 < 3, AT&T";
        QTest::newRow("tags") << "<b>not bold</b>"
                              << "<b>not bold</b>";
        QTest::newRow("entity") << "&amp;"
                                << "&amp;";
        QTest::newRow("line breaks and leading blanks") << "one\n  two\n\n   three"
                                                        << "one\n  two\n\n   three";
        QTest::newRow("spoofed link tag") << "<a href=\"http://evil.example/\">http://bank.example/</a>"
                                          << "<a href=\"http://evil.example/\">http://bank.example/</a>";
        QTest::newRow("own markup") << "<font color=\"#123456\" face=\"Courier\" size=\"3\">blue <b>bold</b>"
                                       "</font><img source=\"image_e01\">"
                                    << "blue bold[image_e01]";
        QTest::newRow("own markup, size 7") << "<font color=\"#123456\" size=\"7\">huge</font>"
                                            << "huge";
    }
    void bodiesAsShown()
    {
        QFETCH(QString, body);
        QFETCH(QString, shown);
        // Decides below whether bold text is allowed. In the row with the client's markup the word
        // is bold by right; in the row with foreign tags it has to stay light.
        const bool own = MessageMarkup::isOwnMarkup(body);
        const CMessage message = incoming(body);

        ChatWindow chat(newChat(QStringLiteral("alice@tessaline.net")));
        chat->appendMessage(message);
        ChatWindow room(newRoom());
        // A room line arrives through another type and another method, yet its body has to look
        // the same as in the one-to-one window. Only the name in front differs.
        CGCMessage line;
        line.room = QStringLiteral("lounge");
        line.from = QStringLiteral("bob");
        line.text = body;
        room->incomingGCMessage(line);
        const QList<QPair<QString, const QTextDocument *>> windows
            = { { QStringLiteral("Alice: "), chat->log()->document() },
                  { QStringLiteral("bob: "), room->log()->document() } };
        for (const auto &[name, document] : windows) {
            QCOMPARE(shownText(*document).chopped(1), name + shown); // the line gap
            QVERIFY2(misleadingLinks(*document).isEmpty(), qPrintable(misleadingLinks(*document).join(' ')));
            for (QTextBlock b = document->begin(); b.isValid(); b = b.next()) {
                for (auto it = b.begin(); !it.atEnd(); ++it) {
                    // The two texts looked for come from the rows with the client's own markup.
                    // Their colour has to survive even where their size is cut down.
                    const QTextCharFormat f = it.fragment().charFormat();
                    if (it.fragment().text() == QLatin1String("huge")
                        || it.fragment().text() == QLatin1String("blue "))
                        QCOMPARE(f.foreground().color(), QColor(0x12, 0x34, 0x56));
                    // Qt stores HTML size n as n - 3, so a size of 7 that came through unchanged
                    // would be read as 4. The permitted maximum is shifted by the same 3. A
                    // fragment without a size reads as 0, the normal size.
                    QVERIFY(
                        f.property(QTextFormat::FontSizeAdjustment).toInt() <= SafeRichText::MaxFontSize - 3);
                    if (!own && it.fragment().text().contains(QLatin1String("bold")))
                        QVERIFY(f.fontWeight() < QFont::Bold);
                }
            }
        }
        // The event dialog and the history are given the same message and add neither a name nor a
        // gap, so their text is compared as a whole.
        QCOMPARE(shownText(CDlgEvent::eventText(message)), shown);
        QCOMPARE(shownText(CHistoryItem::contentFor(message)), shown);
    }

    void lineForms_data()
    {
        QTest::addColumn<bool>("room");
        QTest::addColumn<bool>("stamps");
        QTest::addColumn<CMessage>("message");
        QTest::addColumn<QString>("line");

        CMessage plain = incoming(QStringLiteral("hello"));
        // The expected text is the exact markup and not what it shows, so colour, stamp and order
        // are fixed as well. An incoming name is blue; the rows below change one property at a
        // time on copies of this message.
        QTest::newRow("incoming") << false << false << plain
                                  << "<font color=\"#0000FF\">Alice: </font>hello" + Gap;
        QTest::newRow("stamped") << false << true << plain
                                 << "<font color=\"#0000FF\">[03:07pm] Alice: </font>hello" + Gap;
        // A line that waited from another day says which.
        CMessage older = plain;
        older.time = March5.addDays(-2);
        QTest::newRow("stamped, another day")
            << false << true << older
            << "<font color=\"#0000FF\">[03-Mar-03 03:07pm] Alice: </font>hello" + Gap;
        // The same day and month a year earlier. Comparing just those two with today would leave
        // the date out of the stamp; the year has to count too.
        older.time = March5.addYears(-1);
        QTest::newRow("stamped, a year ago")
            << false << true << older
            << "<font color=\"#0000FF\">[05-Mar-02 03:07pm] Alice: </font>hello" + Gap;
        CMessage own = plain;
        own.outgoing = true;
        QTest::newRow("outgoing") << false << false << own
                                  << "<font color=\"#FF0000\">Me: </font>hello" + Gap;
        // The name takes the place of the command, without a colon, and name, stamp and text share
        // one colour instead of the name alone being coloured.
        CMessage me = incoming(QStringLiteral("/me waves"));
        QTest::newRow("/me") << false << true << me
                             << "<font color=\"#FF00FF\">[03:07pm] Alice waves</font>" + Gap;
        // The command is found although tags surround it. The bold and italic around the words are
        // dropped, while the emoticon stays and its source attribute becomes src.
        CMessage richMe = incoming(QStringLiteral("<b>/me</b> <i>nods</i> <img source=\"image_e02\">"));
        QTest::newRow("/me after markup")
            << false << false << richMe
            << "<font color=\"#FF00FF\">Alice nods <img src=\"image_e02\"></font>" + Gap;
        // The subject "nofrom" marks a notice: neither name nor stamp is added although stamps are
        // on in this row, and its link is passed through as it stands, even one to a local file.
        CMessage noFrom = incoming(
            QStringLiteral("<a href=\"file:///tmp/x.txt\">x.txt</a> received"), QStringLiteral("nofrom"));
        QTest::newRow("nofrom") << false << true << noFrom
                                << "<a href=\"file:///tmp/x.txt\">x.txt</a> received" + Gap;
        // A copy of the outgoing message, whose name would be red. A nick colour other than the
        // default takes precedence over it.
        CMessage coloured = own;
        coloured.nickColor = 0x00FF00;
        QTest::newRow("nick colour") << false << false << coloured
                                     << "<font color=\"#00FF00\">Me: </font>hello" + Gap;
        // A delayed message is recognisable by its black name; the text and the rest of the line
        // stay as for any incoming one.
        CMessage delayed = plain;
        delayed.delayed = true;
        QTest::newRow("delayed") << false << false << delayed
                                 << "<font color=\"#000000\">Alice: </font>hello" + Gap;
        CMessage link = incoming(
            QStringLiteral("<font color=\"#000000\">see www.example.org, </font><img source=\"image_e01\">"));
        QTest::newRow("links")
            << false << false << link
            << "<font color=\"#0000FF\">Alice: </font><font color=\"#000000\">see <a "
               "href=\"http://www.example.org\">www.example.org</a>, </font><img src=\"image_e01\">"
                + Gap;
        // Another client's text with a tag in it is text.
        CMessage plainLink = incoming(QStringLiteral("see <a href=\"http://a.example/\">a</a>"));
        QTest::newRow("plain text with a link tag")
            << false << false << plainLink
            << "<font color=\"#0000FF\">Alice: </font>see &lt;a href=&quot;<a "
               "href=\"http://a.example/\">http://a.example/</a>&quot;&gt;a&lt;/a&gt;"
                + Gap;
        // In a room the name comes from the sender field, which another person chose. Tags in it
        // have to appear as characters, so it is escaped like any text.
        CMessage roomLine = plain;
        roomLine.from = QStringLiteral("bob<b>");
        QTest::newRow("room sender escaped")
            << true << false << roomLine << "<font color=\"#0000FF\">bob&lt;b&gt;: </font>hello" + Gap;
        CMessage roomPrivate = roomLine;
        roomPrivate.from = QStringLiteral("bob");
        // In a room window this flag does not turn the name black; it adds "(private)" behind the
        // name, which keeps the usual blue.
        roomPrivate.delayed = true;
        QTest::newRow("room private")
            << true << false << roomPrivate << "<font color=\"#0000FF\">bob(private): </font>hello" + Gap;
    }
    void lineForms()
    {
        QFETCH(bool, room);
        QFETCH(bool, stamps);
        QFETCH(CMessage, message);
        QFETCH(QString, line);
        FakeDesktop desktop;
        // Sets today to the day of the messages. Without it each stamped row would count as
        // another day and carry a date.
        desktop.setNow(March5.toUTC());
        Options::global().bEnableTimestamping = stamps;
        ChatWindow window(room ? newRoom() : newChat(QStringLiteral("alice@tessaline.net")));
        QCOMPARE(window->formatLine(message), line);
    }

    void foreignContactsSendPlainText()
    {
        ChatWindow window(newChat(QStringLiteral("12345@icq"), QStringLiteral("Ivan")));
        // An icq contact's tags are shown as characters. Of the two blanks before the address the
        // second becomes a no-break space, because HTML would otherwise merge them into one. The
        // link is made even in plain text.
        QCOMPARE(window->formatLine(incoming(QStringLiteral("<b>x</b> & y  www.a.org"))),
            "<font color=\"#0000FF\">Ivan: </font>&lt;b&gt;x&lt;/b&gt; &amp; y \u00A0<a "
            "href=\"http://www.a.org\">"
            "www.a.org</a>"
                + Gap);
    }

    void nameWithMarkupIsLiteral()
    {
        ChatWindow window(newChat(QStringLiteral("alice@tessaline.net"), QStringLiteral("<b>Al</b>")));
        window->appendMessage(incoming(QStringLiteral("hi")));
        QVERIFY(!logLines(window.get()).isEmpty());
        QVERIFY(logLines(window.get()).first().startsWith(QLatin1String("<b>Al</b>: hi")));
    }

    void languageFilterRewritesTextOnly()
    {
        // One of the two words is also the name of a tag. Filtering the markup as a whole would
        // break the font tag, so the expected line has the tag intact and stars in the text alone.
        QVERIFY(saveBadWords({ QStringLiteral("font"), QStringLiteral("darn") }));
        ChatWindow window(newChat(QStringLiteral("alice@tessaline.net")));
        QCOMPARE(window->formatLine(incoming(QStringLiteral("<font color=\"#ff0000\">darn font</font>"))),
            "<font color=\"#0000FF\">Alice: </font><font color=\"#ff0000\">**** ****</font>" + Gap);
        // Plain text is filtered as it stands.
        QCOMPARE(window->formatLine(incoming(QStringLiteral("<b>darn</b>"))),
            "<font color=\"#0000FF\">Alice: </font>&lt;b&gt;****&lt;/b&gt;" + Gap);
        // The word list is kept outside this window. Emptied here, it no longer turns these words
        // into stars in the tests that follow.
        QVERIFY(saveBadWords({}));
    }

    void roomMessages()
    {
        FakeDesktop desktop;
        desktop.setNow(March5.toUTC());
        Options::global().bEnableTimestamping = true;
        ChatWindow window(newRoom());
        CGCMessage message;
        message.room = QStringLiteral("lounge");
        message.from = QStringLiteral("bob");
        message.text = QStringLiteral("hey");
        message.time = QDateTime(QDate(2001, 1, 1), QTime(1, 0)); // not used: lines show the arrival time
        // A line that names recipients is a private one and gets "(private)" behind the sender,
        // here by way of the recipient list and not of a flag as in lineForms_data().
        message.recipients = QStringList { QStringLiteral("me") };
        message.nickColor = 0x123456;
        window->incomingGCMessage(message);
        QCOMPARE(logLines(window.get()), QStringList { QStringLiteral("[03:07pm] bob(private): hey\u2028") });
        QVERIFY(window->log()->toHtml().contains(QLatin1String("#123456")));
        // A line in a room marks the window to be kept open just as a message in a one-to-one
        // window does, so closing right after it would ask.
        QVERIFY(window->keepOpen());
    }

    void systemLinesAndContactUpdates()
    {
        ChatWindow window(newChat(QStringLiteral("alice@tessaline.net")));
        window->show();
        // The same contact written in other letter case and with a resource, with nothing changed.
        // Such repeated updates must not add a line, nor may the update of another contact below.
        CUserListItem same = contactEntry(QStringLiteral("ALICE@tessaline.net/x"), QStringLiteral("Alice"));
        window->updateContact(&same);
        window->updateContact(&same);
        CUserListItem other
            = contactEntry(QStringLiteral("bob@tessaline.net"), QStringLiteral("Bob"), MSTATUS::Away);
        window->updateContact(&other);
        QVERIFY(logLines(window.get()).isEmpty());

        CUserListItem away = contactEntry(QStringLiteral("alice@tessaline.net"), QStringLiteral("Ali<ce>"),
            MSTATUS::Away, QStringLiteral("<i>out</i>"));
        window->updateContact(&away);
        // The line gives name, status and, in brackets, the contact's comment. Name and comment
        // hold tags here to show that both appear as typed.
        QCOMPARE(logLines(window.get()), QStringList { QStringLiteral("*** Ali<ce> is Away [<i>out</i>]") });
        QVERIFY(window->log()->toHtml().contains(QLatin1String("#ff0080")));
        QCOMPARE(window->windowTitle(), QStringLiteral("Ali<ce>"));
        // The light stands for being signed on, not for being available: it stays lit for Away and
        // goes out for Offline.
        QVERIFY(window->ledOnline);

        CUserListItem offline = contactEntry(
            QStringLiteral("alice@tessaline.net"), QStringLiteral("Ali<ce>"), MSTATUS::Offline);
        window->hide(); // closed: no line
        window->updateContact(&offline);
        QCOMPARE(logLines(window.get()).size(), 1);
        QVERIFY(!window->ledOnline);
        // A hidden window gets no line but still follows the contact, so its light and status are
        // right when it is shown again.
        QCOMPARE(window->contactStatus(), MSTATUS::Offline);
    }

    // A rename shows on the contact card at once, without a resize.
    void renameRepaintsTheCard()
    {
        ChatWindow window(newChat(QStringLiteral("alice@tessaline.net"), QStringLiteral("Alice")));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Declared after the window and so destroyed first; Qt drops an event filter by itself
        // when the filter object goes away.
        PaintCounter paints;
        window->installEventFilter(&paints);
        QCoreApplication::processEvents(); // the first paints of the new window
        paints.count = 0;
        CUserListItem renamed = contactEntry(QStringLiteral("alice@tessaline.net"), QStringLiteral("Alicia"));
        window->updateContact(&renamed);
        QVERIFY(window->cardText().contains(QStringLiteral("Alicia")));
        QCOMPARE(window->windowTitle(), QStringLiteral("Alicia"));
        // update() only asks for a paint, which arrives later from the event loop. Hence the wait
        // and not a direct comparison.
        QTRY_VERIFY(paints.count > 0);
    }

    // A room window names its room in its caption and on its card; signed
    // off, its light goes out, its members go and lines stay unsent.
    void roomWindowLeavesOnSignOff()
    {
        ChatWindow window(newRoom(QStringLiteral("team@rooms.tessaline.net")));
        QCOMPARE(window->windowTitle(), QStringLiteral("team@rooms.tessaline.net"));
        QVERIFY(window->cardText().contains(QStringLiteral("team@rooms.tessaline.net")));
        CGCPresence member;
        member.room = window->room().name;
        member.jid = Jid(QStringLiteral("bob@tessaline.net"));
        member.nickname = QStringLiteral("bob");
        member.role = QStringLiteral("participant");
        // Marks the member as present in the room, which puts one entry into the list. Without it
        // there would be nothing to see disappearing after the sign-off.
        member.available = 1;
        window->incomingGCPresence(member);
        QCOMPARE(window->users()->topLevelItemCount(), 1);

        // The entry has no resources, and that is what tells the window that the user is signed
        // off.
        CJabRosterEntry own;
        own.jid = QStringLiteral("me@tessaline.net");
        window->localUpdate(own);
        QVERIFY(!window->ledOnline);
        QCOMPARE(window->users()->topLevelItemCount(), 0);
        QCOMPARE(logLines(window.get()).size(), 1);
        QVERIFY(logLines(window.get()).at(0).contains(QStringLiteral("no longer in the room")));

        QSignalSpy sent(window.get(), &ChatDlg::aGCSend);
        QTest::keyClicks(window->input(), QStringLiteral("hello"));
        window->doSend();
        QCOMPARE(sent.count(), 0);
        // The text stays in the input for a later try, and the log says that it was not sent.
        // Losing it without a word would be the alternative.
        QCOMPARE(window->input()->toPlainText(), QStringLiteral("hello"));
        QVERIFY(window->log()->toPlainText().contains(QStringLiteral("not sent")));
    }

    void scrollingFollowsOnlyAtTheEnd()
    {
        ChatWindow window(newChat(QStringLiteral("alice@tessaline.net")));
        window->show();
        for (int i = 0; i < 60; ++i)
            window->appendMessage(incoming(QStringLiteral("line %1").arg(i)));
        QScrollBar *bar = window->log()->verticalScrollBar();
        QCOMPARE(bar->value(), bar->maximum());
        // Within 32 pixels of the end still counts as the end.
        bar->setValue(bar->maximum() - 30);
        // 30 pixels above the end lie within the tolerance, so the new line pulls the view down.
        // The 40 pixels tried next lie beyond it, and there the bar keeps its value although its
        // maximum grows.
        window->appendMessage(incoming(QStringLiteral("near")));
        QCOMPARE(bar->value(), bar->maximum());
        bar->setValue(bar->maximum() - 40);
        const int kept = bar->value();
        window->appendMessage(incoming(QStringLiteral("further")));
        QCOMPARE(bar->value(), kept);
        // The user's own line always brings the view to the end, even from a place where another
        // person's line did not move it.
        CMessage own = incoming(QStringLiteral("mine"));
        own.outgoing = true;
        window->appendMessage(own);
        QCOMPARE(bar->value(), bar->maximum());
    }

    // A burst of lines, fed as a socket hands them over (a batch per turn of
    // the event loop): the log never holds much more than it keeps, and
    // once the lines stop it keeps exactly its last MaxLogLines, in order,
    // its end in view.
    void logKeepsItsLastLines_data()
    {
        QTest::addColumn<int>("lines");
        // Past the limit by more than three times the slack, so trimming has to happen while lines
        // still arrive. The other row stays within the slack and is trimmed after the lines have
        // stopped.
        QTest::newRow("burst far past the limit") << ChatDlg::MaxLogLines + 3 * ChatDlg::LogTrimSlack + 30;
        QTest::newRow("a few lines past the limit") << ChatDlg::MaxLogLines + ChatDlg::LogTrimSlack / 2;
    }
    void logKeepsItsLastLines()
    {
        QFETCH(int, lines);
        constexpr int PerTurn = 50;
        ChatWindow window(newChat(QStringLiteral("alice@tessaline.net")));
        window->show();
        const QTextDocument *log = window->log()->document();
        int most = 0;
        // The inner loop advances the counter by one batch, and qMin() cuts the last batch short
        // so that exactly the wanted number is sent. Events are processed after each batch, which
        // is when trimming can run.
        for (int sent = 0; sent < lines;) {
            for (const int end = qMin(lines, sent + PerTurn); sent < end; ++sent)
                window->appendMessage(incoming(QStringLiteral("line%1.").arg(sent)));
            most = qMax(most, log->blockCount());
            QCoreApplication::processEvents();
        }
        // A turn may begin with the log at its limit plus the full slack and then adds one batch
        // before trimming gets its chance. That sum is the most that may ever be counted.
        QVERIFY2(most <= ChatDlg::MaxLogLines + ChatDlg::LogTrimSlack + PerTurn,
            qPrintable(QString::number(most)));
        QTRY_COMPARE(log->blockCount(), ChatDlg::MaxLogLines);
        const int first = lines - ChatDlg::MaxLogLines;
        QTextBlock block = log->firstBlock();
        // As many of the oldest lines are gone as were sent beyond the limit: 50 too many means
        // the log starts at line50. The dot behind the number keeps "line5." from matching
        // "line50.".
        for (int i = first; i < lines; ++i, block = block.next())
            QVERIFY2(block.text().contains(QStringLiteral("line%1.").arg(i)), qPrintable(block.text()));
        const QScrollBar *bar = window->log()->verticalScrollBar();
        QTRY_COMPARE(bar->value(), bar->maximum());
    }

    // A full log lets its oldest lines go while the user reads back in it:
    // the line at the top of the view stays there. Only a reader at the end
    // follows the new lines. The lines come in one turn of the event loop
    // (past the slack: they leave at its end) or a few at a time (they
    // leave a moment later).
    void trimmingKeepsTheReadersPlace_data()
    {
        QTest::addColumn<int>("added");
        QTest::addColumn<bool>("readingBack");
        // More than the slack, so trimming runs at the end of the turn; the smaller amount waits
        // for the delayed trimming. Both have to stay below 600, or the very line being read would
        // be among those removed.
        const int burst = ChatDlg::LogTrimSlack + 60;
        const int few = ChatDlg::LogTrimSlack / 2;
        QTest::newRow("a burst, reading back") << burst << true;
        QTest::newRow("a few, reading back") << few << true;
        QTest::newRow("a burst, at the end") << burst << false;
        QTest::newRow("a few, at the end") << few << false;
    }
    void trimmingKeepsTheReadersPlace()
    {
        QFETCH(int, added);
        QFETCH(bool, readingBack);
        ChatWindow window(newChat(QStringLiteral("alice@tessaline.net")));
        window->show();
        CMessageEdit *log = window->log();
        for (int i = 0; i < ChatDlg::MaxLogLines; ++i)
            window->appendMessage(incoming(QStringLiteral("line%1.").arg(i)));
        QScrollBar *bar = log->verticalScrollBar();
        QTRY_COMPARE(bar->value(), bar->maximum());
        // Two pixels inside the top left corner of the view, which gives the block the reader sees
        // first.
        const auto topLine = [log] { return log->cursorForPosition(QPoint(2, 2)).block().text(); };
        if (readingBack) {
            const QTextBlock read = log->document()->findBlockByNumber(ChatDlg::MaxLogLines * 3 / 5);
            // The scroll bar counts in the document's pixels, so the top of the block is the value
            // that brings it to the upper edge of the view.
            bar->setValue(qRound(log->document()->documentLayout()->blockBoundingRect(read).top()));
            QVERIFY2(topLine().contains(QStringLiteral("line600.")), qPrintable(topLine()));
        }
        for (int i = 0; i < added; ++i)
            window->appendMessage(incoming(QStringLiteral("new%1.").arg(i)));
        QTRY_COMPARE(log->document()->blockCount(), ChatDlg::MaxLogLines);
        // The log was exactly full, so each new line drives out one old one. With 60 added, line60
        // is now the first.
        QVERIFY(log->document()->firstBlock().text().contains(QStringLiteral("line%1.").arg(added)));
        if (readingBack) {
            // Removing lines above the view shifts everything below them up. The bar has to move
            // by the same height for the reader to go on seeing the same line.
            QVERIFY2(topLine().contains(QStringLiteral("line600.")), qPrintable(topLine()));
            QVERIFY(bar->value() < bar->maximum());
        } else {
            QTRY_COMPARE(bar->value(), bar->maximum());
            QVERIFY2(topLine().contains(QStringLiteral("new")), qPrintable(topLine()));
        }
    }

    void unreadCountAndFlashing()
    {
        FakeDesktop desktop;
        ChatWindow window(newChat(QStringLiteral("alice@tessaline.net")));
        QVERIFY(!window->isActiveWindow());
        window->appendMessage(incoming(QStringLiteral("one")));
        QCOMPARE(window->unreadCount(), 1);
        // One unread line does not change the caption; the count appears in brackets from the
        // second line on.
        QCOMPARE(window->windowTitle(), QStringLiteral("Alice"));
        QCOMPARE(desktop.flashes.size(), 1); // the first inversion at once
        QVERIFY(desktop.flashes.first().invert);
        QCOMPARE(desktop.flashes.first().window.data(), window.get());
        QCOMPARE(window->flashTimer()->interval(), 500);

        // Tick 1 is odd: the caption change inverts the entry before and after.
        desktop.flashes.clear();
        window->appendMessage(incoming(QStringLiteral("two")));
        QCOMPARE(window->windowTitle(), QStringLiteral("[2] Alice"));
        QCOMPARE(desktop.flashes.size(), 2);
        // The tick is called by hand instead of waiting for the 500 ms timer, so the number of
        // ticks is known exactly.
        window->flashAnimate(); // tick 2: even, no extra inversions
        desktop.flashes.clear();
        window->updateCaption();
        QVERIFY(desktop.flashes.isEmpty());

        window->flashAnimate();
        window->flashAnimate();
        window->flashAnimate();
        // Two ticks had passed, and three more make five, where the timer stops. The timer object
        // remains, which is how the window knows that it has already flashed for these lines.
        QCOMPARE(window->flashTicks(), 5);
        QVERIFY(!window->flashTimer()->isActive());
        desktop.flashes.clear();
        window->appendMessage(incoming(QStringLiteral("three"))); // stopped, still counted as started
        QCOMPARE(window->flashTicks(), 5);
        QCOMPARE(desktop.flashes.size(), 2); // tick 5 is odd: only the caption's pair

        // Activation ends it all.
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QCOMPARE(window->unreadCount(), 0);
        QCOMPARE(window->windowTitle(), QStringLiteral("Alice"));
        QVERIFY(!window->flashTimer());
        // The last call has to leave the entry not inverted, since the flashing may be ended on an
        // odd tick such as this fifth one. The timer is removed as well, so later lines can start
        // it afresh.
        QVERIFY(!desktop.flashes.last().invert);
        QCOMPARE(QApplication::focusWidget(), window->input());
        // Lines in the active window are not counted.
        window->appendMessage(incoming(QStringLiteral("seen")));
        QCOMPARE(window->unreadCount(), 0);
    }

    void hostileBodies_data()
    {
        QTest::addColumn<QString>("body");
        // In each row %1 is filled with the path of a real picture. Every row has the marker, even
        // where it adds nothing, because QString::arg() prints a warning when it finds nothing to
        // replace, and init() has warnings fail the test.
        QTest::newRow("img src temporary file") << "<img src=\"%1\">";
        QTest::newRow("img source temporary file") << "<img source=\"%1\">";
        QTest::newRow("img file url") << "<img src=\"file://%1\">";
        QTest::newRow("img /dev/zero") << "<img src=\"/dev/zero\">%1";
        QTest::newRow("script") << "<script>alert('%1')</script>after";
        QTest::newRow("unclosed tag") << "<b>bold <i>%1 <font color=\"red";
        QTest::newRow("javascript link") << "<a href=\"javascript:alert(1)\">%1</a>";
        QTest::newRow("file link") << "<a href=\"file://%1\">open</a>";
        QTest::newRow("style url") << "<span style=\"background:url(%1)\">x</span>";
    }
    void hostileBodies()
    {
        QFETCH(QString, body);
        FakeDesktop desktop;
        QTemporaryDir dir;
        const QString secret = dir.filePath(QStringLiteral("secret.png"));
        QImage picture(8, 8, QImage::Format_RGB32);
        // One strong colour makes the picture easy to find in the painted window: if any red is
        // shown, the file was loaded.
        picture.fill(Qt::red);
        QVERIFY(picture.save(secret));
        // Begun after the picture has been written, so that the test's own saving is not counted.
        // The isWatching() check matters because a watch that failed to start would report 0
        // accesses too.
        FileAccessWatch watch(secret);
        FileAccessWatch zero(QStringLiteral("/dev/zero"));
        QVERIFY(watch.isWatching());
        ChatWindow window(newChat(QStringLiteral("alice@tessaline.net")));
        window->show();
        window->appendMessage(incoming(body.arg(secret)));
        const QString line = window->formatLine(incoming(body.arg(secret)));
        // Shown as another client's text, or cleaned as markup: nothing of
        // it is active.
        QVERIFY2(!line.contains(QLatin1String("<script")), qPrintable(line));
        QVERIFY2(!line.contains(QLatin1String("href=\"javascript")), qPrintable(line));
        QVERIFY2(!line.contains(QLatin1String("href=\"file:")), qPrintable(line));
        QVERIFY2(!line.contains(QLatin1String("src=\"file:")), qPrintable(line));
        QVERIFY2(!line.contains(QLatin1String("src=\"/")), qPrintable(line));
        QVERIFY(!showsColour(window.get(), Qt::red));
        // Clicking every link of the line opens nothing.
        const QRegularExpression href(QStringLiteral("href=\"([^\"]*)\""));
        // The links are taken from the log as it was rendered, so ones the window made itself from
        // addresses in the text are clicked as well.
        for (auto it = href.globalMatch(window->log()->toHtml()); it.hasNext();)
            window->log()->emitLinkClicked(it.next().captured(1));
        QVERIFY(desktop.openedUrls.isEmpty());
        QCOMPARE(watch.accesses(), 0);
        QCOMPARE(zero.accesses(), 0);
        // A later line is not swallowed by an unclosed tag.
        window->appendMessage(incoming(QStringLiteral("next")));
        QCOMPARE(logLines(window.get()).last(), QStringLiteral("Alice: next\u2028"));
    }

    void longBody()
    {
        ChatWindow window(newChat(QStringLiteral("alice@tessaline.net")));
        // 100 KiB of text followed by a tag and a thousand brackets that never close. The line has
        // to come through uncut and without the parser giving up on it; the size check below
        // counts the whole run of letters.
        const QString body = QString(100 * 1024, QLatin1Char('a')) + QStringLiteral(" <b>")
            + QString(1000, QLatin1Char('<'));
        window->appendMessage(incoming(body));
        QVERIFY(!logLines(window.get()).isEmpty());
        QVERIFY(logLines(window.get()).first().startsWith(QLatin1String("Alice: aaaa")));
        QVERIFY(logLines(window.get()).first().size() > 100 * 1024);
    }

    // ---- Typing notices --------------------------------------------------

    void typingNoticesAreThrottled()
    {
        FakeDesktop desktop;
        QDateTime now = March5.toUTC();
        desktop.setNow(now);
        ChatWindow window(newChat(QStringLiteral("alice@tessaline.net")));
        QSignalSpy sent(window.get(), &ChatDlg::aSendChatStatusEvent);
        QTest::keyClicks(window->input(), QStringLiteral("hello"));
        // Five keys give one notice: the state has not changed and its four seconds are not over
        // on the frozen clock. The 4 in the signal is that validity in seconds.
        QCOMPARE(sent.count(), 1);
        QCOMPARE(sent.at(0), (QVariantList { QStringLiteral("Typing"), 4 }));
        QTest::keyClick(window->input(), Qt::Key_Backspace);
        QTest::keyClick(window->input(), Qt::Key_Backspace);
        // A change of state is reported at once, without waiting for the earlier one to run out.
        // The second Backspace repeats the state and adds nothing.
        QCOMPARE(sent.count(), 2);
        QCOMPARE(sent.at(1), (QVariantList { QStringLiteral("Correcting"), 4 }));
        QTest::keyClick(window->input(), Qt::Key_X);
        QCOMPARE(sent.count(), 3);
        QCOMPARE(sent.at(2).at(0).toString(), QStringLiteral("Typing"));
        // Escape, Return and Enter say nothing.
        window->setKeepOpenFalse();
        Options::global().nDelChats = 3;
        QTest::keyClick(window->input(), Qt::Key_Return);
        QTest::keyClick(window->input(), Qt::Key_Enter);
        QCOMPARE(sent.count(), 3);
        // The same state again once its four seconds are over, not at them.
        desktop.setNow(now.addSecs(4));
        QTest::keyClick(window->input(), Qt::Key_Y);
        QCOMPARE(sent.count(), 3);
        // The notices so far were sent at second 0. At second 4 the key stays silent, since the
        // validity must be exceeded and not just reached; at second 5 the next one is sent.
        desktop.setNow(now.addSecs(5));
        QTest::keyClick(window->input(), Qt::Key_Shift); // a modifier alone counts too
        QCOMPARE(sent.count(), 4);
    }

    void noticesShownAndCleared()
    {
        FakeDesktop desktop;
        const QDateTime now = March5.toUTC();
        desktop.setNow(now);
        ChatWindow window(newChat(QStringLiteral("alice@tessaline.net"), QStringLiteral("A<b>")));
        QVERIFY(window->cardText().endsWith(QLatin1String("<b>Status: </b>Idle</qt>")));
        // Name and network are both inserted as escaped text between the card's own tags, and
        // without a notice the status reads Idle.
        QCOMPARE(window->cardText(),
            QStringLiteral("<qt><b>Name: </b>A&lt;b&gt;<br>%1<br><b>Status: </b>Idle</qt>")
                .arg(SafeRichText::escape(networkName(QStringLiteral("alice@tessaline.net")))));
        // The notice's timer runs only while a notice is shown.
        auto *noticeTimer = window->findChild<QTimer *>(QStringLiteral("noticeTimer"));
        QVERIFY(noticeTimer && !noticeTimer->isActive());
        window->setChatStatusEvent(QStringLiteral("Typing"), 4);
        QVERIFY(noticeTimer->isActive());
        desktop.setNow(now.addSecs(2));
        window->setChatStatusEvent(QStringLiteral("Typing"), 4); // does not extend it
        desktop.setNow(now.addSecs(4));
        // The clock is set by hand, so the timer's slot is called by hand too. The notice of
        // second 0 is still shown at second 4 and gone at second 5; had the repeat at second 2
        // extended it, it would last until 6.
        window->OnTimer();
        QCOMPARE(window->stateShown(), QStringLiteral("Typing"));
        QVERIFY(noticeTimer->isActive());
        QVERIFY(window->cardText().endsWith(QLatin1String("<b>Status: </b>Typing</qt>")));
        desktop.setNow(now.addSecs(5));
        window->OnTimer();
        QVERIFY(window->stateShown().isEmpty());
        QVERIFY(!noticeTimer->isActive());

        // A peer's state is text, and its validity is held to a minute.
        window->setChatStatusEvent(QStringLiteral("<img src=\"/dev/zero\">"), 100000);
        QVERIFY(window->cardText().contains(QLatin1String("&lt;img")));
        // The long notice was set at second 5. Its validity of 100000 seconds is cut to 60, so 61
        // seconds later it has to be gone.
        desktop.setNow(now.addSecs(5 + 61));
        window->OnTimer();
        QVERIFY(window->stateShown().isEmpty());
    }

    void cardIsPaintedInOneToOneOnly()
    {
        ChatWindow chat(newChat(QStringLiteral("alice@tessaline.net")));
        ChatWindow room(newRoom());
        chat->setChatStatusEvent(QStringLiteral("Typing"), 4);
        // The card text is dark: the one-to-one window has more dark pixels
        // in the card's band than the room window.
        const auto darkPixels = [](QWidget *w) {
            const QImage shot = w->grab().toImage();
            // The band starts 85 pixels above the lower edge and is 50 rows high: in a window of
            // 420 pixels the rows 335 to 384. Columns 130 to 329 are counted, and both ranges are
            // cut to the picture's size.
            const int top = w->height() - 1 - 84;
            int dark = 0;
            for (int y = top; y < qMin(shot.height(), top + 50); ++y) {
                for (int x = 130; x < qMin(shot.width(), 330); ++x)
                    dark += qGray(shot.pixel(x, y)) < 80;
            }
            return dark;
        };
        // A margin of 50 pixels is asked for, so a few differing pixels of the background do not
        // count as card text.
        QVERIFY(darkPixels(chat.get()) > darkPixels(room.get()) + 50);
    }

    // ---- Closing ---------------------------------------------------------

    void closingRightAfterAMessageAsks()
    {
        FakeDesktop desktop;
        Options::global().nDelChats = 3;
        ChatWindow window(newChat(QStringLiteral("alice@tessaline.net")));
        window->show();
        window->appendMessage(incoming(QStringLiteral("wait!")));
        QVERIFY(window->keepOpen());
        desktop.answerButton(1);
        // With "&No" the close is refused and the window stays visible. The message is still
        // recent at the next close, so the question comes again and "&Yes" lets it through.
        window->close();
        QVERIFY(window->isVisible());
        const FakeDesktop::Call call = desktop.lastCall();
        QCOMPARE(call.caption, QStringLiteral("Warning"));
        QCOMPARE(call.text,
            QStringLiteral("A new chat message was just received.\nDo you still want to close the window?"));
        QCOMPARE(call.buttons, (QStringList { "&Yes", "&No" }));
        QCOMPARE(call.defaultButton, 0);
        QCOMPARE(call.icon, Dialogs::Icon::Information);
        desktop.answerButton(0);
        window->close();
        QVERIFY(window->isHidden());
        // A second later it no longer asks.
        window->show();
        window->appendMessage(incoming(QStringLiteral("again")));
        // The mark goes by itself after about a second of real time, so the wait allows two.
        // Afterwards closing must add no further dialog call.
        QTRY_VERIFY_WITH_TIMEOUT(!window->keepOpen(), 2000);
        const int calls = desktop.calls.size();
        window->close();
        QCOMPARE(desktop.calls.size(), calls);
        QVERIFY(window->isHidden());
    }

    void deletionModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("destroyed");
        QTest::addColumn<int>("timerMs"); // 0: no timer
        QTest::newRow("0: at once") << 0 << true << 0;
        // The timer counts in milliseconds: 60 minutes of 60000 make 3600000 for an hour, and 1440
        // minutes make 86400000 for a day.
        QTest::newRow("1: an hour") << 1 << false << 60 * 60000;
        QTest::newRow("2: a day") << 2 << false << 1440 * 60000;
        QTest::newRow("3: kept") << 3 << false << 0;
    }
    void deletionModes()
    {
        QFETCH(int, mode);
        QFETCH(bool, destroyed);
        QFETCH(int, timerMs);
        Options::global().nDelChats = mode;
        ChatWindow window(newChat(QStringLiteral("alice@tessaline.net")));
        window->show();
        // A system line and not a received message, since the latter would make close() ask. It
        // also gives the log something to keep.
        window->appendSystemLine(QStringLiteral("kept line"));
        window->close();
        if (destroyed) {
            // Deletion comes from the event loop after close() has returned. From then on only the
            // holder may be asked, through alive(), and the window itself no longer touched.
            QTRY_VERIFY(!window.alive());
            return;
        }
        QVERIFY(window->isHidden());
        QCOMPARE(window->deleteTimer() != nullptr, timerMs != 0);
        if (!timerMs)
            return;
        QCOMPARE(window->deleteTimer()->interval(), timerMs);
        // Shown again in time: the pending deletion is off and the log is kept.
        window->show();
        // Showing the window removes the timer altogether. A timer merely left running would
        // delete the window while the user has it open.
        QVERIFY(!window->deleteTimer());
        QCOMPARE(logLines(window.get()).size(), 1);
        // Closed again and the time is up.
        window->close();
        // Restarting the timer with 0 lets the hour or the day run out at the next turn of the
        // event loop.
        window->deleteTimer()->start(0);
        QTRY_VERIFY(!window.alive());
        QVERIFY(!ChatDlg::find(QStringLiteral("alice@tessaline.net")));
    }

    void optionsChangeDeletesHiddenWindows_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("timerMs"); // -1: deleted at once
        QTest::newRow("0") << 0 << -1;
        QTest::newRow("1") << 1 << 60 * 60000;
        QTest::newRow("2") << 2 << 1440 * 60000;
        QTest::newRow("3") << 3 << 0;
    }
    void optionsChangeDeletesHiddenWindows()
    {
        QFETCH(int, mode);
        QFETCH(int, timerMs);
        // Mode 2 first, so that the hidden window already has a day's timer when the mode changes.
        // Each row then shows that the new mode replaces it: a shorter time, the same, none, or
        // deletion at once.
        Options::global().nDelChats = 2;
        ChatWindow hidden(newChat(QStringLiteral("alice@tessaline.net")));
        ChatWindow open(newChat(QStringLiteral("bob@tessaline.net")));
        hidden->show();
        open->show();
        hidden->close();
        Options::global().nDelChats = mode;
        hidden->optionsUpdate();
        open->optionsUpdate();
        // The visible window gets the same call and must not be given a timer, whatever the mode.
        QVERIFY(!open->deleteTimer());
        if (timerMs < 0) {
            QTRY_VERIFY(!hidden.alive());
            QVERIFY(open.alive());
            return;
        }
        // A missing timer is read as 0, which is what the row for mode 3 expects: the running
        // timer has to be taken away.
        QCOMPARE(hidden->deleteTimer() ? hidden->deleteTimer()->interval() : 0, timerMs);
        QCOMPARE(hidden->log()->font(), QApplication::font());
    }

    void roomWindowLeavesTheRoom()
    {
        // The mode that keeps closed one-to-one windows. The room window is deleted all the same,
        // and it tells the room by a signal that the user has left.
        Options::global().nDelChats = 3;
        ChatWindow window(newRoom(QStringLiteral("lounge")));
        window->show();
        QSignalSpy quit(window.get(), &ChatDlg::actionQuitChatRoom);
        window->close();
        QCOMPARE(quit.count(), 1);
        QCOMPARE(quit.at(0).at(0).toString(), QStringLiteral("lounge"));
        QTRY_VERIFY(!window.alive());
    }

    // ---- Banners, avatar, layout -----------------------------------------

    void banners_data()
    {
        QTest::addColumn<float>("next");
        QTest::addColumn<float>("refresh");
        QTest::addColumn<bool>("taken");
        // Periods are in minutes and may be fractions: 2.5 becomes 150000 ms. Both have to be
        // above zero and at most a day; a set that breaks this with either value is refused as a
        // whole.
        QTest::newRow("periods") << 2.5f << 30.0f << true;
        QTest::newRow("zero rotation") << 0.0f << 30.0f << false;
        QTest::newRow("zero refresh") << 2.0f << 0.0f << false;
        QTest::newRow("negative") << -1.0f << 30.0f << false;
        QTest::newRow("over a day") << 2.0f << BannerSet::MaxPeriodMinutes + 1 << false;
        QTest::newRow("a day") << 2.0f << BannerSet::MaxPeriodMinutes << true;
    }
    void banners()
    {
        QFETCH(float, next);
        QFETCH(float, refresh);
        QFETCH(bool, taken);
        ChatWindow window(newChat(QStringLiteral("alice@tessaline.net")));
        BannerSet set;
        BannerInfo banner;
        banner.url = "http://ads.example/1";
        banner.name = "First <b>";
        set.banners << banner;
        banner.url = "http://ads.example/2";
        banner.name = "Second";
        set.banners << banner;
        set.nextMinutes = next;
        set.refreshMinutes = refresh;
        CBannerLoader &loader = window->bannerLoader();
        QVERIFY(loader.callback);
        // Calls the loader's callback with its own user data, as if a download had finished, so no
        // network is needed.
        loader.callback(&set, loader.userData);
        if (!taken) {
            // A refused set leaves the window as it was before: no banner and neither timer
            // created. A period of 0 would otherwise make a timer fire without pause.
            QVERIFY(window->banner()->url().isEmpty());
            QVERIFY(!window->nextBannerTimer());
            QVERIFY(!window->refreshBannerTimer());
            return;
        }
        QCOMPARE(window->banner()->url(), QStringLiteral("http://ads.example/1"));
        QCOMPARE(window->banner()->toolTip().contains(QLatin1String("First")), true);
        QCOMPARE(window->nextBannerTimer()->interval(), int(next * 60000));
        QCOMPARE(window->refreshBannerTimer()->interval(), int(refresh * 60000));
        QVERIFY(window->nextBannerTimer()->isActive());
        // Moves on to the second banner and starts the timer again, so the rotation continues
        // after each change.
        window->SetNextBanner();
        QCOMPARE(window->banner()->url(), QStringLiteral("http://ads.example/2"));
        QVERIFY(window->nextBannerTimer()->isActive());
        // A later set only re-arms the refresh.
        window->nextBannerTimer()->stop();
        // The rotation timer was stopped by hand just before, so finding it still stopped shows
        // that a later set does not start it.
        loader.callback(&set, loader.userData);
        QVERIFY(!window->nextBannerTimer()->isActive());
        QVERIFY(window->refreshBannerTimer()->isActive());
        // An empty set (a failed download) changes nothing.
        BannerSet empty;
        loader.callback(&empty, loader.userData);
        QCOMPARE(window->banner()->url(), QStringLiteral("http://ads.example/1"));
    }

    void avatar()
    {
        ChatWindow window(newChat(QStringLiteral("alice@tessaline.net")));
        QImage picture(20, 20, QImage::Format_RGB32);
        // A colour that is not expected in the skin, so finding it means that the picture is
        // painted and missing it means that it is gone.
        picture.fill(QColor(1, 200, 3));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        window->OnAvatarChanged(&png);
        QVERIFY(showsColour(window->avatar(), QColor(1, 200, 3)));
        // No data takes the earlier picture away; it does not leave the old one standing.
        window->OnAvatarChanged(nullptr);
        QVERIFY(!showsColour(window->avatar(), QColor(1, 200, 3)));
    }

    void layoutFollowsTheSkin()
    {
        ChatWindow window(newChat(QStringLiteral("alice@tessaline.net")));
        window->show();
        window->resize(500, 520);
        QTRY_COMPARE(window->size(), QSize(500, 520));
        // The new size is stored for one-to-one windows. Room windows have a size of their own in
        // the options, which stays at the default.
        QCOMPARE(Options::global().chatdlg, QSize(500, 520));
        QCOMPARE(Options::global().gchatdlg, QSize(380, 420));
        // Each child by its own margins inside (0, 0, 499, 519).
        QRect expected(0, 0, 500, 520);
        // ParentResize() takes the parent's rectangle and changes it in place into the child's.
        // The geometry the layout gave the child has to equal what the child computes for this
        // size.
        window->log()->ParentResize(expected);
        QCOMPARE(window->log()->geometry(), expected);
        QVERIFY(window->log()->width() > 306);
        QRect input(0, 0, 500, 520);
        window->input()->ParentResize(input);
        QCOMPARE(window->input()->geometry(), input);
        QRect banner(0, 0, 500, 520);
        window->banner()->ParentResize(banner);
        // Only the corner is compared for the banner and not its size, unlike for the log and the
        // input.
        QCOMPARE(window->banner()->pos(), banner.topLeft());
        QCOMPARE(window->input()->geometry().bottom() < window->height(), true);
    }

    void tabMovesTheFocus()
    {
        ChatWindow window(newChat(QStringLiteral("alice@tessaline.net")));
        window->show();
        window->activateWindow();
        // Keyboard focus exists only in an active window. Without the wait focusWidget() could be
        // null, and the last check would pass without the focus having moved.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        window->input()->setFocus();
        // A text editor takes Tab as a character by default, so both are checked: nothing typed,
        // and the focus gone from the input.
        QTest::keyClick(window->input(), Qt::Key_Tab);
        QVERIFY(!window->input()->toPlainText().contains(QLatin1Char('\t')));
        QVERIFY(QApplication::focusWidget() != window->input());
    }
};

// Supplies main() with the application object that widgets need. The moc output is included below
// because the class with Q_OBJECT is declared in this source and not in a header.
QTEST_MAIN(TestChatDlg)
#include "tst_chatdlg.moc"
