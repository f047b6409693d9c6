/*
 * Sends synthetic key, mouse and drag events to the chat input edit and the message log edit, and
 * checks both what they do themselves and what they leave to the window around them. Each test
 * builds its own widgets, most with a data table whose rows hold the input and the expected
 * outcome. Links and message boxes are observed through a fake desktop created before the action
 * under test. The language filter tests share one data folder through the application settings, so
 * they empty the word list first, and the one that redirects the folder puts it back.
 */
#include <QtTest>

#include "Common/CAppConfig.h"
#include "Common/LanguageFilter.h"
#include "chat/CMessageEdit.h"
#include "chat/CSendEdit.h"
#include "tests/FailOnQtWarnings.h"
#include "tests/fakes/FakeDesktop.h"
#include "tests/skin/DefaultSkin.h"

#include <QClipboard>
#include <QMenu>
#include <QMimeData>

namespace
{

// The edit inside a window with a key handler, so keys passed up are seen.
class KeyWindow : public QWidget
{
public:
    // One int per key that arrived, key code and modifiers combined, so Ctrl+H is stored as Key_H
    // | ControlModifier. Qt offers a key event to the parent only when the child leaves it
    // unaccepted, so an empty list means the edit kept the key.
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent *event) override { keys << (event->key() | int(event->modifiers())); }
};

// One key press with its modifiers held, as the window system delivers it
// (no separate presses of the modifier keys).
void pressKey(QWidget *widget, int key, int modifiers)
{
    // A text edit inserts the text of the event, not its key code, so a plain letter needs one.
    // Key_A to Key_Z equal the codes of the capital letters, which makes QChar(key) valid: Key_A
    // becomes "a". Other keys, and letters with Ctrl or Alt, carry no text.
    const QString text
        = key >= Qt::Key_A && key <= Qt::Key_Z && !(modifiers & (Qt::ControlModifier | Qt::AltModifier))
        ? QString(QChar(key).toLower())
        : QString();
    QKeyEvent event(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), text);
    // Delivery is synchronous: the edit and, if it passes the key up, the window have handled it
    // when this returns, so callers can check results at once.
    QApplication::sendEvent(widget, &event);
}

QStringList actionTexts(QMenu *menu)
{
    // Separators are left out, so tests compare the visible entries without depending on how they
    // are grouped.
    QStringList texts;
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator())
            texts << action->text();
    }
    return texts;
}

} // namespace

class TestChatEdits : public QObject
{
    Q_OBJECT

    DefaultSkin m_skin;
    // Holds the saved word list for the run and is deleted with the test object, which keeps the
    // tests away from the real data folder.
    QTemporaryDir m_data;

private slots:
    // Qt Test calls this before every test function and every data row, while initTestCase() runs
    // once before them all.
    void init() { failOnQtWarnings(); }
    void initTestCase()
    {
        // A failure here stops the whole run, since Qt Test skips the remaining tests when
        // initTestCase() fails.
        QVERIFY(m_skin.skin());
        CAppConfig::instance().strDataDir = m_data.path();
    }

    void sendEditKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        // True when the window must receive the key as well, false when the edit consumes it.
        QTest::addColumn<bool>("passedUp");
        QTest::newRow("Escape") << int(Qt::Key_Escape) << 0 << true;
        QTest::newRow("Return") << int(Qt::Key_Return) << 0 << true;
        QTest::newRow("Shift+Return") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << false;
        QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << int(Qt::ControlModifier) << true;
        QTest::newRow("Alt+Return") << int(Qt::Key_Return) << int(Qt::AltModifier) << true;
        // The Enter key of the number pad arrives with KeypadModifier set, so a comparison with
        // "no modifiers" would miss it. The row makes sure it is treated like Return.
        QTest::newRow("Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true;
        QTest::newRow("Ctrl+H") << int(Qt::Key_H) << int(Qt::ControlModifier) << true;
        QTest::newRow("Alt+S") << int(Qt::Key_S) << int(Qt::AltModifier) << true;
        QTest::newRow("Shift+PageUp") << int(Qt::Key_PageUp) << int(Qt::ShiftModifier) << true;
        QTest::newRow("Shift+PageDown") << int(Qt::Key_PageDown) << int(Qt::ShiftModifier) << true;
        QTest::newRow("PageUp") << int(Qt::Key_PageUp) << 0 << false;
        // Ctrl+M is the exception among the Ctrl rows: the edit consumes it and breaks the line
        // itself.
        QTest::newRow("Ctrl+M") << int(Qt::Key_M) << int(Qt::ControlModifier) << false;
        QTest::newRow("letter") << int(Qt::Key_A) << 0 << false;
        QTest::newRow("Backspace") << int(Qt::Key_Backspace) << 0 << false;
    }
    void sendEditKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, passedUp);
        KeyWindow window;
        auto *edit = new CSendEdit("chat_edit", &window);
        QList<int> reported;
        // The connection is direct, so the lambda runs inside the signal. A failing QVERIFY leaves
        // only the lambda; the key is then not recorded and the comparison after pressKey() fails
        // too.
        connect(edit, &CSendEdit::aKeyPressEvent, this, [&](QKeyEvent *event) {
            // Reported before the edit acts on the key.
            QVERIFY(edit->toPlainText().isEmpty());
            reported << event->key();
        });
        pressKey(edit, key, modifiers);
        // Each key is reported exactly once, whether or not it is passed up afterwards.
        QCOMPARE(reported, QList<int> { key });
        QCOMPARE(window.keys.size(), passedUp ? 1 : 0);
        // Return and Enter alone or with Ctrl or Alt never break the line;
        // Ctrl+M and Shift+Return do.
        const bool lineBreak = key == Qt::Key_M || (key == Qt::Key_Return && modifiers == Qt::ShiftModifier);
        // The letter row must yield "a", and keys such as PageUp or Backspace must leave the edit
        // empty.
        QCOMPARE(edit->toPlainText(),
            lineBreak              ? QStringLiteral("\n")
                : key == Qt::Key_A ? QStringLiteral("a")
                                   : QString());
    }

    void ctrlMReplacesTheSelection()
    {
        CSendEdit edit("chat_edit");
        edit.setPlainText(QStringLiteral("one two"));
        QTextCursor cursor = edit.textCursor();
        // Positions 3 to 4 select the space in "one two". The break has to take its place, giving
        // "one\ntwo"; a mere insertion would leave the space in the text.
        cursor.setPosition(3);
        cursor.setPosition(4, QTextCursor::KeepAnchor);
        edit.setTextCursor(cursor);
        QTest::keyClick(&edit, Qt::Key_M, Qt::ControlModifier);
        QCOMPARE(edit.toPlainText(), QStringLiteral("one\ntwo"));
    }

    void tabMovesTheFocus()
    {
        QWidget window;
        // Qt's default tab order follows the order in which the children are created, so these
        // three lines fix the expected path: input, log, line edit.
        auto *first = new CSendEdit("chat_edit", &window);
        auto *second = new CMessageEdit("chat_log", &window);
        auto *third = new QLineEdit(&window);
        window.show();
        window.activateWindow();
        // focusWidget() returns null while no window of the application is active, so the focus
        // checks depend on this wait.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        first->setFocus();
        QTest::keyClick(first, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), second);
        // Tab must move on without leaving a tab character in the input.
        QVERIFY(first->toPlainText().isEmpty());
        QTest::keyClick(second, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), third);
        QTest::keyClick(third, Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), second);
    }

    void dropsTakeTextAndImages_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("text") << "text/plain" << true;
        QTest::newRow("image") << "image/png" << true;
        QTest::newRow("other") << "application/x-unknown" << false;
    }
    void dropsTakeTextAndImages()
    {
        QFETCH(QString, format);
        QFETCH(bool, accepted);
        CSendEdit edit("chat_edit");
        edit.resize(200, 60);
        QMimeData data;
        // The image row only uses the format as a label: setImageData() stores a picture object
        // that hasImage() recognises, not PNG bytes. The other rows store one byte under the given
        // type.
        if (format == QLatin1String("image/png"))
            data.setImageData(QImage(4, 4, QImage::Format_RGB32));
        else
            data.setData(format, "x");
        // Only the entering drag is sent. Its acceptance tells the source whether a drop may
        // follow, and it goes to the viewport because that is where a scroll area takes its drag
        // events.
        QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(edit.viewport(), &event);
        QCOMPARE(event.isAccepted(), accepted);
    }

    void messageEditKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("passedUp");
        QTest::newRow("Escape") << int(Qt::Key_Escape) << 0 << true;
        QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << int(Qt::ControlModifier) << true;
        QTest::newRow("Alt+Return") << int(Qt::Key_Return) << int(Qt::AltModifier) << true;
        QTest::newRow("Ctrl+H") << int(Qt::Key_H) << int(Qt::ControlModifier) << true;
        // Down belongs to the log and must not reach the window, unlike the command keys above.
        QTest::newRow("Down") << int(Qt::Key_Down) << 0 << false;
    }
    void messageEditKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, passedUp);
        KeyWindow window;
        auto *log = new CMessageEdit("chat_log", &window);
        log->setReadOnly(true);
        pressKey(log, key, modifiers);
        QCOMPARE(window.keys.size(), passedUp ? 1 : 0);
    }

    void linksOpenByScheme_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opened");
        QTest::newRow("http") << "http://example.org/a" << true;
        QTest::newRow("https") << "https://example.org/" << true;
        QTest::newRow("ftp") << "ftp://ftp.example.org/f" << true;
        QTest::newRow("mailto") << "mailto:bob@example.org" << true;
        QTest::newRow("file") << "file://%1" << true;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("news") << "news://news.example.org/x" << false;
        QTest::newRow("data") << "data:text/html,<b>x</b>" << false;
        QTest::newRow("relative") << "secret.txt" << false;
    }
    void linksOpenByScheme()
    {
        QFETCH(QString, link);
        QFETCH(bool, opened);
        FakeDesktop desktop;
        QTemporaryFile file;
        // A QTemporaryFile has no final name until it is opened, and the target is built from that
        // name.
        QVERIFY(file.open());
        CMessageEdit log("chat_log");
        // Only the file row names the file.
        const QString target = link.contains(QLatin1String("%1")) ? link.arg(file.fileName()) : link;
        log.emitLinkClicked(target);
        // The count is checked first, because first() must not be called on an empty list.
        QCOMPARE(desktop.openedUrls.size(), opened ? 1 : 0);
        if (opened)
            QCOMPARE(desktop.openedUrls.first(), QUrl(target));
        QVERIFY(desktop.calls.isEmpty()); // no error box either
    }

    void clickingALinkOpensIt()
    {
        FakeDesktop desktop;
        CMessageEdit log("chat_log");
        log.setReadOnly(true);
        // This has to follow setReadOnly(), which replaces the interaction flags with its own set
        // and would drop the mouse access to links.
        log.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
        log.resize(300, 100);
        log.setHtml(QStringLiteral("<a href=\"http://example.org/\">example</a>"));
        log.show();
        QVERIFY(QTest::qWaitForWindowExposed(&log));
        // find() returns a cursor that selects "exam" and stands at its end, so the rectangle lies
        // between "exam" and "ple", well inside the link.
        const QPoint at = log.cursorRect(log.document()->find(QStringLiteral("exam"))).center();
        QTest::mouseClick(log.viewport(), Qt::LeftButton, Qt::NoModifier, at);
        // A drag that starts on the link selects text instead.
        QTest::mousePress(log.viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseMove(log.viewport(), at + QPoint(60, 0));
        QTest::mouseRelease(log.viewport(), Qt::LeftButton, Qt::NoModifier, at + QPoint(60, 0));
        // One entry covers both gestures: the click opened the link once, and the drag of 60
        // pixels added nothing.
        QCOMPARE(desktop.openedUrls, QList<QUrl> { QUrl(QStringLiteral("http://example.org/")) });
    }

    void contextMenuOnALink()
    {
        CMessageEdit log("chat_log");
        log.setReadOnly(true);
        log.resize(300, 100);
        log.setHtml(QStringLiteral("write <a href=\"mailto:bob@example.org\">bob@example.org</a>"));
        log.show();
        QVERIFY(QTest::qWaitForWindowExposed(&log));
        const QPoint at
            = log.cursorRect(log.document()->find(QStringLiteral("bob@"))).center() + QPoint(2, 0);
        // The caller owns the returned menu. On a link it holds the copy entry alone, without the
        // standard items.
        std::unique_ptr<QMenu> menu(log.createPopupMenu(at));
        QCOMPARE(actionTexts(menu.get()), QStringList { QStringLiteral("&Copy URL to clipboard") });
        // The link keeps its scheme, while the copied text is the bare address without "mailto:".
        QCOMPARE(log.currentLink(), QStringLiteral("mailto:bob@example.org"));
        menu->actions().first()->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("bob@example.org"));
    }

    void contextMenuOnText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("item"); // empty: no filter item
        QTest::addColumn<QString>("added");
        // Equal positions mean that nothing is selected.
        QTest::newRow("nothing selected") << "plain words here" << 0 << 0 << ""
                                          << "";
        QTest::newRow("one word") << "plain words here" << 6 << 11 << "&Add \"words\" to language filter"
                                  << "words";
        const QString thirty = QStringLiteral("abcdefghij klmnopqrst uvwxyz12");
        // The phrase is 30 characters long. The label shows the first 20, "abcdefghij klmnopqrs",
        // and three dots, but the whole phrase goes into the filter.
        QTest::newRow("long phrase") << thirty << 0 << 30
                                     << "&Add \"abcdefghij klmnopqrs...\" to language filter" << thirty;
        // A single & in a menu text marks a shortcut letter, so the label doubles it. The stored
        // word keeps one.
        QTest::newRow("ampersand") << "R&D team" << 0 << 3 << "&Add \"R&&D\" to language filter"
                                   << "R&D";
        QTest::newRow("across lines") << "one\ntwo" << 0 << 7 << ""
                                      << "";
    }
    void contextMenuOnText()
    {
        QFETCH(QString, text);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, item);
        QFETCH(QString, added);
        // Starts each row with an empty list, so words added by earlier rows cannot mask anything
        // here.
        QVERIFY(saveBadWords({}));
        CMessageEdit log("chat_log");
        log.setReadOnly(true);
        log.setPlainText(text);
        QTextCursor cursor(log.document());
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        log.setTextCursor(cursor);
        std::unique_ptr<QMenu> menu(log.createPopupMenu(QPoint(300, 300)));
        QVERIFY(log.currentLink().isEmpty());
        QAction *filterItem = nullptr;
        for (QAction *action : menu->actions()) {
            if (action->text().contains(QLatin1String("language filter")))
                filterItem = action;
        }
        QVERIFY(menu->actions().size() > 1); // the standard items stay
        QCOMPARE(filterItem ? filterItem->text() : QString(), item);
        // Rows that expect no entry end here, after the comparison has confirmed that it is
        // absent.
        if (!filterItem)
            return;
        QCOMPARE(menu->actions().last(), filterItem);
        filterItem->trigger();
        // Each character becomes one star, spaces included: "R&D" turns "x R&D y" into "x *** y",
        // and the long phrase gives 30 stars.
        QString filtered = QStringLiteral("x %1 y").arg(added);
        filterBadWords(filtered);
        QCOMPARE(filtered, QStringLiteral("x %1 y").arg(QString(added.size(), QLatin1Char('*'))));
    }

    // A word the filter could not keep is not lost without a word.
    void addingToTheFilterReportsAFailedSave_data()
    {
        QTest::addColumn<bool>("writable");
        QTest::newRow("saved") << true;
        QTest::newRow("not saved") << false;
    }
    void addingToTheFilterReportsAFailedSave()
    {
        QFETCH(bool, writable);
        QVERIFY(saveBadWords({}));
        FakeDesktop desktop;
        CMessageEdit log("chat_log");
        log.setReadOnly(true);
        log.setPlainText(QStringLiteral("what the heck"));
        QTextCursor cursor(log.document());
        // Positions 9 to 13 cover "heck".
        cursor.setPosition(9);
        cursor.setPosition(13, QTextCursor::KeepAnchor);
        log.setTextCursor(cursor);
        // The folder named here does not exist, so the list cannot be written.
        if (!writable)
            CAppConfig::instance().strDataDir = m_data.filePath(QStringLiteral("missing"));
        log.menuAddToBadWords();
        // Restored before the first check, because a failing check returns at once and would leave
        // later tests with the missing folder. It also lets loadBadWords() read the real one.
        CAppConfig::instance().strDataDir = m_data.path();
        if (writable) {
            QVERIFY(desktop.calls.isEmpty());
            QCOMPARE(loadBadWords(), QStringList { QStringLiteral("heck") });
            return;
        }
        QCOMPARE(desktop.calls.size(), 1);
        QCOMPARE(desktop.lastCall().icon, Dialogs::Icon::Critical);
        QCOMPARE(desktop.lastCall().parent, &log);
        QCOMPARE(desktop.lastCall().text, QStringLiteral("The language filter could not be saved."));
        // The list is still the empty one saved at the start, so the failed attempt left no trace.
        QVERIFY(loadBadWords().isEmpty());
    }
};

// Supplies a main() with a QApplication, which widgets need. The .moc file is included last
// because a Q_OBJECT class defined in a .cpp file needs its generated code in the same unit.
QTEST_MAIN(TestChatEdits)
#include "tst_chatedits.moc"
