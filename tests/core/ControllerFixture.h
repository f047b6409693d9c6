#pragma once

// The profile controller under test: a window factory for tests and a
// running controller over a profile in a temporary data folder.

#include "Common/CAddUserInfo.h"
#include "Common/CAppConfig.h"
#include "Common/CProfile.h"
#include "Common/CUserListItem.h"
#include "Common/CredentialStore.h"
#include "Common/ProfileFolders.h"
#include "Common/base/DebugLog.h"
#include "Common/config/Endpoints.h"
#include "chat/CDlgMultipleSendMsg.h"
#include "core/ui/CBLayer.h"
#include "core/ui/CBLayerWindows.h"
#include "core/CSession.h"
#include "core/CSessionManager.h"
#include "dialogs/AddUserDlg.h"
#include "jabber/CurrentProtocol.h"
#include "jabber/types/CJabRoster.h"
#include "jabber/types/GroupChatRecords.h"
#include "jabber/types/JabReports.h"
#include "dialogs/CDlgSettings.h"
#include "mainwindow/CMainWindow.h"
#include "mainwindow/ContactProfile.h"
#include "mainwindow/ContactView.h"
#include "shell/PreStartCheck.h"
#include "tests/core/DetailsAnswer.h"
#include "tests/fakes/ClosedPort.h"
#include "widgets/CPopupWindow.h"
#include "widgets/CPopupWindowDockStation.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

// Debug lines of every source, kept for the test to read.
class DebugRecorder : public CDebugSink
{
public:
    DebugRecorder() { setDebugSink(this); }
    ~DebugRecorder() override { setDebugSink(nullptr); }
    void AddLine(int source, const QString &text, const QString &) override
    {
        lines << QString::number(source) + QLatin1Char(' ') + text;
    }
    bool has(const QString &part) const
    {
        for (const QString &line : lines) {
            if (line.contains(part))
                return true;
        }
        return false;
    }
    QStringList lines;
};

// The program's windows, with a popup station of the test's own: the
// program's lives in its application object, which tests do not make.
class TestWindows : public CBLayerWindows
{
public:
    CMainWindow *createMainWindow(bool staysOnTop) override
    {
        CMainWindow *window = program().createMainWindow(staysOnTop);
        window->setAttribute(Qt::WA_DontShowOnScreen);
        mainWindows << window;
        return window;
    }
    QWidget *createInviteDialog(QWidget *parent, const QString &login) override
    {
        return program().createInviteDialog(parent, login);
    }
    AddUserDlg *addUserDialog() override { return program().addUserDialog(); }
    AddUserDlg *createAddUserDialog(const QStringList &agents, const QStringList &agentTexts,
        const QStringList &groups, MSTATUS ownStatus) override
    {
        return program().createAddUserDialog(agents, agentTexts, groups, ownStatus);
    }
    CDlgSearch *createWebSearch(const QString &query, const QString &ip, bool single) override
    {
        return program().createWebSearch(query, ip, single);
    }
    CDlgUsersSearch *createUsersSearch(
        const QString &service, const CJabForm &form, MSTATUS ownStatus) override
    {
        return program().createUsersSearch(service, form, ownStatus);
    }
    CPopupWindowDockStation *popupStation() override { return &station; }

    QList<QPointer<CMainWindow>> mainWindows;
    CPopupWindowDockStation station;
};

// What every controller test sets first: passwords kept in memory, the
// home domain, and the web services on a local port that stays closed.
inline void useTestEndpoints(const QString &homeDomain)
{
    CCredentialStore::setInstance(std::make_unique<CMemoryCredentialStore>());
    Endpoints::setOverride(Endpoints::Key::HomeDomain, homeDomain);
    Endpoints::setOverride(
        Endpoints::Key::WebBase, QStringLiteral("http://127.0.0.1:%1").arg(reservedClosedPort()));
}

// A test case's own data folder, prepared as the start-up prepares it.
inline bool useDataFolder(const QString &folder)
{
    qputenv("TLM_DATA_DIR", QFile::encodeName(folder + QStringLiteral("/data")));
    return preStartCheck();
}

// A contact of both subscriptions in the profile's saved roster.
inline void addRoster(CProfile &profile, const QString &jid, const QString &name = QString())
{
    auto entry = std::make_unique<CJabRosterEntry>();
    entry->jid = jid;
    entry->name = name;
    entry->subscription = QStringLiteral("both");
    profile.account.roster.append(std::move(entry));
}

// The top-level window of that kind made last; null when none is up.
template <typename Window> Window *newestWindow()
{
    Window *found = nullptr;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *match = qobject_cast<Window *>(window))
            found = match;
    }
    return found;
}

// After each test: the program's factory back and every window the test
// left open gone.
inline void closeTestWindows()
{
    CBLayerWindows::setInstance(nullptr);
    QList<QPointer<QWidget>> left;
    for (QWidget *window : QApplication::topLevelWidgets())
        left << window;
    for (const QPointer<QWidget> &window : left)
        delete window.data();
}

// A profile on disk and the controller that runs it, made the way the
// start-up makes it: the logon values first, then construction and init.
struct ControllerRun {
    // The profile as the logon screen leaves it: made when new, else loaded,
    // then the account and whatever adjust sets, saved.
    static bool makeProfile(const QString &name, const std::function<void(CProfile &)> &adjust = {})
    {
        CProfile profile;
        if (profileExists(name)) {
            if (!profile.load(profileFilePath(name)))
                return false;
        } else if (!createProfile(name)) {
            return false;
        }
        profile.account.username = name;
        profile.account.resource = QStringLiteral("Home");
        if (adjust)
            adjust(profile);
        return profile.save(profileFilePath(name));
    }

    // The profile made as makeProfile makes it and its controller past init;
    // null when either fails.
    static std::unique_ptr<ControllerRun> start(
        const QString &name, const std::function<void(CProfile &)> &adjust = {})
    {
        if (!makeProfile(name, adjust))
            return nullptr;
        auto run = std::make_unique<ControllerRun>(name);
        if (!run->layer->init())
            return nullptr;
        return run;
    }

    // The same, signing on to the server at host:port with the password "pw",
    // allowed to do so without encryption.
    static std::unique_ptr<ControllerRun> startAt(const QString &host, quint16 port,
        const std::function<void(CProfile &)> &adjust = {}, const QString &name = QStringLiteral("tester"))
    {
        return start(name, [&](CProfile &p) {
            p.account.host = host;
            p.account.port = port;
            p.account.password = QStringLiteral("pw");
            // The scripted servers are pre-1.0 and unencrypted; the real
            // ones offer TLS, which the client takes whatever this says.
            p.account.plain = true;
            if (adjust)
                adjust(p);
        });
    }

    explicit ControllerRun(const QString &name, const QString &typed = QString(), bool autoOpen = false)
    {
        CAppConfig &config = CAppConfig::instance();
        config.currentProfile = name;
        config.logonPassword = typed;
        config.autoOpen = autoOpen;
        layer = std::make_unique<CBLayer>();
    }

    CMainWindow *main() const { return layer->mainWindow(); }
    CSession *session() const { return layer->session(); }
    ContactProfile *contacts() const { return layer->contactProfile(); }
    CUserListItem *record(const QString &jid) const { return layer->session()->userList.find(jid); }
    // OK in the Preferences dialog with these options, as the user presses
    // it, after the edit the pages make in the profile they show.
    bool applyOptions(const Options &options, const std::function<void(CProfile &)> &edit = {}) const
    {
        emit main()->doOptions(false);
        CDlgSettings *dialog = CDlgSettings::Find(layer->profile().account.jid());
        if (!dialog || !dialog->profile())
            return false;
        if (edit)
            edit(*dialog->profile());
        emit dialog->applyOptions(options);
        dialog->close();
        return true;
    }
    // The session reports that its account settings changed, as the
    // native-network pages make it do.
    void accountSettingsChanged() const
    {
        if (auto *manager = qobject_cast<CSessionManager *>(session()->parent()))
            emit manager->accountSettingsChanged();
    }
    // Sends the message to each address the way the main window's
    // multiple-send dialog does, through a dialog of its own that is gone
    // afterwards; false when no dialog opened (no main window).
    bool multiSend(const QStringList &addresses, const CMessage &message) const
    {
        if (!main())
            return false;
        const QList<CDlgMultipleSendMsg *> before = main()->findChildren<CDlgMultipleSendMsg *>();
        emit main()->signalMultipleSendMsg();
        for (CDlgMultipleSendMsg *dialog : main()->findChildren<CDlgMultipleSendMsg *>()) {
            if (before.contains(dialog))
                continue;
            emit dialog->aSend(addresses, message);
            delete dialog;
            return true;
        }
        return false;
    }

    // Adds the contact as the user does, in the main window's add-contact
    // dialog (opened when none is); nothing when none opens.
    void addContact(const CAddUserInfo &info) const
    {
        emit main()->addUser();
        if (AddUserDlg *dialog = CBLayerWindows::instance().addUserDialog())
            emit dialog->add(info);
    }

    std::unique_ptr<CBLayer> layer;
};
