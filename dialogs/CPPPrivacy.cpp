/*
 * Sets who may send messages and which addresses are blocked. The radio buttons' ids are the
 * values of nPrivacy, and changes to the block list live in the rows of m_list until the dialog's
 * apply signal writes both to the profile. fillList builds the rows for this list and for the
 * contact picker, and blockedAddresses reads this list back.
 */
#include "dialogs/CPPPrivacy.h"

#include "Common/CProfile.h"
#include "Common/StatusUtils.h"
#include "Common/TextUtils.h"
#include "dialogs/CBlockListItem.h"
#include "dialogs/CDlgSelectContact.h"
#include "dialogs/CDlgSettings.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace
{

constexpr int Everyone = 1;

QTreeWidget *addressList(QWidget *parent)
{
    auto *view = new QTreeWidget(parent);
    view->setHeaderLabels({ QObject::tr("User ID"), QObject::tr("Display Name") });
    view->setRootIsDecorated(false);
    view->setSortingEnabled(false);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    return view;
}

} // namespace

CPPPrivacy::CPPPrivacy(CDlgSettings *parent)
    : QWidget(parent)
    , m_dialog(parent)
    , m_privacy(std::make_unique<QButtonGroup>())
{
    auto *who = new QGroupBox(tr("Privacy Settings"), this);
    who->setGeometry(0, 0, 420, 70);
    auto *column = new QVBoxLayout(who);
    column->setContentsMargins(11, 2, 11, 2);
    column->setSpacing(2);
    const QString captions[]
        = { tr("&Contact List Only May Send Messages"), tr("&Everyone May Send Messages") };
    // The index picks the caption and is the button id: 0 for contacts only, 1 for everyone. The
    // id is what the profile stores, so the order must not change.
    for (int id = 0; id < 2; ++id) {
        auto *radio = new QRadioButton(captions[id], who);
        column->addWidget(radio);
        m_privacy->addButton(radio, id);
    }
    m_privacy->setExclusive(true);

    // The list and its buttons sit in the frame at their places on the page.
    auto *frame = new QGroupBox(tr("Block List"), this);
    frame->setGeometry(0, 80, 420, 260);
    m_list = addressList(frame);
    m_list->setGeometry(10, 20, 320, 230);
    m_add = new QPushButton(tr("&Add"), frame);
    m_add->setGeometry(340, 20, 70, 24);
    connect(m_add, &QPushButton::clicked, this, &CPPPrivacy::OnAdd);
    m_remove = new QPushButton(tr("&Remove"), frame);
    m_remove->setGeometry(340, 50, 70, 24);
    connect(m_remove, &QPushButton::clicked, this, &CPPPrivacy::OnRemove);

    connect(parent, &CDlgSettings::aApply, this, &CPPPrivacy::OnOk);
    UpdateData(false);
}

CPPPrivacy::~CPPPrivacy() = default;

void CPPPrivacy::UpdateData(bool save)
{
    CProfile *profile = m_dialog->profile();
    if (!profile)
        return;
    if (save) {
        // With neither button checked, everyone may send: what the
        // message filter makes of any value but 0 anyway.
        const int checked = m_privacy->checkedId();
        profile->options.nPrivacy = checked < 0 ? Everyone : checked;
        profile->blocklist = blockedAddresses();
        return;
    }
    // A stored value other than 0 or 1 has no button, so none gets checked; unless the user picks
    // one, saving then writes 1.
    if (QAbstractButton *button = m_privacy->button(profile->options.nPrivacy))
        button->setChecked(true);
    // fillList appends, so the old rows must go first.
    m_list->clear();
    fillList(m_list, profile->blocklist);
}

QStringList CPPPrivacy::blockedAddresses() const
{
    QStringList addresses;
    // Takes the address held by the row, as column 0 shows just the part before the @. The cast
    // needs rows made by fillList.
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        addresses << static_cast<CBlockListItem *>(m_list->topLevelItem(i))->address();
    return addresses;
}

void CPPPrivacy::fillList(QTreeWidget *view, const QStringList &addresses) const
{
    const CProfile *profile = m_dialog->profile();
    for (const QString &address : addresses) {
        auto *row = new CBlockListItem(view, address);
        const int at = address.indexOf(QLatin1Char('@'));
        // user@host has its @ at 4 and shows user; an address without one shows nothing. The test
        // is needed, as left(-1) would return the whole string.
        row->setText(0, at < 0 ? QString() : address.left(at));
        row->setIcon(0, statusPixmap(address, 1));
        // An address not in the roster keeps an empty second column.
        if (const CJabRosterEntry *entry = profile ? profile->account.roster.find(address) : nullptr)
            row->setText(1, displayName(address, entry->name));
    }
}

void CPPPrivacy::OnOk()
{
    UpdateData(true);
}

void CPPPrivacy::OnAdd()
{
    const CProfile *profile = m_dialog->profile();
    if (!profile)
        return;
    const QStringList blocked = blockedAddresses();
    QStringList offered;
    for (const auto &entry : profile->account.roster) {
        // Services and gateways have no user part and are never blocked.
        if (entry->jid.contains(QLatin1Char('@')) && !blocked.contains(entry->jid))
            offered << entry->jid;
    }
    // The picker has this page as its parent, but the pointer deletes it on return, so pickers do
    // not pile up while the page lives.
    auto picker = std::make_unique<CDlgSelectContact>(this);
    fillList(picker->list(), offered);
    picker->exec();
    const QString chosen = picker->address();
    if (!chosen.isEmpty())
        fillList(m_list, { chosen });
}

void CPPPrivacy::OnRemove()
{
    const QList<QTreeWidgetItem *> selected = m_list->selectedItems();
    // Deleting the item takes it out of the view; the profile keeps the address until the next
    // apply.
    if (!selected.isEmpty())
        delete selected.first();
}
