// Pictures of the add-contact, directory-search, web-search and invitation
// windows on a real X screen (the Xvfb run), in the build's screenshots folder.
#include <QtTest>

#include "Common/config/Endpoints.h"
#include "dialogs/AddUserDlg.h"
#include "dialogs/CDlgInvite.h"
#include "dialogs/CDlgSearch.h"
#include "dialogs/CDlgUsersSearch.h"
#include "dialogs/CSearchResultItem.h"
#include "jabber/types/CJabRoster.h"
#include "tests/fakes/FakeDesktop.h"
#include "tests/fakes/FakeWebService.h"

#include <QLabel>
#include <QLineEdit>
#include <QScreen>

#include <memory>

namespace
{

// The result is empty when the variable is not set, which initTestCase() reports as a failure.
// mkpath() creates missing parents and accepts a folder that already exists.
QString shotFolder()
{
    const QString folder = QString::fromLocal8Bit(qgetenv("TLM_SCREENSHOT_DIR"));
    QDir().mkpath(folder);
    return folder;
}

// Returns false when the window does not appear in time or the file cannot be written, so each
// test wraps the call in QVERIFY. grab() renders the widget itself, so other windows on the screen
// do not get into the picture.
bool shoot(QWidget *window, const QString &name)
{
    window->move(40, 30);
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    QTest::qWait(200); // let the X server draw the window
    const QString path = QDir(shotFolder()).filePath(name + QStringLiteral(".png"));
    qInfo("screenshot: %s", qPrintable(path));
    return window->grab().save(path, "PNG");
}

} // namespace

class TestDialogScreens : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A skip in initTestCase() skips every test of the class, so on other platforms no window
        // is opened and no folder is made.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X screen (the Xvfb run of this test)");
        QVERIFY(!shotFolder().isEmpty());
    }

    void addContact()
    {
        // Created before the dialog and, as a local, destroyed after the delete below, so the fake
        // is in place for the dialog's whole life.
        FakeDesktop desktop;
        auto *dialog = new AddUserDlg({}, {}, { QStringLiteral("Work") }, MSTATUS::Online);
        dialog->cb_service->setCurrentIndex(2);
        dialog->le_transPrompt->setText(QStringLiteral("12345678"));
        dialog->le_nick->setText(QStringLiteral("Ann Example"));
        QVERIFY(shoot(dialog, QStringLiteral("add-contact")));
        delete dialog;
    }

    void directorySearch()
    {
        FakeDesktop desktop;
        CJabForm form;
        form.setJid(Jid(QStringLiteral("vjud.example.org")));
        form.setInstructions(QStringLiteral("Fill in a field to search for any matching users"));
        // The order of the kinds is the order of the edits in the window: fieldEdits().at(2) below
        // is the last name.
        for (const int kind :
            { CJabFormField::Nick, CJabFormField::First, CJabFormField::Last, CJabFormField::Email }) {
            auto field = std::make_unique<CJabFormField>();
            field->setKind(kind);
            // The move hands the field over to the form; the pointer is empty afterwards.
            form.append(std::move(field));
        }
        auto *window = new CDlgUsersSearch(QStringLiteral("vjud.example.org"), form, MSTATUS::Online);
        window->fieldEdits().at(2)->setText(QStringLiteral("Example"));
        CJabRoster hits;
        const char *const people[][4] = { { "Bea", "Beatrix", "Example", "bea" },
            { "Ann", "Annabel", "Example", "ann" }, { "Cy <i>", "Cyril", "Example", "cy" } };
        for (const auto &person : people) {
            auto entry = std::make_unique<CJabRosterEntry>();
            entry->name = QString::fromLatin1(person[0]);
            entry->setSearchDetails(QString::fromLatin1(person[1]), QString::fromLatin1(person[2]),
                QString::fromLatin1(person[3]) + QStringLiteral("@mail.example"));
            entry->jid = QString::fromLatin1(person[3]) + QStringLiteral("@example.org");
            hits.append(std::move(entry));
        }
        // Submits first, as a response follows a search. The hits are then handed over directly,
        // so no directory server is needed.
        window->doSubmitForm();
        // The roster stays a local of this test and is passed by pointer; the window is deleted
        // before it goes out of scope.
        window->putSearchFormResponse(&hits);
        // Selects the first hit, so that the picture shows a chosen row too.
        window->lv_results->setCurrentItem(window->lv_results->topLevelItem(0));
        QVERIFY(shoot(window, QStringLiteral("directory-search")));
        delete window;
    }

    // The installed page template over a page of the feed.
    void webSearch()
    {
        FakeWebService web;
        QVERIFY(web.listen());
        // Announces 45 records while the loop adds three, so the window has more than one page to
        // tell of.
        QByteArray feed
            = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><results status=\"OK\" records=\"45\" first=\"1\" "
              "last=\"3\">";
        // The escapes in the title are the UTF-8 bytes of a dash and an accented e, matching the
        // encoding declared above. The description's &lt;b&gt; is text reading <b> once the XML is
        // parsed, and must not turn bold.
        for (int n = 1; n <= 3; ++n)
            feed += "<record><title>Example result " + QByteArray::number(n)
                + " \xe2\x80\x93 caf\xc3\xa9</title><url>www.example.org/page" + QByteArray::number(n)
                + "</url><description>A short description of the page, with &lt;b&gt;markup&lt;/b&gt; shown "
                  "as "
                  "it stands.</description><bidprice>0.05</bidprice><clickurl>http://click.example/"
                + QByteArray::number(n) + "</clickurl></record>";
        web.setReply("/bin/getxml.asp", FakeWebService::okReply(feed + "</results>"));
        // Set before the dialog is built, because the search starts without a click. The server
        // has to listen already, so that its address is known.
        Endpoints::setOverride(Endpoints::Key::SearchFeed, web.baseUrl());
        FakeDesktop desktop;
        auto *dialog = new CDlgSearch(nullptr, QStringLiteral("example"), QString(), false);
        // The status line starts with "First" once results are in; a picture taken earlier would
        // show an empty page. The longer limit leaves time for the request and the page to load.
        QTRY_VERIFY_WITH_TIMEOUT(dialog->statusLabel()->text().startsWith(QStringLiteral("First")), 10000);
        QVERIFY(shoot(dialog, QStringLiteral("web-search")));
        delete dialog;
    }

    void invite()
    {
        FakeDesktop desktop;
        auto *dialog = new CDlgInvite(nullptr, QStringLiteral("jane"));
        // Only the address is filled in and no button is pressed, so the picture shows the form as
        // it stands before sending.
        dialog->emailEdit()->setText(QStringLiteral("friend@example.org"));
        QVERIFY(shoot(dialog, QStringLiteral("invite")));
        delete dialog;
    }
};

QTEST_MAIN(TestDialogScreens)
#include "tst_dialogscreens.moc"
