#pragma once

#include "Common/CKeyWnd.h"
#include "Common/CMessage.h"
#include "Common/base/NamedTextTable.h"
#include "jabber/types/CJabMessage.h"
#include "jabber/types/GroupChatRecords.h"
#include "jabber/types/JabReports.h"
#include "jabber/types/MStatus.h"
#include "skin/CSizableWindow.h"
#include "widgets/CBannerRotation.h"

#include <QColor>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

class CAvatarWindow;
class CBannerWindow;
class CColorSelectWindow;
class CChatUserItem;
class CJabRosterEntry;
class CLBChatUsers;
class CMainMenu;
class CMessageEdit;
class CSendEdit;
class CSkinButton;
class CSkinPopupMenu;
class CUserListItem;
class QTimer;
class QTreeWidgetItem;
struct CAddUserInfo;

// The conversation window, one per contact or room (registered as "ChatDlg"
// under the bare address or the room name). It is in group mode exactly when
// it is built with a room record. The controller creates it, connects its
// signals and feeds it through its slots; the window never talks to the
// network itself.
class ChatDlg : public CSizableWindow, public CKeyWnd
{
    Q_OBJECT
public:
    // Lines the log keeps; older ones leave the window (the history file
    // keeps them).
    static constexpr int MaxLogLines = 1000;
    // Lines the log may hold beyond MaxLogLines while they arrive.
    static constexpr int LogTrimSlack = MaxLogLines / 4;

    // Menu item ids.
    enum MenuId {
        MenuClose = 100,
        MenuSaveLog = 200,
        MenuClearLog = 201,
        MenuSendFile = 300,
        MenuAbout = 400,
        MenuHelp = 401,
    };
    // Item ids of the participant menu.
    enum ParticipantMenuId {
        ParticipantBan = 0,
        ParticipantAllow = 1,
        ParticipantAssignModerator = 2,
        ParticipantDisableModerator = 3,
        ParticipantKick = 4,
        ParticipantAddUser = 5,
        ParticipantDetails = 6,
        ParticipantSendFile = 7,
        ParticipantPrivateMessage = 8,
    };

    ChatDlg(const char *section, CUserListItem *contact, const QString &ownJid, const QString &ownName,
        MSTATUS ownStatus, QWidget *parent = nullptr, WFlags f = 0, const GROUP_PROP *room = nullptr);
    ~ChatDlg() override;

    // The window of the address (its resource cut off), or null.
    static ChatDlg *find(const QString &jid);

    // The defaults of the chat settings of a new profile.
    static QSize defaultSize();
    static int defaultColor();
    static int defaultFontSize();
    static QString defaultFontName();

    void setStatusComments(const NamedTextTable *comments) { m_statusComments = comments; }

    void appendMessage(const CMessage &message);
    // The rich text of the log line that shows the message.
    QString formatLine(const CMessage &message) const;
    void appendSystemLine(const QString &text);
    void updateCaption();
    void setFlashing(bool on);
    void sendChatStatusEvent(const QString &state, int seconds);
    void setDeleteTimer(int minutes);
    // The markup the input would send now.
    QString inputBody() const;

    bool isGroupMode() const { return m_groupMode; }
    bool isRichInput() const { return m_richInput; }
    bool isForeignContact() const { return m_foreignContact; }
    QString contactJid() const { return m_contactJid; }
    QString contactNick() const { return m_contactNick; }
    MSTATUS contactStatus() const { return m_contactStatus; }
    MSTATUS ownStatus() const { return m_ownStatus; }
    QString title() const { return m_title; }
    int unreadCount() const { return m_unreadCount; }
    bool keepOpen() const { return m_keepOpen; }
    QString stateShown() const { return m_stateShown; }
    const GROUP_PROP &room() const { return m_room; }
    QStringList &privateRecipients() { return m_privateRecipients; }
    // The contact card's rich text (one-to-one windows).
    QString cardText() const;

    CMessageEdit *log() const { return m_log; }
    CSendEdit *input() const { return m_input; }
    CColorSelectWindow *colorStrip() const { return m_colorStrip; }
    CSkinPopupMenu *statusPopup() const { return m_statusPopup; }
    CSkinButton *systemButton() const { return m_systemButton; }
    CSkinButton *emotionButton() const { return m_emotionButton; }
    CSkinButton *fontButton() const { return m_fontButton; }
    CSkinButton *fileButton() const { return m_fileButton; }
    CSkinButton *historyButton() const { return m_historyButton; }
    CAvatarWindow *avatar() const { return m_avatar; }
    // The participant list of a room window; null in a one-to-one window.
    CLBChatUsers *users() const { return m_users; }
    // The participant menu for a row, as the right click shows it (each
    // action's data is its id); the caller owns it.
    CSkinPopupMenu *buildParticipantMenu(const CChatUserItem *row);
    // Carries out a choice of the participant menu for the row.
    void participantMenuChosen(const CChatUserItem *row, int id);
    CBannerWindow *banner() const { return m_banner; }
    CBannerLoader &bannerLoader() { return m_bannerRotation->loader(); }
    QTimer *deleteTimer() const { return m_deleteTimer; }
    QTimer *flashTimer() const { return m_flashTimer; }
    int flashTicks() const { return m_flashTicks; }
    QTimer *nextBannerTimer() const { return m_bannerRotation->nextTimer(); }
    QTimer *refreshBannerTimer() const { return m_bannerRotation->refreshTimer(); }

    void OnSkinChanged() override;

public slots:
    void incomingMessage(const CMessage &message);
    void incomingGCMessage(const CGCMessage &message);
    void incomingGCPresence(const CGCPresence &info);
    void OnCLBRightButtonClicked(QTreeWidgetItem *item, const QPoint &position, int column);
    void setChatStatusEvent(const QString &state, int seconds);
    void updateContact(CUserListItem *entry);
    void localUpdate(const CJabRosterEntry &entry);
    void optionsUpdate();
    void OnAvatarChanged(QByteArray *data);
    void OnKeyPressEvent(QKeyEvent *event);
    void doSend();
    void doClear();
    void doClearButton();
    void deferredScroll();
    // Lines past MaxLogLines leave the log (see m_logTrimTimer).
    void trimLog();
    void trimLogNow();
    void setKeepOpenFalse();
    void flashAnimate();
    void OnTimer();
    void buildStatusMenu();
    void activatedStatusMenu(int id);
    void OnActivatedMenu(int id);
    void OnColorChanged(QColor color, bool nameColor);
    void OnFontChanged();
    void OnEmotionsClicked();
    void OnFileTransfer();
    void OnHistory();
    void SetNextBanner();
    void SetNextBanners();
    void statusUpdate(const JabUpdate *update);

signals:
    void aSend(const CMessage &message);
    void aGCSend(const CGCMessage &message);
    void aHistory(const QString &jid);
    void aAddUser(const CAddUserInfo &info);
    void aInfo(const QString &jid);
    void aOpenFileTransferDialog(SendFileQuery query);
    void statusChanged(MSTATUS status, const QString &comment);
    void actionQuitChatRoom(const QString &room);
    void aSendChatStatusEvent(const QString &state, int seconds);
    void aGroupChatSetRole(const CGCRole &role);
    void aAuth(const QString &jid);
    void aAdd(const QString &jid);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    virtual void windowActivationChange(bool oldActive);

private:
    static void bannerCallback(BannerSet *set, void *user);
    void applyInputOptions();
    void setIconFromSkin();
    void saveLog();
    void setContactStatus(MSTATUS status);
    void scrollLog(int pages);
    // The body of a line as the log shows it.
    QString displayBody(const CMessage &message) const;
    CSkinPopupMenu *addMenu(CSkinButton *button, const QList<QPair<QString, int>> &items);

    GROUP_PROP m_room;
    CMessageEdit *m_log = nullptr;
    CSendEdit *m_input = nullptr;
    const NamedTextTable *m_statusComments = nullptr;
    CBannerWindow *m_banner = nullptr;
    std::unique_ptr<CBannerRotation> m_bannerRotation;
    bool m_groupMode = false;
    bool m_richInput = false;
    bool m_foreignContact = false;
    CColorSelectWindow *m_colorStrip = nullptr;
    CSkinPopupMenu *m_statusPopup = nullptr;
    CMainMenu *m_menuBar = nullptr;
    CSkinButton *m_systemButton = nullptr;
    CSkinButton *m_systemArrow = nullptr;
    CSkinButton *m_fileMenuButton = nullptr;
    CSkinButton *m_editMenuButton = nullptr;
    CSkinButton *m_viewMenuButton = nullptr;
    CSkinButton *m_helpMenuButton = nullptr;
    CSkinButton *m_emotionButton = nullptr;
    CSkinButton *m_fontButton = nullptr;
    CSkinButton *m_fileButton = nullptr;
    CSkinButton *m_historyButton = nullptr;
    CAvatarWindow *m_avatar = nullptr;
    CLBChatUsers *m_users = nullptr;
    QString m_lastStateSent;
    qint64 m_lastStateExpiry = 0;
    QString m_stateShown;
    qint64 m_stateShownExpiry = 0;
    QString m_contactJid;
    QString m_contactNick;
    MSTATUS m_contactStatus = MSTATUS::Offline;
    MSTATUS m_ownStatus = MSTATUS::Offline;
    QString m_ownName;
    QString m_title;
    int m_unreadCount = 0;
    bool m_keepOpen = false;
    // Every trim lays out the whole log again, so lines past MaxLogLines
    // leave in batches: at the end of the turn in which they pass
    // LogTrimSlack, else a moment after the first of them (the timer).
    bool m_logTrimQueued = false;
    QTimer *m_logTrimTimer = nullptr;
    QString m_ownJid;
    QStringList m_privateRecipients;
    QTimer *m_deleteTimer = nullptr;
    QTimer *m_flashTimer = nullptr;
    int m_flashTicks = 0;
    QTimer *m_typingNoticeTimer = nullptr;
};
