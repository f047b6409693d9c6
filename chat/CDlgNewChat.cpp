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
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Group Chat"));
    setWindowIcon(mainWindowIcon());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);

    m_invitation = new QLabel(this);
    m_invitation->setTextFormat(Qt::PlainText);
    m_invitation->setWordWrap(true);
    m_invitation->hide();
    layout->addWidget(m_invitation);

    auto *label = new QLabel(tr("Group Name:"), this);
    m_name = new QLineEdit(this);
    label->setBuddy(m_name);
    layout->addWidget(label);
    layout->addWidget(m_name);

    auto *regular = new QRadioButton(tr("&Regular Group Chat"), this);
    auto *privateRoom = new QRadioButton(tr("&Private Group Chat"), this);
    m_kind = new QButtonGroup(this);
    m_kind->setExclusive(true);
    m_kind->addButton(regular, 0);
    m_kind->addButton(privateRoom, 1);
    regular->setChecked(true);
    layout->addWidget(regular);
    layout->addWidget(privateRoom);

    m_needPassword = new QCheckBox(tr("Pass&word Requred Group Chat"), this);
    layout->addWidget(m_needPassword);

    auto *passwordRow = new QHBoxLayout;
    m_password = new QLineEdit(this);
    m_password->setEchoMode(QLineEdit::Password);
    passwordRow->addWidget(m_password);
    layout->addLayout(passwordRow);

    auto *buttonRow = new QHBoxLayout;
    m_create = new QPushButton(tr("Cre&ate"), this);
    auto *cancel = new QPushButton(tr("&Cancel"), this);
    m_create->setDefault(true);
    connect(m_create, &QPushButton::clicked, this, &CDlgNewChat::OnOK);
    connect(cancel, &QPushButton::clicked, this, &CDlgNewChat::OnCancel);
    buttonRow->addWidget(m_create);
    buttonRow->addWidget(cancel);
    layout->addLayout(buttonRow);
}

void CDlgNewChat::setJoinMode(const GROUP_PROP &room)
{
    m_bJoinMode = true;
    m_create->setText(tr("Join"));
    m_name->setText(room.name);
    m_needPassword->setChecked(room.needPassword);
    m_needPassword->setEnabled(false);
    m_bInvitation = !room.inviter.isEmpty();
    if (m_bInvitation) {
        m_invitation->setText(tr("%1 invites you to the room %2.").arg(room.inviter, room.name));
        m_invitation->show();
        setWindowTitle(tr("Invitation to %1").arg(room.name));
    }
}

void CDlgNewChat::OnOK()
{
    GROUP_PROP room;
    room.name = m_name->text();
    room.isProtected = m_kind->checkedId() != 0;
    room.needPassword = m_needPassword->isChecked();
    room.remove = false;
    room.password = m_password->text();
    room.role = m_bJoinMode ? QString() : QStringLiteral("owner");
    emit aNewChat(room, m_bJoinMode);
    close();
}

void CDlgNewChat::OnCancel()
{
    close();
}
