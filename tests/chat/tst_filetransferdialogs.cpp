/*
 * Uses the send and receive dialogs as a user and a server would, and checks the boxes, signals,
 * status texts and the content of the downloads folder. A typical download test sets up the
 * recording desktop and the scripted server first, then creates the dialog and starts it with
 * OnSave() or a click. A dialog deletes itself when it closes, so the tests wait for the guarded
 * pointer in Owned to become null and look at the recorded boxes and files afterwards. Every test
 * starts with an emptied downloads folder and reset options.
 */
#include <QTextDocument>
#include <QtTest>

#include "Common/CAppConfig.h"
#include "Common/Options.h"
#include "Common/SystemServices.h"
#include "chat/CDlgFileTransfer.h"
#include "chat/CDlgRecFileTransfer.h"
#include "core/FileServer.h"
#include "core/FileServerItem.h"
#include "core/FileServerLog.h"
#include "core/FileTransfer.h"
#include "platform/ui/WindowSystem.h"
#include "skin/CSkinButton.h"
#include "skin/CSkinProgress.h"
#include "skin/CSkinRichEdit.h"
#include "tests/FailOnQtWarnings.h"
#include "tests/chat/ChatFixture.h"
#include "tests/fakes/FakeDesktop.h"
#include "tests/fakes/FakeFilePeer.h"
#include "tests/fakes/FakeSocksProxy.h"
#include "tests/fakes/FullDisk.h"
#include "tests/fakes/StandardWebServer.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSslKey>
#include <QSslSocket>
#include <QStorageInfo>
#include <QTcpServer>

#include <optional>

// The send and receive file dialogs: offers, progress and closing, safe
// save names, and downloads against a scripted peer and the client's own
// file server, directly and through a SOCKS proxy.

namespace
{

// The file server writes its steps to standard output; the tests keep quiet.
class QuietLog : public FileServerLogSink
{
public:
    // Installs itself as the file server's sink and takes itself out when destroyed, so no pointer
    // to a dead sink stays behind. Use one at a time: the destructor of a second one would leave
    // no sink at all, even with the first still alive.
    QuietLog() { setFileServerLogSink(this); }
    ~QuietLog() override { setFileServerLogSink(nullptr); }
    void write(const QString &) override { }
};

// Owns a dialog that may delete itself first. The guarded pointer is null from then on, so the
// destructor does nothing and "window" being null is how the tests see that the dialog has closed.
// The operator does not check for null: after any wait, look at "window" before using it.
template <typename T> struct Owned {
    explicit Owned(T *window)
        : window(window)
    {
    }
    ~Owned() { delete window.data(); }
    T *operator->() const { return window.data(); }
    T *get() const { return window.data(); }
    QPointer<T> window;
};

// Waits until the download holds that many bytes; false when its dialog
// ended first (a failed download closes it).
bool waitReceived(const Owned<CDlgRecFileTransfer> &dialog, qint64 bytes)
{
    // The wait also ends when the dialog is gone, so a failed download does not use up the five
    // seconds. The state is then tested again, because the wait alone does not tell which of the
    // two ended it. The order matters: received() must not be called on a null window.
    return QTest::qWaitFor([&] { return !dialog.window || dialog->received() == bytes; }, 5000)
        && dialog.window && dialog->received() == bytes;
}

// An offer as it arrives from a contact. Only the address and the description vary between the
// tests.
SendFileQuery offer(const QString &url, const QString &description = QStringLiteral("the notes"))
{
    SendFileQuery query;
    query.url = url;
    query.description = description;
    query.from = QStringLiteral("alice@tessaline.net/home");
    return query;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // The marker text keeps a missing or locked file from looking like an empty one, which some
    // tests expect as a proper result.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void publishProxy(const CProxySettings &settings)
{
    // The setting is stored before it is published, since publishProxy() takes no argument and
    // works from what is stored. Tests that set a proxy have to put the empty settings back, as
    // the configuration is shared by the whole process.
    CAppConfig::instance().defaultproxy = settings;
    CAppConfig::publishProxy();
}

// Runs a look at the windows whenever a box comes up, while its window is
// still there.
class WatchingDesktop : public FakeDesktop
{
public:
    // Optional: when it is empty the desktop acts as its base class does.
    std::function<void(const Dialogs::MessageRequest &)> onBox;
    int message(const Dialogs::MessageRequest &request) override
    {
        if (onBox)
            onBox(request);
        // The base class answers only after the hook has returned. A hook that runs an event loop
        // therefore holds the answer back, as a box left open by a user would.
        return FakeDesktop::message(request);
    }
};

const QString DownloadError = QStringLiteral("Error! Unable to download file.");

// A TLS web server that takes its time, twice: it takes up the
// connection only after a while, and answers the request after as long
// again.
class SlowTlsServer : public QTcpServer
{
public:
    SlowTlsServer(int delayMs, const QByteArray &reply)
        : m_delayMs(delayMs)
        , m_reply(reply)
    {
        // Reads the certificate chain and its private key, which has to be an elliptic-curve key.
        // If either cannot be read the members stay empty and ready() says so; the constructor
        // itself reports nothing.
        const QString certs = QStringLiteral(TLM_TEST_CERTS "/localhost");
        m_chain = QSslCertificate::fromPath(certs + QStringLiteral(".pem"));
        QFile key(certs + QStringLiteral(".key"));
        if (key.open(QIODevice::ReadOnly))
            m_key = QSslKey(&key, QSsl::Ec);
    }
    // To be checked before listen(): without certificate and key the handshake would fail, and the
    // test would then measure the wrong thing.
    bool ready() const { return !m_chain.isEmpty() && !m_key.isNull(); }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        // The first delay. The client's TCP connection already stands, but nobody answers its
        // handshake until the timer fires. The descriptor is captured by value because the handler
        // has returned by then.
        QTimer::singleShot(m_delayMs, this, [this, descriptor] {
            auto *socket = new QSslSocket(this);
            QSslConfiguration configuration = socket->sslConfiguration();
            configuration.setLocalCertificateChain(m_chain);
            configuration.setPrivateKey(m_key);
            // The server asks the client for no certificate. It does not change how the client
            // checks the server's.
            configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
            socket->setSslConfiguration(configuration);
            connect(socket, &QIODevice::readyRead, socket, [this, socket] {
                m_request += socket->readAll();
                // A request can arrive in several pieces, so they are gathered until the blank
                // line that ends its header. Only then does the second delay start. The timer
                // hangs on the socket, so it cannot fire for a socket already deleted.
                if (m_request.endsWith("\r\n\r\n"))
                    QTimer::singleShot(m_delayMs, socket, [this, socket] {
                        socket->write(m_reply);
                        socket->disconnectFromHost();
                    });
            });
            // The socket needs its connection before the server side of the handshake can start on
            // it.
            socket->setSocketDescriptor(descriptor);
            socket->startServerEncryption();
        });
    }

private:
    int m_delayMs;
    QByteArray m_reply;
    QByteArray m_request;
    QList<QSslCertificate> m_chain;
    QSslKey m_key;
};

} // namespace

class TestFileTransferDialogs : public QObject
{
    Q_OBJECT

    ChatEnvironment m_env;
    // A member, so it is in place for all tests of the run and not just for those that start a
    // file server.
    QuietLog m_log;

    QString downloads() const { return downloadsDir(); }
    void clearDownloads()
    {
        // Removing the folder also takes hidden files and links left by an earlier test. It is
        // created again at once, because the tests write into it and compare its full listing.
        QDir(downloads()).removeRecursively();
        QDir().mkpath(downloads());
    }

private slots:
    void initTestCase()
    {
        // The type travels through signals, and QSignalSpy stores their arguments as QVariant,
        // which needs it registered.
        qRegisterMetaType<SendFileQuery>();
        // Starts without a proxy, so that the connections to the local test servers are direct.
        publishProxy(CProxySettings());
    }
    void init()
    {
        failOnQtWarnings();
        ChatEnvironment::resetOptions();
        // A new profile closes finished downloads without a box.
        Options::global().bAutoCloseFT = false;
        // Several tests expect the plain name "notes.txt" to be free; a file left behind would
        // turn it into "notes (2).txt".
        clearDownloads();
    }

    // ---- Send dialog ----------------------------------------------------

    void sendDialogChecksThePathAndHandsTheOfferOn()
    {
        FakeDesktop desktop;
        SendFileQuery query;
        query.to = QStringLiteral("bob@tessaline.net");
        Owned<CDlgFileTransfer> dialog(new CDlgFileTransfer(nullptr, query));
        QSignalSpy send(dialog.get(), &CDlgFileTransfer::aSendFile);

        // Pressed with an empty path: the dialog reports an error and hands nothing on.
        QTest::mouseClick(dialog->sendButton(), Qt::LeftButton);
        QCOMPARE(desktop.lastCall().caption, QStringLiteral("Error"));
        QCOMPARE(desktop.lastCall().text, QStringLiteral("Error! Unable to open the file."));
        dialog->pathEdit()->setText(downloads() + QStringLiteral("/missing.txt"));
        dialog->OnSend();
        // One box for the empty path and one for the missing file. After both the inputs are still
        // open, so the user can correct the path.
        QCOMPARE(desktop.calls.size(), 2);
        QCOMPARE(send.count(), 0);
        QVERIFY(dialog->pathEdit()->isEnabled());

        // The answer is prepared before the click, because the fake chooser returns it at once
        // instead of waiting for a user.
        desktop.answerText(downloads());
        QTest::mouseClick(dialog->browseButton(), Qt::LeftButton);
        QCOMPARE(desktop.lastCall().caption, QStringLiteral("Choose file"));
        QCOMPARE(desktop.lastCall().initial, QDir::homePath());
        QCOMPARE(desktop.lastCall().filter, QStringLiteral("All files (*)"));
        QCOMPARE(dialog->pathEdit()->text(), downloads());
        // A cancelled chooser must leave the path of the earlier choice as it is.
        desktop.answerCancel();
        dialog->OnBrowse();
        QCOMPARE(dialog->pathEdit()->text(), downloads());

        // A folder passes like a file.
        dialog->descriptionEdit()->setPlainText(QStringLiteral("all of it"));
        dialog->OnSend();
        QCOMPARE(send.count(), 1);
        const auto sent = send.at(0).at(0).value<SendFileQuery>();
        QCOMPARE(sent.file, downloads());
        QCOMPARE(sent.description, QStringLiteral("all of it"));
        QCOMPARE(sent.to, QStringLiteral("bob@tessaline.net"));
        // The dialog travels with its offer, so that the receiver of the signal can tie the two
        // together. ownFileServerServesTheOffer() uses it to withdraw the offers of a dialog that
        // closes.
        QCOMPARE(send.at(0).at(1).value<CDlgFileTransfer *>(), dialog.get());
        for (QWidget *input :
            { static_cast<QWidget *>(dialog->pathEdit()), static_cast<QWidget *>(dialog->descriptionEdit()),
                static_cast<QWidget *>(dialog->browseButton()),
                static_cast<QWidget *>(dialog->sendButton()) })
            QVERIFY(!input->isEnabled());
        // The inputs are locked once the offer is out, but Cancel has to stay usable: it is how a
        // user gives up a transfer under way.
        QVERIFY(dialog->cancelButton()->isEnabled());
    }

    void sendDialogProgressAndClosing()
    {
        FakeDesktop desktop;
        Owned<CDlgFileTransfer> dialog(new CDlgFileTransfer(nullptr, SendFileQuery()));
        dialog->show();
        QSignalSpy closing(dialog.get(), &CDlgFileTransfer::aClose);
        dialog->slotProgress(1000, 3000);
        // The counts are cut down to whole kbytes: 1000 / 1024 is 0 and 3000 / 1024 is 2.
        QCOMPARE(dialog->statusLabel()->text(), QStringLiteral("Sent 0 from 2 kbytes"));
        QVERIFY(!dialog->statusLabel()->isVisible());
        // Five times 2 to the 32nd is 21474836480 bytes, which 32 bits cannot hold, and its lower
        // 32 bits are all zero. A narrowing anywhere on the way would show 0; kept whole it is
        // 21474836480 / 1024 = 20971520 kbytes.
        const qint64 big = qint64(5) << 32;
        dialog->slotProgress(big, big);
        QCOMPARE(dialog->progressBar()->progress(), big);
        QCOMPARE(dialog->progressBar()->totalSteps(), big);
        QCOMPARE(dialog->statusLabel()->text(), QStringLiteral("Sent 20971520 from 20971520 kbytes"));

        dialog->slotFinish();
        QCOMPARE(desktop.lastCall().caption, QStringLiteral("Success"));
        QCOMPARE(desktop.lastCall().text, QStringLiteral("File has been sent successful"));
        // The dialog does not vanish inside slotFinish(); the event loop has to run before the
        // pointer becomes null. The spy still holds what it recorded from the dead dialog.
        QTRY_VERIFY(!dialog.window);
        QCOMPARE(closing.count(), 1);

        Owned<CDlgFileTransfer> cancelled(new CDlgFileTransfer(nullptr, SendFileQuery()));
        cancelled->show();
        QSignalSpy cancelClosing(cancelled.get(), &CDlgFileTransfer::aClose);
        // Cancel reports the closing by the same signal as a finished transfer, and just once.
        QTest::mouseClick(cancelled->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!cancelled.window);
        QCOMPARE(cancelClosing.count(), 1);
    }

    // A send that finishes once its profile has begun to end (the dialog
    // hidden with every other window) opens no box: nobody would see the
    // dialog it stands for, and the box would hold the end until clicked.
    void sendFinishedWhileTheProfileEndsOpensNoBox()
    {
        FakeDesktop desktop;
        Owned<CDlgFileTransfer> dialog(new CDlgFileTransfer(nullptr, SendFileQuery()));
        dialog->show();
        QSignalSpy closing(dialog.get(), &CDlgFileTransfer::aClose);
        dialog->slotProgress(3000, 3000);
        // Hidden before slotFinish() is called: that order is what the test is about, since a
        // visible dialog would show the success box. The dialog still has to close and report it
        // once.
        dialog->hide();
        dialog->slotFinish();
        QVERIFY(desktop.calls.isEmpty());
        QTRY_VERIFY(!dialog.window);
        QCOMPARE(closing.count(), 1);
    }

    // The keyboard road: open "Send a file", type the path, Tab, type the
    // description, Return. Every try offers the file with the description
    // typed, whatever the keys meet on the way (the browse button, a text
    // field that takes Tab or Return itself). The keys go where the
    // keyboard is, as a real keyboard's do.
    void sendDialogKeyboardRoad_data()
    {
        QTest::addColumn<QString>("description");
        QTest::newRow("a word") << QStringLiteral("report");
        QTest::newRow("a sentence") << QStringLiteral("the report, as promised");
    }
    void sendDialogKeyboardRoad()
    {
        QFETCH(QString, description);
        FakeDesktop desktop;
        // The file has to exist, or the dialog would answer with its error box instead of offering
        // it.
        const QString path = downloads() + QStringLiteral("/report.txt");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("numbers");
        file.close();
        // Asks for the focus widget at the time of typing, as Tab moves the focus between two
        // calls. The check comes first because sending keys to a null widget would stop the test
        // program.
        const auto typeHere = [](const QString &text) {
            QVERIFY(QApplication::focusWidget());
            QTest::keyClicks(QApplication::focusWidget(), text);
        };
        const auto press = [](Qt::Key key) {
            QVERIFY(QApplication::focusWidget());
            QTest::keyClick(QApplication::focusWidget(), key);
        };
        // Repeats the whole way with a new dialog each time, so that a focus which settles
        // differently now and then is likely to show.
        for (int attempt = 0; attempt < 12; ++attempt) {
            SendFileQuery query;
            query.to = QStringLiteral("bob@tessaline.net");
            Owned<CDlgFileTransfer> dialog(new CDlgFileTransfer(nullptr, query));
            QSignalSpy send(dialog.get(), &CDlgFileTransfer::aSendFile);
            raiseWindow(dialog.get());
            // Only an active window has a focus widget. Keys sent before that would find none.
            QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
            typeHere(path);
            press(Qt::Key_Tab);
            typeHere(description);
            press(Qt::Key_Return);
            // value(0) gives an empty call when the list is empty, so building the failure message
            // never reads past its end.
            QVERIFY2(desktop.calls.isEmpty(), qPrintable(desktop.calls.value(0).caption));
            QCOMPARE(dialog->pathEdit()->text(), path);
            QCOMPARE(send.count(), 1);
            const auto sent = send.at(0).at(0).value<SendFileQuery>();
            QCOMPARE(sent.file, path);
            QCOMPARE(sent.description, description);
        }
    }

    // Tab walks path, description, Send, Cancel, the chooser and back to
    // the path; each stop shows that it has the keyboard.
    void sendDialogTabOrder()
    {
        Owned<CDlgFileTransfer> dialog(new CDlgFileTransfer(nullptr, SendFileQuery()));
        raiseWindow(dialog.get());
        QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
        QTRY_COMPARE(QApplication::focusWidget(), dialog->pathEdit());
        // The order after the path field, which has the focus at the start. The list ends with the
        // path again, so five presses of Tab make the full round.
        const QList<QWidget *> road { dialog->descriptionEdit(), dialog->sendButton(), dialog->cancelButton(),
            dialog->browseButton(), dialog->pathEdit() };
        QMap<QWidget *, QImage> unfocused;
        // Takes a picture of each stop without the focus, to compare with later. The path field
        // has the focus at this moment and so gets a null image; it is not a button, and only the
        // buttons are compared.
        for (QWidget *stop : road)
            unfocused.insert(stop, stop->hasFocus() ? QImage() : stop->grab().toImage());
        for (int i = 0; i < road.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *reached = QApplication::focusWidget();
            // The message names the class that was reached, or "nothing", so a failure tells where
            // the focus went.
            QVERIFY2(reached == road.at(i),
                qPrintable(QStringLiteral("stop %1: %2")
                               .arg(i)
                               .arg(reached ? reached->metaObject()->className() : "nothing")));
            if (auto *button = qobject_cast<CSkinButton *>(reached))
                QVERIFY2(button->grab().toImage() != unfocused.value(button),
                    qPrintable(QStringLiteral("stop %1 shows no focus").arg(i)));
        }
    }

    // The keys of the description and path fields: Tab leaves the
    // description either way, Return and the keypad's Enter send from both
    // fields, and only a shifted one breaks the description's line.
    void sendDialogFieldKeys_data()
    {
        QTest::addColumn<bool>("inDescription"); // else in the path field
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("description"); // what the field holds after the key
        QTest::addColumn<bool>("sends");
        QTest::addColumn<QString>("focus"); // the object name of the widget with the keyboard

        // Kept as plain int because the test columns are int: the test turns them back into Qt's
        // key and modifier types when it presses the key.
        const int keypad = Qt::KeypadModifier;
        const int shift = Qt::ShiftModifier;
        const QString kept = QStringLiteral("notes");
        const QString broken = QStringLiteral("notes\n");
        QTest::newRow("Tab leaves the description")
            << true << int(Qt::Key_Tab) << 0 << kept << false << "send";
        // Qt reports Shift+Tab as the key Backtab with the Shift modifier, so both are given. It
        // goes back to the path, while plain Tab goes on to the Send button.
        QTest::newRow("Shift+Tab leaves the description")
            << true << int(Qt::Key_Backtab) << shift << kept << false << "path";
        // The focus column is empty in rows that send: the dialog locks its inputs then, and the
        // test does not look at the focus.
        QTest::newRow("Return in the description") << true << int(Qt::Key_Return) << 0 << kept << true << "";
        QTest::newRow("keypad Enter in the description")
            << true << int(Qt::Key_Enter) << keypad << kept << true << "";
        QTest::newRow("Shift+Return in the description")
            << true << int(Qt::Key_Return) << shift << broken << false << "description";
        QTest::newRow("Shift+keypad Enter in the description")
            << true << int(Qt::Key_Enter) << (shift | keypad) << broken << false << "description";
        QTest::newRow("Return in the path") << false << int(Qt::Key_Return) << 0 << kept << true << "";
        QTest::newRow("keypad Enter in the path")
            << false << int(Qt::Key_Enter) << keypad << kept << true << "";
    }
    void sendDialogFieldKeys()
    {
        QFETCH(bool, inDescription);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, description);
        QFETCH(bool, sends);
        QFETCH(QString, focus);
        FakeDesktop desktop;
        const QString path = downloads() + QStringLiteral("/report.txt");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        Owned<CDlgFileTransfer> dialog(new CDlgFileTransfer(nullptr, SendFileQuery()));
        QSignalSpy send(dialog.get(), &CDlgFileTransfer::aSendFile);
        // The names let the rows say as text where the focus should end up, since the widgets do
        // not exist when the rows are made.
        dialog->pathEdit()->setObjectName(QStringLiteral("path"));
        dialog->browseButton()->setObjectName(QStringLiteral("browse"));
        dialog->descriptionEdit()->setObjectName(QStringLiteral("description"));
        dialog->sendButton()->setObjectName(QStringLiteral("send"));
        raiseWindow(dialog.get());
        QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
        dialog->pathEdit()->setText(path);
        dialog->descriptionEdit()->setPlainText(QStringLiteral("notes"));
        // The two fields have different types, so both are cast to the common base for the
        // conditional to compile.
        QWidget *field = inDescription ? static_cast<QWidget *>(dialog->descriptionEdit())
                                       : static_cast<QWidget *>(dialog->pathEdit());
        field->setFocus();
        // Setting the text leaves the cursor at its start. Without the move a shifted Return would
        // give "\nnotes" instead of "notes\n".
        if (inDescription)
            dialog->descriptionEdit()->moveCursor(QTextCursor::End);
        QCOMPARE(QApplication::focusWidget(), field);

        QTest::keyClick(field, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY2(desktop.calls.isEmpty(), qPrintable(desktop.lastCall().text));
        // Return has to send exactly once, even though both the field and the dialog could react
        // to it.
        QCOMPARE(send.count(), sends ? 1 : 0);
        // Also checked when the key sends: a Return that both sent and broke the line would leave
        // "notes\n" in the field.
        QCOMPARE(dialog->descriptionEdit()->toPlainText(), description);
        if (sends) {
            QCOMPARE(send.at(0).at(0).value<SendFileQuery>().description, description);
        } else {
            QVERIFY(QApplication::focusWidget());
            QCOMPARE(QApplication::focusWidget()->objectName(), focus);
        }
    }

    // ---- Receive dialog: names and addresses ------------------------------

    void saveNames_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");

        const QString base = QStringLiteral("http://127.0.0.1:8010/k3y/");
        QTest::newRow("plain") << base + "notes.txt"
                               << "notes.txt";
        // Where nothing usable is left of the last part of the address, the fixed name "download"
        // takes its place. The rows for one and two dots, plain or escaped, end the same way, as
        // those names stand for folders.
        QTest::newRow("empty tail") << base << "download";
        QTest::newRow("dot") << base + "."
                             << "download";
        QTest::newRow("dot dot") << base + ".."
                                 << "download";
        QTest::newRow("escaped dot dot") << base + "%2e%2E"
                                         << "download";
        // Only the part after the last slash counts, so the steps upwards before it have no
        // effect. A backslash separates in the same way.
        QTest::newRow("climbing") << base + "../../x"
                                  << "x";
        QTest::newRow("backslashes") << base + "a\\..\\b"
                                     << "b";
        // The address is split at its written separators first and decoded afterwards. The decoded
        // slashes and backslash are then taken out, so "../..\etc/passwd" becomes "....etcpasswd",
        // a single odd name and not a path.
        QTest::newRow("escaped separators") << base + "..%2F..%5Cetc%2Fpasswd"
                                            << "....etcpasswd";
        // The escapes are 0x01, a line feed, 0x7F and U+0085, a control character that takes two
        // bytes in UTF-8. All are dropped and the letters close up.
        QTest::newRow("control characters") << base + "a%01b%0a%7Fc%C2%85d.txt"
                                            << "abcd.txt";
        // A plus sign reads as a blank, and the two-byte sequences as UTF-8.
        QTest::newRow("blank and utf-8") << base + "%C3%A9t%C3%A9+2024.txt"
                                         << "\u00e9t\u00e9 2024.txt";
        // A lone 0xE9 is not valid UTF-8, so the name falls back to Latin-1, where that byte is
        // the accented e.
        QTest::newRow("latin-1 bytes") << base + "caf%E9.txt"
                                       << "caf\u00e9.txt";
        // A percent sign without two hex digits after it is dropped and the characters that follow
        // it stay.
        QTest::newRow("broken escape") << base + "50%zz.txt"
                                       << "50zz.txt";
        // Text that turns its direction would show "exe.txt".
        QTest::newRow("right-to-left override") << base + "%E2%80%AEtxt.exe"
                                                << "txt.exe";
        // The escapes are U+2067, U+2069, U+200F and U+061C, which are invisible and change the
        // direction of text. All four are taken out.
        QTest::newRow("isolates and marks") << base + "a%E2%81%A7b%E2%81%A9%E2%80%8F%D8%9Cc.pdf"
                                            << "abc.pdf";
    }

    void saveNames()
    {
        QFETCH(QString, url);
        QFETCH(QString, name);
        QCOMPARE(CDlgRecFileTransfer::fileNameFromUrl(url), name);
    }

    void namesReadAsTheFileServerReadsThem()
    {
        // The dialog and the file server decode names separately, so each tail, with cut-off,
        // broken and doubled escapes among them, has to give the same result on both sides. None
        // of these holds anything that the dialog would take out after decoding.
        for (const QString &tail :
            { QStringLiteral("a+b.txt"), QStringLiteral("%C3%A9t%C3%A9.txt"), QStringLiteral("caf%E9"),
                QStringLiteral("50%zz"), QStringLiteral("x%4"), QStringLiteral("%4"), QStringLiteral("%%41"),
                QStringLiteral("\u00e9\u4e2d.txt"), QStringLiteral("%F0%9F%98%80.png") })
            QCOMPARE(CDlgRecFileTransfer::fileNameFromUrl(QStringLiteral("http://h:1/k/") + tail),
                FileTransfer::urlDecode(tail));
    }

    void longNamesKeepTheirExtension()
    {
        const QString longName = QString(600, QLatin1Char('n')) + QStringLiteral(".tar");
        const QString name = CDlgRecFileTransfer::fileNameFromUrl(QStringLiteral("http://h:1/k/") + longName);
        // 604 characters are cut to 255 bytes by shortening the stem: 251 times "n" and the four
        // bytes of ".tar".
        QCOMPARE(name.toUtf8().size(), 255);
        QVERIFY(name.endsWith(QLatin1String("n.tar")));
        // Two-byte characters are never cut in half.
        const QString wide = CDlgRecFileTransfer::fileNameFromUrl(QStringLiteral("http://h:1/k/")
            + QString(300, QChar(0x00e9)).toUtf8().toPercentEncoding() + ".txt");
        // The extension leaves 251 bytes for the stem. That is 125 characters of two bytes, so the
        // name has 254 bytes: the odd byte stays unused, hence "at most" and not "exactly".
        QVERIFY(wide.toUtf8().size() <= 255);
        QVERIFY2(wide.endsWith(QStringLiteral("\u00e9.txt")), qPrintable(wide));
        // A character cut in half would come back from UTF-8 as a replacement character, and the
        // round trip would not match.
        QCOMPARE(QString::fromUtf8(wide.toUtf8()), wide);
    }

    void freeNamesInDownloads()
    {
        QCOMPARE(CDlgRecFileTransfer::freePath(downloads(), "notes.txt"), downloads() + "/notes.txt");
        // Creates the first two names in turn, so the counting, which starts at (2), has to go on
        // to (3).
        for (const QString &taken : { QStringLiteral("notes.txt"), QStringLiteral("notes (2).txt") }) {
            QFile file(downloads() + '/' + taken);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QCOMPARE(CDlgRecFileTransfer::freePath(downloads(), "notes.txt"), downloads() + "/notes (3).txt");
        Owned<CDlgRecFileTransfer> dialog(
            new CDlgRecFileTransfer(nullptr, offer(QStringLiteral("http://127.0.0.1:9/k/notes.txt"))));
        // The dialog suggests the free name as soon as it is created, before anything is
        // downloaded.
        QCOMPARE(dialog->pathEdit()->text(), downloads() + "/notes (3).txt");
    }

    void informationIsEscaped()
    {
        SendFileQuery query
            = offer(QStringLiteral("http://127.0.0.1:9/k/%3Cb%3Ex.txt"), QStringLiteral("<img src=x> & co"));
        query.from = QStringLiteral("<i>eve</i>@tessaline.net");
        Owned<CDlgRecFileTransfer> dialog(new CDlgRecFileTransfer(nullptr, query));
        // Reads back what the user sees. Had the view taken the tags as markup, they would be
        // missing from its plain text.
        const QString shown = dialog->infoView()->toPlainText();
        QVERIFY2(shown.contains(QLatin1String("Name: <i>eve</i>")), qPrintable(shown));
        QVERIFY(shown.contains(QLatin1String("File: <b>x.txt")));
        QVERIFY(shown.contains(QLatin1String("Description: <img src=x> & co")));
        QVERIFY2(shown.contains(QLatin1String("File: <b>x.txt from 127.0.0.1")), qPrintable(shown));
    }

    // A link where the file would go is never written through: the name
    // offered passes it by, and a path naming it is refused, with the
    // inputs open for another path.
    void linksAreNeverWrittenThrough()
    {
        FakeDesktop desktop;
        FakeFilePeer peer;
        QVERIFY(peer.listen());
        QTemporaryDir outside;
        const QString link = downloads() + QStringLiteral("/notes.txt");
        // The target does not exist yet. Writing through the link would create it, which the
        // checks on the other folder would notice.
        QVERIFY(QFile::link(outside.filePath("planted.txt"), link));
        Owned<CDlgRecFileTransfer> dialog(new CDlgRecFileTransfer(nullptr, offer(peer.url())));
        dialog->show();
        // The link counts as a taken name although its target is missing.
        QCOMPARE(dialog->pathEdit()->text(), downloads() + QStringLiteral("/notes (2).txt"));
        dialog->pathEdit()->setText(link);
        dialog->OnSave();
        QCOMPARE(desktop.lastCall().text, QStringLiteral("Error! Unable to create the file."));
        QVERIFY(dialog->acceptButton()->isEnabled());
        QVERIFY(dialog->pathEdit()->isEnabled());
        // The refusal comes before any connection, so the peer's script is still unused for the
        // second try.
        QCOMPARE(peer.connectionCount(), 0);
        QVERIFY(!QFileInfo::exists(outside.filePath("planted.txt")));
        // The whole folder is listed as well, so a file under another name would show up too.
        QCOMPARE(QDir(outside.path()).entryList(QDir::Files | QDir::Hidden), QStringList());

        // Another path goes through.
        peer.expectRequest().send(FakeFilePeer::reply("abc")).close();
        dialog->pathEdit()->setText(downloads() + QStringLiteral("/other.txt"));
        QSignalSpy received(dialog.get(), &CDlgRecFileTransfer::aFileReceived);
        dialog->OnSave();
        QVERIFY(received.wait(5000));
        QCOMPARE(readFile(downloads() + QStringLiteral("/other.txt")), QByteArray("abc"));
        QVERIFY(QFileInfo(link).isSymLink());
    }

    // Whatever ends a download early, the peer, the disk, a limit or the
    // user, leaves no part of the file behind and an existing file whole.
    void unfinishedDownloadsLeaveNothing_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<int>("room"); // -1: the disk has room
        QTest::addColumn<int>("minRate"); // bytes a second
        QTest::addColumn<QString>("box"); // what the error box says, in part

        // Twice the 100 KiB of room in the row for a full disk, so the writing stops halfway.
        const QByteArray body(200 * 1024, 'b');
        const auto header = [](const QByteArray &length) {
            return FakeFilePeer::header({ "HTTP/1.0 200 OK", "Content-Length: " + length });
        };
        // The length is 2 to the 62nd: it fits a signed 64-bit number and so passes as a length,
        // but it is more than a disk can hold. The download is to end on the announcement alone.
        QTest::newRow("length beyond the free space")
            << header("4611686018427387904") + "abc" << false << -1 << 4096 << "not enough free disk space";
        QTest::newRow("the disk fills")
            << FakeFilePeer::reply(body) << true << 100 * 1024 << 4096 << "could not be written";
        // No rate to keep: only the time limit of the whole download ends it.
        QTest::newRow("endless body")
            << header("500000000") + QByteArray(4 << 20, 'e') << false << -1 << 0 << DownloadError;
        // Four bytes and then nothing, against 4096 bytes a second: the first window of 300 ms
        // asks for over 1200 bytes.
        QTest::newRow("dripping body") << header("1000") + "drip" << false << -1 << 4096 << DownloadError;
        // Three bytes are announced and six come. The first three must not be kept as a finished
        // file.
        QTest::newRow("body longer") << header("3") + "abcdef" << true << -1 << 4096 << DownloadError;
    }
    void unfinishedDownloadsLeaveNothing()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, closes);
        QFETCH(int, room);
        QFETCH(int, minRate);
        QFETCH(QString, box);
        FakeDesktop desktop;
        FakeFilePeer peer;
        QVERIFY(peer.listen());
        peer.expectRequest().send(reply);
        // Without this the peer stays connected after its reply, so the end has to come from the
        // dialog's own limits.
        if (closes)
            peer.close();
        const QString path = downloads() + QStringLiteral("/kept.txt");
        {
            // The inner block closes the file, so its text is on disk before the download starts.
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        Owned<CDlgRecFileTransfer> dialog(new CDlgRecFileTransfer(nullptr, offer(peer.url())));
        // The silence limit stays far off: the rate and the total limit end it.
        dialog->setTimeoutMs(60000);
        // At most 2 seconds for the whole download, with the rate looked at every 300 ms. A
        // minimum rate of 0 switches off that check, which leaves the endless body to the 2
        // seconds.
        dialog->setTimeLimits(2000, 300, minRate);
        dialog->show();
        dialog->pathEdit()->setText(path);
        desktop.answerButton(0); // replace it
        // The shortage starts only after the old file is written and only in rows that want it. It
        // is lifted again before the folder is read.
        std::optional<FullDisk> full;
        if (room >= 0)
            full.emplace(room);
        dialog->OnSave();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.window, 10000);
        full.reset();
        QCOMPARE(desktop.lastCall().caption, QStringLiteral("Error"));
        QVERIFY2(desktop.lastCall().text.contains(box), qPrintable(desktop.lastCall().text));
        QCOMPARE(readFile(path), QByteArray("old"));
        // The listing takes in hidden files, so a partial download under a temporary name would be
        // found. Only the old file may be there.
        QCOMPARE(QDir(downloads()).entryList(QDir::Files | QDir::Hidden | QDir::System),
            QStringList { "kept.txt" });
    }

    // A body that trickles in, a byte every tenth of a second, never lets the
    // silence limit run out; the rate it keeps ends it within the first
    // window, long before the limit of the whole download.
    void tricklingBodyFailsOnItsRate()
    {
        FakeDesktop desktop;
        FakeFilePeer peer;
        QVERIFY(peer.listen());
        peer.expectRequest().send(FakeFilePeer::header({ "HTTP/1.0 200 OK", "Content-Length: 100000" }));
        // The peer keeps adding a byte until the test ends. The timer is started after OnSave(),
        // so that the header goes first.
        QTimer drip;
        drip.setInterval(100);
        connect(&drip, &QTimer::timeout, &peer, [&peer] { peer.send("d"); });
        Owned<CDlgRecFileTransfer> dialog(new CDlgRecFileTransfer(nullptr, offer(peer.url())));
        dialog->setTimeoutMs(60000);
        // 50 bytes a half-second window wanted, 5 given; an hour for the whole.
        dialog->setTimeLimits(3600000, 500, 100);
        dialog->show();
        dialog->OnSave();
        drip.start();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.window, 10000);
        QCOMPARE(desktop.lastCall().text, DownloadError);
        // Although some bytes had arrived, no part of the file stays.
        QCOMPARE(QDir(downloads()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
    }

    // The minimum rate holds in every window of the download, not on the
    // average since its start, and the header counts as no body: a header
    // or a body that trickles fails, however fast it began. While the user
    // is asked about a very large file the peer's rate and silence do not
    // count: one who thinks it over for longer than a window keeps the
    // download. After the first bytes the peer sends a piece every DripMs.
    void rateIsKeptInEveryWindow_data()
    {
        QTest::addColumn<QByteArray>("first"); // sent at once on the request
        QTest::addColumn<QByteArray>("dripped");
        QTest::addColumn<int>("piece");
        QTest::addColumn<int>("thinkMs"); // how long the very large file question stays open
        QTest::addColumn<int>("reach"); // body bytes the download gets to, running; 0: it fails

        // Builds a header for a body of the given length, with one more line when the row wants
        // padding.
        const auto header = [](qint64 length, const QByteArray &more = QByteArray()) {
            QList<QByteArray> lines { "HTTP/1.0 200 OK", "Content-Length: " + QByteArray::number(length) };
            if (!more.isEmpty())
                lines << more;
            return FakeFilePeer::header(lines);
        };
        // Over 3000 bytes a second against the 500 wanted.
        const QByteArray steady(12000, 's');
        QTest::newRow("steady above the minimum") << header(100000) << steady << 100 << 0 << 6000;
        // One byte more than the limit above which the dialog asks. The first three bytes of the
        // body come at once; the rest drips on while the question is open, for 1000 ms or some
        // three windows.
        QTest::newRow("the question open for several windows")
            << header(CDlgRecFileTransfer::AskAboveBytes + 1) + "abc" << steady << 100 << 1000 << 6000;
        // Some 30 bytes a second after a start that would keep the average from
        // the start above the minimum for over a minute and a half.
        QTest::newRow("a fast start, then a trickle")
            << header(100000) + QByteArray(50000, 'f') << QByteArray(1000, 't') << 1 << 0 << 0;
        // The rate counts again once the question is answered.
        QTest::newRow("a trickle after the question")
            << header(CDlgRecFileTransfer::AskAboveBytes + 1) + "abc" << QByteArray(1000, 't') << 1 << 1000
            << 0;
        // Nothing comes at once and the header itself drips byte by byte. Its bytes keep the
        // silence limit from running out, so the download ends only if they are not counted
        // towards the rate.
        QTest::newRow("a trickling header")
            << QByteArray() << header(100000, "X-Padding: " + QByteArray(1000, 'x')) << 1 << 0 << 0;
    }
    void rateIsKeptInEveryWindow()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, dripped);
        QFETCH(int, piece);
        QFETCH(int, thinkMs);
        QFETCH(int, reach);
        // A window asks for 500 * 0.3 = 150 bytes. In it about ten pieces arrive: 1000 bytes in
        // the steady rows, about 10 in the trickling ones, so neither is near the border.
        constexpr int WindowMs = 300;
        constexpr int MinBytesPerSecond = 500;
        constexpr int DripMs = 30;
        // With less room the dialog would refuse the file for lack of space and never put the
        // question that the row is about.
        if (thinkMs > 0
            && QStorageInfo(downloads()).bytesAvailable() <= CDlgRecFileTransfer::AskAboveBytes + 1)
            QSKIP("the test disk has less free space than a very large file");

        WatchingDesktop desktop;
        // The user thinks while the event loop runs on, as it does under a
        // real message box: the peer's pieces come, the dialog's timers run.
        QElapsedTimer asked;
        desktop.onBox = [&](const Dialogs::MessageRequest &request) {
            // Error boxes pass at once; only the question about the size is held open.
            if (!request.text.contains(QLatin1String("very large")))
                return;
            // Started when the question comes up, so the time it measures includes the thinking.
            asked.start();
            QEventLoop thinking;
            QTimer::singleShot(thinkMs, &thinking, &QEventLoop::quit);
            thinking.exec();
        };
        desktop.answerButton(0); // Yes, should it be asked
        FakeFilePeer peer;
        QVERIFY(peer.listen());
        peer.expectRequest();
        if (!first.isEmpty())
            peer.send(first);
        qsizetype dripAt = 0;
        QTimer drip;
        drip.setInterval(DripMs);
        connect(&drip, &QTimer::timeout, &peer, [&] {
            // mid() gives a shorter or empty piece near the end instead of failing. The timer
            // stops once everything is sent.
            peer.send(dripped.mid(dripAt, piece));
            dripAt += piece;
            if (dripAt >= dripped.size())
                drip.stop();
        });

        Owned<CDlgRecFileTransfer> dialog(new CDlgRecFileTransfer(nullptr, offer(peer.url())));
        // Silence longer than that would end the download as well.
        dialog->setTimeoutMs(800);
        // The hour for the whole download keeps that limit out of play.
        dialog->setTimeLimits(3600000, WindowMs, MinBytesPerSecond);
        dialog->show();
        dialog->OnSave();
        drip.start();
        if (reach == 0) {
            QTRY_VERIFY_WITH_TIMEOUT(!dialog.window, 5000);
            // A failure after the question leaves two boxes, the question and the error. Without a
            // question there is only the error.
            QCOMPARE(desktop.calls.size(), thinkMs > 0 ? 2 : 1);
            QCOMPARE(desktop.lastCall().text, DownloadError);
            QCOMPARE(QDir(downloads()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
            return;
        }
        // Stops waiting when the dialog is gone too, so that the next check can report which boxes
        // came up.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.window || dialog->received() >= reach, 10000);
        QStringList boxes;
        for (const FakeDesktop::Call &call : desktop.calls)
            boxes << call.text;
        QVERIFY2(dialog.window, qPrintable(boxes.join('|')));
        // The goal is 6000 of the 12000 dripped bytes, some 1.8 seconds in. A peer still sending
        // shows that the download was judged while it was running.
        QVERIFY(drip.isActive());
        QCOMPARE(boxes.size(), thinkMs > 0 ? 1 : 0);
        if (thinkMs > 0) {
            QVERIFY2(boxes.first().contains(QLatin1String("very large")), qPrintable(boxes.first()));
            // Enough windows ran after the answer to see the rate kept.
            QVERIFY(asked.elapsed() >= thinkMs + 2 * WindowMs);
        }
        // The peer gathers its complaints during the test, since a failure in its own slots would
        // not stop the test.
        QVERIFY2(peer.failures().isEmpty(), qPrintable(peer.failures().join('\n')));
    }

    // A window that brings just the minimum keeps the download: with no rate
    // asked, a pause of several windows is none too slow.
    void windowOfJustTheMinimumKeepsTheDownload()
    {
        FakeDesktop desktop;
        FakeFilePeer peer;
        QVERIFY(peer.listen());
        const QByteArray reply = FakeFilePeer::reply("after a pause");
        // Holds back the last five of the 13 body bytes, so eight arrive and the download has to
        // wait for the rest.
        peer.expectRequest().send(reply.left(reply.size() - 5));
        Owned<CDlgRecFileTransfer> dialog(new CDlgRecFileTransfer(nullptr, offer(peer.url())));
        dialog->setTimeoutMs(60000);
        // Windows of 100 ms with a minimum of 0: the pause of 500 ms covers about five of them in
        // which nothing comes. Zero bytes meet a minimum of zero, so none may end the download.
        dialog->setTimeLimits(3600000, 100, 0);
        dialog->show();
        QSignalSpy received(dialog.get(), &CDlgRecFileTransfer::aFileReceived);
        dialog->OnSave();
        QVERIFY(waitReceived(dialog, QByteArray("after a pause").size() - 5));
        QTimer::singleShot(500, &peer, [&peer, &reply] { peer.send(reply.right(5)).close(); });
        QVERIFY(received.wait(5000));
        QCOMPARE(readFile(downloads() + QStringLiteral("/notes.txt")), QByteArray("after a pause"));
    }

    // Bytes past the announced length end the download as they come, with
    // the peer still connected, and none of them is ever on disk: not
    // together with the last bytes of the body, not in a chunk of their own.
    void bodyPastItsLengthNeverReachesTheDisk_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("more"); // sent once the body is read

        const QByteArray body(3000, 'b');
        // The extra byte comes with the body, so the dialog has to cut what it read before writing
        // it. In the other rows the whole body is in and the extra arrives on its own.
        QTest::newRow("one byte over, with the body") << body + "x" << QByteArray();
        QTest::newRow("a chunk over, after the body") << body << QByteArray(64 * 1024, 'x');
        QTest::newRow("one byte over, after the body") << body << QByteArray("x");
    }
    void bodyPastItsLengthNeverReachesTheDisk()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, more);
        constexpr qint64 Announced = 3000;
        FakeDesktop desktop;
        FakeFilePeer peer;
        QVERIFY(peer.listen());
        peer.expectRequest().send(
            FakeFilePeer::header({ "HTTP/1.0 200 OK", "Content-Length: " + QByteArray::number(Announced) })
            + body);
        Owned<CDlgRecFileTransfer> dialog(new CDlgRecFileTransfer(nullptr, offer(peer.url())));
        // Only the bytes too many can end it soon: the peer stays connected.
        dialog->setTimeoutMs(60000);
        dialog->setTimeLimits(3600000, 60000, 0);
        dialog->show();
        dialog->OnSave();
        qint64 largest = 0;
        // Notes the largest size of any file seen in the folder and tells whether the dialog is
        // gone. Called over and over while waiting, it also sees the temporary file, which is
        // removed before the test could look at the end.
        const auto watch = [&] {
            for (const QFileInfo &file :
                QDir(downloads()).entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
                largest = qMax(largest, file.size());
            return !dialog.window;
        };
        if (!more.isEmpty()) {
            // The watch comes first: it records the size on every turn, and received() may be
            // called only while the dialog exists. The extra bytes are sent once the full body is
            // in.
            QTRY_VERIFY_WITH_TIMEOUT(!watch() && dialog->received() == Announced, 10000);
            peer.send(more);
        }
        QTRY_VERIFY_WITH_TIMEOUT(watch(), 10000);
        // A file of just the 3000 announced bytes is allowed; one byte more means the surplus was
        // written.
        QVERIFY2(largest <= Announced, qPrintable(QString::number(largest)));
        QCOMPARE(desktop.lastCall().text, DownloadError);
        QCOMPARE(QDir(downloads()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
    }

    void cancelLeavesNothing()
    {
        FakeDesktop desktop;
        FakeFilePeer peer;
        QVERIFY(peer.listen());
        // 5000 of 100000 bytes and no close, so the download is surely still running when Cancel
        // is pressed.
        peer.expectRequest().send(
            FakeFilePeer::header({ "HTTP/1.0 200 OK", "Content-Length: 100000" }) + QByteArray(5000, 'p'));
        Owned<CDlgRecFileTransfer> dialog(new CDlgRecFileTransfer(nullptr, offer(peer.url())));
        dialog->show();
        dialog->OnSave();
        QVERIFY2(waitReceived(dialog, 5000), "the download ended before it was cancelled");
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!dialog.window);
        // The user ended it, so no error box may follow.
        QVERIFY(desktop.calls.isEmpty());
        QCOMPARE(QDir(downloads()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
    }

    // A very large file is fetched only when the user wants it.
    void veryLargeFileIsAskedAbout()
    {
        const qint64 length = CDlgRecFileTransfer::AskAboveBytes + 1;
        // A disk without that much room would bring up the error about space instead of the
        // question.
        if (QStorageInfo(downloads()).bytesAvailable() <= length)
            QSKIP("the test disk has less free space than a very large file");
        FakeDesktop desktop;
        FakeFilePeer peer;
        QVERIFY(peer.listen());
        peer.expectRequest().send(
            FakeFilePeer::header({ "HTTP/1.0 200 OK", "Content-Length: " + QByteArray::number(length) })
            + "abc");
        Owned<CDlgRecFileTransfer> dialog(new CDlgRecFileTransfer(nullptr, offer(peer.url())));
        dialog->show();
        desktop.answerButton(1); // No
        dialog->OnSave();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.window, 10000);
        // The question is the only box: after a No there is no error on top of it.
        QCOMPARE(desktop.calls.size(), 1);
        QCOMPARE(desktop.lastCall().icon, Dialogs::Icon::Warning);
        QVERIFY(desktop.lastCall().text.contains(QLatin1String("very large")));
        QCOMPARE(QDir(downloads()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
    }

    // A body past the limit is asked about once, before it comes when its
    // length is told, else once it grows that large however much more
    // comes, and before a byte past the limit is written; the question
    // tells the size, and the file arrives only when wanted. A body of just
    // the limit is not asked about.
    void largeBodiesAreAskedAbout_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("askAbove");
        QTest::addColumn<bool>("wanted");
        QTest::addColumn<int>("megabytes"); // in the question; -1: no question
        QTest::addColumn<QByteArray>("file");
        const QByteArray body(5000, 'w');
        // No length and no chunks, so the body ends where the peer closes and its size is not
        // known beforehand.
        const QByteArray toClose = FakeFilePeer::header({ "HTTP/1.0 200 OK" }) + body;
        // In chunks of 700, four bring 2800 bytes and the fifth would reach 3500, past the limit
        // of 3000. The question shows 0 MB, as 5000 bytes are less than one.
        QTest::newRow("chunks, wanted") << FakeFilePeer::chunked(body, 700) << 3000 << true << 0 << body;
        QTest::newRow("chunks, not wanted") << FakeFilePeer::chunked(body, 700) << 3000 << false << 0 << body;
        QTest::newRow("to the close, wanted") << toClose << 3000 << true << 0 << body;
        QTest::newRow("to the close, not wanted") << toClose << 3000 << false << 0 << body;
        // A body of 5000 bytes against a limit of 5000: the limit itself is still allowed. The
        // rows with 4999 are one byte beyond it.
        QTest::newRow("to the close, just the limit") << toClose << 5000 << true << -1 << body;
        QTest::newRow("chunks, just the limit")
            << FakeFilePeer::chunked(body, 700) << 5000 << true << -1 << body;
        QTest::newRow("a length just the limit") << FakeFilePeer::reply(body) << 5000 << true << -1 << body;
        QTest::newRow("a length past the limit, wanted")
            << FakeFilePeer::reply(body) << 4999 << true << 0 << body;
        QTest::newRow("a length past the limit, not wanted")
            << FakeFilePeer::reply(body) << 4999 << false << 0 << body;
        // The size of what has come when the limit is passed.
        const QByteArray large(3 << 20, 'L');
        // The length is known at the start, so the question tells the full 3 MB. In the chunked
        // row below only what has come can be told, which is 2 MB when the limit is passed.
        QTest::newRow("a length of megabytes")
            << FakeFilePeer::reply(large) << (2 << 20) << true << 3 << large;
        QTest::newRow("chunks of megabytes")
            << FakeFilePeer::chunked(large, 50000) << (2 << 20) << true << 2 << large;
    }
    void largeBodiesAreAskedAbout()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, askAbove);
        QFETCH(bool, wanted);
        QFETCH(int, megabytes);
        QFETCH(QByteArray, file);
        WatchingDesktop desktop;
        FakeFilePeer peer;
        QVERIFY(peer.listen());
        // The small replies come in pieces of 500 bytes, so the limit is crossed between two
        // reads. The large ones are sent unsplit.
        peer.expectRequest().send(reply, reply.size() > 100000 ? 0 : 500).close();
        Owned<CDlgRecFileTransfer> dialog(new CDlgRecFileTransfer(nullptr, offer(peer.url())));
        // A low limit lets the test use small bodies in place of the gigantic ones that the real
        // limit would need.
        dialog->setAskAbove(askAbove);
        qint64 receivedWhenAsked = -1;
        // Notes how much had been taken when the question came up. It stays at -1 if it never did.
        desktop.onBox = [&](const Dialogs::MessageRequest &request) {
            if (request.text.contains(QLatin1String("very large")))
                receivedWhenAsked = dialog->received();
        };
        dialog->show();
        QSignalSpy received(dialog.get(), &CDlgRecFileTransfer::aFileReceived);
        desktop.answerButton(wanted ? 0 : 1);
        dialog->OnSave();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.window, 10000);
        QVERIFY(!desktop.calls.isEmpty());
        if (megabytes >= 0) {
            QCOMPARE(desktop.calls.first().text,
                QStringLiteral("The file is very large (%1 MB). Do you want to download it?").arg(megabytes));
            // Zero when the length was announced, otherwise at most the limit: the bytes beyond it
            // must wait for the answer.
            QVERIFY2(receivedWhenAsked >= 0 && receivedWhenAsked <= askAbove,
                qPrintable(QString::number(receivedWhenAsked)));
        }
        if (!wanted) {
            QCOMPARE(desktop.calls.size(), 1);
            QCOMPARE(received.count(), 0);
            QCOMPARE(QDir(downloads()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
            return;
        }
        // The question, where there was one, and the success box.
        QCOMPARE(desktop.calls.size(), megabytes >= 0 ? 2 : 1);
        QCOMPARE(desktop.lastCall().caption, QStringLiteral("Success"));
        // Compared inside QVERIFY, so a mismatch does not print megabytes of content.
        QVERIFY(readFile(downloads() + QStringLiteral("/notes.txt")) == file);
    }

    // The sender, file and description lines stand whole in their box, in
    // the fonts of this desktop, with nothing to scroll.
    void informationLinesStandWhole()
    {
        SendFileQuery query
            = offer(QStringLiteral("http://127.0.0.1:9/k/lake.jpg"), QStringLiteral("The lake"));
        query.from = QStringLiteral("alice@tessaline.net/home");
        Owned<CDlgRecFileTransfer> dialog(new CDlgRecFileTransfer(nullptr, query));
        dialog->show();
        // The layout has its final size only once the window is on the screen; measured earlier,
        // the heights could be wrong.
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        CSkinRichEdit *info = dialog->infoView();
        QTextDocument *document = info->document();
        // The text is as high as the document, the visible part as high as the viewport. If the
        // first is no larger, no line is cut off.
        QVERIFY2(document->size().height() <= info->viewport()->height(),
            qPrintable(
                QStringLiteral("%1 > %2").arg(document->size().height()).arg(info->viewport()->height())));
        QCOMPARE(info->verticalScrollBar()->value(), 0);
        QVERIFY(!info->verticalScrollBar()->isVisible());
    }

    // Where a desktop's font stands taller, the type gets smaller until the
    // lines fit; it never grows past its size.
    void infoFontFitsItsLines_data()
    {
        QTest::addColumn<int>("height");
        QTest::newRow("room to spare") << 60;
        QTest::newRow("the box") << 36;
        QTest::newRow("a tight box") << 28;
        QTest::newRow("too small for any") << 6;
    }
    void infoFontFitsItsLines()
    {
        QFETCH(int, height);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(CDlgRecFileTransfer::InfoPixelSize);
        // Asks for three lines in the given height, which is how many the dialog's information
        // has: sender, file and description.
        const QFont fitted = CDlgRecFileTransfer::fittingFont(font, 3, height);
        QVERIFY(fitted.pixelSize() <= CDlgRecFileTransfer::InfoPixelSize);
        QVERIFY(fitted.pixelSize() >= CDlgRecFileTransfer::MinInfoPixelSize);
        QCOMPARE(fitted.family(), font.family());
        const auto spacing = [](const QFont &f) { return QFontMetricsF(f).lineSpacing() * 3; };
        // At the smallest size the lines may still be too high, as in the row with 6 pixels. In
        // that case the size is not reduced further, so there is nothing to check.
        if (fitted.pixelSize() > CDlgRecFileTransfer::MinInfoPixelSize)
            QVERIFY(spacing(fitted) <= height);
        // Where the type was made smaller, one pixel more must not fit. This shows that the
        // largest fitting size was taken and not just some small one.
        if (fitted.pixelSize() < CDlgRecFileTransfer::InfoPixelSize) {
            QFont larger = fitted;
            larger.setPixelSize(fitted.pixelSize() + 1);
            QVERIFY(spacing(larger) > height);
        }
    }

    void hostileAddressesMakeNoFile_data()
    {
        QTest::addColumn<QString>("url");
        // Each row breaks one rule: the scheme, the port, the host, a character that may not stand
        // in an address, or a user part. The file name is ordinary in all of them, so only the
        // address can be the reason for the refusal.
        QTest::newRow("ftp") << "ftp://127.0.0.1:8010/k/a.txt";
        QTest::newRow("no scheme") << "127.0.0.1:8010/k/a.txt";
        QTest::newRow("empty port") << "http://127.0.0.1:/k/a.txt";
        QTest::newRow("port 0") << "http://127.0.0.1:0/k/a.txt";
        QTest::newRow("port 70000") << "http://127.0.0.1:70000/k/a.txt";
        QTest::newRow("no host") << "http://:8010/k/a.txt";
        QTest::newRow("CR") << "http://127.0.0.1:8010/k/a\r.txt";
        // Written into the request as it stands, the line feed would start a header line of its
        // own.
        QTest::newRow("LF") << "http://127.0.0.1:8010/k/a\nHost: x/a.txt";
        QTest::newRow("blank") << "http://127.0.0.1:8010/k/a b.txt";
        QTest::newRow("user part") << "http://user@127.0.0.1:8010/k/a.txt";
        QTest::newRow("https user part") << "https://user:pw@127.0.0.1/k/a.txt";
        QTest::newRow("bracketed name") << "http://[evil.example]/k/a.txt";
        QTest::newRow("tab") << "http://127.0.0.1/k/a\t.txt";
    }

    // The addresses of other servers: the scheme's port unless one is
    // given, the Host line naming the port only then, a path where none is
    // given, the query kept, the fragment left out, what is not ASCII
    // escaped as UTF-8.
    void requestsForAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QByteArray>("request");

        // Spells out the full request, so the rows also fix the order of the header lines and the
        // blank line at the end.
        const auto request = [](const QByteArray &resource, const QByteArray &host) {
            return "GET " + resource + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
        };
        QTest::newRow("own file server") << "http://10.0.0.2:8010/k3y/notes.txt" << false << "10.0.0.2"
                                         << 8010 << request("/k3y/notes.txt", "10.0.0.2:8010");
        QTest::newRow("web server") << "http://files.example/a/b.pdf" << false << "files.example" << 80
                                    << request("/a/b.pdf", "files.example");
        // The scheme is read without regard to case. Port 80 is written out but is the scheme's
        // own, so the Host line leaves it away.
        QTest::newRow("upper-case scheme") << "HTTP://files.example:80/b.pdf" << false << "files.example"
                                           << 80 << request("/b.pdf", "files.example");
        QTest::newRow("https") << "https://upload.example/x/r.pdf" << true << "upload.example" << 443
                               << request("/x/r.pdf", "upload.example");
        QTest::newRow("https on its own port")
            << "HTTPS://upload.example:8443/r.pdf" << true << "upload.example" << 8443
            << request("/r.pdf", "upload.example:8443");
        // Port 80 is unusual for this scheme and is therefore named. What counts is the scheme's
        // own port, not whether the number is 80.
        QTest::newRow("https on port 80") << "https://upload.example:80/r.pdf" << true << "upload.example"
                                          << 80 << request("/r.pdf", "upload.example:80");
        QTest::newRow("no path") << "http://files.example" << false << "files.example" << 80
                                 << request("/", "files.example");
        QTest::newRow("a port, no path") << "http://files.example:8080" << false << "files.example" << 8080
                                         << request("/", "files.example:8080");
        QTest::newRow("query and fragment")
            << "http://files.example/get?id=7&n=a#top" << false << "files.example" << 80
            << request("/get?id=7&n=a", "files.example");
        // The query needs a path before it, so a slash is put in front of the question mark.
        QTest::newRow("query without path") << "http://files.example?id=7" << false << "files.example" << 80
                                            << request("/?id=7", "files.example");
        // The brackets are taken off for the connection, which wants the bare address, and kept in
        // the Host line, where they set its colons apart from the port.
        QTest::newRow("IPv6") << "http://[::1]:8010/k/a.txt" << false << "::1" << 8010
                              << request("/k/a.txt", "[::1]:8010");
        // Only what is not ASCII gets escaped. The %20 already there stays as it is and does not
        // become %2520.
        QTest::newRow("not ASCII") << "http://files.example/\u00e9t\u00e9%20.txt" << false << "files.example"
                                   << 80 << request("/%C3%A9t%C3%A9%20.txt", "files.example");
        // U+0100 is C4 80 in UTF-8. Its second byte is the first value above ASCII, so a test that
        // is off by one would let it through unescaped.
        QTest::newRow("not ASCII, with a byte 0x80")
            << "http://files.example/\u0100.txt" << false << "files.example" << 80
            << request("/%C4%80.txt", "files.example");
    }
    void requestsForAddresses()
    {
        QFETCH(QString, url);
        QFETCH(bool, tls);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QByteArray, request);
        CDlgRecFileTransfer::Target target;
        // The target holds meaningful values only after parseUrl() has returned true, so this
        // check comes first.
        QVERIFY(CDlgRecFileTransfer::parseUrl(url, &target));
        QCOMPARE(target.tls, tls);
        QCOMPARE(target.host, host);
        QCOMPARE(int(target.port), port);
        QCOMPARE(CDlgRecFileTransfer::request(target), request);
    }

    void hostileAddressesMakeNoFile()
    {
        QFETCH(QString, url);
        FakeDesktop desktop;
        Owned<CDlgRecFileTransfer> dialog(new CDlgRecFileTransfer(nullptr, offer(url)));
        dialog->show();
        // The path is one that could be created, so a file there would show that the dialog made
        // it before looking at the address.
        dialog->pathEdit()->setText(downloads() + QStringLiteral("/target.bin"));
        dialog->OnSave();
        QCOMPARE(desktop.lastCall().caption, QStringLiteral("Error"));
        QCOMPARE(desktop.lastCall().text, DownloadError);
        // A bad address closes the dialog, unlike a bad path: the user can choose another path but
        // cannot change the address.
        QTRY_VERIFY(!dialog.window);
        QVERIFY(!QFileInfo::exists(downloads() + QStringLiteral("/target.bin")));
    }

    void existingFileIsReplacedOnlyAfterAsking()
    {
        FakeDesktop desktop;
        FakeFilePeer peer;
        QVERIFY(peer.listen());
        const QString path = downloads() + QStringLiteral("/keep & <mine>.txt");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("old");
        }
        Owned<CDlgRecFileTransfer> dialog(new CDlgRecFileTransfer(nullptr, offer(peer.url())));
        dialog->show();
        dialog->pathEdit()->setText(path);
        desktop.answerButton(1); // No
        dialog->OnSave();
        QCOMPARE(desktop.lastCall().icon, Dialogs::Icon::Warning);
        // The name reads as written in the box, "&" and "<" included.
        const QString asked = desktop.lastCall().text;
        // Shows the text as a message box does: as markup if it looks like it, else as plain text.
        // Either way the name has to come out as it was written.
        QTextDocument box;
        if (Qt::mightBeRichText(asked))
            box.setHtml(asked);
        else
            box.setPlainText(asked);
        QVERIFY2(box.toPlainText().contains(QLatin1String("/keep & <mine>.txt already exists")),
            qPrintable(asked));
        QVERIFY(dialog->acceptButton()->isEnabled());
        // After a No the dialog is back where it was, with no connection made and the old file
        // whole.
        QVERIFY(dialog->pathEdit()->isEnabled());
        QCOMPARE(readFile(path), QByteArray("old"));
        QCOMPARE(peer.connectionCount(), 0);

        // The save chooser confirmed the path: no second question.
        peer.expectRequest().send(FakeFilePeer::reply("new")).close();
        // The chooser returns the same path as before. What differs is that the user has now
        // confirmed it there.
        desktop.answerText(path);
        dialog->OnBrowse();
        QCOMPARE(desktop.lastCall().caption, QStringLiteral("Save file"));
        QCOMPARE(desktop.lastCall().filter, QStringLiteral("All files (*)"));
        const int questions = desktop.calls.size();
        QSignalSpy received(dialog.get(), &CDlgRecFileTransfer::aFileReceived);
        dialog->OnSave();
        // Compared right after OnSave(), before the event loop runs on, because the success box at
        // the end would add to the count.
        QCOMPARE(desktop.calls.size(), questions);
        QVERIFY(received.wait(5000));
        QCOMPARE(readFile(path), QByteArray("new"));
    }

    void fileThatCannotBeCreated()
    {
        FakeDesktop desktop;
        FakeFilePeer peer;
        QVERIFY(peer.listen());
        Owned<CDlgRecFileTransfer> dialog(new CDlgRecFileTransfer(nullptr, offer(peer.url())));
        dialog->show();
        // A folder cannot be opened as a file, which makes the creation fail in a way that does
        // not depend on permissions.
        dialog->pathEdit()->setText(downloads());
        dialog->OnSave();
        QCOMPARE(desktop.lastCall().text, QStringLiteral("Error! Unable to create the file."));
        QVERIFY(dialog.window);
        // The user may choose another path.
        QVERIFY(dialog->acceptButton()->isEnabled());
        QVERIFY(dialog->browseButton()->isEnabled());
        QVERIFY(dialog->cancelButton()->isEnabled());
        QCOMPARE(peer.connectionCount(), 0);
    }

    // ---- Receive dialog against a scripted peer -----------------------------

    void repliesOfTheScriptedPeer_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("chunk");
        QTest::addColumn<bool>("closes"); // the peer closes after the reply
        // A null array and an empty one mean different things: QByteArray() stands for a failure,
        // QByteArray("") for a file of no bytes. They compare as equal, so the test asks isNull().
        QTest::addColumn<QByteArray>("file"); // null: the download fails
        QTest::addColumn<QString>("box"); // the error box, when it says more than that it failed

        const QByteArray body("hello world\n\nand more");
        const QString failed;
        const auto header = [](const QList<QByteArray> &lines) { return FakeFilePeer::header(lines); };
        QTest::newRow("LF header") << FakeFilePeer::reply(body) << 0 << true << body << failed;
        QTest::newRow("CRLF header") << FakeFilePeer::reply(body, true) << 0 << true << body << failed;
        // Sent a byte at a time, so each line end and the blank line after the header are split
        // across reads at some point.
        QTest::newRow("split at every byte") << FakeFilePeer::reply(body) << 1 << true << body << failed;
        QTest::newRow("CRLF split at every byte")
            << FakeFilePeer::reply(body, true) << 1 << true << body << failed;
        // The body looks like a header line followed by a blank line. Only the first blank line
        // ends the header, and what comes after it is content.
        const QByteArray tricky("Content-Length: 5\n\nabc");
        QTest::newRow("length inside the body")
            << FakeFilePeer::reply(tricky) << 7 << true << tricky << failed;
        QTest::newRow("empty file") << FakeFilePeer::reply(QByteArray()) << 0 << true << QByteArray("")
                                    << failed;
        // Without a length the close is the only mark of the end, so it counts as success here. In
        // the next row it never comes and the silence limit ends the download as a failure.
        QTest::newRow("no length: to the close")
            << header({ "HTTP/1.0 200 OK" }) + body << 0 << true << body << failed;
        QTest::newRow("no length, never closed")
            << header({ "HTTP/1.0 200 OK" }) + body << 0 << false << QByteArray() << failed;
        QTest::newRow("status 201") << header({ "HTTP/1.1 201 Created", "Content-Length: 3" }) + "abc" << 0
                                    << true << QByteArray("abc") << failed;
        // This status never has a body, so the file is complete and empty without a length. Bytes
        // after it, as in the next row, make it a failure.
        QTest::newRow("status 204") << header({ "HTTP/1.1 204 No Content" }) << 0 << true << QByteArray("")
                                    << failed;
        QTest::newRow("status 204 with bytes after it")
            << header({ "HTTP/1.1 204 No Content" }) + "abc" << 0 << true << QByteArray() << failed;
        // A location matters only for the 300s. The rows with 299 and 400 test both sides of that
        // range.
        QTest::newRow("success beside a location")
            << header({ "HTTP/1.1 200 OK", "Location: /elsewhere.txt", "Content-Length: 3" }) + "abc" << 0
            << true << QByteArray("abc") << failed;
        QTest::newRow("status 299 beside a location")
            << header({ "HTTP/1.1 299 Odd", "Location: /elsewhere.txt", "Content-Length: 3" }) + "abc" << 0
            << true << QByteArray("abc") << failed;
        QTest::newRow("status 400 beside a location")
            << header({ "HTTP/1.1 400 Bad Request", "Location: /elsewhere.txt", "Content-Length: 0" }) << 0
            << true << QByteArray() << "the server answered 400 Bad Request.";
        QTest::newRow("names and codings in capitals")
            << header({ "HTTP/1.1 200 OK", "TRANSFER-ENCODING: Chunked" }) + "3\r\nabc\r\n0\r\n\r\n"
            << 0 << true << QByteArray("abc") << failed;
        // "identity" means no coding at all, so the length stays in force.
        QTest::newRow("identity coding beside a length")
            << header({ "HTTP/1.1 200 OK", "Transfer-Encoding: identity", "Content-Length: 3" }) + "abc" << 0
            << true << QByteArray("abc") << failed;
        QTest::newRow("status 404") << header({ "HTTP/1.0 404 Not Found", "Content-Length: 3" }) + "abc" << 0
                                    << true << QByteArray() << "the server answered 404 Not Found.";
        QTest::newRow("status 500 without a reason") << header({ "HTTP/1.1 500", "Content-Length: 0" }) << 0
                                                     << true << QByteArray() << "the server answered 500.";
        QTest::newRow("status 199") << header({ "HTTP/1.1 199 Odd", "Content-Length: 0" }) << 0 << true
                                    << QByteArray() << "the server answered 199 Odd.";
        QTest::newRow("status 300 without a location")
            << header({ "HTTP/1.1 300 Multiple Choices", "Content-Length: 0" }) << 0 << true << QByteArray()
            << "the server answered 300 Multiple Choices.";
        // The control characters are removed and the reason is cut to 80 characters: "No
        // <b>way</b>" has 13, which leaves room for 67 times "y". The tags must show as text.
        QTest::newRow("reason with controls")
            << header({ "HTTP/1.1 403 No\x01 <b>way</b>\x7f" + QByteArray(200, 'y') }) << 0 << true
            << QByteArray() << "the server answered 403 No <b>way</b>" + QString(67, QLatin1Char('y')) + ".";
        QTest::newRow("not HTTP") << header({ "SSH-2.0 hello", "Content-Length: 3" }) + "abc" << 0 << true
                                  << QByteArray() << failed;
        QTest::newRow("HTTP/2 status line") << header({ "HTTP/2 200 OK", "Content-Length: 3" }) + "abc" << 0
                                            << true << QByteArray() << failed;
        QTest::newRow("malformed length") << header({ "HTTP/1.0 200 OK", "Content-Length: 3x" }) + "abc" << 0
                                          << true << QByteArray() << failed;
        QTest::newRow("negative length") << header({ "HTTP/1.0 200 OK", "Content-Length: -3" }) + "abc" << 0
                                         << true << QByteArray() << failed;
        // Both lines say the same, yet a repeated length is refused.
        QTest::newRow("duplicate length")
            << header({ "HTTP/1.0 200 OK", "Content-Length: 3", "Content-Length: 3" }) + "abc" << 0 << true
            << QByteArray() << failed;
        // Twenty nines are more than 64 bits can hold. The number must be refused and not wrap
        // round to a small one.
        QTest::newRow("over-long length")
            << header({ "HTTP/1.0 200 OK", "Content-Length: 99999999999999999999" }) + "abc" << 0 << true
            << QByteArray() << failed;
        QTest::newRow("body longer") << header({ "HTTP/1.0 200 OK", "Content-Length: 3" }) + "abcd" << 0
                                     << true << QByteArray() << failed;
        // The close comes after four of nine bytes. With a length given, a close before the end is
        // a failure.
        QTest::newRow("body shorter") << header({ "HTTP/1.0 200 OK", "Content-Length: 9" }) + "abcd" << 0
                                      << true << QByteArray() << failed;
        QTest::newRow("early close") << QByteArray("HTTP/1.0 200 OK\nContent-Len") << 0 << true
                                     << QByteArray() << failed;
        // The header, without its blank line, may be 16 KiB long.
        const auto padded = [&](int padding) {
            // The three lines have 15, 17 and 11 characters before the padding and two line ends
            // between them, 45 bytes together. A padding of 16384 - 45 so gives a header of just
            // 16384 bytes, and one more goes past the bound.
            return header(
                       { "HTTP/1.0 200 OK", "Content-Length: 3", "X-Padding: " + QByteArray(padding, 'p') })
                + "abc";
        };
        QTest::newRow("largest header") << padded(16384 - 45) << 0 << true << QByteArray("abc") << failed;
        QTest::newRow("header a byte too long") << padded(16384 - 44) << 0 << true << QByteArray() << failed;
        // No line ever ends and the peer stays connected. The size bound stops it, so the header
        // is not gathered without limit.
        QTest::newRow("header without end") << QByteArray(20000, 'x') << 0 << false << QByteArray() << failed;
        QTest::newRow("silence") << QByteArray() << 0 << false << QByteArray() << failed;

        // Chunked replies, as standard web servers send a body they do not
        // know the length of.
        const QByteArray big = QByteArray(70000, 'c') + "end";
        QTest::newRow("chunked") << FakeFilePeer::chunked(body, 5) << 0 << true << body << failed;
        QTest::newRow("chunked, split at every byte")
            << FakeFilePeer::chunked(body, 4) << 1 << true << body << failed;
        QTest::newRow("chunked, large chunks")
            << FakeFilePeer::chunked(big, 30000) << 0 << true << big << failed;
        QTest::newRow("chunked with extensions")
            << FakeFilePeer::chunked(body, 6, ";name=\"x\"") << 3 << true << body << failed;
        // The length says 2 but the chunk has 3 bytes. The chunked coding wins and the length is
        // ignored.
        QTest::newRow("chunked beside a length")
            << header({ "HTTP/1.1 200 OK", "Content-Length: 2", "Transfer-Encoding: chunked" })
                + "3\r\nabc\r\n0\r\n\r\n"
            << 0 << true << QByteArray("abc") << failed;
        const QByteArray te = header({ "HTTP/1.1 200 OK", "Transfer-Encoding: chunked" });
        // The size 1A is 26 in hex, the number of letters in the alphabet. The trailer line after
        // the last chunk is read and dropped.
        QTest::newRow("chunked, upper-case hex, LF lines and a trailer")
            << te + "1A\nabcdefghijklmnopqrstuvwxyz\n0\nX-Sum: 1\n\n"
            << 0 << true << QByteArray("abcdefghijklmnopqrstuvwxyz") << failed;
        // The connection closes without the chunk of size 0, so the file may be cut short and is
        // not kept. In the next row just the blank line after that chunk is missing, and that
        // fails too.
        QTest::newRow("chunked, no last chunk") << te + "3\r\nabc\r\n" << 0 << true << QByteArray() << failed;
        QTest::newRow("chunked, no trailer end") << te + "3\r\nabc\r\n0\r\n"
                                                 << 0 << true << QByteArray() << failed;
        // After three bytes a line end has to follow, but a fourth letter comes.
        QTest::newRow("chunked, data longer than its size") << te + "3\r\nabcd\r\n0\r\n\r\n"
                                                            << 0 << true << QByteArray() << failed;
        QTest::newRow("chunked, size not hex") << te + "xyz\r\nabc\r\n0\r\n\r\n"
                                               << 0 << true << QByteArray() << failed;
        QTest::newRow("chunked, negative size") << te + "-3\r\nabc\r\n0\r\n\r\n"
                                                << 0 << true << QByteArray() << failed;
        // Sixteen hex digits make 2 to the 60th, which still fits 64 bits. It is refused for its
        // size, not because it overflows.
        QTest::newRow("chunked, size too large")
            << te + "1000000000000000\r\nabc" << 0 << true << QByteArray() << failed;
        // Leading zeros keep the value at 0 for ever. The length of the line has to be bounded,
        // since the number never gets too large.
        QTest::newRow("chunked, endless size line")
            << te + QByteArray(5000, '0') << 0 << false << QByteArray() << failed;
        QTest::newRow("chunked, endless trailer")
            << te + "0\r\n" + QByteArray(20000, 't') << 0 << false << QByteArray() << failed;
        QByteArray trailer;
        // Twenty lines of about 1000 bytes. Each is short enough alone; together they pass the
        // 16384 bytes allowed for a header, so the bound has to hold for the trailer as a whole.
        for (int line = 0; line < 20; ++line)
            trailer += "X-T" + QByteArray::number(line) + ": " + QByteArray(1000, 't') + "\r\n";
        QTest::newRow("chunked, trailer lines past the header's size") << te + "0\r\n" + trailer + "\r\n"
                                                                       << 0 << true << QByteArray() << failed;
        QTest::newRow("chunked, size line past its bound")
            << te + "3;" + QByteArray(2000, 'e') + "\r\nabc\r\n0\r\n\r\n"
            << 0 << true << QByteArray() << failed;
        QTest::newRow("chunked, bytes after the last chunk")
            << te + "1\r\na\r\n0\r\n\r\nmore" << 0 << true << QByteArray() << failed;
        // "chunked" is understood but the coding beneath it is not. Saving the packed bytes as if
        // they were the file would be wrong, so the download fails.
        QTest::newRow("gzip coding") << header({ "HTTP/1.1 200 OK", "Transfer-Encoding: gzip, chunked" })
                + "3\r\nabc\r\n0\r\n\r\n"
                                     << 0 << true << QByteArray() << failed;
    }

    void repliesOfTheScriptedPeer()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, chunk);
        QFETCH(bool, closes);
        QFETCH(QByteArray, file);
        QFETCH(QString, box);

        FakeDesktop desktop;
        FakeFilePeer peer;
        QVERIFY(peer.listen());
        peer.setOffer(QStringLiteral("Zx9"), QStringLiteral("notes.txt"));
        peer.expectRequest();
        // A row without a reply queues nothing, so the peer takes the request and stays silent.
        if (!reply.isEmpty())
            peer.send(reply, chunk);
        if (closes)
            peer.close();

        Owned<CDlgRecFileTransfer> dialog(new CDlgRecFileTransfer(nullptr, offer(peer.url())));
        // Short, because rows whose peer neither answers nor closes end only by this limit.
        dialog->setTimeoutMs(500);
        dialog->show();
        QSignalSpy received(dialog.get(), &CDlgRecFileTransfer::aFileReceived);
        const QString path = downloads() + QStringLiteral("/notes.txt");
        QCOMPARE(dialog->pathEdit()->text(), path);
        QTest::mouseClick(dialog->acceptButton(), Qt::LeftButton);
        // Locked right after the click, so a second click cannot start another download.
        QVERIFY(!dialog->acceptButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.window, 10000);
        QVERIFY2(peer.failures().isEmpty(), qPrintable(peer.failures().join('\n')));
        // The bytes sent must match the expected request exactly, in failing rows as well.
        QCOMPARE(peer.received(), peer.request("/Zx9/notes.txt"));

        if (file.isNull()) {
            QCOMPARE(received.count(), 0);
            QCOMPARE(desktop.lastCall().caption, QStringLiteral("Error"));
            // The box text is markup with the server's words escaped. Going through a document
            // gives back what the user reads.
            QTextDocument shown;
            shown.setHtml(desktop.lastCall().text);
            QCOMPARE(shown.toPlainText(),
                box.isEmpty() ? DownloadError : QStringLiteral("Error! Unable to download file: ") + box);
            QCOMPARE(desktop.calls.size(), 1);
            QCOMPARE(QDir(downloads()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
        } else {
            QCOMPARE(received.count(), 1);
            // The signal hands on the query with the place where the file was saved filled in.
            QCOMPARE(received.at(0).at(0).value<SendFileQuery>().file, path);
            QCOMPARE(readFile(path), file);
            QCOMPARE(desktop.calls.size(), 1);
            QCOMPARE(desktop.lastCall().caption, QStringLiteral("Success"));
            QCOMPARE(desktop.lastCall().text, QStringLiteral("File has been received successful"));
        }
    }

    void autoCloseShowsNoBox()
    {
        FakeDesktop desktop;
        // Changed for this test alone: init() resets the options before the next one.
        Options::global().bAutoCloseFT = true;
        FakeFilePeer peer;
        QVERIFY(peer.listen());
        peer.expectRequest().send(FakeFilePeer::reply("abc")).close();
        Owned<CDlgRecFileTransfer> dialog(new CDlgRecFileTransfer(nullptr, offer(peer.url())));
        QSignalSpy received(dialog.get(), &CDlgRecFileTransfer::aFileReceived);
        // The dialog is never shown here; the download works without a visible window.
        dialog->OnSave();
        QTRY_VERIFY(!dialog.window);
        QCOMPARE(received.count(), 1);
        QVERIFY(desktop.calls.isEmpty());
    }

    void peerHangsUpAtOnce()
    {
        FakeDesktop desktop;
        FakeFilePeer peer;
        QVERIFY(peer.listen());
        // The script has no request to wait for, so the peer closes as soon as the client
        // connects. The client must take that as a failure and not as an empty file.
        peer.close();
        Owned<CDlgRecFileTransfer> dialog(new CDlgRecFileTransfer(nullptr, offer(peer.url())));
        dialog->OnSave();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.window, 10000);
        QCOMPARE(desktop.lastCall().text, DownloadError);
    }

    // Redirections are followed, to a path, a name, a query or another
    // server, up to five times; a sixth, or one to what is no address to
    // fetch, ends the download. A relative location is read against the
    // address that sent it: after a move to the second server, that
    // server's "b.txt" is the name beside its own file there. "%B" stands
    // for the second server.
    void redirectionsAreFollowed_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<int>("hops");
        QTest::addColumn<bool>("onSecond"); // the file comes from the second server
        QTest::addColumn<QByteArray>("finalPath"); // empty: the download fails
        QTest::addColumn<QString>("box");
        QTest::addColumn<QByteArray>("onward"); // where the second server sends the client first

        const QString failed = DownloadError;
        // The last three columns are the path that finally gives the file, the box in case of
        // failure, and a further location that the second server sends first. An empty one means
        // that the step does not happen.
        QTest::newRow("301 to a path")
            << QByteArray("301 Moved Permanently") << QByteArray("/k3y/moved.txt") << 1 << false
            << QByteArray("/k3y/moved.txt") << QString() << QByteArray();
        QTest::newRow("300 to a path")
            << QByteArray("300 Multiple Choices") << QByteArray("/k3y/moved.txt") << 1 << false
            << QByteArray("/k3y/moved.txt") << QString() << QByteArray();
        // A name without a slash replaces the last part of the address that sent it:
        // "/k3y/notes.txt" leads to "/k3y/moved.txt".
        QTest::newRow("302 to a name beside")
            << QByteArray("302 Found") << QByteArray("moved.txt") << 1 << false
            << QByteArray("/k3y/moved.txt") << QString() << QByteArray();
        QTest::newRow("303 to another server")
            << QByteArray("303 See Other") << QByteArray("%B/k3y/notes.txt") << 1 << true
            << QByteArray("/k3y/notes.txt") << QString() << QByteArray();
        QTest::newRow("307 to a query") << QByteArray("307 Temporary Redirect") << QByteArray("/get?f=1") << 1
                                        << false << QByteArray("/get?f=1") << QString() << QByteArray();
        QTest::newRow("399 to a path") << QByteArray("399 Odd") << QByteArray("/k3y/moved.txt") << 1 << false
                                       << QByteArray("/k3y/moved.txt") << QString() << QByteArray();
        // Five is the most allowed. The address points to itself, so repeating a path is no reason
        // to stop; only the count is.
        QTest::newRow("308 five times")
            << QByteArray("308 Permanent Redirect") << QByteArray("/k3y/notes.txt") << 5 << false
            << QByteArray("/k3y/notes.txt") << QString() << QByteArray();
        QTest::newRow("six times") << QByteArray("302 Found") << QByteArray("/k3y/notes.txt") << 6 << false
                                   << QByteArray()
                                   << "Error! Unable to download file: the server sent it on too many times."
                                   << QByteArray();
        QTest::newRow("to another server, then beside there")
            << QByteArray("302 Found") << QByteArray("%B/files/a.txt") << 1 << true
            << QByteArray("/files/b.txt") << QString() << QByteArray("b.txt");
        // The text holds a line end, so the header gets two Location lines. The first is followed.
        QTest::newRow("the first of two locations")
            << QByteArray("302 Found") << QByteArray("/k3y/moved.txt\r\nLocation: /k3y/other.txt") << 1
            << false << QByteArray("/k3y/moved.txt") << QString() << QByteArray();
        QTest::newRow("to ftp") << QByteArray("302 Found") << QByteArray("ftp://127.0.0.1/x") << 1 << false
                                << QByteArray() << failed << QByteArray();
        QTest::newRow("to a user part") << QByteArray("302 Found") << QByteArray("http://u@127.0.0.1/x") << 1
                                        << false << QByteArray() << failed << QByteArray();
    }
    void redirectionsAreFollowed()
    {
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, location);
        QFETCH(int, hops);
        QFETCH(bool, onSecond);
        QFETCH(QByteArray, finalPath);
        QFETCH(QString, box);
        QFETCH(QByteArray, onward);
        FakeDesktop desktop;
        FakeFilePeer first;
        FakeFilePeer second;
        QVERIFY(first.listen());
        QVERIFY(second.listen());
        // The port is known only after listen(), so the row can hold just a mark for it.
        location.replace("%B", "http://127.0.0.1:" + QByteArray::number(second.port()));
        const QByteArray body = "the moved file";
        first.expectRequest();
        // The client goes on without waiting for the server's close.
        for (int hop = 0; hop < hops; ++hop) {
            first.send(FakeFilePeer::redirect(status, location));
            // Queues the next request after each hop but the last. A row that ends well adds its
            // last request further down; for one that fails, nothing may follow. With six hops
            // that makes six requests and no seventh.
            if (hop + 1 < hops)
                first.expectRequest(finalPath.isEmpty() ? first.path().toUtf8() : finalPath);
        }
        if (!onward.isEmpty())
            second.expectRequest(QUrl(QString::fromLatin1(location)).path().toUtf8())
                .send(FakeFilePeer::redirect("302 Found", onward));
        // The server that holds the file gets one more request in its script, answers it and
        // closes.
        if (!finalPath.isEmpty())
            (onSecond ? second : first).expectRequest(finalPath).send(FakeFilePeer::reply(body)).close();

        Owned<CDlgRecFileTransfer> dialog(new CDlgRecFileTransfer(nullptr, offer(first.url())));
        // The servers stay connected: a refused redirection ends the download
        // at once, not at the silence limit.
        dialog->setTimeoutMs(60000);
        dialog->show();
        QSignalSpy received(dialog.get(), &CDlgRecFileTransfer::aFileReceived);
        dialog->OnSave();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.window, 10000);
        QVERIFY2(first.failures().isEmpty(), qPrintable(first.failures().join('\n')));
        QVERIFY2(second.failures().isEmpty(), qPrintable(second.failures().join('\n')));
        // When the file is on the first server it is asked once for each hop and once for the
        // file: five hops make six connections. Otherwise only the hops count, as the next address
        // is another server's or is refused.
        QCOMPARE(first.connectionCount(), onSecond ? hops : finalPath.isEmpty() ? hops : hops + 1);
        QCOMPARE(second.connectionCount(), onSecond ? (onward.isEmpty() ? 1 : 2) : 0);
        if (finalPath.isEmpty()) {
            QCOMPARE(received.count(), 0);
            QTextDocument shown;
            shown.setHtml(desktop.lastCall().text);
            QCOMPARE(shown.toPlainText(), box);
            QCOMPARE(QDir(downloads()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
            return;
        }
        QCOMPARE(received.count(), 1);
        QCOMPARE(readFile(downloads() + QStringLiteral("/notes.txt")), body);
    }

    // A proxy that takes the connection and never answers is silence too:
    // the download ends at the silence limit with the error box.
    void silentProxyEndsTheDownload()
    {
        FakeDesktop desktop;
        // Listens but never reads. The system completes the connection all the same, so the client
        // sees a proxy that says nothing.
        QTcpServer proxy;
        QVERIFY(proxy.listen(QHostAddress::LocalHost));
        CProxySettings settings;
        // The value that ownFileServerServesTheOffer() uses for SOCKS5; SOCKS4 is 1.
        settings.nProxyType = 2;
        settings.strProxyHost = FakeSocksProxy::host();
        settings.nProxyPort = proxy.serverPort();
        publishProxy(settings);
        // Runs also when a failed check leaves the test early, so the dead proxy does not spoil
        // the tests after it.
        const auto restore = qScopeGuard([] { publishProxy(CProxySettings()); });
        FakeFilePeer peer;
        QVERIFY(peer.listen());
        Owned<CDlgRecFileTransfer> dialog(new CDlgRecFileTransfer(nullptr, offer(peer.url())));
        dialog->setTimeoutMs(300);
        dialog->show();
        dialog->OnSave();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.window, 5000);
        // Shows that the client did go to the proxy, and the next check that it did not go round
        // it when the proxy stayed silent.
        QVERIFY(proxy.hasPendingConnections());
        QCOMPARE(peer.connectionCount(), 0);
        QCOMPARE(desktop.lastCall().caption, QStringLiteral("Error"));
        QCOMPARE(desktop.lastCall().text, DownloadError);
        QCOMPARE(QDir(downloads()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
    }

    // ---- Receive dialog against Python's standard web server ----------------

    // A file of a standard web server arrives byte for byte, over plain
    // HTTP and over TLS with the certificate checked; a missing file names
    // the server's answer, an untrusted certificate says so, and TLS is not
    // given up for a plain connection on a redirection. "%S" stands for
    // the server's host and port.
    void standardWebServer_data()
    {
        QTest::addColumn<QString>("certificate"); // empty: plain HTTP
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("box"); // empty: the file arrives

        const QString plain;
        QTest::newRow("plain") << plain << "/holiday%20photos.bin" << QString();
        QTest::newRow("name not ASCII") << plain << "/%C3%A9t%C3%A9.bin" << QString();
        // The target address is escaped once more to fit into the path. The server decodes it
        // once, so %2520 becomes the %20 that the second request needs.
        QTest::newRow("plain, redirected")
            << plain << "/go-to/http%3A%2F%2F%S%2Fholiday%2520photos.bin" << QString();
        QTest::newRow("missing") << plain << "/nothing.bin"
                                 << "Error! Unable to download file: the server answered 404 File not found.";
        QTest::newRow("TLS") << "localhost"
                             << "/holiday%20photos.bin" << QString();
        QTest::newRow("TLS, redirected") << "localhost"
                                         << "/go-to/https%3A%2F%2F%S%2Fholiday%2520photos.bin" << QString();
        // The client started with encryption, so it must not go on without. The file is there and
        // would arrive, which leaves the missing encryption as the only reason to stop.
        QTest::newRow("TLS, redirected to plain HTTP")
            << "localhost"
            << "/go-to/http%3A%2F%2F%S%2Fholiday%2520photos.bin"
            << "Error! Unable to download file: the server sent it on to an address that is not encrypted.";
        QTest::newRow("TLS, untrusted certificate")
            << "selfsigned"
            << "/holiday%20photos.bin"
            << "Error! Unable to download file: the certificate of 127.0.0.1 cannot be trusted.";
        // Checks the name as well as the signature: the certificate belongs to a different host
        // than the one asked for.
        QTest::newRow("TLS, certificate of another host")
            << "wronghost"
            << "/holiday%20photos.bin"
            << "Error! Unable to download file: the certificate of 127.0.0.1 cannot be trusted.";
    }
    void standardWebServer()
    {
        QFETCH(QString, certificate);
        QFETCH(QString, path);
        QFETCH(QString, box);
        FakeDesktop desktop;
        QTemporaryDir folder;
        QByteArray content;
        // The first term alone repeats every 256 bytes; adding i / 256 makes neighbouring blocks
        // differ. A block lost, doubled or swapped with its neighbour changes the content.
        for (int i = 0; i < 300000; ++i)
            content += char(i * 13 + i / 256);
        for (const QString &name :
            { QStringLiteral("holiday photos.bin"), QStringLiteral("\u00e9t\u00e9.bin") }) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        StandardWebServer server;
        const QString certs = QStringLiteral(TLM_TEST_CERTS "/");
        // Without a certificate the server speaks plain HTTP, otherwise TLS with the named
        // certificate and its key.
        QVERIFY(certificate.isEmpty()
                ? server.start(folder.path())
                : server.start(folder.path(), certs + certificate + ".pem", certs + certificate + ".key"));
        // arg() fills the marker with the lowest number, which is %1. The %3A is an escaped colon
        // and stays, since its number is higher.
        path.replace(QLatin1String("%S"), QStringLiteral("127.0.0.1%3A%1").arg(server.port()));
        Owned<CDlgRecFileTransfer> dialog(
            new CDlgRecFileTransfer(nullptr, offer(server.url("127.0.0.1", path))));
        dialog->show();
        QSignalSpy received(dialog.get(), &CDlgRecFileTransfer::aFileReceived);
        dialog->OnSave();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.window, 15000);
        if (!box.isEmpty()) {
            QCOMPARE(received.count(), 0);
            QTextDocument shown;
            shown.setHtml(desktop.lastCall().text);
            QCOMPARE(shown.toPlainText(), box);
            QCOMPARE(QDir(downloads()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
            return;
        }
        QCOMPARE(received.count(), 1);
        QCOMPARE(desktop.lastCall().text, QStringLiteral("File has been received successful"));
        const QString saved = received.at(0).at(0).value<SendFileQuery>().file;
        QVERIFY(readFile(saved) == content);
        // Looks at the server's own log for the answer 200, so the content is known to have come
        // from a completed request.
        QVERIFY2(server.logged(QStringLiteral(" HTTP/1.1\" 200 ")), qPrintable(server.log()));
        QVERIFY2(server.log().contains(QLatin1String("\"GET ")), qPrintable(server.log()));
    }

    // The silence limit counts from the end of the TLS handshake: a server
    // slow to take up the connection has the whole limit to answer the
    // request after it.
    void silenceCountsFromTheEndOfTheHandshake()
    {
        // Two waits of 1300 ms make 2600 ms, more than the limit of 2000. The download succeeds
        // only if the count starts again after the handshake.
        constexpr int DelayMs = 1300;
        FakeDesktop desktop;
        SlowTlsServer server(DelayMs, FakeFilePeer::reply("over TLS"));
        QVERIFY(server.ready());
        QVERIFY(server.listen(QHostAddress::LocalHost));
        Owned<CDlgRecFileTransfer> dialog(new CDlgRecFileTransfer(
            nullptr, offer(QStringLiteral("https://127.0.0.1:%1/k3y/notes.txt").arg(server.serverPort()))));
        // Shorter than both waits together, longer than each.
        dialog->setTimeoutMs(2000);
        dialog->show();
        QSignalSpy received(dialog.get(), &CDlgRecFileTransfer::aFileReceived);
        dialog->OnSave();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.window, 10000);
        QCOMPARE(desktop.lastCall().text, QStringLiteral("File has been received successful"));
        QCOMPARE(received.count(), 1);
        QCOMPARE(readFile(downloads() + QStringLiteral("/notes.txt")), QByteArray("over TLS"));
    }

    // ---- Both dialogs over the client's own file server ---------------------

    void ownFileServerServesTheOffer_data()
    {
        QTest::addColumn<int>("proxy"); // 0 direct, 5 SOCKS5, 4 SOCKS4
        QTest::newRow("direct") << 0;
        QTest::newRow("SOCKS5") << 5;
        QTest::newRow("SOCKS4") << 4;
    }

    void ownFileServerServesTheOffer()
    {
        QFETCH(int, proxy);
        WatchingDesktop desktop;
        QTemporaryDir source;
        const QString sent = source.filePath(QStringLiteral("holiday photos.bin"));
        QByteArray content;
        for (int i = 0; i < 300000; ++i)
            content += char(i * 7 + i / 256);
        {
            QFile file(sent);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }

        // Outlives the server and both dialogs, as it is declared before them, and stays null in
        // the direct row.
        std::unique_ptr<FakeSocksProxy> socks;
        if (proxy) {
            socks = std::make_unique<FakeSocksProxy>(
                proxy == 5 ? FakeSocksProxy::Socks5 : FakeSocksProxy::Socks4);
            QVERIFY(socks->listen());
            CProxySettings settings;
            settings.nProxyType = proxy == 5 ? 2 : 1;
            settings.strProxyHost = FakeSocksProxy::host();
            settings.nProxyPort = socks->port();
            publishProxy(settings);
        }
        // Set up in the direct row too, where putting back the empty settings changes nothing.
        const auto restore = qScopeGuard([] { publishProxy(CProxySettings()); });

        FileServer server;
        // Port 0 lets the system choose a free one. The offers carry the real port in their
        // address.
        server.setAddress(QStringLiteral("127.0.0.1"), 0);
        QVERIFY(server.isListening() || server.listen());

        // What the controller does with the send dialog's offer.
        SendFileQuery outgoing;
        outgoing.to = QStringLiteral("bob@tessaline.net");
        Owned<CDlgFileTransfer> sender(new CDlgFileTransfer(nullptr, outgoing));
        sender->show();
        QSignalSpy closing(sender.get(), &CDlgFileTransfer::aClose);
        SendFileQuery incoming;
        // Stands in for the network between the two users: the offer goes to the server, and the
        // address it gets is what the other side receives.
        connect(sender.get(), &CDlgFileTransfer::aSendFile, this,
            [&](SendFileQuery query, CDlgFileTransfer *dialog) {
                FileServerItem *item = server.offerFile(query.file, query.description, query.to, dialog);
                QVERIFY(item);
                incoming = offer(item->url(), query.description);
            });
        // Withdraws the offers of a dialog that closes. The check with findOffer() at the end
        // depends on it.
        connect(sender.get(), &CDlgFileTransfer::aClose, this,
            [&](CDlgFileTransfer *dialog) { server.removeOffers(dialog); });
        sender->pathEdit()->setText(sent);
        sender->descriptionEdit()->setPlainText(QStringLiteral("from the trip"));
        QTest::mouseClick(sender->sendButton(), Qt::LeftButton);
        // The connection is direct, so the slot has run by the time the click returns and the
        // address is already there.
        QVERIFY(!incoming.url.isEmpty());

        Owned<CDlgRecFileTransfer> receiver(new CDlgRecFileTransfer(nullptr, incoming));
        receiver->show();
        QCOMPARE(receiver->fileName(), QStringLiteral("holiday photos.bin"));
        QSignalSpy received(receiver.get(), &CDlgRecFileTransfer::aFileReceived);
        QStringList progress;
        // Notes the status of both dialogs each time a box comes up. Either may have closed by
        // then, so each is looked at before it is used.
        desktop.onBox = [&](const Dialogs::MessageRequest &) {
            if (sender.window)
                progress << sender->statusLabel()->text()
                        + QStringLiteral(" %1/%2")
                              .arg(sender->progressBar()->progress())
                              .arg(sender->progressBar()->totalSteps());
            if (receiver.window)
                progress << receiver->statusLabel()->text()
                        + QStringLiteral(" %1/%2")
                              .arg(receiver->progressBar()->progress())
                              .arg(receiver->progressBar()->totalSteps());
        };
        QTest::mouseClick(receiver->acceptButton(), Qt::LeftButton);

        // Both sides have to finish by themselves: the receiver when the file is complete, the
        // sender when the server has passed it all on.
        QTRY_VERIFY_WITH_TIMEOUT(!receiver.window && !sender.window, 15000);
        QCOMPARE(received.count(), 1);
        QCOMPARE(closing.count(), 1);
        const QString path = received.at(0).at(0).value<SendFileQuery>().file;
        QCOMPARE(path, downloads() + QStringLiteral("/holiday photos.bin"));
        QVERIFY(readFile(path) == content);
        // Each dialog showed the whole file when its box came up.
        QVERIFY2(progress.contains(QStringLiteral("Sent 292 from 292 kbytes 300000/300000")),
            qPrintable(progress.join('|')));
        QVERIFY2(progress.contains(QStringLiteral("Downloaded 292 from 292 kbytes 300000/300000")),
            qPrintable(progress.join('|')));
        QStringList boxes;
        for (const FakeDesktop::Call &call : desktop.calls)
            boxes << call.caption + ": " + call.text;
        QCOMPARE(boxes.size(), 2);
        // Searched for rather than compared in order, as either side may finish first.
        QVERIFY(boxes.contains(QStringLiteral("Success: File has been sent successful")));
        QVERIFY(boxes.contains(QStringLiteral("Success: File has been received successful")));
        // The part between the first and second slash of the path is the key of the offer. Nothing
        // may be found under it any more.
        QVERIFY(!server.findOffer(QUrl(incoming.url).path().section('/', 1, 1)));
        if (socks) {
            // Just one connection went through the proxy, the receiver's download.
            QCOMPARE(socks->connectionCount(), 1);
            QVERIFY2(socks->failures().isEmpty(), qPrintable(socks->failures().join('\n')));
        }
    }

    void receiveProgressReportsWholeKbytes()
    {
        FakeDesktop desktop;
        FakeFilePeer peer;
        QVERIFY(peer.listen());
        const QByteArray body(3000, 'z');
        const QByteArray reply = FakeFilePeer::reply(body);
        // Everything but the last byte, then silence until the test has looked.
        peer.expectRequest().send(reply.left(reply.size() - 1));
        Owned<CDlgRecFileTransfer> dialog(new CDlgRecFileTransfer(nullptr, offer(peer.url())));
        dialog->OnSave();
        QVERIFY(waitReceived(dialog, 2999));
        QCOMPARE(dialog->expectedLength(), qint64(3000));
        // 2999 and 3000 both give 2 when divided by 1024 and cut. The label looks finished, while
        // the bar still shows that a byte is missing.
        QCOMPARE(dialog->statusLabel()->text(), QStringLiteral("Downloaded 2 from 2 kbytes"));
        QCOMPARE(dialog->progressBar()->progress(), qint64(2999));
        QCOMPARE(dialog->progressBar()->totalSteps(), qint64(3000));
        // The last byte completes the length, so this download ends well and not at a limit.
        peer.send(reply.right(1)).close();
        QTRY_VERIFY(!dialog.window);
        QCOMPARE(desktop.lastCall().caption, QStringLiteral("Success"));
    }
};

QTEST_MAIN(TestFileTransferDialogs)
#include "tst_filetransferdialogs.moc"
