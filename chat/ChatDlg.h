#pragma once

#include "Common/CKeyWnd.h"
#include "Common/CMessage.h"
#include "Common/base/NamedTextTable.h"
#include "jabber/types/GroupChatRecords.h"
#include "jabber/types/CJabMessage.h"
#include "jabber/types/JabReports.h"
#include "jabber/types/MStatus.h"
#include "widgets/CBannerRotation.h"
#include "skin/CSizableWindow.h"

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

    void setStatusComments(const NamedTextTable *comments) { m_pStatusComments = comments; }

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

    bool isGroupMode() const { return m_bGroupMode; }
    bool isRichInput() const { return m_bRichInput; }
    bool isForeignContact() const { return m_bForeignContact; }
    QString contactJid() const { return m_strContactJid; }
    QString contactNick() const { return m_strContactNick; }
    MSTATUS contactStatus() const { return m_contactStatus; }
    MSTATUS ownStatus() const { return m_ownStatus; }
    QString title() const { return m_strTitle; }
    int unreadCount() const { return m_nUnread; }
    bool keepOpen() const { return m_bKeepOpen; }
    QString stateShown() const { return m_strStateShown; }
    const GROUP_PROP &room() const { return m_room; }
    QStringList &privateRecipients() { return m_privateRecipients; }
    // The contact card's rich text (one-to-one windows).
    QString cardText() const;

    CMessageEdit *log() const { return m_pLog; }
    CSendEdit *input() const { return m_pInput; }
    CColorSelectWindow *colorStrip() const { return m_pColorStrip; }
    CSkinPopupMenu *statusPopup() const { return m_pStatusPopup; }
    CSkinButton *systemButton() const { return m_pSystemButton; }
    CSkinButton *emotionButton() const { return m_pEmotionButton; }
    CSkinButton *fontButton() const { return m_pFontButton; }
    CSkinButton *fileButton() const { return m_pFileButton; }
    CSkinButton *historyButton() const { return m_pHistoryButton; }
    CAvatarWindow *avatar() const { return m_pAvatar; }
    // The participant list of a room window; null in a one-to-one window.
    CLBChatUsers *users() const { return m_pUsers; }
    // The participant menu for a row, as the right click shows it (each
    // action's data is its id); the caller owns it.
    CSkinPopupMenu *buildParticipantMenu(const CChatUserItem *row);
    // Carries out a choice of the participant menu for the row.
    void participantMenuChosen(const CChatUserItem *row, int id);
    CBannerWindow *banner() const { return m_pBanner; }
    CBannerLoader &bannerLoader() { return m_pBannerRotation->loader(); }
    QTimer *deleteTimer() const { return m_pDeleteTimer; }
    QTimer *flashTimer() const { return m_pFlashTimer; }
    int flashTicks() const { return m_nFlashTicks; }
    QTimer *nextBannerTimer() const { return m_pBannerRotation->nextTimer(); }
    QTimer *refreshBannerTimer() const { return m_pBannerRotation->refreshTimer(); }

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
    CMessageEdit *m_pLog = nullptr;
    CSendEdit *m_pInput = nullptr;
    const NamedTextTable *m_pStatusComments = nullptr;
    CBannerWindow *m_pBanner = nullptr;
    std::unique_ptr<CBannerRotation> m_pBannerRotation;
    bool m_bGroupMode = false;
    bool m_bRichInput = false;
    bool m_bForeignContact = false;
    CColorSelectWindow *m_pColorStrip = nullptr;
    CSkinPopupMenu *m_pStatusPopup = nullptr;
    CMainMenu *m_pMenuBar = nullptr;
    CSkinButton *m_pSystemButton = nullptr;
    CSkinButton *m_pSystemArrow = nullptr;
    CSkinButton *m_pFileMenuButton = nullptr;
    CSkinButton *m_pEditMenuButton = nullptr;
    CSkinButton *m_pViewMenuButton = nullptr;
    CSkinButton *m_pHelpMenuButton = nullptr;
    CSkinButton *m_pEmotionButton = nullptr;
    CSkinButton *m_pFontButton = nullptr;
    CSkinButton *m_pFileButton = nullptr;
    CSkinButton *m_pHistoryButton = nullptr;
    CAvatarWindow *m_pAvatar = nullptr;
    CLBChatUsers *m_pUsers = nullptr;
    QString m_strLastStateSent;
    qint64 m_lastStateExpiry = 0;
    QString m_strStateShown;
    qint64 m_stateShownExpiry = 0;
    QString m_strContactJid;
    QString m_strContactNick;
    MSTATUS m_contactStatus = MSTATUS::Offline;
    MSTATUS m_ownStatus = MSTATUS::Offline;
    QString m_strOwnName;
    QString m_strTitle;
    int m_nUnread = 0;
    bool m_bKeepOpen = false;
    QString m_strOwnJid;
    QStringList m_privateRecipients;
    QTimer *m_pDeleteTimer = nullptr;
    QTimer *m_pFlashTimer = nullptr;
    int m_nFlashTicks = 0;
    QTimer *m_typingNoticeTimer = nullptr;
};
