// What a running profile remembers of its sign-ons, alone: a refused
// password asks again until one is typed, the away text falls back to the
// last one used, and one offline refusal box shows per pass of the loop.

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include "Common/CAppConfig.h"
#include "Common/ProfileFolders.h"
#include "core/CControllerCore.h"
#include "core/CSession.h"
#include "core/CSessionState.h"
#include "core/ControllerView.h"
#include "core/SessionStateView.h"

namespace
{

// The boxes and windows of the session's state, as a list of what was
// shown and asked; the answers are set before.
struct RecordingViews : ControllerView, SessionStateView {
    QStringList shown;
    bool passwordGiven = false;
    QString password;
    CertificateAnswer certificateAnswer = CertificateAnswer::Cancel;

    void tell(Box box, const QString &caption, const QString &text, bool) override
    {
        shown << QStringLiteral("box %1 %2: %3").arg(int(box)).arg(caption, text);
    }
    bool ask(const QString &, const QString &, bool) override { return false; }

    void showOnline(bool online) override { shown << QStringLiteral("online %1").arg(online); }
    void showOwnStatus(MSTATUS status) override { shown << QStringLiteral("status %1").arg(int(status)); }
    void showAvatar(const QByteArray &) override { shown << QStringLiteral("avatar"); }
    void showSearchStar(bool on) override { shown << QStringLiteral("star %1").arg(on); }
    void keepOnTop(bool on) override { shown << QStringLiteral("on top %1").arg(on); }
    bool askPassword(const QString &, const QString &label, QString *typed) override
    {
        shown << QStringLiteral("password? ") + label;
        *typed = password;
        return passwordGiven;
    }
    CertificateAnswer askAboutCertificate(const CertificateInfo &certificate) override
    {
        shown << QStringLiteral("certificate? ") + certificate.sha256;
        return certificateAnswer;
    }
};

} // namespace

// A running profile without windows: its session (not signed on) and the
// recording views, its user.dat in a folder of its own.
struct Running {
    QTemporaryDir folder;
    RecordingViews views;
    CControllerCore core;
    CSession *session = nullptr;

    Running()
    {
        CAppConfig::instance().strProfilesDir = folder.path();
        core.setProfileName(QStringLiteral("alice"));
        QDir().mkpath(folder.path() + QStringLiteral("/alice"));
        core.setView(&views);
        core.sessionState().setView(&views);
        session = new CSession(&core.sessionManager());
        core.sessionManager().addSession(session);
        core.setSession(session);
        core.profile().account.username = QStringLiteral("alice");
        core.profile().account.host = QStringLiteral("home.test");
    }
};

class TestCSessionState : public QObject
{
    Q_OBJECT
private slots:
    // Steps: "refused", "typed"; then whether a sign-on with no stream up,
    // and one with the stream up, asks for the password.
    void password_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("asksOffline");
        QTest::addColumn<bool>("asksOnline");

        QTest::newRow("never refused") << QStringList() << false << false;
        QTest::newRow("refused") << QStringList { "refused" } << true << false;
        QTest::newRow("refused, then typed") << QStringList { "refused", "typed" } << false << false;
        QTest::newRow("refused again after a typed one")
            << QStringList { "refused", "typed", "refused" } << true << false;
        QTest::newRow("refused twice, typed once")
            << QStringList { "refused", "refused", "typed" } << false << false;
    }
    void password()
    {
        QFETCH(QStringList, steps);
        QFETCH(bool, asksOffline);
        QFETCH(bool, asksOnline);

        CSessionState state;
        for (const QString &step : steps) {
            if (step == QLatin1String("refused"))
                state.passwordRefused();
            else
                state.passwordTyped();
        }
        QCOMPARE(state.mustAskPassword(false), asksOffline);
        QCOMPARE(state.mustAskPassword(true), asksOnline);
    }

    void statusFor_data()
    {
        QTest::addColumn<MSTATUS>("status");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("text");

        const QString stock = QStringLiteral("I am away from my computer. Please leave a message.");
        QTest::newRow("online carries no text") << MSTATUS::Online << "back"
                                                << "gone" << QString();
        QTest::newRow("typed text") << MSTATUS::Away << "lunch"
                                    << "gone"
                                    << "lunch";
        QTest::newRow("last text") << MSTATUS::DoNotDisturb << QString() << "gone"
                                   << "gone";
        QTest::newRow("stock text") << MSTATUS::ExtendedAway << QString() << QString() << stock;
    }
    void statusFor()
    {
        QFETCH(MSTATUS, status);
        QFETCH(QString, typed);
        QFETCH(QString, last);
        QFETCH(QString, text);

        CSessionState state;
        state.setLastStatusText(last);
        const JabStatus chosen = state.statusFor(status, typed);
        QCOMPARE(chosen.status, status);
        QCOMPARE(chosen.text, text);
        QCOMPARE(state.lastStatusText(), last);
    }

    // An import refused while offline gets one box in its pass; the next
    // pass of the event loop may show one again.
    void oneRefusalPerPass()
    {
        CSessionState state;
        QVERIFY(state.mayShowRefusal());
        QVERIFY(!state.mayShowRefusal());
        QVERIFY(!state.mayShowRefusal());
        bool again = false;
        QTRY_VERIFY_WITH_TIMEOUT(again || (again = state.mayShowRefusal()), 5000);
        QVERIFY(!state.mayShowRefusal());
    }

    // The server's words in the error box stand as written; a refused
    // password asks for one at once, and the next sign-on asks again
    // until one is typed.
    void errorsAndRefusedPassword()
    {
        Running run;
        JabError error;
        error.kind = JabError::LoginRefused;
        error.text = QStringLiteral("<b>not authorized</b>");
        run.core.sessionState().hand_error(run.session, &error);
        QCOMPARE(run.views.shown.size(), 1);
        QVERIFY(run.views.shown.first().startsWith(QStringLiteral("box 2 ")));
        QVERIFY(run.views.shown.first().contains(QStringLiteral("&lt;b&gt;not authorized&lt;/b&gt;")));
        // Asked on the next turn of the loop; cancelled, so nothing signs on.
        QTRY_COMPARE(run.views.shown.size(), 2);
        QVERIFY(run.views.shown.last().startsWith(QStringLiteral("password? ")));
        QVERIFY(run.core.sessionState().mustAskPassword(false));
        run.core.sessionState().statusMenuChanged(MSTATUS::Online, QString());
        QCOMPARE(run.views.shown.size(), 3);
        QVERIFY(!run.session->protocol.isActive());

        run.views.passwordGiven = true;
        run.views.password = QStringLiteral("typed");
        QVERIFY(run.core.sessionState().askPassword());
        QVERIFY(!run.core.sessionState().mustAskPassword(false));
        QVERIFY(run.core.profile().account.hasSessionPassword());
    }

    // The answer to an untrusted certificate: kept in the saved profile,
    // accepted for the next sign-on only, or nothing.
    void certificateAnswers_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("kept");
        QTest::newRow("cancel") << int(SessionStateView::CertificateAnswer::Cancel) << false;
        QTest::newRow("connect once") << int(SessionStateView::CertificateAnswer::ConnectOnce) << false;
        QTest::newRow("always trust") << int(SessionStateView::CertificateAnswer::AlwaysTrust) << true;
    }
    void certificateAnswers()
    {
        QFETCH(int, answer);
        QFETCH(bool, kept);
        Running run;
        run.views.certificateAnswer = SessionStateView::CertificateAnswer(answer);
        CertificateInfo certificate;
        certificate.sha256 = QStringLiteral("AA:BB");
        JabError error;
        error.certificate = certificate;
        run.core.sessionState().hand_error(run.session, &error);
        QCOMPARE(run.views.shown, QStringList { QStringLiteral("certificate? AA:BB") });
        CProfile saved;
        if (kept) {
            QVERIFY(saved.load(profileFilePath(QStringLiteral("alice"))));
            QCOMPARE(saved.account.trustedCert, QStringLiteral("AA:BB"));
        } else {
            QVERIFY(!QFile::exists(profileFilePath(QStringLiteral("alice"))));
        }
    }

    // A profile that cannot be saved is told once, and again only after a
    // save went through.
    void saveFailureToldOnce()
    {
        Running run;
        const QString path = profileFilePath(QStringLiteral("alice"));
        QVERIFY(QDir().mkpath(path)); // a folder where the file should be
        run.core.sessionState().saveProfile();
        run.core.sessionState().saveProfile();
        QCOMPARE(run.views.shown.size(), 1);
        QVERIFY(run.views.shown.first().contains(QStringLiteral("Unable to save the profile")));
        // What the end would leave unsaved, until a save goes through.
        QVERIFY(run.core.sessionState().profileSaveFailure().startsWith(
            QStringLiteral("Unable to save the profile")));
        QVERIFY(QDir().rmdir(path));
        run.core.sessionState().saveProfile();
        QVERIFY(QFile::exists(path));
        QCOMPARE(run.views.shown.size(), 1);
        QCOMPARE(run.core.sessionState().profileSaveFailure(), QString());
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkpath(path));
        run.core.sessionState().saveProfile();
        QCOMPARE(run.views.shown.size(), 2);
    }

    // Offline from the status menu leaves the session and the light;
    // settings reach the window and the saved profile.
    void statusMenuAndSettings()
    {
        Running run;
        run.core.sessionState().statusMenuChanged(MSTATUS::Offline, QString());
        QCOMPARE(run.views.shown, QStringList { QStringLiteral("online 0") });
        run.views.shown.clear();
        const Options saved = Options::global();
        Options changed = saved;
        changed.bAlwaysOnTop = !saved.bAlwaysOnTop;
        QSignalSpy updated(&run.core.sessionState(), &CSessionState::emitOptionsUpdate);
        run.core.sessionState().slotApplyOptions(changed);
        Options::global() = saved;
        QCOMPARE(updated.size(), 1);
        QCOMPARE(run.views.shown.first(), QStringLiteral("on top %1").arg(changed.bAlwaysOnTop));
        CProfile written;
        QVERIFY(written.load(profileFilePath(QStringLiteral("alice"))));
        QCOMPARE(written.options.bAlwaysOnTop, changed.bAlwaysOnTop);
    }
};

QTEST_GUILESS_MAIN(TestCSessionState)
#include "tst_csessionstate.moc"
