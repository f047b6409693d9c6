/*
 * Lists the roster's contacts as items that can be switched on and sends one typed text to the
 * chosen ones. The roster is read once in the constructor, so later changes to it do not reach an
 * open dialog. OnSend gathers the addresses, emits them with a single message and closes the
 * dialog, which also deletes it.
 */
#include "chat/CDlgMultipleSendMsg.h"

#include "Common/StatusUtils.h"
#include "Common/TextUtils.h"
#include "Common/base/Clock.h"
#include "chat/CContactCheckItem.h"
#include "jabber/types/CJabRoster.h"
#include "jabber/types/Jid.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

CDlgMultipleSendMsg::CDlgMultipleSendMsg(QWidget *parent, const CJabRoster &roster)
    : QDialog(parent)
{
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Multiple Send"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    m_list = new QTreeWidget(this);
    m_list->setRootIsDecorated(false);
    m_list->setHeaderLabels({ QStringLiteral("Display Name"), QStringLiteral("User ID") });
    layout->addWidget(m_list);
    m_edit = new QPlainTextEdit(this);
    layout->addWidget(m_edit);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_send = new QPushButton(QStringLiteral("&Send"), this);
    auto *cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    connect(m_send, &QPushButton::clicked, this, &CDlgMultipleSendMsg::OnSend);
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);
    buttons->addWidget(m_send);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    for (const auto &entry : roster) {
        // Each row carries its own address, so sorting the rows cannot separate a name from the
        // contact behind it.
        auto *item = new CContactCheckItem(m_list, entry->jid);
        item->setText(0, displayName(entry->jid, entry->name));
        item->setIcon(0, QIcon(statusPixmap(entry->jid, int(entry->status()))));
        item->setText(1, Jid(entry->jid).user());
    }
    // Sorting is turned on only after the rows are filled; before that, setting a text could move
    // rows about during the loop.
    m_list->setSortingEnabled(true);
    m_list->sortItems(0, Qt::AscendingOrder);
}

void CDlgMultipleSendMsg::OnSend()
{
    QStringList jids;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        // The cast is valid because the constructor puts only CContactCheckItem rows into this
        // list.
        const auto *item = static_cast<CContactCheckItem *>(m_list->topLevelItem(i));
        if (item->isOn())
            jids << item->jid();
    }
    // The message names no recipient; the addresses travel beside it in jids, and all of them
    // share one text and time.
    CMessage message;
    message.type = CMessage::Chat;
    message.time = Clock::currentDateTime();
    message.text = m_edit->toPlainText();
    message.outgoing = true;
    message.delayed = false;
    message.nickColor = 0;
    message.marked = false;
    emit aSend(jids, message);
    close();
}
