/*
 * Hosts the settings pages beside a navigation tree and keeps at most one registered dialog per
 * name. ShowDialog looks the name up and either raises the dialog found or makes one. Selecting a
 * tree item leads through OnNavSelChanged to SetPage, which makes the page on first use and stores
 * it in m_pages. OnOK runs in a fixed order: the made pages check their values, then save, then
 * the profile's options are handed on. A details request locks the tree from OnUserUpdate until
 * UserUpdateFinished is called.
 */
#include "dialogs/CDlgSettings.h"

#include "Common/CProfile.h"
#include "Common/StatusUtils.h"
#include "dialogs/CChatSetupDlg.h"
#include "dialogs/CPPAvatar.h"
#include "dialogs/CPPBadWords.h"
#include "dialogs/CPPCommonDetails.h"
#include "dialogs/CPPGeneral.h"
#include "dialogs/CPPLocation.h"
#include "dialogs/CPPPrivacy.h"
#include "dialogs/CPPSComments.h"
#include "dialogs/CPPSTransport.h"
#include "dialogs/CPPSocks.h"
#include "dialogs/CPPUser.h"
#include "dialogs/CPageTreeItem.h"
#include "dialogs/CSoundSetupDlg.h"
#include "jabber/types/Jid.h"
#include "platform/ui/WindowSystem.h"

#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace
{

// Entries outlive their dialogs: a closed dialog leaves its key mapped to null.
QHash<QString, CDlgSettings *> &registry()
{
    static QHash<QString, CDlgSettings *> dialogs;
    return dialogs;
}

} // namespace

QString CDlgSettings::registryKey(const QString &name)
{
    // Lower-cased character by character, the way bare addresses are
    // compared, so that a server's spelling of an address finds its dialog.
    QString key = Jid(name).bare();
    for (QChar &c : key)
        c = c.toLower();
    return key;
}

CDlgSettings *CDlgSettings::ShowDialog(const QString &name, CProfile *profile, int, int mode)
{
    // A dialog found keeps its own profile and mode; the ones passed here are ignored.
    if (CDlgSettings *existing = Find(name)) {
        raiseWindow(existing);
        return existing;
    }
    // Without a parent, the dialog is freed by its own close, so the caller must not delete the
    // pointer returned.
    auto *dialog = new CDlgSettings(name, profile, nullptr, mode);
    registry().insert(registryKey(name), dialog);
    raiseWindow(dialog);
    return dialog;
}

CDlgSettings *CDlgSettings::Find(const QString &name)
{
    // Gives null both for a name never seen and for one whose dialog is gone.
    return registry().value(registryKey(name));
}

CDlgSettings::CDlgSettings(const QString &name, CProfile *profile, QWidget *parent, int mode)
    : QDialog(parent)
    , m_profile(profile)
    , m_mode(mode)
    , m_name(name)
{
    setModal(mode == ModeProxy);
    setAttribute(Qt::WA_DeleteOnClose);

    if (mode != ModeProxy) {
        if (const CIconSet *icons = iconSet(); icons && !icons->mainImage.isNull())
            setWindowIcon(QPixmap::fromImage(icons->mainImage));
    }

    // Fixed, because the children below are placed by hand from Width and Height.
    setFixedSize(Width, Height);
    switch (mode) {
    case ModePreferences:
        setWindowTitle(QStringLiteral("Preferences"));
        break;
    case ModeUserDetails:
        setWindowTitle(QStringLiteral("User Details"));
        break;
    default:
        setWindowTitle(QStringLiteral("Fire Wall"));
        break;
    }

    m_tree = new QTreeWidget(this);
    m_tree->setGeometry(5, 5, 155, Height - 55);
    m_tree->setColumnCount(1);
    m_tree->setHeaderLabels({ QStringLiteral("Pages") });
    m_tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_tree->header()->setStretchLastSection(true);
    m_tree->setHeaderHidden(true);
    m_tree->setSortingEnabled(false);
    m_tree->setRootIsDecorated(true);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    // Connected before BuildPageTree runs, since in preferences mode the first page opens only
    // through this signal. An empty selection leaves the current page showing.
    connect(m_tree, &QTreeWidget::itemSelectionChanged, this, [this] {
        const QList<QTreeWidgetItem *> selected = m_tree->selectedItems();
        if (!selected.isEmpty())
            OnNavSelChanged(selected.first());
    });

    auto *separator = new QLabel(this);
    separator->setGeometry(5, Height - 38, Width - 15, 2);
    separator->setFrameShape(QFrame::Panel);
    separator->setFrameShadow(QFrame::Sunken);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("updateStatus"));
    // Runs from x 10 to 430, just short of the OK button at 440.
    m_status->setGeometry(10, Height - 30, Width - 180, 24);
    m_status->setTextFormat(Qt::PlainText);

    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setGeometry(Width - 160, Height - 30, 70, 24);
    connect(m_ok, &QPushButton::clicked, this, &CDlgSettings::OnOK);
    m_ok->setEnabled(!IsReadOnly());

    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setGeometry(Width - 80, Height - 30, 70, 24);
    connect(m_cancel, &QPushButton::clicked, this, &QWidget::close);

    BuildPageTree();
}

CDlgSettings::~CDlgSettings()
{
    // The entry is cleared only if it is this dialog's: the constructor is public, so a dialog may
    // exist that ShowDialog never registered.
    auto it = registry().find(registryKey(m_name));
    if (it != registry().end() && it.value() == this)
        it.value() = nullptr;
    // Drops the pointers only; the pages were made with the dialog as parent, and Qt deletes them.
    m_pages.clear();
}

// Selecting a different item fires itemSelectionChanged, so this also switches the page.
void CDlgSettings::selectItem(QTreeWidgetItem *item)
{
    m_tree->setCurrentItem(item);
    item->setSelected(true);
}

void CDlgSettings::BuildPageTree()
{
    if (m_mode == ModeProxy) {
        auto *firewall = new CPageTreeItem(m_tree, QStringLiteral("Fire Wall"), PAGE_FIREWALL);
        SetPage(PAGE_FIREWALL);
        selectItem(firewall);
        return;
    }

    // Shared by two modes: the whole tree of a details dialog and the last branch of the
    // preferences.
    const auto addDetails = [this] {
        auto *details = new CPageTreeItem(m_tree, QStringLiteral("User Details"), PAGE_USER_DETAILS);
        new CPageTreeItem(details, QStringLiteral("Common"), PAGE_COMMON);
        new CPageTreeItem(details, QStringLiteral("Location"), PAGE_LOCATION);
        new CPageTreeItem(details, QStringLiteral("Avatar"), PAGE_AVATAR);
        details->setExpanded(true);
        return details;
    };

    if (m_mode == ModeUserDetails) {
        QTreeWidgetItem *details = addDetails();
        SetPage(PAGE_USER_DETAILS);
        selectItem(details);
        return;
    }

    auto *general = new CPageTreeItem(m_tree, QStringLiteral("General Settings"), PAGE_GENERAL);
    new CPageTreeItem(m_tree, QStringLiteral("Privacy Settings"), PAGE_PRIVACY);
    new CPageTreeItem(m_tree, QStringLiteral("Chat Settings"), PAGE_CHAT);
    auto *networks = new CPageTreeItem(m_tree, QStringLiteral("Other Networks"), PAGE_NETWORKS);
    new CPageTreeItem(networks, QStringLiteral("ICQ"), PAGE_ICQ);
    new CPageTreeItem(networks, QStringLiteral("MSN"), PAGE_MSN);
    new CPageTreeItem(networks, QStringLiteral("AIM"), PAGE_AIM);
    new CPageTreeItem(networks, QStringLiteral("Yahoo!"), PAGE_YAHOO);
    networks->setExpanded(true);
    new CPageTreeItem(m_tree, QStringLiteral("Fire Wall"), PAGE_FIREWALL);
    new CPageTreeItem(m_tree, QStringLiteral("Status Comments"), PAGE_STATUS_COMMENTS);
    new CPageTreeItem(m_tree, QStringLiteral("Sound Settings"), PAGE_SOUND);
    new CPageTreeItem(m_tree, QStringLiteral("Language Filter"), PAGE_LANGUAGE_FILTER);
    addDetails();
    selectItem(general);
}

void CDlgSettings::OnNavSelChanged(QTreeWidgetItem *item)
{
    if (auto *pageItem = dynamic_cast<CPageTreeItem *>(item))
        SetPage(static_cast<PAGE>(pageItem->page()));
}

// A new page needs a PAGE value, a case here and a tree item in BuildPageTree; without the case,
// its item shows an empty area.
QWidget *CDlgSettings::createPage(int id)
{
    switch (id) {
    case PAGE_GENERAL:
        return new CPPGeneral(this);
    case PAGE_SOUND:
        return new CSoundSetupDlg(this);
    case PAGE_PRIVACY:
        return new CPPPrivacy(this);
    case PAGE_FIREWALL:
        return new CPPSocks(this);
    case PAGE_ICQ:
        return new CPPSTransport(this, 0);
    case PAGE_MSN:
        return new CPPSTransport(this, 1);
    case PAGE_AIM:
        return new CPPSTransport(this, 2);
    case PAGE_YAHOO:
        return new CPPSTransport(this, 3);
    case PAGE_STATUS_COMMENTS:
        return new CPPSComments(this);
    case PAGE_CHAT:
        return new CChatSetupDlg(this);
    case PAGE_LANGUAGE_FILTER:
        return new CPPBadWords(this);
    case PAGE_USER_DETAILS: {
        auto *user = new CPPUser(this);
        connect(user, &CPPUser::aUpdate, this, &CDlgSettings::OnUserUpdate);
        return user;
    }
    case PAGE_COMMON:
        return new CPPCommonDetails(this);
    case PAGE_LOCATION:
        return new CPPLocation(this);
    case PAGE_AVATAR:
        return new CPPAvatar(this);
    default:
        // "Other Networks" only groups its children.
        return nullptr;
    }
}

// Swaps the visible page without discarding the old one, so its edits survive until OK. For an id
// without a page the area stays empty, m_current is null and nothing enters m_pages, which
// therefore holds no null pointers.
void CDlgSettings::SetPage(PAGE id)
{
    if (m_current)
        m_current->hide();
    m_current = m_pages.value(id);
    if (!m_current) {
        m_current = createPage(id);
        if (!m_current)
            return;
    }
    m_pages.insert(id, m_current);
    m_current->move(170, 10);
    m_current->resize(Width - 175, Height - 50);
    m_current->show();
}

// Asks in ascending id order, because QMap is sorted, and stops at the first refusal, so the pages
// after it aren't asked this time. Pages never opened aren't in the map, and pages without
// CSettingsPageCheck are passed over.
bool CDlgSettings::showRefusingPage()
{
    for (auto it = m_pages.cbegin(); it != m_pages.cend(); ++it) {
        auto *check = dynamic_cast<CSettingsPageCheck *>(it.value());
        if (!check || check->CheckValues())
            continue;
        for (QTreeWidgetItemIterator item(m_tree); *item; ++item) {
            auto *pageItem = dynamic_cast<CPageTreeItem *>(*item);
            if (pageItem && pageItem->page() == it.key())
                selectItem(pageItem);
        }
        // Covers the case where the item was already selected and no selection signal comes.
        SetPage(static_cast<PAGE>(it.key()));
        return true;
    }
    return false;
}

void CDlgSettings::OnOK()
{
    if (showRefusingPage())
        return;
    // Pages write into the profile's options during this signal, so it must come before
    // applyOptions. The modified flag is read after it, to include changes reported while saving.
    emit aApply();
    if (m_profile) {
        m_profile->detailsModified = m_modified;
        emit applyOptions(m_profile->options);
    }
    close();
}

bool CDlgSettings::IsReadOnly() const
{
    // Tested first, because the proxy dialog can lack a profile and its OK button must still work.
    if (m_mode == ModeProxy)
        return false;
    if (!m_profile)
        return true;
    return !jidEqual(Jid(m_name), Jid(m_profile->account.jid()));
}

// Nothing resets the flag: OnOK copies it to the profile, and Cancel drops it with the dialog.
void CDlgSettings::SetModified()
{
    m_modified = true;
}

void CDlgSettings::OnUserUpdate()
{
    m_status->setText(tr("Asking the server directory..."));
    // Keeps the user on this page while the request runs. UserUpdateFinished must follow whatever
    // the outcome, or the tree stays disabled.
    m_tree->setEnabled(false);
    emit aUserUpdate(m_name);
}

void CDlgSettings::UserUpdateFinished(const QString &failure)
{
    // An empty failure means success and clears the waiting text.
    m_status->setText(failure);
    m_status->setToolTip(failure);
    // Sent while the tree is still disabled, so the pages can reload before the user switches
    // between them.
    emit aUserUpdateFinished();
    m_tree->setEnabled(true);
}
