/*
 * Shows a non-modal dialog that describes a room to create or confirms a room to join, and hands
 * the answer on as a GROUP_PROP. The constructor leaves it in create mode; setJoinMode switches
 * the mode and fills the widgets from a known room, so it has to run before the user answers. OnOK
 * reads the widgets back, emits aNewChat with the mode and closes; OnCancel closes without a
 * signal.
 */
#include "chat/CDlgNewChat.h"

#include "chat/ChatIcons.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

CDlgNewChat::CDlgNewChat(QWidget *parent)
    : QDialog(parent)
{
    setModal(false);
    // Closing deletes the dialog, so a pointer to it must not be used once the user has answered.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Group Chat"));
    setWindowIcon(mainWindowIcon());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);

    m_invitationLabel = new QLabel(this);
    // Room and inviter names go into this label; as plain text, markup in them is shown literally.
    m_invitationLabel->setTextFormat(Qt::PlainText);
    m_invitationLabel->setWordWrap(true);
    m_invitationLabel->hide();
    layout->addWidget(m_invitationLabel);

    auto *label = new QLabel(tr("Group Name:"), this);
    m_nameEdit = new QLineEdit(this);
    label->setBuddy(m_nameEdit);
    layout->addWidget(label);
    layout->addWidget(m_nameEdit);

    auto *regular = new QRadioButton(tr("&Regular Group Chat"), this);
    auto *privateRoom = new QRadioButton(tr("&Private Group Chat"), this);
    m_kindGroup = new QButtonGroup(this);
    m_kindGroup->setExclusive(true);
    // OnOK depends on these ids: 0 is the regular room, anything else sets isProtected.
    m_kindGroup->addButton(regular, 0);
    m_kindGroup->addButton(privateRoom, 1);
    regular->setChecked(true);
    layout->addWidget(regular);
    layout->addWidget(privateRoom);

    m_passwordCheck = new QCheckBox(tr("Pass&word Requred Group Chat"), this);
    layout->addWidget(m_passwordCheck);

    auto *passwordRow = new QHBoxLayout;
    m_passwordEdit = new QLineEdit(this);
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    passwordRow->addWidget(m_passwordEdit);
    layout->addLayout(passwordRow);

    auto *buttonRow = new QHBoxLayout;
    m_createButton = new QPushButton(tr("Cre&ate"), this);
    auto *cancel = new QPushButton(tr("&Cancel"), this);
    m_createButton->setDefault(true);
    connect(m_createButton, &QPushButton::clicked, this, &CDlgNewChat::OnOK);
    connect(cancel, &QPushButton::clicked, this, &CDlgNewChat::OnCancel);
    buttonRow->addWidget(m_createButton);
    buttonRow->addWidget(cancel);
    layout->addLayout(buttonRow);
}

void CDlgNewChat::setJoinMode(const GROUP_PROP &room)
{
    m_joinMode = true;
    m_createButton->setText(tr("Join"));
    m_nameEdit->setText(room.name);
    m_passwordCheck->setChecked(room.needPassword);
    m_passwordCheck->setEnabled(false);
    // An empty inviter means plain join mode: the label stays hidden and the title unchanged.
    m_forInvitation = !room.inviter.isEmpty();
    if (m_forInvitation) {
        // Both names go in with one arg() call, so a "%2" inside the inviter's name is not
        // replaced by the room name.
        m_invitationLabel->setText(tr("%1 invites you to the room %2.").arg(room.inviter, room.name));
        m_invitationLabel->show();
        setWindowTitle(tr("Invitation to %1").arg(room.name));
    }
}

void CDlgNewChat::OnOK()
{
    GROUP_PROP room;
    room.name = m_nameEdit->text();
    room.isProtected = m_kindGroup->checkedId() != 0;
    room.needPassword = m_passwordCheck->isChecked();
    room.remove = false;
    room.password = m_passwordEdit->text();
    // Whoever creates the room is its owner; a joining user claims no role.
    room.role = m_joinMode ? QString() : QStringLiteral("owner");
    emit aNewChat(room, m_joinMode);
    close();
}

void CDlgNewChat::OnCancel()
{
    close();
}
