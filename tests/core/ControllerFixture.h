#pragma once

// The profile controller under test: QObjects that carry the signals and
// slots of the main window and the toast popup station and record every
// call made on them, a factory that makes them, and a running controller
// over a profile in a temporary data folder.

#include "Common/CAppConfig.h"
#include "Common/CProfile.h"
#include "Common/CUserListItem.h"
#include "Common/ProfileFolders.h"
#include "Common/base/DebugLog.h"
#include "core/CBLayer.h"
#include "jabber/CurrentProtocol.h"
#include "core/CBLayerWindows.h"
#include "core/CSession.h"
#include "jabber/tasks/GroupChatRecords.h"
#include "jabber/types/CJabRoster.h"
#include "jabber/types/JabReports.h"
#include "mainwindow/ContactView.h"
#include "mainwindow/ContactProfile.h"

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

class FakeMainWindow : public QWidget
{
    Q_OBJECT
public:
    FakeMainWindow()
        : view(new ContactView("contact_list", this))
    {
        setAttribute(Qt::WA_DontShowOnScreen);
    }

    ContactView *view;
    CUserList *users = nullptr;
    const NamedTextTable *statusComments = nullptr;
    bool withinDay = false;
    QString requestId;
    QStringList calls;
    int lastStep = -2;

signals:
    void aNewChat(const GROUP_PROP &room, bool join);
    void aEnumChat();
    void aSearch(QString text);
    void actionBlockUser(const QString &jid);
    void doOptions(bool details);
    void signalInviteFriend();
    void actionAgentSetStatus(const QString &agent, int value);
    void statusChanged(MSTATUS status, const QString &text);
    void closeProgram();
    void changeProfile(const QString &name);
    void addUser();
    void recvNextEvent();
    void signalSearch(const QString &service, QString *id);
    void signalMultipleSendMsg();

public slots:
    void statusUpdate(const JabUpdate *update) { lastStep = update ? update->step : -2; }
    void localUpdate(const CJabRosterEntry &) { calls << QStringLiteral("localUpdate"); }
    void optionsUpdate() { calls << QStringLiteral("optionsUpdate"); }
    void OnAgentStateChanged(const QString &name, int state)
    {
        calls << QStringLiteral("OnAgentStateChanged %1 %2").arg(name).arg(state);
    }
    void OnAvatarChanged(QByteArray *data)
    {
        calls << QStringLiteral("OnAvatarChanged %1").arg(data ? data->size() : -1);
    }
    void updateReadNext(int type, int count) { calls << QStringLiteral("updateReadNext %1 %2").arg(type).arg(count); }
    void decorateButton(int status) { calls << QStringLiteral("decorateButton %1").arg(status); }
    void setTrayIcon(bool on) { calls << QStringLiteral("setTrayIcon %1").arg(on); }
    void setOnline(bool on) { calls << QStringLiteral("setOnline %1").arg(on); }
    void setStaysOnTop(bool on) { calls << QStringLiteral("setStaysOnTop %1").arg(on); }
};

class FakePopupStation : public QObject
{
    Q_OBJECT
public:
    QStringList calls;
signals:
    void DoReadMessage(CUserListItem *contact);
public slots:
    void ShowMessagePopup(CUserListItem *contact, QString text)
    {
        calls << QStringLiteral("message %1 %2").arg(contact->jid, text);
    }
    void ShowOnlinePopup(CUserListItem *contact) { calls << QStringLiteral("online %1").arg(contact->jid); }
    void ClosePopup(CUserListItem *contact) { calls << QStringLiteral("close %1").arg(contact->jid); }
};

// The fakes above where the program has no window yet, the program's own
// windows for the rest. One popup station serves every controller, as the
// program's does.
class TestWindows : public CBLayerWindows
{
public:
    QWidget *createMainWindow(bool staysOnTop) override
    {
        auto *window = new FakeMainWindow;
        window->calls << QStringLiteral("made %1").arg(staysOnTop);
        mainWindows << window;
        return window;
    }
    ContactView *contactView(QWidget *mainWindow) override { return program().contactView(mainWindow); }
    QObject *bannerWindow(QWidget *) override { return nullptr; }
    void setContactData(QWidget *mainWindow, CUserList *users, const NamedTextTable *comments) override
    {
        if (auto *window = qobject_cast<FakeMainWindow *>(mainWindow)) {
            window->users = users;
            window->statusComments = comments;
        }
    }
    void setWithinDay(QWidget *mainWindow, bool withinDay) override
    {
        if (auto *window = qobject_cast<FakeMainWindow *>(mainWindow))
            window->withinDay = withinDay;
    }
    QString *requestId(QWidget *mainWindow) override
    {
        auto *window = qobject_cast<FakeMainWindow *>(mainWindow);
        return window ? &window->requestId : nullptr;
    }
    QWidget *createInviteDialog(QWidget *parent, const QString &login) override
    {
        return program().createInviteDialog(parent, login);
    }
    QObject *addUserDialog() override { return program().addUserDialog(); }
    QWidget *createAddUserDialog(const QStringList &agents, const QStringList &agentTexts, const QStringList &groups,
        MSTATUS ownStatus) override
    {
        return program().createAddUserDialog(agents, agentTexts, groups, ownStatus);
    }
    QWidget *createWebSearch(const QString &query, const QString &ip, bool single) override
    {
        return program().createWebSearch(query, ip, single);
    }
    QWidget *createUsersSearch(const QString &service, const CJabForm &form, MSTATUS ownStatus) override
    {
        return program().createUsersSearch(service, form, ownStatus);
    }
    QObject *popupStation() override { return &station; }

    QList<QPointer<FakeMainWindow>> mainWindows;
    FakePopupStation station;
};

// A profile on disk and the controller that runs it, made the way the
// start-up makes it: the logon values first, then construction and init.
struct ControllerRun {
    // The profile as the logon screen leaves it: made when new, else loaded,
    // then the account and whatever adjust sets, saved.
    static bool makeProfile(const QString &name, const std::function<void(CProfile &)> &adjust = {})
    {
        CProfile profile;
        if (profileExists(name))
            profile.load(profileFilePath(name));
        else if (!createProfile(name))
            return false;
        profile.account.username = name;
        profile.account.resource = QStringLiteral("Home");
        if (adjust)
            adjust(profile);
        return profile.save(profileFilePath(name));
    }

    explicit ControllerRun(const QString &name, const QString &typed = QString(), bool autoOpen = false)
    {
        CAppConfig &config = CAppConfig::instance();
        config.currentProfile = name;
        config.logonPassword = typed;
        config.autoOpen = autoOpen;
        layer = std::make_unique<CBLayer>();
    }

    FakeMainWindow *main() const { return qobject_cast<FakeMainWindow *>(layer->mainWindow.data()); }
    CSession *session() const { return layer->session; }
    ContactProfile *contacts() const { return layer->contactProfile; }
    CUserListItem *record(const QString &jid) const { return layer->session->userList.find(jid); }

    std::unique_ptr<CBLayer> layer;
};
