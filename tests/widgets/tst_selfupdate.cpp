/*
 * Runs the update from the version request to the started updater inside one process, with a fake
 * web service and a fake desktop at the two ends. freshRun() must come first in a test that uses
 * the service: it makes the data folder, starts the service and points the endpoints at it.
 * CheckUpdate then runs in the real event loop, while ModalDriver acts on the open dialog where a
 * test needs that. Whether an updater ran is read from a marker file. The brand object and the
 * application outlive each test, so init() and cleanup() put their changed settings back.
 */
#include <QtTest>

#include "Common/config/Endpoints.h"
#include "shell/web/CCoBrandInfo.h"
#include "shell/web/WebServices.h"
#include "skin/CSkinButton.h"
#include "skin/CSkinProgress.h"
#include "tests/FailOnQtWarnings.h"
#include "tests/fakes/FakeDesktop.h"
#include "tests/fakes/FakeWebService.h"
#include "tests/shell/ModalDriver.h"
#include "tests/shell/TestSigningKey.h"
#include "tests/skin/DefaultSkin.h"
#include "widgets/CMessengerApp.h"
#include "widgets/CUpdateDialog.h"

#include <QDirIterator>
#include <QScreen>

#include <functional>

// The version check and the self-update from the program's side: the
// version service, the question, the update dialog, the signature, the
// package on disk and the updater it holds, against the fake web service.
namespace
{

const QString SoftwareUpdate = QStringLiteral("Software Update");
const QString NotVerified
    = QStringLiteral("The downloaded update could not be verified and was not installed.");
const QString NotInstalled = QStringLiteral("The update could not be installed.");
const QString DownloadError = QStringLiteral("Error downloading data.");

// What the signature reply holds. Good signs the bytes sent; Tampered signs them as they were
// before one was altered; None is an empty reply; OtherKey is a signature by a key the client is
// not given; Malformed is the good signature with text in front.
enum class Signing { Good, None, Tampered, OtherKey, Malformed };
// How the package reply is sent; packages() turns each value into settings of the fake reply. Cut
// and Hang both stop in the middle of the body, but Hang is also told to hang at that point.
enum class Delivery { Whole, NoLength, Cut, Empty, Refused, Hang, OverTheCap, Endless };

// A desktop that also keeps which button Escape presses in each box.
class RecordingDesktop : public FakeDesktop
{
public:
    // The parent's type is looked up here, while the box is being asked for and the parent still
    // exists. Only the yes or no is kept, so a test can read it after the dialog is gone. The base
    // class then records the call and gives the answer.
    int message(const Dialogs::MessageRequest &request) override
    {
        escapeButtons << request.escapeButton;
        overTheDialog << (qobject_cast<CUpdateDialog *>(request.parent) != nullptr);
        return FakeDesktop::message(request);
    }
    QList<int> escapeButtons;
    QList<bool> overTheDialog; // the parent, which may be gone by now, was the update dialog
};

// Runs the program's event loop with start posted first. It ends with 0 when
// the program quits by itself, 2 once settled() holds and 3 after the time
// limit.
int runProgram(const std::function<void()> &start, const std::function<bool()> &settled, int limitMs = 30000)
{
    // Posted before exec(), so start runs inside the loop and may open modal dialogs with loops of
    // their own.
    QTimer::singleShot(0, qApp, start);
    QTimer poll;
    poll.setInterval(5);
    // The timers also fire while a modal dialog runs its own loop, and exit() ends the nested
    // loops along with the outer one. So settled() may be called at any depth and should do no
    // more than look.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (settled())
            QCoreApplication::exit(2);
    });
    poll.start();
    // The fallback for a run that neither quits nor settles. Its code 3 differs from the 0 and 2
    // that the tests expect, so a hang shows up as a failed comparison.
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::exit(3); });
    limit.start(limitMs);
    const int result = QCoreApplication::exec();
    // Windows closed on the way are deleted now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}

// Every file and folder below root, by relative path, without the ones below skip.
QStringList treeBelow(const QString &root, const QStringList &skip = {})
{
    QStringList entries;
    // Hidden and System entries are included so that dot files and broken symbolic links count as
    // written too.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir(root).relativeFilePath(it.next());
        // The slash keeps a skipped folder from hiding its neighbours: skipping "data/update"
        // drops that folder and "data/update/Update.exe" but leaves "data/update.zip" in the list.
        const bool skipped = std::any_of(skip.begin(), skip.end(),
            [&](const QString &s) { return path == s || path.startsWith(s + '/'); });
        if (!skipped)
            entries << path;
    }
    // QDirIterator promises no order; without sorting, two listings of the same tree might not
    // compare equal.
    entries.sort();
    return entries;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so a missing marker just fails the test for
    // "started" and can be polled.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The enums must be known to the meta-type system to serve as columns of a test table and be read
// back by QFETCH.
Q_DECLARE_METATYPE(Signing)
Q_DECLARE_METATYPE(Delivery)

class TestSelfUpdate : public QObject
{
    Q_OBJECT
private:
    DefaultSkin m_skin;
    // The key the client accepts: freshRun() hands its public half to the client, and the tests
    // sign with it.
    TestSigningKey m_key;
    // Signs as a stranger would; its public half is not given to the client.
    TestSigningKey m_otherKey;
    // Holds the written packages and one folder per run, and is deleted with the test object.
    QTemporaryDir m_root;
    // Replaced by each freshRun() and dropped in cleanup(), so request lists and replies do not
    // carry over from one row to the next.
    std::unique_ptr<FakeWebService> m_web;

    CCoBrandInfo &brand() { return CCoBrandInfo::instance(); }

    // A package written by the script beside this test (see there for the kinds).
    QByteArray makePackage(const QString &kind, const QString &argument = QString())
    {
        // The kind is part of the file name, so "good" and "other" can be made in the same test
        // without sharing a file.
        const QString out = m_root.filePath(QStringLiteral("package-%1.zip").arg(kind));
        QProcess python;
        python.start(QStandardPaths::findExecutable(QStringLiteral("python3")),
            { qEnvironmentVariable("TLM_SOURCE_DIR")
                    + QStringLiteral("/tests/widgets/make_update_package.py"),
                out, kind, argument });
        // A missing interpreter, a time-out and a failing script all end in an empty array, so
        // callers check for that before they serve the package.
        if (!python.waitForFinished(30000) || python.exitCode() != 0) {
            qWarning(
                "make_update_package.py %s: %s", qPrintable(kind), python.readAllStandardError().constData());
            return QByteArray();
        }
        return readFile(out);
    }

    // A fresh data folder, marker and web service for one run.
    struct Run {
        QString root, data, marker;
    };
    // Only the data folder is created. The marker is just a path: the file appears when an updater
    // runs, so its absence shows that none did.
    Run freshRun(const QString &name)
    {
        Run run;
        run.root = m_root.filePath(name);
        run.data = run.root + QStringLiteral("/data");
        run.marker = run.root + QStringLiteral("/marker");
        QDir().mkpath(run.data);
        // Set in the environment of this process, which child processes inherit; that is how an
        // updater script learns where to write its marker.
        qputenv("TLM_DATA_DIR", run.data.toLocal8Bit());
        qputenv("TLM_TEST_UPDATE_MARKER", run.marker.toLocal8Bit());
        m_web = std::make_unique<FakeWebService>();
        if (m_web->listen())
            Endpoints::setOverride(Endpoints::Key::WebBase, m_web->baseUrl());
        // noKeyNoRequest() sets this override again after the call, so a test that wants another
        // key must do so after freshRun().
        Endpoints::setOverride(Endpoints::Key::UpdatePublicKey, QString::fromLatin1(m_key.publicHex()));
        return run;
    }

    // A good package whose second half waits for releaseChunk().
    bool serveHalfAPackage()
    {
        const QByteArray package = makePackage(QStringLiteral("good"));
        if (package.isEmpty())
            return false;
        // This sets the signature reply as well; the plain package reply it also sets is replaced
        // by the held one below.
        servePackage(package, m_key.signHex(package));
        FakeWebService::Reply held = FakeWebService::okReply(package);
        // The cut is an offset into the whole reply, headers included, so it is counted back from
        // the end. With 200 bytes of headers and a package of 1000 the reply has 1200 bytes, the
        // cut is at 700, and 500 bytes of the package go out before the hold.
        held.cutAt = { held.bytes().size() - package.size() / 2 };
        held.chunkDelayMs = FakeWebService::HoldChunks;
        m_web->setReply("get_co_brand.php", held);
        return true;
    }

    // The client asks the same script twice. A request with sig=1 in its query gets the signature,
    // and the one without it gets the package.
    void servePackage(const QByteArray &package, const QByteArray &signature)
    {
        m_web->setReply("get_co_brand.php", FakeWebService::okReply(package));
        m_web->setQueryReply("get_co_brand.php", "sig", "1", FakeWebService::okReply(signature));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_skin.skin());
        QVERIFY(m_key.isValid() && m_otherKey.isValid());
        QVERIFY(m_root.isValid());
        QVERIFY2(
            !QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty(), "unzip is not installed");
        // Ends up as id=7 in the queries the tests compare.
        brand().coBrandId = QStringLiteral("7");
        // As the program does: a closing dialog does not end it.
        QApplication::setQuitOnLastWindowClosed(false);
    }
    void init()
    {
        failOnQtWarnings();
        // The installed version that the replies are measured against. The fake service's own
        // answer to get_version.php, used where a test sets none, has to be newer than this for an
        // update to be offered.
        brand().version = QStringLiteral("100");
    }
    void cleanup()
    {
        Endpoints::clearOverrides();
        // theMainWindowIsTheParent() registers a window that lives on its stack; the application
        // must not keep that pointer.
        GetMessengerApp()->setMainWidget(nullptr);
        // Undoes the 300 ms of the hanging row, which would otherwise apply to later downloads.
        brand().updateDownload.setIdleTimeout(CZelHTTPDownload::IdleTimeout);
        m_web.reset();
    }

    // Only a newer version is offered; a reply that is no number offers none.
    void versionTable_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("offered");
        QTest::newRow("100.5") << QByteArray("100.5") << true;
        QTest::newRow("101 and a line end") << QByteArray("101\r\n") << true;
        QTest::newRow("100") << QByteArray("100") << false;
        QTest::newRow("99") << QByteArray("99") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("abc") << QByteArray("abc") << false;
        // Qt's text-to-double conversion accepts "inf", and infinity is greater than 100, so a
        // plain comparison would offer an update here.
        QTest::newRow("inf") << QByteArray("inf") << false;
    }
    void versionTable()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, offered);
        freshRun(QStringLiteral("version"));
        m_web->setReply("get_version.php", FakeWebService::okReply(reply));
        // The callback is a plain function without captures, so its results travel through the
        // user pointer. The pointer is stored as well, to check that it comes back unchanged.
        struct Answer {
            int calls = 0;
            bool available = false;
            void *user = nullptr;
        } answer;
        brand().CheckVersion(
            [](bool available, void *user) {
                auto *a = static_cast<Answer *>(user);
                ++a->calls;
                a->available = available;
                a->user = user;
            },
            &answer);
        // The answer arrives from the event loop; the count also catches a callback that has run
        // twice by then.
        QTRY_COMPARE(answer.calls, 1);
        QCOMPARE(answer.available, offered);
        QCOMPARE(answer.user, &answer);
        QCOMPARE(m_web->requests().size(), 1);
        QCOMPARE(m_web->requests().first().script, QByteArray("get_version.php"));
        QCOMPARE(m_web->requests().first().query, QByteArray("id=7"));
        QVERIFY2(m_web->failures().isEmpty(), qPrintable(m_web->failures().join('\n')));
    }

    // Without a usable key nothing could be installed: nothing is asked.
    void noKeyNoRequest_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("none") << QString();
        QTest::newRow("malformed") << QStringLiteral("abc");
    }
    void noKeyNoRequest()
    {
        QFETCH(QString, key);
        freshRun(QStringLiteral("nokey"));
        // Replaces the valid key that freshRun() has just set.
        Endpoints::setOverride(Endpoints::Key::UpdatePublicKey, key);
        // An unchanged address at the end shows that the version download was not even started,
        // whatever reached the service.
        const QByteArray before = brand().versionDownload.url();
        GetMessengerApp()->CheckUpdate();
        // A request of our own after it: when it has arrived, one of the
        // client's would have too.
        CZelHTTPDownload probe;
        QSignalSpy finished(&probe, &CZelHTTPDownload::aFinished);
        probe.Download(m_web->baseUrl().toLatin1() + "/probe");
        QVERIFY(finished.wait(10000));
        // The probe's own request is the one line expected; a second line would be the client's.
        QCOMPARE(m_web->requestLines().size(), 1);
        QCOMPARE(m_web->requests().first().script, QByteArray("/probe"));
        QCOMPARE(brand().versionDownload.url(), before);
    }

    // The question box; Escape is "&No", and "&No" fetches nothing.
    void escapeAtTheQuestionIsNo()
    {
        freshRun(QStringLiteral("escape"));
        RecordingDesktop desktop;
        desktop.answerCancel();
        // The QPointer shows that refusing does not delete the dialog. It stays the caller's,
        // hence the delete below.
        QPointer<CUpdateDialog> dialog = new CUpdateDialog(nullptr, "update_dialog");
        QCOMPARE(dialog->askForUpdate(), 0);
        QVERIFY(dialog);
        QVERIFY(!dialog->isVisible());
        delete dialog;

        QCOMPARE(desktop.calls.size(), 1);
        const FakeDesktop::Call question = desktop.calls.first();
        QCOMPARE(question.icon, Dialogs::Icon::Information);
        QCOMPARE(question.caption, SoftwareUpdate);
        QCOMPARE(question.text,
            QStringLiteral(
                "New version of this software is available on the server.\nWould You like to download and "
                "install new version of the messenger?"));
        QCOMPARE(question.buttons, QStringList({ QStringLiteral("&Yes"), QStringLiteral("&No") }));
        // Both button numbers are indexes into the list above: Return gives 0, "&Yes", and Escape
        // gives 1, "&No".
        QCOMPARE(question.defaultButton, 0);
        QCOMPARE(desktop.escapeButtons, QList<int>({ 1 }));
        // Gives anything the refused question might have queued a chance to run before the request
        // list is checked.
        QCoreApplication::processEvents();
        QVERIFY(m_web->requests().isEmpty());
    }

    // The figure is received x 100 / total in 64 bits, also beyond 4 GiB; a
    // reply without a length leaves the bar as it is.
    void progressFigure_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("figure");
        constexpr qint64 GiB = qint64(1) << 30;
        QTest::newRow("half of 5 GiB") << 5 * GiB << 5 * GiB / 2 << qint64(50);
        // The division rounds down, so 100 appears only when everything has arrived; one byte
        // short is still 99.
        QTest::newRow("one byte short of 6 GiB") << 6 * GiB << 6 * GiB - 1 << qint64(99);
        // Cut to 32 bits, these two would be 2 and 1 and give 50 instead of 99.
        QTest::newRow("4 GiB and 1 of 4 GiB and 2") << 4 * GiB + 2 << 4 * GiB + 1 << qint64(99);
        // Just under 75 per cent, which rounds down to 74. In 32 bits the total would shrink to 1.
        QTest::newRow("3 GiB of 4 GiB and 1") << 4 * GiB + 1 << 3 * GiB << qint64(74);
        QTest::newRow("all of 8 GiB") << 8 * GiB << 8 * GiB << qint64(100);
        // A total of 0 cannot be divided by. The -1 is what a new bar holds before it has been
        // given a figure.
        QTest::newRow("no length") << qint64(0) << 3 * GiB << qint64(-1);
    }
    void progressFigure()
    {
        QFETCH(qint64, total);
        QFETCH(qint64, received);
        QFETCH(qint64, figure);
        CUpdateDialog dialog;
        HTTPDownloadInfo info;
        info.total = total;
        info.received = received;
        info.user = &dialog;
        // The callback is static and finds its dialog through info.user, so it can be called
        // without any download running.
        CUpdateDialog::OnDownloadProgress(&info);
        QCOMPARE(dialog.progressBar()->totalSteps(), qint64(100));
        QCOMPARE(dialog.progressBar()->progress(), figure);
    }

    // The dialog while the package comes in: placed and laid out as the
    // skin has it, with no parent while there is no main window, until the
    // download has ended.
    void theDialogWhileDownloading()
    {
        const Run run = freshRun(QStringLiteral("dialog"));
        QVERIFY(serveHalfAPackage());

        RecordingDesktop desktop;
        ModalDriver driver;
        QString name;
        // Starts as something other than null, so the comparison with null further down proves
        // that the driver's function ran and set it.
        QObject *parent = this;
        QPoint position;
        QRect bar;
        // A value the bar does not give by itself: an untouched bar reads -1, so -2 means the
        // figure was never taken.
        qint64 figure = -2;
        // The dialog is gone once runProgram() returns, so its values are copied out here and
        // compared afterwards.
        driver.when<CUpdateDialog>([&](CUpdateDialog *dialog) {
            name = dialog->objectName();
            parent = dialog->parent();
            position = dialog->pos();
            bar = dialog->progressBar()->geometry();
            // The held connection shows that the first half was sent, and the progress shows that
            // the client has read some of it. A failed wait only leaves this function; the second
            // half then stays held and the run cannot finish as expected.
            QTRY_VERIFY(m_web->heldConnections() == 1);
            QTRY_VERIFY(dialog->progressBar()->progress() > 0);
            figure = dialog->progressBar()->progress();
            // Without this the download would stay at the half and the dialog would stay open.
            m_web->releaseChunk();
        });
        // A second box could only be an error and would end the run with 2. On success the program
        // quits by itself, which gives 0.
        const int result
            = runProgram([] { GetMessengerApp()->CheckUpdate(); }, [&] { return desktop.calls.size() > 1; });
        QVERIFY2(driver.allRan(), qPrintable(driver.waitingFor()));
        QCOMPARE(result, 0);
        QCOMPARE(name, QStringLiteral("update_dialog"));
        QCOMPARE(parent, nullptr);
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        // Centred for a dialog of 210 x 70: on a screen of 800 x 600 the corner is at 400 - 105 =
        // 295 and 300 - 35 = 265.
        QCOMPARE(position, QPoint(screen.width() / 2 - 210 / 2, screen.height() / 2 - 70 / 2));
        QCOMPARE(bar, QRect(25, 50, 176, 11));
        QCOMPARE(figure, qint64(50));
        // The updater is a process of its own and may write its marker after this program's loop
        // has ended, so the test waits for it.
        QTRY_VERIFY(QFile::exists(run.marker));
    }

    // Escape, the window's close button and closing it otherwise all cancel
    // a running download: the connection is dropped, no error box follows,
    // nothing is written and nothing is installed.
    void cancellingTheDownload_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Escape") << QStringLiteral("escape");
        QTest::newRow("the close button") << QStringLiteral("button");
        QTest::newRow("closing the window") << QStringLiteral("close");
    }
    void cancellingTheDownload()
    {
        QFETCH(QString, how);
        const Run run = freshRun(QStringLiteral("cancel-") + how);
        QVERIFY(serveHalfAPackage());

        RecordingDesktop desktop;
        ModalDriver driver;
        bool buttonShown = false;
        driver.when<CUpdateDialog>([&](CUpdateDialog *dialog) {
            // Both waits make sure that the cancel falls in the middle of the transfer, with bytes
            // received and more to come.
            QTRY_VERIFY(m_web->heldConnections() == 1);
            QTRY_VERIFY(dialog->progressBar()->progress() > 0);
            if (how == QLatin1String("escape")) {
                QTest::keyClick(dialog, Qt::Key_Escape);
            } else if (how == QLatin1String("button")) {
                // findChildren() also returns hidden buttons, so the first visible one is taken.
                // The loop stops right after the click, because the click may already have closed
                // the dialog.
                for (CSkinButton *button : dialog->findChildren<CSkinButton *>()) {
                    if (button->isVisibleTo(dialog)) {
                        buttonShown = true;
                        QTest::mouseClick(button, Qt::LeftButton);
                        break;
                    }
                }
            } else {
                dialog->close();
            }
        });
        // Searches the windows afresh on each call instead of keeping a pointer, since the closed
        // dialog may have been deleted.
        const auto dialogOpen = [] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (qobject_cast<CUpdateDialog *>(w) && w->isVisible())
                    return true;
            }
            return false;
        };
        // allRan() is needed as well as the other two: before the dialog opens there is no visible
        // dialog, and there may be no connection either, so the run would settle at once.
        const int result = runProgram([] { GetMessengerApp()->CheckUpdate(); },
            [&] { return driver.allRan() && !dialogOpen() && m_web->openConnections() == 0; });
        QVERIFY2(driver.allRan(), qPrintable(driver.waitingFor()));
        // Cancelling the update leaves the program running, so the loop ends by the settled
        // condition and not by a quit.
        QCOMPARE(result, 2);
        if (how == QLatin1String("button"))
            QVERIFY(buttonShown);
        QCOMPARE(desktop.calls.size(), 1); // the question; no error box
        // Lets the second half go although the client has left; the checks below must hold all the
        // same.
        m_web->releaseChunk();
        QVERIFY(!QFile::exists(CCoBrandInfo::updatePackagePath()));
        // Called directly to show that a cancelled download leaves nothing behind that could be
        // installed.
        QVERIFY(!brand().InstallUpdate());
        QVERIFY(!QFile::exists(run.marker));
    }

    // Unzip reads the package from disk, so the package is checked once more
    // as it lies there right before its updater comes out: one changed on
    // disk after the download's check starts nothing.
    void packageChangedOnDiskStartsNothing_data()
    {
        QTest::addColumn<QString>("change");
        // The control row: with the file untouched the updater must start, so the refusals below
        // are due to the change alone.
        QTest::newRow("left as it was") << QString();
        QTest::newRow("one byte altered") << QStringLiteral("byte");
        // The other package is a good archive too, but the signature fetched belongs to the first
        // one.
        QTest::newRow("replaced by another sound package") << QStringLiteral("replaced");
        QTest::newRow("cut short") << QStringLiteral("cut");
        QTest::newRow("removed") << QStringLiteral("removed");
    }
    void packageChangedOnDiskStartsNothing()
    {
        QFETCH(QString, change);
        const Run run
            = freshRun(QStringLiteral("on-disk-") + (change.isEmpty() ? QStringLiteral("kept") : change));
        const QByteArray package = makePackage(QStringLiteral("good"));
        const QByteArray other = makePackage(QStringLiteral("other"));
        // If both kinds came out the same, the replaced row would change nothing on disk.
        QVERIFY(!package.isEmpty() && !other.isEmpty() && other != package);
        servePackage(package, m_key.signHex(package));
        bool completed = false;
        // Calls the download without dialog or question. The callback also receives progress
        // reports, so only a report marked completed sets the flag.
        brand().DownloadUpdate(
            [](HTTPDownloadInfo *info) {
                if (info->completed)
                    *static_cast<bool *>(info->user) = true;
            },
            &completed);
        QTRY_VERIFY_WITH_TIMEOUT(completed, 10000);
        const QString path = CCoBrandInfo::updatePackagePath();
        QCOMPARE(readFile(path), package);

        QByteArray changed = package;
        // Flipping one bit is certain to change the byte, whatever it was, and keeps the file's
        // length. The cut row drops a third: 900 bytes become 600.
        if (change == QLatin1String("byte"))
            changed[changed.size() / 2] = char(changed.at(changed.size() / 2) ^ 0x01);
        else if (change == QLatin1String("replaced"))
            changed = other;
        else if (change == QLatin1String("cut"))
            changed.chop(changed.size() / 3);
        if (change == QLatin1String("removed")) {
            QVERIFY(QFile::remove(path));
        } else if (!change.isEmpty()) {
            // The file object ends with this block, which closes it and writes out its buffer
            // before InstallUpdate() reads the package.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(changed), changed.size());
        }

        const bool started = brand().InstallUpdate();
        QCOMPARE(started, change.isEmpty());
        if (started) {
            QTRY_VERIFY(readFile(run.marker).startsWith("started"));
            return;
        }
        // The refusal must be put down to the check and not to unpacking; the missing Update.exe
        // below confirms that extraction did not get that far.
        QCOMPARE(brand().updateFailure(), CCoBrandInfo::UpdateFailure::NotVerified);
        QVERIFY(!QFile::exists(run.data + QStringLiteral("/update/Update.exe")));
        QVERIFY(!QFile::exists(run.marker));
    }

    // With a main window the dialog and the boxes stand over it.
    void theMainWindowIsTheParent()
    {
        freshRun(QStringLiteral("parent"));
        // The content need not be an archive: signed with the wrong key, it is refused before
        // unpacking, which gives the second box this test wants.
        servePackage("not a package", m_otherKey.signHex("not a package"));
        QWidget mainWindow;
        GetMessengerApp()->setMainWidget(&mainWindow);
        RecordingDesktop desktop;
        const int result
            = runProgram([] { GetMessengerApp()->CheckUpdate(); }, [&] { return desktop.calls.size() > 1; });
        QCOMPARE(result, 2);
        QCOMPARE(desktop.calls.size(), 2);
        // The question stands over the update dialog. The error box comes after it and stands over
        // the main window instead.
        QCOMPARE(desktop.overTheDialog, QList<bool>({ true, false }));
        QCOMPARE(desktop.calls.last().parent, &mainWindow);
        QCOMPARE(desktop.calls.last().text, NotVerified);
    }

    // One package per row, from CheckUpdate to the end. Only the signed,
    // sound package starts its updater and quits the program; every other
    // row starts nothing, writes nothing outside the updater's folder, tells
    // the user and keeps the program running.
    void packages_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<Signing>("signing");
        QTest::addColumn<Delivery>("delivery");
        // An empty caption sends packages() down its branch for success; a filled one is compared
        // with the second box.
        QTest::addColumn<QString>("caption"); // of the box; none: the program quits
        QTest::addColumn<QString>("text");
        const QString sw = SoftwareUpdate;
        const QString error = QStringLiteral("Error");
        QTest::newRow("signed") << "good" << Signing::Good << Delivery::Whole << QString() << QString();
        QTest::newRow("signed, no length announced")
            << "good" << Signing::Good << Delivery::NoLength << QString() << QString();
        // This row and the three after it serve the good package and spoil only the signature or
        // one byte, so nothing but the check can refuse them.
        QTest::newRow("unsigned") << "good" << Signing::None << Delivery::Whole << sw << NotVerified;
        QTest::newRow("tampered by one byte")
            << "good" << Signing::Tampered << Delivery::Whole << sw << NotVerified;
        QTest::newRow("signed with another key")
            << "good" << Signing::OtherKey << Delivery::Whole << sw << NotVerified;
        QTest::newRow("malformed signature reply")
            << "good" << Signing::Malformed << Delivery::Whole << sw << NotVerified;
        // From here the transfer itself fails. The signature is good, and the box is the general
        // download error.
        QTest::newRow("cut short by the server")
            << "good" << Signing::Good << Delivery::Cut << error << DownloadError;
        QTest::newRow("empty reply") << "good" << Signing::Good << Delivery::Empty << error << DownloadError;
        QTest::newRow("refused port")
            << "good" << Signing::Good << Delivery::Refused << error << DownloadError;
        QTest::newRow("hangs until the idle time-out")
            << "good" << Signing::Good << Delivery::Hang << error << DownloadError;
        QTest::newRow("announced over the cap")
            << "good" << Signing::Good << Delivery::OverTheCap << error << DownloadError;
        QTest::newRow("endless, no length announced")
            << "good" << Signing::Good << Delivery::Endless << error << DownloadError;
        // These packages are properly signed, so they pass the check and are written to disk, and
        // the refusal has to come from unpacking or starting. The text NotInstalled also tells
        // packages() to expect update.zip.
        QTest::newRow("member ../x") << "dotdot" << Signing::Good << Delivery::Whole << sw << NotInstalled;
        QTest::newRow("member /tmp/x")
            << "absolute" << Signing::Good << Delivery::Whole << sw << NotInstalled;
        QTest::newRow("updater is a symbolic link")
            << "symlink" << Signing::Good << Delivery::Whole << sw << NotInstalled;
        QTest::newRow("unzip rejects it")
            << "notzip" << Signing::Good << Delivery::Whole << sw << NotInstalled;
        QTest::newRow("updater cannot start")
            << "nostart" << Signing::Good << Delivery::Whole << sw << NotInstalled;
    }
    void packages()
    {
        QFETCH(QString, kind);
        QFETCH(Signing, signing);
        QFETCH(Delivery, delivery);
        QFETCH(QString, caption);
        QFETCH(QString, text);
        // The row's name becomes a single folder name: "member /tmp/x" turns into "member-tmpx".
        // With its slashes left in, it would name nested folders, or for "../x" lead elsewhere.
        const Run run = freshRun(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-').remove('/'));
        // The process number keeps test runs that share the temporary folder from finding each
        // other's file.
        const QString escape = QStringLiteral("tlm-update-escape-%1").arg(QCoreApplication::applicationPid());
        const QString outsideAbsolute = QDir::tempPath() + '/' + escape;
        // What a symbolic link would start: an updater outside the folder.
        const QString outsideUpdater = run.root + QStringLiteral("/outside-updater");
        // Created before the tree is listed, so it belongs to the expected state and does not
        // count as something the update wrote.
        QFile outside(outsideUpdater);
        QVERIFY(outside.open(QIODevice::WriteOnly));
        outside.write("#!/bin/sh\necho started > \"$TLM_TEST_UPDATE_MARKER\"\n");
        outside.close();
        // It must be able to run: if the link were followed, the script would write the marker and
        // the test would notice. A file that could not start would hide that.
        outside.setPermissions(outside.permissions() | QFile::ExeOwner);

        // The kind "notzip" begins with the four bytes of a zip entry but has no archive behind
        // them. It is made here, without the script, and is signed like the others.
        QByteArray package;
        if (kind == QLatin1String("notzip"))
            package = QByteArray("PK\x03\x04 but no archive").repeated(64);
        else if (kind == QLatin1String("dotdot"))
            package = makePackage(kind, escape);
        else if (kind == QLatin1String("absolute"))
            package = makePackage(kind, outsideAbsolute);
        else if (kind == QLatin1String("symlink"))
            package = makePackage(kind, outsideUpdater);
        else
            package = makePackage(kind);
        QVERIFY(!package.isEmpty());

        // Signed before the switch alters anything, so in the tampered row the signature still
        // belongs to the bytes as they were.
        QByteArray signature = m_key.signHex(package);
        QByteArray served = package;
        switch (signing) {
        case Signing::Good:
            break;
        case Signing::None:
            signature.clear();
            break;
        case Signing::Tampered:
            // The flipped bit changes one byte and leaves the length alone, so the transfer is
            // complete and only the signature can tell.
            served[served.size() / 2] = char(served.at(served.size() / 2) ^ 0x20);
            break;
        case Signing::OtherKey:
            signature = m_otherKey.signHex(package);
            break;
        case Signing::Malformed:
            signature = "signature: " + signature;
            break;
        }
        servePackage(served, signature);
        FakeWebService::Reply reply = FakeWebService::okReply(served);
        // The size of the headers, taken before the reply is changed. stopAfter counts from the
        // start of the reply, so with 150 bytes of headers and a body of 1000, half the body ends
        // at 650.
        const qsizetype header = reply.bytes().size() - served.size();
        switch (delivery) {
        case Delivery::Whole:
            break;
        case Delivery::NoLength:
            // With no length given, the client learns the end of the package from the end of the
            // reply.
            reply.contentLength = false;
            break;
        case Delivery::Cut:
            // The announced length stays that of the whole package, which is how the client can
            // tell that the body is short.
            reply.stopAfter = header + served.size() / 2;
            break;
        case Delivery::Empty:
            reply.body.clear();
            break;
        case Delivery::Refused:
            // The service turns clients away from the moment the version request has come in, so
            // the question still appears and the next request fails. With the service as context
            // object, the connection ends when the service is deleted.
            connect(
                m_web.get(), &FakeWebService::requestReceived, m_web.get(), [this](const QByteArray &line) {
                    if (line.contains("get_version.php"))
                        m_web->refuse();
                });
            break;
        case Delivery::Hang:
            reply.stopAfter = header + served.size() / 2;
            reply.end = FakeWebService::Reply::Hang;
            // Keeps the row short; cleanup() restores the normal time-out.
            brand().updateDownload.setIdleTimeout(std::chrono::milliseconds(300));
            break;
        case Delivery::OverTheCap:
            // The true length is switched off and a false one put in its place, one byte over the
            // limit. The body is the ordinary small package, so it is the announcement that must
            // be refused.
            reply.contentLength = false;
            reply.headers << "Content-Length: " + QByteArray::number(WebServices::UpdatePackageMax + 1);
            break;
        case Delivery::Endless:
            reply.contentLength = false;
            // Nothing is announced and the body does not end, so the client has to stop by
            // counting what it has received.
            reply.endlessPiece = 256 * 1024;
            break;
        }
        // Replaces the plain package reply from servePackage(); the signature reply set there
        // stays.
        m_web->setReply("get_co_brand.php", reply);

        // Taken after the data folder and the outside updater were made, and before the program
        // starts.
        const QStringList before = treeBelow(run.root);
        RecordingDesktop desktop;
        // A second box means failure and settles the run with 2. In the good rows the program
        // quits first, which gives 0.
        const int result
            = runProgram([] { GetMessengerApp()->CheckUpdate(); }, [&] { return desktop.calls.size() > 1; });
        QVERIFY2(m_web->failures().isEmpty(), qPrintable(m_web->failures().join('\n')));

        // Asked once, then the signature and the package, in this order.
        QVERIFY(!desktop.calls.isEmpty());
        QCOMPARE(desktop.calls.first().buttons.size(), 2);
        QList<QByteArray> asked;
        for (const FakeWebService::Request &request : m_web->requests())
            asked << request.script + '?' + request.query;
        // The refused port takes effect after the version request, so neither the signature nor
        // the package request gets through.
        if (delivery == Delivery::Refused)
            QCOMPARE(asked, QList<QByteArray>({ "get_version.php?id=7" }));
        else
            QCOMPARE(asked,
                QList<QByteArray>(
                    { "get_version.php?id=7", "get_co_brand.php?id=7&sig=1", "get_co_brand.php?id=7" }));

        const QString packagePath = run.data + QStringLiteral("/update.zip");
        if (caption.isEmpty()) {
            QCOMPARE(result, 0);
            QCOMPARE(desktop.calls.size(), 1);
            // Quitting does not wait for the updater, so its marker may come a little later.
            QTRY_VERIFY(readFile(run.marker).startsWith("started"));
            QCOMPARE(readFile(packagePath), package);
            // Extracted alone, into the updater's folder.
            QCOMPARE(
                treeBelow(run.data + QStringLiteral("/update")), QStringList(QStringLiteral("Update.exe")));
            return;
        }
        QCOMPARE(result, 2);
        QCOMPARE(desktop.calls.size(), 2);
        QCOMPARE(desktop.calls.last().caption, caption);
        QCOMPARE(desktop.calls.last().text, text);
        QVERIFY(!QFile::exists(run.marker));
        // Covers the absolute member. One that climbs out of the updater's folder with ".." would
        // show up in the comparison of the trees below.
        QVERIFY(!QFile::exists(outsideAbsolute));
        // Only a verified package is written, and nothing else but the
        // updater's folder.
        QCOMPARE(QFile::exists(packagePath), text == NotInstalled);
        // Skips "data/update" and what lies in it, but not "data/update.zip" next to it, which is
        // taken out separately because its presence has just been checked.
        QStringList after = treeBelow(run.root, { QStringLiteral("data/update") });
        after.removeAll(QStringLiteral("data/update.zip"));
        QCOMPARE(after, before);
    }

    // A picture of the dialog on a real X screen, for a person to look at:
    // build/screenshots/update-dialog.png.
    void screenshotOnXScreen()
    {
        // Other platforms, such as offscreen, have no X screen to take the picture from.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X screen (the Xvfb run of this test)");
        QString folder = qEnvironmentVariable("TLM_SCREENSHOT_DIR");
        if (folder.isEmpty())
            folder = QDir(QCoreApplication::applicationDirPath())
                         .absoluteFilePath(QStringLiteral("../screenshots"));
        QDir().mkpath(folder);
        CUpdateDialog dialog(nullptr, "update_dialog");
        HTTPDownloadInfo info;
        info.total = 1000;
        // 420 of 1000 puts the bar at 42, so the picture shows it partly filled.
        info.received = 420;
        info.user = &dialog;
        CUpdateDialog::OnDownloadProgress(&info);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTRY_VERIFY(dialog.isActiveWindow() || dialog.isVisible());
        // Window 0 stands for the whole screen, so the picture holds what is really displayed
        // around the dialog and not just the dialog's own painting.
        const QImage desktop = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        const QRect around = dialog.frameGeometry().adjusted(-20, -20, 20, 20);
        const QString path = QDir(folder).filePath(QStringLiteral("update-dialog.png"));
        QVERIFY(desktop.copy(around).save(path, "PNG"));
        qInfo("rendered: %s", qPrintable(path));
        // The screen shows the dialog as it paints itself.
        const QImage own = dialog.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // A point in the dialog's coordinates, half way across and 10 down. Adding the corner of
        // geometry(), which leaves out the window frame, turns it into a point of the screen
        // picture; this holds while one unit is one pixel.
        const QPoint probe(dialog.width() / 2, 10);
        QCOMPARE(
            QColor(desktop.pixel(dialog.geometry().topLeft() + probe)).rgb(), QColor(own.pixel(probe)).rgb());
    }
};

// Written out instead of QTEST_MAIN because the tests need a CMessengerApp as the application
// object. It is created before the test object, whose skin and other members are built with it,
// and is destroyed after them.
int main(int argc, char **argv)
{
    CMessengerApp app(argc, argv);
    TestSelfUpdate test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_selfupdate.moc"
