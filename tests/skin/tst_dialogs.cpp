/*
 * Drives the dialog layer, the notices, sounds, window flashes, tray, URL opening and clock
 * against FakeDesktop, which takes the provider's place for as long as it lives and records what
 * it was asked. A test queues its answers first, makes the call, which returns at once, and then
 * reads the record. Two of the tests put real message boxes on screen and answer them from a zero
 * timer queued before the blocking call. Provider, notice handlers and clock are shared by the
 * whole process, so what a test installs has to be undone before the next one runs.
 */
#include <QtTest>

#include "Common/SystemServices.h"
#include "Common/UserNotice.h"
#include "Common/base/Clock.h"
#include "platform/SoundPlayer.h"
#include "platform/ui/SystemTray.h"
#include "platform/ui/WindowSystem.h"
#include "skin/Dialogs.h"
#include "skin/SkinMessages.h"
#include "tests/fakes/FakeDesktop.h"
#include "tests/skin/RunningBoxes.h"

#include <QMessageBox>
#include <QPushButton>

using Kind = FakeDesktop::Kind;

// QtTest runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot of the same name. A FakeDesktop is made as a local in each test
// that needs one, so its answers and records never carry over to another test.
class TestDialogs : public QObject
{
    Q_OBJECT
private slots:
    // The answer is the index into the button list, so 1 stands for the second button, "Delete
    // it!". Caption, text, icon and parent must arrive unchanged, markup included.
    void scriptedBoxesRecordWhatWasAsked()
    {
        FakeDesktop desktop;
        QWidget parent;
        // Queued before the call, because the fake has no user to wait for and answers from what
        // it already holds.
        desktop.answerButton(1);
        const int chosen = Dialogs::message(&parent, Dialogs::Icon::Warning, QStringLiteral("Delete Profile"),
            QStringLiteral("<qt>Are you sure?</qt>"),
            { QStringLiteral("No, I changed my mind"), QStringLiteral("Delete it!") });
        QCOMPARE(chosen, 1);
        const FakeDesktop::Call call = desktop.lastCall();
        QCOMPARE(call.kind, Kind::Message);
        QCOMPARE(call.parent, &parent);
        QCOMPARE(call.icon, Dialogs::Icon::Warning);
        QCOMPARE(call.caption, QStringLiteral("Delete Profile"));
        QCOMPARE(call.text, QStringLiteral("<qt>Are you sure?</qt>"));
        QCOMPARE(call.buttons, QStringList({ "No, I changed my mind", "Delete it!" }));
        QVERIFY(call.scripted);

        // Unscripted: the default button, and the record says so.
        QCOMPARE(Dialogs::message(
                     nullptr, Dialogs::Icon::NoIcon, QStringLiteral("Authorize"), QStringLiteral("x")),
            0);
        // The call gave no buttons, yet the record holds a single "OK", so the default list is in
        // place by the time the provider is asked.
        QCOMPARE(desktop.lastCall().buttons, QStringList({ "OK" }));
        QVERIFY(!desktop.lastCall().scripted);
        // Taking the calls hands over both records and empties the list, which the next check
        // relies on.
        QCOMPARE(desktop.takeCalls().size(), 2);
        QVERIFY(desktop.calls.isEmpty());
    }

    // Index 0 of a question means Yes and gives true, index 1 means No. A cancelled question
    // counts as No, so a dismissed box never confirms a removal.
    void questionAndStandardBoxes()
    {
        FakeDesktop desktop;
        desktop.answerButton(0);
        QVERIFY(Dialogs::question(nullptr, QStringLiteral("Remove"), QStringLiteral("Sure?")));
        desktop.answerButton(1);
        QVERIFY(!Dialogs::question(nullptr, QStringLiteral("Remove"), QStringLiteral("Sure?")));
        desktop.answerCancel(); // Escape answers No
        QVERIFY(!Dialogs::question(nullptr, QStringLiteral("Remove"), QStringLiteral("Sure?")));
        // No answers are queued for these three. They have only to be acknowledged, so the
        // unscripted default is enough.
        Dialogs::information(nullptr, QStringLiteral("Success"), QStringLiteral("Sent"));
        Dialogs::warning(nullptr, QStringLiteral("Find"), QStringLiteral("Not found"));
        Dialogs::critical(nullptr, QStringLiteral("Error"), QStringLiteral("Failed"));
        const QList<FakeDesktop::Call> calls = desktop.takeCalls();
        // Three questions fill records 0 to 2, then the information, warning and critical boxes
        // fill 3, 4 and 5. The indexes below depend on this order.
        QCOMPARE(calls.size(), 6);
        QCOMPARE(calls.at(0).icon, Dialogs::Icon::Question);
        QCOMPARE(calls.at(3).icon, Dialogs::Icon::Information);
        QCOMPARE(calls.at(4).icon, Dialogs::Icon::Warning);
        QCOMPARE(calls.at(5).icon, Dialogs::Icon::Critical);
        QCOMPARE(calls.at(5).caption, QStringLiteral("Error"));
    }

    // Text, file, folder and font requests share the same pattern: a queued answer sets the
    // result, and a cancel or an empty queue reports that nothing was chosen.
    void inputsFilesAndFonts()
    {
        FakeDesktop desktop;
        bool ok = false;
        desktop.answerText(QStringLiteral("Friends"));
        QCOMPARE(Dialogs::getText(nullptr, QStringLiteral("Create New Group"),
                     QStringLiteral("Enter the new Group name:"), QLineEdit::Normal, QString(), &ok),
            QStringLiteral("Friends"));
        QVERIFY(ok);
        QCOMPARE(desktop.lastCall().kind, Kind::Text);
        QCOMPARE(desktop.lastCall().text, QStringLiteral("Enter the new Group name:"));
        // After a cancel the result is empty and not the preset "typed", and ok, still true from
        // the call before, must be set back to false. The preset text is recorded all the same.
        desktop.answerCancel();
        QCOMPARE(Dialogs::getText(nullptr, QStringLiteral("Custom Commment"), QStringLiteral("Enter comment"),
                     QLineEdit::Normal, QStringLiteral("typed"), &ok),
            QString());
        QVERIFY(!ok);
        QCOMPARE(desktop.lastCall().initial, QStringLiteral("typed"));

        // File and folder dialogs take their paths from answerText as well, and the start folder
        // lands in the same initial field as a preset text.
        desktop.answerText(QStringLiteral("/home/u/a.wav"));
        QCOMPARE(Dialogs::getOpenFileName(nullptr, QStringLiteral("Choose a sound file"),
                     QStringLiteral("/home/u"), QStringLiteral("Sound (*.wav)")),
            QStringLiteral("/home/u/a.wav"));
        QCOMPARE(desktop.lastCall().kind, Kind::OpenFile);
        QCOMPARE(desktop.lastCall().filter, QStringLiteral("Sound (*.wav)"));
        QCOMPARE(desktop.lastCall().initial, QStringLiteral("/home/u"));
        QCOMPARE(
            Dialogs::getSaveFileName(nullptr, QStringLiteral("Save file")), QString()); // unscripted: cancel
        QCOMPARE(desktop.lastCall().kind, Kind::SaveFile);
        desktop.answerText(QStringLiteral("/tmp"));
        QCOMPARE(Dialogs::getExistingDirectory(nullptr, QStringLiteral("Folder")), QStringLiteral("/tmp"));

        const QFont initial(QStringLiteral("DejaVu Sans"), 10);
        // One font answer for two calls: the first returns 14 points with ok true, the second
        // finds the queue empty.
        desktop.answerFont(QFont(QStringLiteral("DejaVu Serif"), 14));
        QFont chosen = Dialogs::getFont(&ok, initial, nullptr);
        QVERIFY(ok);
        QCOMPARE(chosen.pointSize(), 14);
        QCOMPARE(desktop.lastCall().initial, QStringLiteral("DejaVu Sans"));
        // With no answer left, the call behaves as cancelled and gives back the font it was
        // handed, so a caller that ignores ok keeps its current font.
        chosen = Dialogs::getFont(&ok, initial, nullptr);
        QVERIFY(!ok);
        QCOMPARE(chosen, initial);
        // Nothing may be left over, since an unused answer would mean that some call above never
        // asked for it.
        QCOMPARE(desktop.pendingAnswers(), 0);
    }

    // The foundation's and the skin engine's notices reach the same layer.
    void noticesGoThroughTheLayer()
    {
        FakeDesktop desktop;
        showCriticalNotice(
            nullptr, QStringLiteral("TL: URL error"), QStringLiteral("Unable to open the URL."));
        showSkinMessage(QStringLiteral("Skin Error"), QStringLiteral("Error (0) in line 2"));
        // This address is not passed to the desktop. A critical box takes its place, which is why
        // three calls are expected and openedUrls stays empty.
        launchUrl(QStringLiteral("javascript:alert(1)"));
        const QList<FakeDesktop::Call> calls = desktop.takeCalls();
        QCOMPARE(calls.size(), 3);
        QCOMPARE(calls.at(0).caption, QStringLiteral("TL: URL error"));
        QCOMPARE(calls.at(1).caption, QStringLiteral("Skin Error"));
        QCOMPARE(calls.at(1).text, QStringLiteral("Error (0) in line 2"));
        QCOMPARE(calls.at(2).icon, Dialogs::Icon::Critical);
        QVERIFY(desktop.openedUrls.isEmpty());
    }

    // Each service is called through its public function and checked on the fake's lists, so no
    // browser starts, no sound plays and no real tray icon is needed.
    void desktopServicesAreRecorded()
    {
        FakeDesktop desktop;
        launchUrl(QStringLiteral("http://example.com/"));
        QCOMPARE(desktop.openedUrls, QList<QUrl>({ QUrl(QStringLiteral("http://example.com/")) }));
        desktop.urlsOpen = false; // the desktop has no browser
        launchUrl(QStringLiteral("http://example.com/b"));
        // One record covers both launches: the first opened its address without a box, the second
        // could not and showed one. A box on success would make the count 2.
        QCOMPARE(desktop.calls.size(), 1);

        Platform::playSound(QStringLiteral("./sound/send.wav"));
        QCOMPARE(desktop.sounds, QStringList({ "./sound/send.wav" }));

        QWidget window;
        Platform::flashWindow(&window, true);
        Platform::flashWindow(&window, false);
        // Both requests are kept in order, the one that starts the flash and the one that ends it,
        // told apart by the invert flag.
        QCOMPARE(desktop.flashes.size(), 2);
        QCOMPARE(desktop.flashes.at(0).window.data(), &window);
        QVERIFY(desktop.flashes.at(0).invert);
        QVERIFY(!desktop.flashes.at(1).invert);

        // The caller owns the tray through the returned pointer, while the fake's list refers to
        // the same object, so what is set through the interface can be read back from the fake.
        const std::unique_ptr<Platform::SystemTray> tray = Platform::createSystemTray();
        QCOMPARE(desktop.trays.size(), 1);
        tray->setToolTip(QStringLiteral("TL: Online"));
        tray->show();
        QVERIFY(desktop.trays.at(0)->visible);
        QCOMPARE(desktop.trays.at(0)->toolTip, QStringLiteral("TL: Online"));
        // The spy has to exist before the click, as it sees only what is emitted after it was
        // attached.
        QSignalSpy spy(tray.get(), &Platform::SystemTray::activated);
        desktop.trays.at(0)->click(Qt::RightButton);
        QCOMPARE(spy.count(), 1);
        // The spy keeps one argument list per emission, so this reads the first argument of the
        // first signal.
        QCOMPARE(spy.at(0).at(0).value<Qt::MouseButton>(), Qt::RightButton);

        const QDateTime fixed(QDate(2024, 2, 29), QTime(12, 0), QTimeZone::utc());
        // From here the clock stands still, which makes an exact comparison possible. The fake
        // lets go of it when it is destroyed, as the next test shows.
        desktop.setNow(fixed);
        QCOMPARE(Clock::currentDateTimeUtc(), fixed);
    }

    // Outside a fake, provider() still returns an object while hasProvider() is false: the
    // built-in provider serves until another one is installed.
    void fakeRestoresTheDesktop()
    {
        Dialogs::Provider *real = Dialogs::provider();
        QVERIFY(real);
        QVERIFY(!Dialogs::hasProvider());
        {
            // The inner block ends the fake's life before the checks that follow, so they see what
            // its destructor put back.
            FakeDesktop desktop;
            QCOMPARE(Dialogs::provider(), &desktop);
            QVERIFY(Dialogs::hasProvider());
            desktop.setNow(QDateTime(QDate(2000, 1, 1), QTime(0, 0), QTimeZone::utc()));
        }
        QCOMPARE(Dialogs::provider(), real);
        QVERIFY(!Dialogs::hasProvider());
        // The fake had set the year 2000. A clock left standing would still report 2000 and fail
        // the comparison.
        QVERIFY(Clock::currentDateTimeUtc().date().year() > 2000);
    }

    // The toolkit's box answers with the index of the button pressed, and
    // with the escape button when it is dismissed.
    // What waits for the boxes runs from the event loop once none runs,
    // never inside one: at the next pass when none runs, after the outer of
    // two nested boxes, after each kind of dialog; never once its context
    // has gone, before the box closed or after.
    void waitingCallsRunOnceNoBoxRuns_data()
    {
        // The value names what is open when the call is posted. An empty one means no box at all.
        QTest::addColumn<QString>("inside");
        QTest::newRow("no box") << "";
        QTest::newRow("message box") << "message";
        QTest::newRow("box in a box") << "nested";
        QTest::newRow("text input") << "text";
        QTest::newRow("file dialog") << "file";
        // In this row the context dies after the box has returned, in the next one while the box
        // is still open. The posted call has to be dropped in both.
        QTest::newRow("context gone") << "gone";
        QTest::newRow("context gone while the box runs") << "gone inside";
    }
    void waitingCallsRunOnceNoBoxRuns()
    {
        QFETCH(QString, inside);
        FakeDesktop desktop;
        RunningBoxes boxes(&desktop);
        // Held by pointer so that a row can destroy it in the middle of the test.
        auto context = std::make_unique<QObject>();
        int runs = 0;
        // Stays -1 until the call has run, which keeps "never ran" apart from "ran with 0 boxes
        // open".
        int boxesAtRun = -1;
        const auto wait = [&] {
            Dialogs::whenNoBoxRuns(context.get(), [&] {
                ++runs;
                boxesAtRun = Dialogs::runningBoxes();
            });
        };
        // The call must not run inside whenNoBoxRuns itself, hence 0 right after posting.
        // QTRY_COMPARE then turns the event loop until the count reaches 1.
        if (inside.isEmpty()) {
            wait();
            QCOMPARE(runs, 0);
            QTRY_COMPARE(runs, 1);
            QCOMPARE(boxesAtRun, 0);
            return;
        }
        int runsInside = -1;
        // A few passes of the loop inside the box: the call would have run.
        const auto passes = [] {
            for (int pass = 0; pass < 5; ++pass)
                QCoreApplication::processEvents();
        };
        boxes.whileOpen = [&](QEventLoop &loop) {
            // The guard ends the box's loop on every way out of the handler, including the early
            // return of a failed QCOMPARE. Without it the box would stay open and the test would
            // hang.
            const auto close = qScopeGuard([&loop] { loop.quit(); });
            QCOMPARE(Dialogs::runningBoxes(), inside == QLatin1String("nested") ? 2 : 1);
            wait();
            passes();
            // Copied while the box is open and compared after it has closed, to show that five
            // passes of the loop did not let the call through.
            runsInside = runs;
            if (inside == QLatin1String("gone inside"))
                context.reset();
        };
        if (inside == QLatin1String("nested")) {
            // The handler for the inner box is set aside and copied into the outer one, since this
            // local ends with the block, before any box opens. The information box then opens as
            // box 1, its handler opens the warning as box 2, the call is posted there, and it has
            // to wait until both have closed.
            const auto inner = std::exchange(boxes.whileOpen, {});
            boxes.whileOpen = [&, inner](QEventLoop &outer) {
                const auto close = qScopeGuard([&outer] { outer.quit(); });
                boxes.whileOpen = inner;
                Dialogs::warning(nullptr, QStringLiteral("Inner"), QStringLiteral("box"));
                // The inner box has closed, the outer runs on.
                passes();
                QCOMPARE(runs, 0);
            };
        }
        if (inside == QLatin1String("text") || inside == QLatin1String("file")) {
            // The provider's other dialogs answer at once; the call posted
            // inside one waits for the box that runs around it.
            boxes.whileOpen = [&](QEventLoop &loop) {
                const auto close = qScopeGuard([&loop] { loop.quit(); });
                if (inside == QLatin1String("text"))
                    (void)Dialogs::getText(nullptr, QStringLiteral("Name"), QStringLiteral("Name:"));
                else
                    (void)Dialogs::getOpenFileName(nullptr, QStringLiteral("Open"));
                wait();
                passes();
                runsInside = runs;
            };
        }
        // Opens the box for all the remaining rows. It returns only after whileOpen has quit its
        // loop.
        Dialogs::information(nullptr, QStringLiteral("Some window"), QStringLiteral("A box"));
        QCOMPARE(Dialogs::runningBoxes(), 0);
        if (inside != QLatin1String("nested"))
            QCOMPARE(runsInside, 0);
        // Matches both context rows. In "gone inside" the pointer is already empty and the second
        // reset does nothing.
        if (inside.startsWith(QLatin1String("gone"))) {
            context.reset();
            passes();
            QCOMPARE(runs, 0);
            return;
        }
        // Posted again once the last box closed, not run inside its return.
        QCOMPARE(runs, 0);
        QTRY_COMPARE(runs, 1);
        QCOMPARE(boxesAtRun, 0);
    }

    // The first two rows show that the pressed button decides: pressing 0 gives 0 although the
    // escape button is 1. In the last row nothing is pressed, and Escape yields the index named as
    // escape button.
    void toolkitBoxAnswersByIndex_data()
    {
        QTest::addColumn<int>("press"); // -1: Escape
        QTest::addColumn<int>("escapeButton");
        QTest::addColumn<int>("expected");
        QTest::newRow("second button") << 1 << -1 << 1;
        QTest::newRow("first button") << 0 << 1 << 0;
        QTest::newRow("escape") << -1 << 1 << 1;
    }

    void toolkitBoxAnswersByIndex()
    {
        QFETCH(int, press);
        QFETCH(int, escapeButton);
        QFETCH(int, expected);
        // No fake is installed, so message() blocks in a real modal loop. The timer has to be
        // queued before that call, and it fires inside the loop, where the box is the active modal
        // widget.
        QTimer::singleShot(0, [press] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            QCOMPARE(box->windowTitle(), QStringLiteral("Question"));
            if (press < 0)
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->buttons().at(press)->click();
        });
        QCOMPARE(Dialogs::message(nullptr, Dialogs::Icon::Question, QStringLiteral("Question"),
                     QStringLiteral("?"), { QStringLiteral("One"), QStringLiteral("Two") }, 0, escapeButton),
            expected);
    }

    // The program's start-up shows the foundation's and the sessions' notices
    // in the toolkit's boxes, a critical one in the toolkit's own critical
    // box; an installed provider still takes them first.
    void noticeBoxesAtStartUp_data()
    {
        // The icons travel as plain ints, which QtTest can fetch without further registration. The
        // first is the toolkit's icon, the second the dialog layer's icon for the same notice.
        QTest::addColumn<bool>("critical");
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("dialogsIcon");
        QTest::newRow("critical") << true << int(QMessageBox::Critical) << int(Dialogs::Icon::Critical);
        QTest::newRow("information") << false << int(QMessageBox::Information)
                                     << int(Dialogs::Icon::Information);
    }

    void noticeBoxesAtStartUp()
    {
        QFETCH(bool, critical);
        QFETCH(int, icon);
        QFETCH(int, dialogsIcon);
        const auto notice = [critical](QWidget *parent) {
            if (critical)
                showCriticalNotice(parent, QStringLiteral("TL: Error"), QStringLiteral("It failed."));
            else
                showInformationNotice(parent, QStringLiteral("TL: Error"), QStringLiteral("It failed."));
        };
        // With no provider installed, these handlers bring the notice up as a real message box.
        Dialogs::installNoticeBoxes();
        QWidget parent;
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            // Set only once a box was found, so that a notice that showed nothing cannot pass
            // unnoticed.
            seen = true;
            QCOMPARE(int(box->icon()), icon);
            QCOMPARE(box->parentWidget(), &parent);
            QCOMPARE(box->windowTitle(), QStringLiteral("TL: Error"));
            QCOMPARE(box->text(), QStringLiteral("It failed."));
            QCOMPARE(box->buttons().size(), 1);
            // Closes the box. Until then notice() does not return.
            box->buttons().at(0)->click();
        });
        notice(&parent);
        // The handlers are removed before the check below, because a failed QVERIFY leaves the
        // function at once and would leave them installed for later tests.
        setDefaultNoticeHandlers({}, {});
        QVERIFY(seen);

        Dialogs::installNoticeBoxes();
        {
            FakeDesktop desktop;
            notice(nullptr);
            // The handlers are installed again, yet the notice lands in the fake, and only once.
            QCOMPARE(desktop.calls.size(), 1);
            QCOMPARE(int(desktop.lastCall().icon), dialogsIcon);
            QCOMPARE(desktop.lastCall().text, QStringLiteral("It failed."));
        }
        setDefaultNoticeHandlers({}, {});
    }
};

// Supplies main() with the application object that widgets need. The moc file is included below
// because a Q_OBJECT class is declared in this source file itself.
QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
