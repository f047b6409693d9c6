/*
 * Checks a debug log window and the input box for raw XML that goes with it. Log lines reach the
 * window directly through AddLine or through the global debug sink, and are read back from the
 * view's text document. Typed XML goes the other way, from the input box through the current
 * protocol to a scripted Jabber server. The sink and the current protocol are global and point at
 * objects on a test's stack, so a test sets them after building the object and sets them back to
 * null before the object goes.
 */
#include <QtTest>

#include "Common/base/DebugLog.h"
#include "jabber/CProtocol.h"
#include "jabber/CurrentProtocol.h"
#include "shell/CInputXText.h"
#include "shell/CWndDebug.h"
#include "tests/fakes/FakeDesktop.h"
#include "tests/fakes/FakeJabberServer.h"
#include "tests/jabber/PlainServer.h"
#include "tests/shell/ModalDriver.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

namespace
{

// The colour and face of the text of every non-empty line in the log.
struct LogLine {
    QString text;
    QString colour;
    QString family;
};

// Walks the document block by block and takes the format of the first fragment only, so a line of
// mixed formats is reported by how it begins.
QList<LogLine> logLines(const QTextEdit *view)
{
    QList<LogLine> lines;
    for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
        // Even an empty document has one block, and an empty block has no fragment to take a
        // format from.
        if (block.text().isEmpty())
            continue;
        const QTextCharFormat format = block.begin().fragment().charFormat();
        // Colours come out as lower-case "#rrggbb", the form the test data uses. value(0) gives an
        // empty string when a line sets no font family, so such a line compares as not "courier".
        lines << LogLine { block.text(), format.foreground().color().name(),
            format.fontFamilies().toStringList().value(0) };
    }
    return lines;
}

} // namespace

class TestWndDebug : public QObject
{
    Q_OBJECT
private slots:
    void startsHiddenWithEverySourceOff()
    {
        CWndDebug window(nullptr, "debug");
        QVERIFY(!window.isVisible());
        QCOMPARE(window.windowTitle(), QStringLiteral("Debug"));
        QCOMPARE(window.size(), QSize(560, 400));
        // The position in this list is the source's number. The loop below reads one name for each
        // source under DebugSourceCount, so a new source needs its name here, in the same place.
        const QStringList names { "XML", "Protocol", "BLayer", "Main Dialog", "View", "High Level",
            "Transports" };
        for (int source = 0; source < DebugSourceCount; ++source) {
            QCOMPARE(window.sourceBox(source)->text(), names.at(source));
            QVERIFY(!window.sourceBox(source)->isChecked());
        }
        QVERIFY(window.logView()->isReadOnly());
        QVERIFY(!window.logView()->isUndoRedoEnabled());
        QCOMPARE(window.logView()->palette().color(QPalette::Base), QColor(Qt::black));
        // Every box is still unticked, so lines from all sources must be dropped on arrival, not
        // kept for later.
        for (int source = 0; source < DebugSourceCount; ++source)
            window.AddLine(source, QStringLiteral("dropped"), QString());
        QVERIFY(window.logView()->toPlainText().isEmpty());
    }

    // BLayer (2) and Transports (6) share a colour, so colour alone doesn't tell which source a
    // line came from. The test compares the line's text as well.
    void sourceColours_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<QString>("colour");
        QTest::newRow("XML") << 0 << "#ffff00";
        QTest::newRow("Protocol") << 1 << "#ff0000";
        QTest::newRow("BLayer") << 2 << "#00ffff";
        QTest::newRow("Main Dialog") << 3 << "#0000ff";
        QTest::newRow("View") << 4 << "#00ff00";
        QTest::newRow("High Level") << 5 << "#ffffff";
        QTest::newRow("Transports") << 6 << "#00ffff";
    }
    // Only the ticked source shows, in its colour.
    void sourceColours()
    {
        QFETCH(int, source);
        CWndDebug window;
        window.sourceBox(source)->setChecked(true);
        // Each source sends a line that carries its own number. With source 2 ticked, seven lines
        // go in and only "line of 2" may remain.
        for (int s = 0; s < DebugSourceCount; ++s)
            window.AddLine(s, QStringLiteral("line of %1").arg(s), QString());
        const QList<LogLine> lines = logLines(window.logView());
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first().text, QStringLiteral("line of %1").arg(source));
        QTEST(lines.first().colour, "colour");
        // The static lookup must name the same colour as the one found on the drawn line, so both
        // are held against the same data row.
        QTEST(CWndDebug::sourceColourName(source), "colour");

        // Callers ask before building a costly line: only the ticked source is wanted.
        setDebugSink(&window);
        // The window's own answer and the global one that goes through the sink must agree for
        // each source.
        for (int s = 0; s < DebugSourceCount; ++s) {
            QCOMPARE(window.wantsLines(s), s == source);
            QCOMPARE(debugLogWanted(s), s == source);
        }
        setDebugSink(nullptr);
        // The source's box is still ticked here, but without a sink nobody wants the line.
        QVERIFY(!debugLogWanted(source));
    }

    void linesShowTheirCharactersLiterally()
    {
        CWndDebug window;
        window.sourceBox(DebugXml)->setChecked(true);
        // If the line were taken as HTML, the tags would vanish from the plain text and the image
        // would become an object in the document.
        window.AddLine(
            DebugXml, QStringLiteral("<b>bold</b> & <img src=\"/etc/passwd\">  two\tthree"), QString());
        window.AddLine(DebugXml, QStringLiteral("first\nsecond"), QString());
        const QString shown = window.logView()->toPlainText();
        QVERIFY2(
            shown.contains(QStringLiteral("<b>bold</b> & <img src=\"/etc/passwd\">")), qPrintable(shown));
        // A line break inside a message may come back as a newline or as U+2028, the Unicode line
        // separator. Both pass, as long as the two halves stay together and in order.
        QVERIFY(shown.contains(QStringLiteral("first\nsecond"))
            || shown.contains(QStringLiteral("first\u2028second")));
    }

    // Packet dumps come in the fixed-width face; lines arrive while hidden.
    void monospaceDumpsThroughTheLog()
    {
        CWndDebug window;
        setDebugSink(&window);
        window.sourceBox(DebugTransports)->setChecked(true);
        debugLogMono(DebugTransports, QStringLiteral("2a 02 00 01"));
        debugLog(DebugTransports, QStringLiteral("plain"));
        // Detaching the sink leaves the lines already received in the window, so they can still be
        // read below.
        setDebugSink(nullptr);
        const QList<LogLine> lines = logLines(window.logView());
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0).family, QStringLiteral("courier"));
        QVERIFY(lines.at(1).family != QStringLiteral("courier"));
        QVERIFY(!window.isVisible());
    }

    void closeOnlyHides()
    {
        // QPointer turns null when its object is deleted, so the check after the click tells a
        // hidden window from a destroyed one. The window has no parent, so the test deletes it
        // itself.
        QPointer<CWndDebug> window = new CWndDebug;
        window->show();
        window->closeButton()->click();
        QVERIFY(window);
        QVERIFY(!window->isVisible());
        delete window.data();
    }

    void inputDialogLayout()
    {
        CInputXText dialog(nullptr, "input");
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Send String"));
        QVERIFY(dialog.isModal());
        QCOMPARE(dialog.size(), QSize(320, 240));
        // findChildren follows the order of the children, so index 0 is Send and 1 is Cancel. The
        // next test also presses Send by index 0.
        const QList<QPushButton *> buttons = dialog.findChildren<QPushButton *>();
        QCOMPARE(buttons.size(), 2);
        QCOMPARE(buttons.at(0)->text(), QStringLiteral("&Send"));
        QVERIFY(buttons.at(0)->isDefault());
        QCOMPARE(buttons.at(1)->text(), QStringLiteral("&Cancel"));
        dialog.show();
        buttons.at(0)->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    // Without a test desktop the multi-line box itself asks, lines and all.
    void inputDialogAsksWithoutATestDesktop()
    {
        // With a provider installed, the prompt would be answered there, and the driver would wait
        // for a box that never opens.
        QVERIFY(!Dialogs::hasProvider());
        ModalDriver driver;
        // The step is registered before GetText is called, because that call returns only once the
        // box has been closed.
        driver.when<CInputXText>([](CInputXText *dialog) {
            QCOMPARE(dialog->objectName(), QStringLiteral("input"));
            dialog->edit()->setPlainText(QStringLiteral("<message>\n<body>x</body>\n</message>"));
            dialog->findChildren<QPushButton *>().at(0)->click();
        });
        bool ok = false;
        const QString text = CInputXText::GetText(&ok, nullptr, "input");
        QVERIFY2(driver.allRan(), qPrintable(driver.waitingFor()));
        QVERIFY(ok);
        QCOMPARE(text, QStringLiteral("<message>\n<body>x</body>\n</message>"));
    }

    // Nothing without a running profile, nothing after Cancel, and typed XML
    // unchanged on the running connection.
    void xmlInputSendsThroughTheCurrentProtocol()
    {
        FakeDesktop desktop;
        CWndDebug window;
        // The prompt still appears without a protocol, but its text goes nowhere. The single
        // recorded call below is the prompt itself, so an error box would make it two.
        currentProtocol() = nullptr;
        desktop.answerText(QStringLiteral("<presence/>"));
        window.xmlButton()->click();
        QCOMPARE(desktop.lastCall().kind, FakeDesktop::Kind::Text);
        QCOMPARE(desktop.lastCall().caption, QStringLiteral("Send String"));
        QCOMPARE(desktop.calls.size(), 1); // no error shown

        FakeJabberServer server;
        QVERIFY(server.listen());
        // The script follows the login: two iq requests with their replies, then the presence,
        // which gets no reply. The raw message comes last.
        server.expect("iq").send("<iq type='result' id='{id}'/>");
        server.expect("iq").send("<iq type='result' id='{id}'><query xmlns='jabber:iq:roster'/></iq>");
        server.expect("presence");
        server.expectXml("<message to='bob@127.0.0.1'><body>raw</body></message>");
        CProtocol protocol;
        protocol.setSecurity(unencryptedAllowed());
        protocol.setServer(FakeJabberServer::host(), server.port());
        protocol.setUser(QStringLiteral("alice"), QStringLiteral("secret"), QStringLiteral("Home"));
        protocol.login(MSTATUS::Online, QString(), 1, false);
        // The login completes through the event loop, which this macro keeps running for up to ten
        // seconds.
        QTRY_VERIFY_WITH_TIMEOUT(protocol.isLoggedIn(), 10000);
        currentProtocol() = &protocol;

        // Cancel comes before the real text, so anything sent by mistake would reach the server
        // ahead of the expected message and raise the count of four stanzas: two iq, one presence,
        // one message.
        desktop.answerCancel();
        window.insertXml();
        desktop.answerText(QStringLiteral("<message to='bob@127.0.0.1'><body>raw</body></message>"));
        window.insertXml();
        QTRY_VERIFY_WITH_TIMEOUT(server.scriptDone(), 10000);
        QVERIFY2(server.failures().isEmpty(), qPrintable(server.failures().join('\n')));
        QCOMPARE(server.stanzas().size(), 4);
        currentProtocol() = nullptr;
    }

    // A login with the plain password logs every stanza, never the password.
    void loggedStanzasHideThePassword()
    {
        CWndDebug window;
        // All sources are ticked so that a password logged under any of them would show.
        for (int source = 0; source < DebugSourceCount; ++source)
            window.sourceBox(source)->setChecked(true);
        // The sink is in place before the login starts, so the log covers the exchange from its
        // first stanza.
        setDebugSink(&window);
        FakeJabberServer server;
        QVERIFY(server.listen());
        server.expect("iq").send("<iq type='result' id='{id}'/>");
        server.expect("iq").send("<iq type='result' id='{id}'><query xmlns='jabber:iq:roster'/></iq>");
        server.expect("presence");
        CProtocol protocol;
        protocol.setSecurity(unencryptedAllowed());
        protocol.setServer(FakeJabberServer::host(), server.port());
        protocol.setUser(QStringLiteral("alice"), QStringLiteral("s3cr3t-pw"), QStringLiteral("Home"));
        protocol.login(MSTATUS::Online, QString(), 1, true);
        QTRY_VERIFY_WITH_TIMEOUT(protocol.isLoggedIn(), 10000);
        setDebugSink(nullptr);
        // The server did receive the password in its first stanza, so its absence from the log
        // below means it was hidden there, not that it was never sent.
        QVERIFY(server.stanzaTexts().first().contains(QStringLiteral("s3cr3t-pw")));
        const QString shown = window.logView()->toPlainText();
        // Shows that the login stanza was logged at all. With an empty log, the password check
        // after it would pass without proving anything.
        QVERIFY2(shown.contains(QStringLiteral("jabber:iq:auth")), qPrintable(shown));
        QVERIFY2(!shown.contains(QStringLiteral("s3cr3t-pw")), qPrintable(shown));
    }
};

// Supplies main() with an application object and runs the private slots in order. The class is
// declared in a source file, so its moc output has to be included after it.
QTEST_MAIN(TestWndDebug)
#include "tst_cwnddebug.moc"
