/*
 * Drives the user search window through real directory requests and checks its buttons, result
 * columns, signals and message boxes. initTestCase logs two users in, publishes their vCards under
 * one last name and waits until both can be found; the later tests rely on that data. A test opens
 * its dialog through Window, whose SearchGlue turns the submit signal into a CJTaskSearch and
 * hands the outcome to whichever window find() returns for the service.
 */
#include <QtTest>

#include "ProsodyPeer.h"
#include "dialogs/CDlgUsersSearch.h"
#include "dialogs/CSearchResultItem.h"
#include "jabber/tasks/CJTaskSearch.h"
#include "tests/fakes/FakeDesktop.h"
#include "tests/jabber/ServiceClient.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include <memory>

namespace
{

// The append order fixes the indexes the tests use: 0 is the nickname, 2 the last name. Changing
// it would make fieldEdits().at(2) and form.at(2) fill another field.
CJabForm directoryForm(const QString &service)
{
    CJabForm form;
    form.setJid(Jid(service));
    form.setInstructions(QStringLiteral("Fill in a field to search for any matching users"));
    for (const int kind :
        { CJabFormField::Nick, CJabFormField::First, CJabFormField::Last, CJabFormField::Email }) {
        auto field = std::make_unique<CJabFormField>();
        field->setKind(kind);
        form.append(std::move(field));
    }
    return form;
}

// Offline is expressed as an entry without resources, not as a resource with an offline status;
// other statuses give exactly one resource.
CJabRosterEntry ownEntry(MSTATUS status)
{
    CJabRosterEntry own;
    if (status != MSTATUS::Offline) {
        auto resource = std::make_unique<CJabResource>();
        resource->status = status;
        own.resources.append(std::move(resource));
    }
    return own;
}

// What the controller does for the window: the submitted form becomes a
// directory request on the logged-in account, whose results (or null) go to
// the window registered for the service; a cancel drops the request by id.
struct SearchGlue {
    ServiceClient &client;
    QStringList submitted; // request ids
    QStringList cancelled;

    // Both handlers capture this, so the glue must stay at its address for as long as the window
    // can emit. The window is the context object, which ends the connections when it is destroyed.
    void attach(CDlgUsersSearch *window)
    {
        QObject::connect(
            window, &CDlgUsersSearch::signalSubmitForm, window, [this](const CJabForm &form, QString *id) {
                // The id goes back through the signal's pointer argument while the emit is still
                // running, so the window can name its request as soon as the emit returns.
                auto *task = new CJTaskSearch(client.container());
                task->submit(form);
                *id = task->id();
                submitted << task->id();
                // Copied because the answer arrives after the emit, when the form reference may be
                // gone. The task, not the window, is the context here, so an answer is still
                // handled once the submitting window is gone.
                const QString service = form.jid().full();
                QObject::connect(task, &CJTask::finished, task, [service](CJTask *done) {
                    auto *search = static_cast<CJTaskSearch *>(done);
                    CJabRoster results = search->results();
                    if (CDlgUsersSearch *target = CDlgUsersSearch::find(service))
                        target->putSearchFormResponse(search->success() ? &results : nullptr);
                    // The task is still emitting finished, so it is left to the event loop to
                    // delete.
                    done->deleteLater();
                });
                task->go();
            });
        QObject::connect(
            window, &CDlgUsersSearch::signalCancelTransaction, window, [this](const QString &id) {
                cancelled << id;
                client.protocol.cancelTask(id);
            });
    }
};

} // namespace

// The directory-search window against the test tree's Prosody and its user
// directory.
class TestDlgUsersSearch : public QObject
{
    Q_OBJECT
private:
    ProsodyPeer m_peer;
    QString m_directory;
    QString m_family; // the last name both published users share
    QString m_annJid, m_beaJid, m_annNick, m_beaNick;
    ServiceClient m_ann, m_bea;

    // The directory reads the standard vCard of each user.
    void publish(ServiceClient &client, const QString &nick, const QString &first)
    {
        // arg() with several values replaces the markers in one pass, so a percent sign in a value
        // is not taken for a marker. The nickname is escaped because Ann's holds markup. Nothing
        // waits for the reply here; initTestCase polls the directory instead.
        client.protocol.sendXml(
            QStringLiteral("<iq type='set' id='vc1'><vCard xmlns='vcard-temp'>"
                           "<N><FAMILY>%1</FAMILY><GIVEN>%2</GIVEN></N><NICKNAME>%3</NICKNAME>"
                           "<EMAIL><USERID>%4@mail.example</USERID></EMAIL></vCard></iq>")
                .arg(m_family, first, nick.toHtmlEscaped(), first.toLower()));
    }
    // Runs one search by last name to its end and counts the matches. A failed search gives -1,
    // which keeps it apart from 0, a search without matches.
    int directoryHits(const QString &family)
    {
        CJabForm form = directoryForm(m_directory);
        form.at(2)->setValue(family);
        auto *search = new CJTaskSearch(m_ann.container());
        search->submit(form);
        const int hits = ServiceClient::run(search) ? search->results().count() : -1;
        search->deleteLater();
        return hits;
    }

    // Owns one dialog and its glue. The destructor body runs before the members are destroyed, so
    // a cancel emitted while the dialog goes away still finds a live glue. If the dialog has
    // already deleted itself, the QPointer is null and the delete does nothing.
    struct Window {
        explicit Window(ServiceClient &client)
            : glue { client, {}, {} }
        {
        }
        ~Window() { delete window.data(); }
        QPointer<CDlgUsersSearch> window;
        SearchGlue glue;
    };
    void open(Window &w, MSTATUS status = MSTATUS::Online)
    {
        w.window = new CDlgUsersSearch(m_directory, directoryForm(m_directory), status);
        w.glue.attach(w.window);
        w.window->show();
    }
    // Texts come in list order, top to bottom, so comparing them also checks the sorting.
    QStringList column(CDlgUsersSearch *window, int c)
    {
        QStringList texts;
        for (int i = 0; i < window->lv_results->topLevelItemCount(); ++i)
            texts << window->lv_results->topLevelItem(i)->text(c);
        return texts;
    }

private slots:
    void initTestCase()
    {
        m_peer = ProsodyPeer::fromState();
        QVERIFY2(m_peer.isValid(), "the prosody fixture is not running");
        m_directory = QStringLiteral("vjud.") + m_peer.domain;
        // The tag goes into both user names and the shared last name, which ties a search for
        // m_family to these two cards.
        const QString tag = ProsodyPeer::uniqueUser(QString()).toLower();
        m_family = QStringLiteral("Fam") + tag;
        const QString ann = QStringLiteral("an") + tag, bea = QStringLiteral("be") + tag;
        QVERIFY(
            m_peer.registerUser(ann, QStringLiteral("pw")) && m_peer.registerUser(bea, QStringLiteral("pw")));
        m_annJid = ann + QLatin1Char('@') + m_peer.domain;
        m_beaJid = bea + QLatin1Char('@') + m_peer.domain;
        QVERIFY(m_ann.login(m_peer.domain, m_peer.port, ann, QStringLiteral("pw")));
        QVERIFY(m_bea.login(m_peer.domain, m_peer.port, bea, QStringLiteral("pw")));
        // Published in the other order than they sort; a nickname with markup.
        m_beaNick = QStringLiteral("Bea ") + tag;
        m_annNick = QStringLiteral("Ann <i>") + tag;
        publish(m_bea, m_beaNick, QStringLiteral("Beatrix"));
        publish(m_ann, m_annNick, QStringLiteral("Annabel"));
        // The cards were sent without waiting for a reply, so this polls until both are
        // searchable. A failed search counts as -1 and is simply tried again until the ten seconds
        // are over.
        QVERIFY(QTest::qWaitFor([this] { return directoryHits(m_family) == 2; }, 10000));
    }

    void form()
    {
        FakeDesktop desktop;
        Window w(m_ann);
        open(w, MSTATUS::Offline);
        CDlgUsersSearch *window = w.window;
        QCOMPARE(window->windowTitle(), QStringLiteral("Users Search"));
        QCOMPARE(window->objectName(), QStringLiteral("SearchUI"));
        QCOMPARE(window->fieldEdits().size(), 4);
        QCOMPARE(window->lv_results->headerItem()->text(4), QStringLiteral("User ID"));
        QStringList labels;
        for (QLabel *label : window->gb_search->findChildren<QLabel *>())
            labels << label->text();
        QVERIFY(labels.contains(QStringLiteral("Nickname")) && labels.contains(QStringLiteral("E-mail")));
        QVERIFY(labels.contains(QStringLiteral("<qt>Fill in a field to search for any matching users</qt>")));
        // Offline: nothing starts, and coming online allows it.
        QVERIFY(!window->pb_search->isEnabled() && !window->pb_stop->isEnabled());
        QVERIFY(!window->pb_add->isEnabled() && !window->pb_info->isEnabled());
        // Return in a field submits when searching is allowed, as searchAddAndInfo shows; offline
        // it must emit nothing.
        QTest::keyClick(window->fieldEdits().first(), Qt::Key_Return);
        QVERIFY(w.glue.submitted.isEmpty());
        window->localUpdate(ownEntry(MSTATUS::Away));
        QVERIFY(window->pb_search->isEnabled());
        // The lookup finds the window even when the JID asked for carries a resource.
        QCOMPARE(CDlgUsersSearch::find(m_directory + QStringLiteral("/any")), window);
    }

    void searchAddAndInfo()
    {
        FakeDesktop desktop;
        Window w(m_ann);
        open(w);
        CDlgUsersSearch *window = w.window;
        window->fieldEdits().at(2)->setText(m_family);
        QTest::keyClick(window->fieldEdits().at(2), Qt::Key_Return);
        QVERIFY(window->isBusy());
        QVERIFY(!window->pb_search->isEnabled() && window->pb_stop->isEnabled());
        window->doSubmitForm(); // ignored while the first is out
        QCOMPARE(w.glue.submitted.size(), 1);
        QCOMPARE(window->transaction(), w.glue.submitted.first());
        QTRY_VERIFY_WITH_TIMEOUT(!window->isBusy(), 10000);
        QVERIFY(desktop.calls.isEmpty());

        QCOMPARE(column(window, CSearchResultItem::Nickname), (QStringList { m_annNick, m_beaNick }));
        QCOMPARE(column(window, CSearchResultItem::FirstName), (QStringList { "Annabel", "Beatrix" }));
        // This column shows just the part before the @, while aAdd and aInfo below carry the whole
        // JID.
        QCOMPARE(column(window, CSearchResultItem::UserId),
            (QStringList { Jid(m_annJid).user(), Jid(m_beaJid).user() }));
        QCOMPARE(column(window, CSearchResultItem::Email),
            (QStringList { "annabel@mail.example", "beatrix@mail.example" }));
        QVERIFY(window->pb_search->isEnabled() && !window->pb_stop->isEnabled());

        QSignalSpy added(window, &CDlgUsersSearch::aAdd);
        QSignalSpy info(window, &CDlgUsersSearch::aInfo);
        window->lv_results->setCurrentItem(window->lv_results->topLevelItem(0));
        QVERIFY(window->pb_add->isEnabled() && window->pb_info->isEnabled());
        window->pb_add->click();
        QCOMPARE(added.size(), 1);
        QCOMPARE(added.at(0), (QVariantList { m_annJid, m_annNick, QString() }));
        QCOMPARE(desktop.lastCall().caption, QStringLiteral("Add User"));
        // The box text is rich text, so the angle brackets in Ann's nickname have to arrive
        // escaped, while aAdd above carries the nickname as published.
        QCOMPARE(desktop.lastCall().text,
            QStringLiteral("<qt>%1 has been added to your contact list.</qt>")
                .arg(QString(m_annNick)
                         .replace(QStringLiteral("<"), QStringLiteral("&lt;"))
                         .replace(QStringLiteral(">"), QStringLiteral("&gt;"))));
        window->lv_results->setCurrentItem(window->lv_results->topLevelItem(1));
        window->pb_info->click();
        QCOMPARE(info.size(), 1);
        QCOMPARE(info.at(0).at(0).toString(), m_beaJid);

        // A new search empties the list first.
        window->fieldEdits().at(2)->setText(QStringLiteral("NoSuch") + m_family);
        window->pb_search->click();
        // Checked before the event loop runs again, so the empty list comes from the submit itself
        // and not from the answer.
        QCOMPARE(window->lv_results->topLevelItemCount(), 0);
        QVERIFY(!window->pb_add->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!window->isBusy(), 10000);
        QCOMPARE(window->lv_results->topLevelItemCount(), 0);
        QVERIFY(w.glue.cancelled.isEmpty());
    }

    // The directory's refusal leaves success() false, the glue passes null, and the window answers
    // with a single error box and is ready for another search.
    void failedSearchShowsItsBox()
    {
        FakeDesktop desktop;
        Window w(m_ann);
        open(w);
        w.window->fieldEdits().at(0)->setText(QStringLiteral("x")); // too short for the directory
        w.window->doSubmitForm();
        QTRY_VERIFY_WITH_TIMEOUT(!w.window->isBusy(), 10000);
        QCOMPARE(desktop.calls.size(), 1);
        QCOMPARE(desktop.lastCall().caption, QStringLiteral("Error"));
        QCOMPARE(desktop.lastCall().text, QStringLiteral("There was an error retrieving search results."));
        QCOMPARE(w.window->lv_results->topLevelItemCount(), 0);
        QVERIFY(w.window->pb_search->isEnabled());
    }

    void stopAndCloseCancelByTheirId()
    {
        FakeDesktop desktop;
        Window w(m_ann);
        open(w);
        w.window->fieldEdits().at(2)->setText(m_family);
        w.window->doSubmitForm();
        w.window->pb_stop->click();
        QCOMPARE(w.glue.cancelled, w.glue.submitted);
        QVERIFY(!w.window->isBusy() && w.window->pb_search->isEnabled() && !w.window->pb_stop->isEnabled());
        w.window->doStop(); // nothing left to stop
        QCOMPARE(w.glue.cancelled.size(), 1);
        // Stopping also has to get the task out of the client's container, which may take a turn
        // of the event loop.
        QTRY_VERIFY(!m_ann.container()->findById(w.glue.submitted.first()));

        w.window->doSubmitForm();
        QCOMPARE(w.glue.submitted.size(), 2);
        // Closing with a request out must cancel that second id too, once, and then delete the
        // window, which clears the QPointer.
        w.window->close();
        QCOMPARE(w.glue.cancelled, w.glue.submitted);
        QTRY_VERIFY(w.window.isNull());
        QTRY_VERIFY(!m_ann.container()->findById(w.glue.submitted.last()));
        QVERIFY(desktop.calls.isEmpty());
    }

    // Escape in the window does what its Close button does, also while a
    // search runs and from a field being typed in.
    void escapeCloses()
    {
        FakeDesktop desktop;
        Window w(m_ann);
        open(w);
        QLineEdit *field = w.window->fieldEdits().at(2);
        field->setText(m_family);
        w.window->doSubmitForm();
        // The key goes to the line edit, so it has to take effect on the window from there.
        QTest::keyClick(field, Qt::Key_Escape);
        QCOMPARE(w.glue.cancelled, w.glue.submitted);
        QTRY_VERIFY(w.window.isNull());
        QVERIFY(desktop.calls.isEmpty());
    }

    void goingOfflineClearsWithoutACancel()
    {
        FakeDesktop desktop;
        Window w(m_ann);
        open(w);
        w.window->fieldEdits().at(2)->setText(m_family);
        w.window->doSubmitForm();
        QTRY_VERIFY_WITH_TIMEOUT(!w.window->isBusy(), 10000);
        QCOMPARE(w.window->lv_results->topLevelItemCount(), 2);
        w.window->lv_results->setCurrentItem(w.window->lv_results->topLevelItem(0));
        // This second request is still unanswered when localUpdate reports offline, since the test
        // does not return to the event loop between the two calls.
        w.window->doSubmitForm();
        w.window->localUpdate(ownEntry(MSTATUS::Offline));
        QVERIFY(!w.window->isBusy());
        QCOMPARE(w.window->lv_results->topLevelItemCount(), 0);
        QVERIFY(!w.window->pb_search->isEnabled() && !w.window->pb_stop->isEnabled());
        QVERIFY(!w.window->pb_add->isEnabled());
        // Only the window is told that it is offline; m_ann is not logged out and the task is not
        // cancelled, so its answer can still arrive below.
        QVERIFY(w.glue.cancelled.isEmpty());
        // The late answer of the request still fills the list.
        QTRY_COMPARE_WITH_TIMEOUT(w.window->lv_results->topLevelItemCount(), 2, 10000);
        w.window->localUpdate(ownEntry(MSTATUS::Online));
        QVERIFY(w.window->pb_search->isEnabled());
    }

    // Every search command opens a window of its own; results go to the
    // newest one still open.
    void theNewestWindowOfAServiceGetsTheResults()
    {
        FakeDesktop desktop;
        Window older(m_ann);
        Window newer(m_ann);
        open(older);
        open(newer);
        QCOMPARE(CDlgUsersSearch::find(m_directory), newer.window.data());
        // Deleting the dialog clears the QPointer, so the Window destructor later has nothing left
        // to delete.
        delete newer.window.data();
        QCOMPARE(CDlgUsersSearch::find(m_directory), older.window.data());
        delete older.window.data();
        QCOMPARE(CDlgUsersSearch::find(m_directory), nullptr);
    }
};

QTEST_MAIN(TestDlgUsersSearch)
#include "tst_cdlgusersearch.moc"
