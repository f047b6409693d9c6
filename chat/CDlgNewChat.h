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
    bool isJoinMode() const { return m_joinMode; }
    // Join mode for a room someone invited the user to.
    bool isInvitation() const { return m_forInvitation; }

    QLineEdit *nameEdit() const { return m_nameEdit; }
    QButtonGroup *kindGroup() const { return m_kindGroup; }
    QCheckBox *passwordCheck() const { return m_passwordCheck; }
    QLineEdit *passwordEdit() const { return m_passwordEdit; }
    QPushButton *createButton() const { return m_createButton; }
    QLabel *invitationLabel() const { return m_invitationLabel; }

public slots:
    void OnOK();
    void OnCancel();

signals:
    void aNewChat(const GROUP_PROP &room, bool join);

private:
    QLabel *m_invitationLabel;
    QLineEdit *m_nameEdit;
    QButtonGroup *m_kindGroup;
    QCheckBox *m_passwordCheck;
    QLineEdit *m_passwordEdit;
    QPushButton *m_createButton;
    bool m_joinMode = false;
    bool m_forInvitation = false;
};
