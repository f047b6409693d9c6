#pragma once

#include "Common/CKeyWnd.h"
#include "Common/CMessage.h"
#include "jabber/types/MStatus.h"

#include <QWidget>

#include <memory>

class CJabRosterEntry;
class CMessageEdit;
class CUserListItem;
class QPushButton;

// The event reader: shows one queued incoming event of a contact (or one
// message opened from the history), grants a subscription request with
// "&Authorize" and steps to the contact's next queued event. The controller
// creates it and feeds it through its slots; it reads and writes nothing.
class CDlgEvent : public QWidget, public CKeyWnd
{
    Q_OBJECT
public:
    // The contact entry is required. A registered reader is found by the
    // contact's bare address.
    CDlgEvent(CUserListItem *contact, MSTATUS ownStatus, bool doRegister, bool compose);
    ~CDlgEvent() override;

    static CDlgEvent *find(const QString &jid);

    bool isCompose() const { return m_compose; }
    QString contactJid() const { return m_contactJid; }
    QString contactNick() const { return m_contactNick; }
    MSTATUS contactStatus() const { return m_contactStatus; }
    MSTATUS ownStatus() const { return m_ownStatus; }
    const CMessage *event() const { return m_event.get(); }
    int pendingCount() const { return m_pendingCount; }

    CMessageEdit *view() const { return m_view; }
    QPushButton *firstButton() const { return m_firstButton; }
    QPushButton *nextButton() const { return m_nextButton; }
    QPushButton *closeButton() const { return m_closeButton; }

    // The rich text the view shows for an event.
    static QString eventText(const CMessage &event);
    // The lines above it: who sent it (name and address) and when.
    static QString senderText(const CMessage &event, const QString &name);

public slots:
    void updateEvent(const CMessage &event);
    void updateReadNext(int nextType, int count);
    void closeAfterReply();
    void localUpdate(const CJabRosterEntry &entry);
    void updateContact(CUserListItem *entry);
    void optionsUpdate();
    void doReadNext();
    void doButton1();

signals:
    void aReadNext(const QString &jid);
    void aAuth(const QString &jid);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refreshButton1();
    // The caption: the sender's name, else the address.
    QString senderName() const;
    // The name the "From:" line gives the event's sender.
    QString eventSenderName(const CMessage &event) const;

    bool m_compose;
    QString m_contactJid;
    QString m_contactNick;
    MSTATUS m_contactStatus;
    MSTATUS m_ownStatus;
    std::unique_ptr<CMessage> m_event;
    int m_pendingCount = 0;
    bool m_firstButtonAllowed = true;
    CMessageEdit *m_view;
    QPushButton *m_firstButton;
    QPushButton *m_nextButton = nullptr;
    QPushButton *m_closeButton;
};
