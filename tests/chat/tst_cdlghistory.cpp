/*
 * Writes history files into a temporary profile and checks how the history browser reads, groups,
 * draws, searches and opens them. initTestCase() sets the profile and files two shared histories,
 * a small one over three days and a single day of 500 lines; tests that need other lines write
 * them under addresses of their own. The browser numbers days and rows from the most recent, so
 * index 0 is the latest and "next" or "down" goes back in time. Layout and deletion may finish
 * only in the event loop, which is why sizes, scroll positions and closed windows are often
 * checked with waiting macros.
 */
#include <QtTest>

#include "Common/CAppConfig.h"
#include "Common/CMsgHistory.h"
#include "Common/CUserListItem.h"
#include "Common/ProfileFolders.h"
#include "Common/StatusUtils.h"
#include "chat/CDlgEvent.h"
#include "chat/CDlgFind.h"
#include "chat/CDlgHistory.h"
#include "chat/CHistoryItem.h"
#include "chat/CHistoryView.h"
#include "chat/CMessageEdit.h"
#include "skin/SafeTextWidgets.h"
#include "tests/FailOnQtWarnings.h"
#include "tests/chat/ChatFixture.h"
#include "tests/chat/Screenshots.h"
#include "tests/fakes/FakeDesktop.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTextBlock>

#include <cmath>

// The history browser over history files written as the client writes them.

namespace
{

const QString Alice = QStringLiteral("alice@tessaline.net");
// A day of 500 lines (busyDay).
const QString Busy = QStringLiteral("busy@tessaline.net");

// Alice is filled in as sender or recipient whichever history the line goes to. That does no harm,
// since the file is chosen by the address given to writeHistory() and the browser puts in its own
// contact's address when it reads.
CMessage stored(const QDateTime &time, const QString &text, int type = CMessage::Chat, bool outgoing = false)
{
    CMessage message;
    message.type = CMessage::Type(type);
    message.text = text;
    message.time = time;
    message.outgoing = outgoing;
    (outgoing ? message.to : message.from) = Alice;
    return message;
}

// Local time with zero seconds, so a line stamped 11:00 is listed as "11:00:00".
QDateTime at(int y, int m, int d, int h, int min)
{
    return QDateTime(QDate(y, m, d), QTime(h, min));
}

// Oldest first, as the client appends them.
void writeHistory(const QString &jid, const QList<CMessage> &messages)
{
    // The file is opened for appending, so writing twice to one address adds up. Tests that count
    // rows therefore use an address once or check that the file is not there yet.
    CMsgHistory history(jid, CMsgHistory::ModeAppend);
    for (const CMessage &message : messages)
        QVERIFY(history.writeEntry(message));
}

// Owns the window until it deletes itself; the pointer is then null and the destructor has nothing
// left to delete.
struct Browser {
    explicit Browser(
        const QString &jid = Alice, const QString &nick = QStringLiteral("Alice"), const char *ownName = "me")
    {
        CUserListItem entry = contactEntry(jid, nick);
        window = new CDlgHistory(&entry, nullptr, ownName);
    }
    ~Browser() { delete window.data(); }
    CDlgHistory *operator->() const { return window.data(); }
    QPointer<CDlgHistory> window;
};

// The entries in list order, so comparing the result checks the order of the days as well as their
// texts.
QStringList dayTexts(CDlgHistory *window)
{
    QStringList texts;
    for (int i = 0; i < window->dayList()->count(); ++i)
        texts << window->dayList()->itemText(i);
    return texts;
}

// The cast relies on each row of the view being a CHistoryItem. With no current row it stays null
// and the result is an empty string.
QString currentText(CDlgHistory *window)
{
    const auto *row = static_cast<CHistoryItem *>(window->view()->currentItem());
    return row ? row->message().text : QString();
}

// A search begins beside the current row, so this sets its starting point.
void makeCurrent(CDlgHistory *window, int row)
{
    window->view()->setCurrentItem(window->view()->row(row));
}

// A day of many lines, one a minute from 08:00, every seventh of them long
// enough to wrap over several lines; line i reads "line i" (oldest 0).
QList<CMessage> busyDay(int lines)
{
    QList<CMessage> day;
    for (int i = 0; i < lines; ++i) {
        QString text = QStringLiteral("line %1").arg(i);
        if (i % 7 == 3)
            text += QStringLiteral(" and then some more words").repeated(12);
        day << stored(at(2024, 8, 1, 8, 0).addSecs(i * 60), text, CMessage::Chat, i % 2 == 0);
    }
    return day;
}

// The height the row's content takes when laid out on its own at the
// content column's width.
int contentHeight(const CHistoryView *view, const CHistoryItem *row)
{
    // A separate document with the view's font and column width gives a height that does not
    // depend on what the view has stored for the row. A fraction is rounded up, as a row one pixel
    // short would cut the last line.
    CSafeTextDocument layout;
    layout.setDefaultFont(view->font());
    layout.setHtml(row->content());
    layout.setTextWidth(view->columnWidth(CHistoryItem::ContentColumn));
    return int(std::ceil(layout.size().height()));
}

// What the rows of the day ask for in that column, measured through the
// delegate one by one as a column fitted to its contents would be.
int rowsWidth(CHistoryView *view, int column)
{
    // QTreeView makes this function protected while its base class has it public, hence the cast.
    // The call is virtual, so the tree's own version still runs.
    return static_cast<QAbstractItemView *>(view)->sizeHintForColumn(column);
}

// A row that is only partly inside the viewport does not count, and neither does one without a
// valid rectangle.
bool fullyShown(const CHistoryView *view, const QTreeWidgetItem *row)
{
    const QRect rect = view->visualItemRect(row);
    return rect.isValid() && view->viewport()->rect().contains(rect);
}

} // namespace

class TestCDlgHistory : public QObject
{
    Q_OBJECT

    ChatEnvironment m_env;
    // Holds the history files. As a member it outlives every browser the tests open, and the
    // folder is removed along with the test object.
    QTemporaryDir m_profiles;

private slots:
    void init() { failOnQtWarnings(); }
    // Runs once before all tests. The profile folder and name are set first, so that historyDir()
    // and the files written afterwards belong to this profile.
    void initTestCase()
    {
        CAppConfig::instance().strProfilesDir = m_profiles.path();
        CAppConfig::instance().currentProfile = QStringLiteral("Me");
        QVERIFY(QDir().mkpath(historyDir()));
        QVERIFY(loadIconSet());
        // Six lines make three days. Day 0 is 14 May 2024 with four rows: 0 the headline, 1
        // "needle here", 2 "Hello Alice", 3 "just after midnight". Day 1 holds "late night", filed
        // two minutes before row 3 but on the other side of midnight, and day 2 holds "old
        // needle". Later tests rely on these indexes.
        writeHistory(Alice,
            { stored(at(2023, 5, 14, 12, 0), QStringLiteral("old needle")),
                stored(at(2024, 5, 13, 23, 59), QStringLiteral("late night")),
                stored(at(2024, 5, 14, 0, 1), QStringLiteral("just after midnight")),
                stored(
                    at(2024, 5, 14, 9, 5), QStringLiteral("Hello Alice\nsecond line"), CMessage::Chat, true),
                stored(at(2024, 5, 14, 10, 0), QStringLiteral("needle here")),
                stored(at(2024, 5, 14, 11, 0), QStringLiteral("a < b & <i>c</i>"), CMessage::Headline) });
        writeHistory(Busy, busyDay(500));
    }
    // Releases the icons loaded in initTestCase(), after the last test has closed its windows.
    void cleanupTestCase() { freeIconSet(); }

    void contactWithoutHistoryGetsNoWindow()
    {
        // No file exists for this address, so there are no days to list. show() must then leave
        // the window hidden, and the window goes away by itself without being closed.
        Browser browser(QStringLiteral("nobody@tessaline.net"));
        QVERIFY(browser->days().empty());
        browser->show();
        QVERIFY(!browser->isVisible());
        QTRY_VERIFY(!browser.window);
    }

    void daysAndRows()
    {
        // Capitals and a resource lead to the same history file and the same registered window as
        // the bare address in small letters.
        Browser browser(QStringLiteral("ALICE@tessaline.net/home"));
        QCOMPARE(CDlgHistory::find(Alice), browser.window.data());
        QCOMPARE(browser->windowTitle(), QStringLiteral("Alice"));
        // Days are told apart by their full date: 14 May appears twice, once for each year.
        QCOMPARE(
            dayTexts(browser.window.data()), (QStringList { "14 May 2024", "13 May 2024", "14 May 2023" }));
        QCOMPARE(browser->size(), QSize(520, 280));
        QCOMPARE(browser->prevButton()->text(), QStringLiteral("&Prev Day"));

        CHistoryView *view = browser->view();
        QCOMPARE(view->topLevelItemCount(), 4);
        QCOMPARE(view->headerItem()->text(0), QStringLiteral("Date / Time"));
        // The row opened on is the latest line, which is both current and selected, so the
        // keyboard works at once.
        const CHistoryItem *headline = view->row(0);
        QCOMPARE(view->currentItem(), headline);
        QVERIFY(headline->isSelected());
        QCOMPARE(headline->text(CHistoryItem::TimeColumn), QStringLiteral("05/14/2024 11:00:00"));
        QCOMPARE(headline->text(CHistoryItem::SenderColumn), QStringLiteral("Alice"));
        // A headline has no icon beside its time, while the chat line in row 1 has one.
        QVERIFY(headline->icon(0).isNull());
        // A headline is plain text, so its characters "<" and "&" must reach the row's HTML
        // escaped.
        QVERIFY(headline->content().contains(QLatin1String("a &lt; b &amp; &lt;i&gt;")));
        QCOMPARE(view->row(1)->message().text, QStringLiteral("needle here"));
        QVERIFY(!view->row(1)->icon(0).isNull());
        QCOMPARE(view->row(2)->text(CHistoryItem::SenderColumn), QStringLiteral("me"));
        QCOMPARE(view->row(3)->text(CHistoryItem::TimeColumn), QStringLiteral("05/14/2024 00:01:00"));
        // Every message carries the contact entry's address as its sender.
        for (const auto &day : browser->days())
            for (const CMessage &message : day)
                QCOMPARE(message.from, QStringLiteral("ALICE@tessaline.net/home"));
    }

    // A line filed after a later one (delivered late) stamped earlier: each
    // day is listed once, and every line of it shows in order of time.
    void outOfOrderStampsKeepOneEntryPerDay()
    {
        const QString late = QStringLiteral("late@tessaline.net");
        // The days run 2, 2, 1, 2, 2 June in file order. Starting a new group at each change of
        // date would list 2 June twice, and keeping file order would put the 10:00 line above the
        // 11:00 one.
        writeHistory(late,
            { stored(at(2024, 6, 2, 9, 0), QStringLiteral("today first")),
                stored(at(2024, 6, 2, 11, 0), QStringLiteral("today third")),
                stored(at(2024, 6, 1, 22, 0), QStringLiteral("yesterday, delivered late")),
                stored(at(2024, 6, 2, 10, 0), QStringLiteral("today second, delivered late")),
                stored(at(2024, 6, 2, 12, 0), QStringLiteral("today fourth"), CMessage::Chat, true) });
        Browser browser(late);
        QCOMPARE(dayTexts(browser.window.data()), (QStringList { "02 Jun 2024", "01 Jun 2024" }));
        QStringList rows;
        for (int i = 0; i < browser->view()->topLevelItemCount(); ++i)
            rows << browser->view()->row(i)->message().text;
        QCOMPARE(rows,
            (QStringList { "today fourth", "today third", "today second, delivered late", "today first" }));
        // One step on from 2 June is the older day, whose only line becomes current.
        browser->OnNextDay();
        QCOMPARE(currentText(browser.window.data()), QStringLiteral("yesterday, delivered late"));
    }

    // Another client's plain text that reads like this client's markup is
    // shown as written; the same text filed by an older version, without
    // the line's flag, is still shown formatted. No view takes bidi
    // controls from a line.
    void linesShownAsTheyWereShown()
    {
        const QString who = QStringLiteral("shown@tessaline.net");
        const QString looksFormatted = QStringLiteral("<font color=\"#ff0000\">red?</font>");
        // Same text as the 08:00 line but with the plainText flag set; that flag is the only thing
        // that may make the two look different.
        CMessage plain = stored(at(2024, 7, 1, 9, 0), looksFormatted);
        plain.plainText = true;
        // Listed latest first: row 0 is the 10:00 line with the control character, row 1 the
        // flagged line, row 2 the unflagged one.
        writeHistory(who,
            { stored(at(2024, 7, 1, 8, 0), looksFormatted), plain,
                stored(at(2024, 7, 1, 10, 0), QString::fromUtf8("abc \xe2\x80\xaetxt.exe")) });
        Browser browser(who);
        CHistoryView *view = browser->view();
        QCOMPARE(view->topLevelItemCount(), 3);
        // U+202E turns the drawing direction round, so "txt.exe" could read as "exe.txt". The
        // character is dropped and the letters around it stay.
        QVERIFY(!view->row(0)->content().contains(QChar(0x202E)));
        QVERIFY(view->row(0)->content().contains(QLatin1String("txt.exe")));
        QVERIFY(view->row(1)->message().plainText);
        QVERIFY2(
            view->row(1)->content().contains(QLatin1String("&lt;font")), qPrintable(view->row(1)->content()));
        QVERIFY(!view->row(2)->message().plainText);
        QVERIFY2(
            view->row(2)->content().contains(QLatin1String("<font")), qPrintable(view->row(2)->content()));
    }

    // A received file's notice, as the client files it and as earlier
    // versions did (three flags), shows as the chat window showed it: its
    // words and its links to the file and the folder, under the client's
    // name. A contact's line, or one the user sent, with the same links
    // keeps none of them.
    void ownNoticesShownAsTheChatShowedThem_data()
    {
        // The subject decides: "nofrom" marks a notice, with three flags as well as with four. The
        // same text with another subject, with none, or sent by the user must show no link.
        QTest::addColumn<QByteArray>("direction");
        QTest::addColumn<QByteArray>("flags");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<bool>("notice");
        QTest::newRow("notice") << QByteArray("from") << QByteArray("N1--") << "nofrom" << true;
        QTest::newRow("notice of an older version")
            << QByteArray("from") << QByteArray("N1-") << "nofrom" << true;
        QTest::newRow("contact's line with those links")
            << QByteArray("from") << QByteArray("N1--") << "files" << false;
        QTest::newRow("contact's line without a subject")
            << QByteArray("from") << QByteArray("N---") << "" << false;
        QTest::newRow("line the user sent") << QByteArray("to") << QByteArray("N---") << "" << false;
    }
    void ownNoticesShownAsTheChatShowedThem()
    {
        QFETCH(QByteArray, direction);
        QFETCH(QByteArray, flags);
        QFETCH(QString, subject);
        QFETCH(bool, notice);
        const bool sent = direction == "to";
        const QString who
            = QStringLiteral("notice.%1@tessaline.net").arg(QTest::currentDataTag()).replace(' ', '.');
        const QByteArray text = "File received successfully.<br><font size=1><br></font>Press <b><a "
                                "href=\"file:///tmp/in/a%20b.txt\">here</a></b> to open the file or <b><a "
                                "href=\"file:///tmp/in/\">here</a></b> to open the download folder<br>";
        // The bytes are written by hand, not through CMsgHistory, so that the form with three
        // flags can be produced too. Opening for writing replaces whatever the file held.
        QFile file(CMsgHistory::filePathFor(who));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // With no subject the field is left out together with its separator; the text then follows
        // directly after the flags.
        file.write("|2024-09-02T10:00:00|1|" + direction + "|" + flags + "|"
            + (subject.isEmpty() ? QByteArray() : subject.toLatin1() + "|") + text + "\n");
        // A plain line one minute later takes row 0 and pushes the line under test to row 1. It
        // also shows that a line after the notice is still read and named properly.
        file.write("|2024-09-02T10:01:00|1|from|N---|thanks\n");
        file.close();

        Browser browser(who, QStringLiteral("Ann"));
        CHistoryView *view = browser->view();
        QCOMPARE(view->topLevelItemCount(), 2);
        const CHistoryItem *row = view->row(1);
        // Reading must give back the exact text, including the "%20" in the link; only the display
        // may differ.
        QCOMPARE(row->message().text, QString::fromLatin1(text));
        QCOMPARE(view->row(0)->text(CHistoryItem::SenderColumn), QStringLiteral("Ann"));
        QCOMPARE(row->text(CHistoryItem::SenderColumn),
            notice     ? CHistoryView::noticeName()
                : sent ? QStringLiteral("me")
                       : QStringLiteral("Ann"));

        // The row's HTML is laid out and its links collected from the fragments, so what counts is
        // what a reader could click, not what the source contains.
        CSafeTextDocument shown;
        shown.setHtml(row->content());
        QStringList links;
        for (QTextBlock block = shown.begin(); block.isValid(); block = block.next()) {
            for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
                if (fragment.fragment().charFormat().isAnchor())
                    links << fragment.fragment().charFormat().anchorHref();
            }
        }
        // simplified() turns line breaks and runs of spaces into single spaces, so the expected
        // sentence need not follow the line breaks in the notice.
        const QString words = shown.toPlainText().simplified();
        if (notice) {
            QCOMPARE(words,
                QStringLiteral("File received successfully. Press here to open the file or here to open the "
                               "download folder"));
            QCOMPARE(links, (QStringList { "file:///tmp/in/a%20b.txt", "file:///tmp/in/" }));
        } else {
            QVERIFY(links.isEmpty());
        }

        // The row menu copies the words shown of a notice, a contact's
        // line as it came.
        browser->show();
        QVERIFY(QTest::qWaitForWindowExposed(browser.window.data()));
        // The context menu runs its own event loop inside sendEvent(), so the timer must be queued
        // first. It makes Copy the active entry and presses Return, which ends the menu and lets
        // the test go on.
        QTimer::singleShot(0, this, [] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            QVERIFY(menu);
            for (QAction *action : menu->actions())
                if (action->data().toInt() == CHistoryView::MenuCopy)
                    menu->setActiveAction(action);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        const QPoint point = view->visualItemRect(row).center();
        // The event goes to the viewport, not to the view, because the rectangle of a row is given
        // in viewport coordinates.
        QContextMenuEvent event(QContextMenuEvent::Mouse, point, view->viewport()->mapToGlobal(point));
        QApplication::sendEvent(view->viewport(), &event);
        QCOMPARE(QApplication::clipboard()->text().simplified(),
            notice ? words : QString::fromLatin1(text).simplified());

        // Opened in the reader, as the controller opens a history line, the
        // row names the sender the list files it under: the client for its
        // notice, the user for the user's line, the contact (by its address)
        // for the contact's line.
        QSignalSpy opened(browser.window.data(), &CDlgHistory::openMessage);
        // Called directly with the row, as a double click would do; the signal then carries the
        // message to be opened.
        view->qlv_doubleclick(view->row(1));
        QCOMPARE(opened.count(), 1);
        const CMessage line = opened.at(0).at(0).value<CMessage>();
        // The entry has an address but no nick, so the reader can take the sender's name only from
        // the message. A notice gives the client's name, a sent line gives "me", and a contact's
        // line gives the address, not "Ann".
        CUserListItem sender;
        sender.jid = line.from;
        QPointer<CDlgEvent> reader = new CDlgEvent(&sender, MSTATUS::Online, false, false);
        reader->updateEvent(line);
        const QString header = reader->view()->toPlainText().section(QLatin1Char('\n'), 0, 0);
        QCOMPARE(header,
            QStringLiteral("From: ") + (notice || sent ? row->text(CHistoryItem::SenderColumn) : who));
        delete reader.data();
    }

    // Steps past either end do nothing: Prev at day 0 stays at 0, and of the two Next steps from
    // day 1 the first reaches day 2 and the second stays there.
    void dayStepsStopAtTheEnds()
    {
        Browser browser;
        browser->OnPrevDay();
        QCOMPARE(browser->currentDay(), 0);
        QTest::mouseClick(browser->nextButton(), Qt::LeftButton);
        QCOMPARE(browser->currentDay(), 1);
        // The buttons must move the day list along with the rows, or the two would show different
        // days.
        QCOMPARE(browser->dayList()->currentIndex(), 1);
        QCOMPARE(currentText(browser.window.data()), QStringLiteral("late night"));
        browser->OnNextDay();
        browser->OnNextDay();
        QCOMPARE(browser->currentDay(), 2);
        QCOMPARE(currentText(browser.window.data()), QStringLiteral("old needle"));
        browser->OnPrevDay();
        QCOMPARE(browser->currentDay(), 1);
        // Stands for picking an entry in the day list; going back to day 0 brings its four rows
        // again.
        browser->comboChanged(0);
        QCOMPARE(browser->view()->topLevelItemCount(), 4);
    }

    // "Up" goes towards later lines, that is to lower rows and lower day indexes, and "down"
    // towards older ones. A search goes on into the neighbouring days but stops at the end of the
    // history.
    void findWithoutWrap_data()
    {
        QTest::addColumn<int>("startDay");
        QTest::addColumn<int>("startRow");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("up");
        QTest::addColumn<bool>("matchCase");
        QTest::addColumn<int>("day"); // -1: not found
        QTest::addColumn<QString>("found");

        // The only match is row 0 and the search starts at row 1: going down it is never met,
        // going up it is the first row tried.
        QTest::newRow("only above, searching down") << 0 << 1 << "a < b" << false << true << -1 << "";
        QTest::newRow("above, searching up") << 0 << 1 << "a < b" << true << true << 0 << "a < b & <i>c</i>";
        // Row 1 reads "needle here" and would match itself, but the search begins after it, finds
        // nothing in rows 2 and 3 or on day 1, and stops at "old needle" on day 2.
        QTest::newRow("current row skipped") << 0 << 1 << "needle" << false << false << 2 << "old needle";
        QTest::newRow("capitals without case")
            << 0 << 0 << "NEEDLE HERE" << false << false << 0 << "needle here";
        QTest::newRow("capitals with case") << 0 << 0 << "NEEDLE" << false << true << -1 << "";
        // Without case the line break is left out of the comparison, so "Alice" and "second" join
        // up. With case the same words in the right letters are not found.
        QTest::newRow("across a line break")
            << 0 << 0 << "alicesecond" << false << false << 0 << "Hello Alice\nsecond line";
        QTest::newRow("line break with case") << 0 << 0 << "Alicesecond" << false << true << -1 << "";
        // Row 3 is the last of day 0, so the search has to load day 1 to find anything.
        QTest::newRow("next day down") << 0 << 3 << "late" << false << false << 1 << "late night";
        QTest::newRow("earlier day up")
            << 2 << 0 << "midnight" << true << false << 0 << "just after midnight";
        // "old needle" lies only further down. Starting at the topmost row there is nothing above,
        // and the search must not come round from the other end.
        QTest::newRow("no wrap up") << 0 << 0 << "old needle" << true << false << -1 << "";
    }

    void findWithoutWrap()
    {
        QFETCH(int, startDay);
        QFETCH(int, startRow);
        QFETCH(QString, text);
        QFETCH(bool, up);
        QFETCH(bool, matchCase);
        QFETCH(int, day);
        QFETCH(QString, found);

        // Records message boxes instead of showing them, so a failed search cannot block the test.
        // It is declared before the browser and so outlives it.
        FakeDesktop desktop;
        Browser browser;
        browser->comboChanged(startDay);
        makeCurrent(browser.window.data(), startRow);
        const QString before = currentText(browser.window.data());
        browser->OnFindEvent(text, up, matchCase);
        // A failed search shows one message over this window and leaves the day and the current
        // row as they were, even if it looked through other days on the way.
        if (day < 0) {
            QCOMPARE(desktop.calls.size(), 1);
            QCOMPARE(desktop.lastCall().caption, QStringLiteral("Find"));
            QCOMPARE(desktop.lastCall().text, QStringLiteral("Specifed string is not found"));
            QCOMPARE(desktop.lastCall().buttons.size(), 1);
            QCOMPARE(desktop.lastCall().parent, browser.window.data());
            QCOMPARE(browser->currentDay(), startDay);
            QCOMPARE(currentText(browser.window.data()), before);
        } else {
            QVERIFY(desktop.calls.isEmpty());
            QCOMPARE(browser->currentDay(), day);
            // A match on another day must move the day list too, not just the rows.
            QCOMPARE(browser->dayList()->currentIndex(), day);
            QCOMPARE(currentText(browser.window.data()), found);
            QVERIFY(browser->view()->currentItem()->isSelected());
        }
    }

    void findDialogDrivesTheSearch()
    {
        FakeDesktop desktop;
        Browser browser;
        browser->show();
        QTest::mouseClick(browser->findButton(), Qt::LeftButton);
        CDlgFind *dialog = browser->findDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->parent(), browser.window.data());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Find"));
        QCOMPARE(dialog->size(), QSize(400, 100));
        QCOMPARE(dialog->direction()->checkedId(), int(CDlgFind::Down));
        // Asking again while the dialog is open gives the same dialog, not a second one.
        browser->OnFind();
        QCOMPARE(browser->findDialog(), dialog);

        // The search starts from row 0, goes down, and ends at row 3.
        QTest::keyClicks(dialog->searchEdit(), QStringLiteral("midnight"));
        QTest::mouseClick(dialog->findButton(), Qt::LeftButton);
        QCOMPARE(currentText(browser.window.data()), QStringLiteral("just after midnight"));
        // From row 3 going up with case, "Hello Alice" in row 2 is passed over and "needle here"
        // in row 1 is found. "old needle" on day 2 would be the result if the direction were
        // ignored.
        QTest::mouseClick(dialog->direction()->button(CDlgFind::Up), Qt::LeftButton);
        QTest::mouseClick(dialog->matchCase(), Qt::LeftButton);
        dialog->searchEdit()->setText(QStringLiteral("needle"));
        // The signal's second and third arguments are the same as those of OnFindEvent(): upwards,
        // then match case. Both were clicked on, so both must be true.
        QSignalSpy asked(dialog, &CDlgFind::aFind);
        dialog->OnFind();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.at(0).at(1).toBool(), true);
        QCOMPARE(asked.at(0).at(2).toBool(), true);
        QCOMPARE(currentText(browser.window.data()), QStringLiteral("needle here"));
        QVERIFY(dialog->isVisible());

        // The browser must forget the dialog as soon as it closes; this check does not wait.
        dialog->close();
        QVERIFY(!browser->findDialog());
    }

    void openAndCopy()
    {
        Browser browser;
        browser->show();
        QVERIFY(QTest::qWaitForWindowExposed(browser.window.data()));
        QSignalSpy opened(browser.window.data(), &CDlgHistory::openMessage);
        CHistoryView *view = browser->view();

        // Return opens the current row, which is row 0 in a new window, so this gives the
        // headline; the double click then gives row 2.
        QTest::keyClick(view, Qt::Key_Return);
        view->qlv_doubleclick(view->row(2));
        QCOMPARE(opened.count(), 2);
        QCOMPARE(opened.at(0).at(0).value<CMessage>().text, QStringLiteral("a < b & <i>c</i>"));
        const CMessage second = opened.at(1).at(0).value<CMessage>();
        QCOMPARE(second.text, QStringLiteral("Hello Alice\nsecond line"));
        // The sender is Alice even though the user wrote this line, because the browser gives each
        // message the contact's address. Only the outgoing flag tells whose line it is.
        QCOMPARE(second.from, Alice);
        QVERIFY(second.outgoing);

        // The row menu, as a right click runs it: Copy, then Open.
        const auto choose = [&](int id) {
            // Queued before the event is sent, since the menu keeps control until an entry is
            // chosen. The entry is looked up by its id, so the order of the menu does not matter.
            QTimer::singleShot(0, this, [id] {
                auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                QVERIFY(menu);
                for (QAction *action : menu->actions())
                    if (action->data().toInt() == id)
                        menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
            });
            const QPoint point = view->visualItemRect(view->row(1)).center();
            QContextMenuEvent event(QContextMenuEvent::Mouse, point, view->viewport()->mapToGlobal(point));
            QApplication::sendEvent(view->viewport(), &event);
        };
        choose(CHistoryView::MenuCopy);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("needle here"));
        choose(CHistoryView::MenuOpen);
        QCOMPARE(opened.count(), 3);
        QCOMPARE(opened.at(2).at(0).value<CMessage>().text, QStringLiteral("needle here"));

        // Clearing the selection leaves the current row in place. Opening must go by the
        // selection, so nothing is sent and the count stays at 3.
        view->clearSelection();
        view->doOpenMessage();
        QCOMPARE(opened.count(), 3);

        QTest::keyClick(browser.window.data(), Qt::Key_Escape);
        QTRY_VERIFY(!browser.window);
    }

    // A selected row is drawn in the highlight's text colour, whatever
    // colour the message chose for itself (here the highlight's own).
    void selectedRowReadable()
    {
        // The message takes the highlight's colour as its own, so if that colour were kept the
        // text would vanish against the selected row's background.
        const QColor highlight = QApplication::palette().color(QPalette::Active, QPalette::Highlight);
        writeHistory(QStringLiteral("colour@tessaline.net"),
            { stored(at(2024, 1, 1, 8, 0),
                QStringLiteral("<font color=\"%1\">WWWW WWWW WWWW</font>").arg(highlight.name())) });
        Browser browser(QStringLiteral("colour@tessaline.net"));
        browser->show();
        QVERIFY(QTest::qWaitForWindowExposed(browser.window.data()));
        // An active and an inactive window can have different highlight colours; the test compares
        // with those of the active one.
        browser->activateWindow();
        CHistoryView *view = browser->view();
        QVERIFY(view->row(0)->isSelected());
        // Only the content cell is taken, since the time and sender cells hold text that would add
        // to the count.
        const QRect cell = view->visualRect(view->model()->index(0, CHistoryItem::ContentColumn));
        const QImage shot = view->viewport()->grab(cell).toImage();
        browser->grab().save(QDir(screenshotFolder()).filePath(QStringLiteral("history-selected-row.png")));
        const QColor text = view->palette().color(QPalette::HighlightedText);
        // Glyph edges are blended with the background, so a pixel counts when its three channel
        // differences add up to less than 60. For white text, a pixel of 240, 240, 240 differs by
        // 45 and counts. More than 20 such pixels are needed, so that a few stray ones do not pass
        // for text.
        int textPixels = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                const QColor pixel = shot.pixelColor(x, y);
                if (qAbs(pixel.red() - text.red()) + qAbs(pixel.green() - text.green())
                        + qAbs(pixel.blue() - text.blue())
                    < 60)
                    ++textPixels;
            }
        }
        QVERIFY2(textPixels > 20, qPrintable(QString::number(textPixels)));
    }

    void rowsMeasuredAgainOnWidthChanges()
    {
        // Forty times eleven characters make one paragraph of 440, long enough to wrap into more
        // lines when the window gets narrower.
        writeHistory(QStringLiteral("wordy@tessaline.net"),
            { stored(at(2024, 1, 1, 8, 0), QString(QStringLiteral("many words ")).repeated(40)) });
        Browser browser(QStringLiteral("wordy@tessaline.net"));
        browser->show();
        QVERIFY(QTest::qWaitForWindowExposed(browser.window.data()));
        const CHistoryItem *row = browser->view()->row(0);
        // The row keeps an even height at the first width and again after the change.
        QCOMPARE(row->height() % 2, 0);
        const int wide = row->height();
        browser->resize(300, 280);
        // The row is measured again only once the resize has been handled, so the check waits. The
        // tree's own rectangle may follow later still and is waited for separately.
        QTRY_VERIFY(row->height() > wide);
        QCOMPARE(row->height() % 2, 0);
        QTRY_VERIFY(browser->view()->visualItemRect(browser->view()->row(0)).height() >= row->height());
    }

    // The time and sender columns are as wide as their widest text, as the
    // rows would measure it, and no wider than the widest name.
    void columnsFitTheirText_data()
    {
        // Each name is the longer one in some row, so a width taken from only one of them would
        // fail. The last row changes the font size instead.
        QTest::addColumn<QString>("nick");
        QTest::addColumn<QString>("ownName");
        QTest::addColumn<int>("pointSize"); // 0: the view's own font

        QTest::newRow("short names") << "Al"
                                     << "me" << 0;
        QTest::newRow("long contact name") << "Bartholomew Fitzgerald-Wolkenstein"
                                           << "me" << 0;
        QTest::newRow("long own name") << "Al"
                                       << "the.longest.own.account.name" << 0;
        QTest::newRow("larger font") << "Bartholomew"
                                     << "me" << 22;
    }

    void columnsFitTheirText()
    {
        QFETCH(QString, nick);
        QFETCH(QString, ownName);
        QFETCH(int, pointSize);

        // Times and dates of every digit, each day with a chat line (an
        // icon beside its time), an event line and a headline (none).
        const QString who = QStringLiteral("widths@tessaline.net");
        QList<CMessage> lines;
        // The dates and times are chosen for their digits, as the widest text depends on the font
        // and need not be the latest or the first line.
        const QDateTime days[] = { at(2088, 8, 28, 0, 0), at(2000, 10, 10, 0, 0), at(1999, 12, 31, 0, 0) };
        // Seconds since midnight: 11 * 3600 + 11 * 60 + 11 is 40271, which is 11:11:11. Each day
        // gets the same six times.
        const QList<int> seconds { 0, 11 * 3600 + 11 * 60 + 11, 18 * 3600 + 58 * 60 + 58,
            23 * 3600 + 47 * 60 + 59, 20 * 3600 + 34 * 60 + 56, 9 * 3600 + 9 * 60 + 9 };
        for (const QDateTime &day : days) {
            int n = 0;
            for (const int second : seconds) {
                // The types go round in threes and the direction in twos, so within six lines each
                // day has two of every type, and three lines from each side.
                const int type = n % 3 == 0 ? CMessage::Chat
                    : n % 3 == 1            ? CMessage::Headline
                                            : CMessage::Error;
                lines << stored(day.addSecs(second), QStringLiteral("text"), type, n % 2 == 0);
                ++n;
            }
        }
        // The history is shared by all data rows. Appending it again for the second row would
        // double each day to twelve lines and break the count below.
        if (!QFile::exists(CMsgHistory::filePathFor(who)))
            writeHistory(who, lines);
        Browser browser(who, nick, ownName.toUtf8().constData());
        CHistoryView *view = browser->view();
        // The font is changed after the window was built and its first day loaded, so widths
        // measured with the old font must not be kept.
        if (pointSize > 0) {
            QFont font = view->font();
            font.setPointSize(pointSize);
            view->setFont(font);
        }
        browser->show();
        QVERIFY(QTest::qWaitForWindowExposed(browser.window.data()));

        for (int day = 0; day < int(browser->days().size()); ++day) {
            browser->comboChanged(day);
            QCOMPARE(view->topLevelItemCount(), int(seconds.size()));
            for (const int column : { int(CHistoryItem::TimeColumn), int(CHistoryItem::SenderColumn) }) {
                // A column has to hold its widest cell and also its header, whichever needs more
                // room.
                const int needed = qMax(rowsWidth(view, column), view->header()->sectionSizeHint(column));
                QVERIFY2(view->columnWidth(column) >= needed,
                    qPrintable(QStringLiteral("day %1, column %2: %3 < %4")
                                   .arg(day)
                                   .arg(column)
                                   .arg(view->columnWidth(column))
                                   .arg(needed)));
                // Both names are on every day: the sender column is the wider one.
                if (column == CHistoryItem::SenderColumn)
                    QCOMPARE(view->columnWidth(column), needed);
            }
        }
        // Long names or a large font must not use up the whole width and leave nothing for the
        // messages.
        QVERIFY(view->columnWidth(CHistoryItem::ContentColumn) > 0);
    }

    // Every row on screen is as tall as its content laid out at the content
    // column's width, wherever the day is scrolled to and at any width the
    // window takes after it was shown.
    void rowsShownWhole_data()
    {
        // Rows 0, 250 and 499 are the top, middle and end of the 500. The width is what the window
        // changes to after being shown, so 520 is the width it already has and the others force a
        // new layout.
        QTest::addColumn<int>("scrollTo");
        QTest::addColumn<int>("width");

        QTest::newRow("top") << 0 << 520;
        QTest::newRow("top, narrow") << 0 << 330;
        QTest::newRow("middle") << 250 << 520;
        QTest::newRow("bottom") << 499 << 520;
        QTest::newRow("middle, narrow") << 250 << 330;
        QTest::newRow("bottom, wide") << 499 << 900;
    }

    void rowsShownWhole()
    {
        QFETCH(int, scrollTo);
        QFETCH(int, width);

        Browser browser(Busy);
        browser->show();
        QVERIFY(QTest::qWaitForWindowExposed(browser.window.data()));
        CHistoryView *view = browser->view();
        // The rows on screen are laid out at the first width before the
        // window takes the other.
        QTRY_VERIFY(view->row(6)->height() > 0);
        browser->resize(width, 400);
        view->scrollToItem(view->row(scrollTo));
        // Rows above the target may change height as they are measured and push it away again, so
        // the test waits until it is wholly in view.
        QTRY_VERIFY(fullyShown(view, view->row(scrollTo)));

        int shown = 0;
        int longShown = 0;
        // All 500 rows are gone through, but those outside the viewport are skipped, since they
        // need not have been measured yet.
        for (int i = 0; i < view->topLevelItemCount(); ++i) {
            const CHistoryItem *row = view->row(i);
            const QRect rect = view->visualItemRect(row);
            if (!rect.isValid() || !rect.intersects(view->viewport()->rect()))
                continue;
            ++shown;
            const int needed = contentHeight(view, row);
            QVERIFY2(rect.height() >= needed,
                qPrintable(QStringLiteral("row %1: %2 < %3").arg(i).arg(rect.height()).arg(needed)));
            // A row of many lines takes its height from its content alone:
            // one measured at another width would be too tall or too short.
            if (row->message().text.size() > 100) {
                ++longShown;
                // Four pixels of slack are allowed above the content's own height; a height kept
                // from a narrower window would exceed that by whole lines.
                QVERIFY2(rect.height() <= needed + 4,
                    qPrintable(QStringLiteral("row %1: %2 > %3").arg(i).arg(rect.height()).arg(needed)));
            }
        }
        QVERIFY(shown > 1);
        QVERIFY(longShown > 0);
    }

    // In a busy day a search and a click land on the row they mean, shown
    // whole, though most rows were never laid out before.
    void searchAndClickInABusyDay_data()
    {
        QTest::addColumn<int>("startRow");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("up");
        QTest::addColumn<int>("foundRow");

        // Row r shows "line (499 - r)": the most recent line first.
        QTest::newRow("down to the far end") << 0 << "line 3 " << false << 496;
        // Rows 11 to 248 lie between, none of them necessarily measured; an error in their assumed
        // heights would put row 249 in the wrong place on screen.
        QTest::newRow("down past long rows") << 10 << "line 250" << false << 249;
        QTest::newRow("up from the far end") << 499 << "line 480" << true << 19;
        QTest::newRow("up to the first row") << 300 << "line 499" << true << 0;
    }

    void searchAndClickInABusyDay()
    {
        QFETCH(int, startRow);
        QFETCH(QString, text);
        QFETCH(bool, up);
        QFETCH(int, foundRow);

        Browser browser(Busy);
        browser->show();
        QVERIFY(QTest::qWaitForWindowExposed(browser.window.data()));
        CHistoryView *view = browser->view();
        QCOMPARE(view->topLevelItemCount(), 500);
        // Making a distant row current may scroll there, so the search starts from a part of the
        // list that is far from the match.
        makeCurrent(browser.window.data(), startRow);
        browser->OnFindEvent(text, up, false);
        CHistoryItem *found = view->row(foundRow);
        QCOMPARE(view->currentItem(), found);
        QVERIFY(found->isSelected());
        // The row can be current before scrolling has settled, and measuring rows on the way may
        // move it, hence the wait.
        QTRY_VERIFY(fullyShown(view, found));
        QVERIFY(view->visualItemRect(found).height() >= contentHeight(view, found));

        // A click on another row on screen selects that one.
        int other = -1;
        // The match may stand at the edge of the viewport or of the list, so neighbours on both
        // sides are tried. The range is checked before row() is asked for one: next to row 0 there
        // is no row -1.
        for (const int candidate : { foundRow + 1, foundRow - 1, foundRow + 2, foundRow - 2 }) {
            if (candidate >= 0 && candidate < 500 && fullyShown(view, view->row(candidate))) {
                other = candidate;
                break;
            }
        }
        QVERIFY(other >= 0);
        // The click goes to the place where the row is drawn, so it hits another row if drawn
        // positions and the tree's own idea of them disagree.
        QTest::mouseClick(
            view->viewport(), Qt::LeftButton, {}, view->visualItemRect(view->row(other)).center());
        QCOMPARE(view->currentItem(), view->row(other));
        // The click replaces the selection: the row found by the search must no longer be in it.
        QCOMPARE(view->selectedItems(), QList<QTreeWidgetItem *> { view->row(other) });
        QCOMPARE(view->row(other)->message().text.section(QLatin1Char(' '), 0, 1),
            QStringLiteral("line %1").arg(499 - other));
    }
};

QTEST_MAIN(TestCDlgHistory)
#include "tst_cdlghistory.moc"
