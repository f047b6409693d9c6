#pragma once

#include "jabber/types/GroupChatRecords.h"

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Collects a room to create (name, regular or private, password), or, in
// join mode, confirms a room picked from the room list together with its
// password. The result goes out with aNewChat; nothing is validated here.
class CDlgNewChat : public QDialog
{
    Q_OBJECT
public:
    explicit CDlgNewChat(QWidget *parent = nullptr);

    // Join mode for a room of the room list: the button reads "Join", the
    // name is the room's, the password box follows the room and is locked.
    // For an invitation the dialog says who invites to which room.
    void setJoinMode(const GROUP_PROP &room);
    bool isJoinMode() const { return m_bJoinMode; }
    // Join mode for a room someone invited the user to.
    bool isInvitation() const { return m_bInvitation; }

    QLineEdit *nameEdit() const { return m_name; }
    QButtonGroup *kindGroup() const { return m_kind; }
    QCheckBox *passwordCheck() const { return m_needPassword; }
    QLineEdit *passwordEdit() const { return m_password; }
    QPushButton *createButton() const { return m_create; }
    QLabel *invitationLabel() const { return m_invitation; }

public slots:
    void OnOK();
    void OnCancel();

signals:
    void aNewChat(const GROUP_PROP &room, bool join);

private:
    QLabel *m_invitation;
    QLineEdit *m_name;
    QButtonGroup *m_kind;
    QCheckBox *m_needPassword;
    QLineEdit *m_password;
    QPushButton *m_create;
    bool m_bJoinMode = false;
    bool m_bInvitation = false;
};
