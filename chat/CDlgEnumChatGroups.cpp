/*
 * Lists chat rooms in a non-modal dialog and passes the chosen one on by signal. Each refresh
 * emits aRefresh and locks the buttons until OnFinished() or OnFailed() brings the answer.
 * OnFinished() keeps the rooms in m_rooms, where OnJoin() finds the full entry for the selected
 * row.
 */
#include "chat/CDlgEnumChatGroups.h"

#include "Common/SafeRichText.h"
#include "Common/StatusUtils.h"
#include "chat/ChatIcons.h"
#include "skin/Dialogs.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace
{
constexpr int IconColumnWidth = 16;
}

CDlgEnumChatGroups::CDlgEnumChatGroups(QWidget *parent)
    : QDialog(parent)
{
    setModal(false);
    // Closing, which is all Cancel does, also deletes the dialog, so a pointer received through
    // aRefresh must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Group Chat Room List"));
    setWindowIcon(mainWindowIcon());
    resize(250, 220);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);

    auto *listRow = new QHBoxLayout;
    m_list = new QTreeWidget(this);
    m_list->setMinimumSize(100, 100);
    m_list->setRootIsDecorated(false);
    m_list->setColumnCount(2);
    m_list->setHeaderLabels({ QString(), tr("Room Name") });
    m_list->header()->setSectionResizeMode(PasswordColumn, QHeaderView::Fixed);
    m_list->header()->setSectionResizeMode(NameColumn, QHeaderView::ResizeToContents);
    m_list->header()->setStretchLastSection(true);
    m_list->setColumnWidth(PasswordColumn, IconColumnWidth);
    m_list->setIconSize(QSize(IconColumnWidth, IconColumnWidth));
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, &CDlgEnumChatGroups::OnItemClicked);
    listRow->addWidget(m_list);
    layout->addLayout(listRow);

    auto *buttonRow = new QHBoxLayout;
    m_join = new QPushButton(tr("&Join"), this);
    m_refresh = new QPushButton(tr("&Refresh"), this);
    auto *cancel = new QPushButton(tr("&Cancel"), this);
    connect(m_join, &QPushButton::clicked, this, &CDlgEnumChatGroups::OnJoin);
    connect(m_refresh, &QPushButton::clicked, this, &CDlgEnumChatGroups::OnRefresh);
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);
    buttonRow->addWidget(m_join);
    buttonRow->addWidget(m_refresh);
    buttonRow->addWidget(cancel);
    layout->addLayout(buttonRow);

    // The zero timer fires only once control is back in the event loop, so the creator can connect
    // to aRefresh first. Emitted from the constructor, the signal would reach nobody.
    QTimer::singleShot(0, this, &CDlgEnumChatGroups::OnRefresh);
}

void CDlgEnumChatGroups::setWaiting(bool waiting)
{
    m_waiting = waiting;
    m_join->setEnabled(!waiting);
    m_refresh->setEnabled(!waiting);
    if (waiting)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

void CDlgEnumChatGroups::OnRefresh()
{
    // Set before the signal, because a receiver may answer from within it; set afterwards, it
    // would lock the dialog again after the answer.
    setWaiting(true);
    emit aRefresh(this);
}

void CDlgEnumChatGroups::OnFinished(const QList<GROUP_PROP> &rooms)
{
    m_rooms = rooms;
    m_list->clear();
    const QImage padlock = loadSkinIcon(QStringLiteral("password"));
    for (const GROUP_PROP &room : m_rooms) {
        auto *row = new QTreeWidgetItem(m_list);
        row->setText(NameColumn, room.name);
        if (room.needPassword && !padlock.isNull())
            row->setIcon(PasswordColumn, QIcon(QPixmap::fromImage(padlock)));
    }
    setWaiting(false);
}

void CDlgEnumChatGroups::OnFailed(const QString &reason)
{
    // A failure that comes when no refresh is pending, such as a second one for the same request,
    // shows no warning.
    if (!m_waiting)
        return;
    setWaiting(false);
    Dialogs::warning(this, windowTitle(),
        SafeRichText::asRichText(tr("The room list could not be read.\nReason: %1").arg(reason)));
}

void CDlgEnumChatGroups::OnItemClicked(QTreeWidgetItem *item)
{
    // OnJoin() works on the current row, so the double-clicked one is made current first.
    if (item)
        m_list->setCurrentItem(item);
    OnJoin();
}

void CDlgEnumChatGroups::OnJoin()
{
    const QTreeWidgetItem *row = m_list->currentItem();
    // A row can be current without being selected, and then there is no choice to join.
    if (!row || !row->isSelected())
        return;
    const QString name = row->text(NameColumn);
    // The row holds only the name, while the signal needs the whole GROUP_PROP, so the entry is
    // looked up in the list the rows were built from.
    for (const GROUP_PROP &room : std::as_const(m_rooms)) {
        if (room.name == name) {
            emit aJoinGroup(room);
            return;
        }
    }
}
