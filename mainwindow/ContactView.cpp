/*
 * Shows contact rows in a tree and routes mouse, keyboard, menu and drag input to the profile that
 * owns the affected row. The view owns its profiles; handlers find a row by selection or position,
 * look up its owner with profileOf() and leave the action to it. Sorting is batched:
 * scheduleSort() arms a timer, and the pass it fires lets profiles move rows before groups are
 * ordered and captions recounted. A second timer steps row animations and stops when none is left.
 * Size or skin changes only mark the stretched group pictures stale, and the next request for one
 * rebuilds them.
 */
#include "mainwindow/ContactView.h"

#include "Common/CUserListItem.h"
#include "Common/SafeRichText.h"
#include "Common/StatusUtils.h"
#include "Common/SystemServices.h"
#include "Common/TextUtils.h"
#include "Common/base/DebugLog.h"
#include "jabber/types/Jid.h"
#include "mainwindow/ContactItemDelegate.h"
#include "mainwindow/ContactProfile.h"
#include "mainwindow/ContactViewItem.h"
#include "skin/CSkinBase.h"
#include "skin/CurrentSkin.h"
#include "skin/SkinColor.h"
#include "skin/SkinFont.h"

#include <QAction>
#include <QApplication>
#include <QDrag>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <functional>

ContactView::ContactView(const char *section, QWidget *parent, const char *name)
    : QTreeWidget(parent)
    , CSkinedObject(section)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    setFrameShadow(QFrame::Plain);
    setFrameStyle(QFrame::NoFrame);
    setAllColumnsShowFocus(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMinimumSize(96, 64);
    setIndentation(0);
    setRootIsDecorated(false);
    setSortingEnabled(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Renaming starts only from the Rename action.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setColumnCount(1);
    setHeaderLabels({ tr("Contact") });
    header()->hide();
    header()->setStretchLastSection(true);
    // contentsSize() casts the item delegate back to this type without a check, so a replacement
    // delegate must derive from it.
    setItemDelegate(new ContactItemDelegate(this));

    m_alertTimer.setObjectName(QStringLiteral("alertTimer"));
    // The tick runs only while a row alerts or blinks (see animAlert).
    m_alertTimer.setInterval(AlertTickMs);
    connect(&m_alertTimer, &QTimer::timeout, this, &ContactView::animAlert);
    connect(this, &QTreeWidget::itemDoubleClicked, this,
        [this](QTreeWidgetItem *item) { qlv_doubleclick(item); });

    m_sortTimer.setObjectName(QStringLiteral("sortTimer"));
    // Each start gives one pass; scheduleSort() has to arm the timer again for the next.
    m_sortTimer.setSingleShot(true);
    connect(&m_sortTimer, &QTimer::timeout, this, &ContactView::actualContactSort);

    m_actOpenChat
        = addViewAction(tr("Open &chat window"), QKeySequence(tr("Ctrl+O")), &ContactView::doOpenChat);
    m_actRename = addViewAction(tr("Re&name"), QKeySequence(Qt::Key_F2), &ContactView::doRename);
    m_actHistory = addViewAction(tr("&History"), QKeySequence(tr("Ctrl+H")), &ContactView::doHistory);
    m_actLogon = addViewAction(tr("&Log on"), QKeySequence(tr("Ctrl+L")), &ContactView::doLogon);
    m_actRecvEvent
        = addViewAction(tr("&Receive incoming event"), QKeySequence(tr("Ctrl+R")), &ContactView::doRecvEvent);
    m_actRemove = addViewAction(tr("Rem&ove"), QKeySequence(), &ContactView::doRemove);

    optionsUpdate();
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // Qt's own item dragging stays off because mouseMoveEvent() starts the drags itself, with the
    // contact's address as text.
    setDragEnabled(false);
    setDropIndicatorShown(false);
    reskin();
}

ContactView::~ContactView()
{
    debugLog(DebugView, QStringLiteral("ContactView::~ContactView()\n"));
    // Profiles go while the tree still exists, because each profile's destructor removes its rows
    // from it.
    m_profiles.clear();
}

QAction *ContactView::addViewAction(
    const QString &text, const QKeySequence &shortcut, void (ContactView::*slot)())
{
    auto *action = new QAction(text, this);
    action->setShortcut(shortcut);
    // The shortcut works only while the list or a child of it has the keyboard focus, so the same
    // keys stay free in other parts of the window. It also needs the addAction() below, since a
    // shortcut is active only on a widget that holds the action.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(action, &QAction::triggered, this, slot);
    addAction(action);
    return action;
}

// Profiles

ContactProfile *ContactView::addProfile(const QString &name, const QString &caption, bool noAccountRow)
{
    // A profile with an equal bare address is replaced: the old one is destroyed along with its
    // rows before the new one is built, so pointers to it or to its rows must not be kept across
    // this call. The loop stops after the erase, which invalidates the iterator.
    for (auto it = m_profiles.begin(); it != m_profiles.end(); ++it) {
        if (jidBareEqual((*it)->name, name)) {
            m_profiles.erase(it);
            break;
        }
    }
    m_profiles.push_back(std::make_unique<ContactProfile>(name, caption, 0, noAccountRow, this));
    return m_profiles.back().get();
}

ContactProfile *ContactView::findProfile(const QString &name) const
{
    for (const auto &profile : m_profiles) {
        if (jidBareEqual(profile->name, name))
            return profile.get();
    }
    return nullptr;
}

// Hands ownership to the caller without destroying the profile, whose rows therefore stay until
// the caller lets it go. Returns null, changing nothing, when the profile does not belong to this
// view.
std::unique_ptr<ContactProfile> ContactView::removeProfile(ContactProfile *profile)
{
    for (auto it = m_profiles.begin(); it != m_profiles.end(); ++it) {
        if (it->get() == profile) {
            // Moved out first, so the erase below destroys only an empty pointer.
            std::unique_ptr<ContactProfile> taken = std::move(*it);
            m_profiles.erase(it);
            return taken;
        }
    }
    return nullptr;
}

// Drag and drop works on this profile alone; null while the view has none.
ContactProfile *ContactView::firstProfile() const
{
    return m_profiles.empty() ? nullptr : m_profiles.front().get();
}

// Returns null for a row that no profile claims, so callers test the result before they forward
// anything.
ContactProfile *ContactView::profileOf(const ContactViewItem *row) const
{
    for (const auto &profile : m_profiles) {
        if (profile->ownsItem(row))
            return profile.get();
    }
    return nullptr;
}

void ContactView::clear()
{
    // The profiles hold pointers to their rows and remove them on destruction, so they must go
    // before the tree deletes whatever items remain.
    m_profiles.clear();
    QTreeWidget::clear();
}

// Filters

void ContactView::setGroupsVisible(int kind, bool visible)
{
    for (const auto &profile : m_profiles) {
        if (ContactViewItem *group = profile->findGroup(kind))
            group->setVisible(visible);
    }
}

// Does nothing when the value is unchanged, so listeners hear real changes only. The flag is
// stored before the signal goes out, so a listener that reads it back sees the new value.
void ContactView::setShowOffline(bool show)
{
    if (show == m_showOffline)
        return;
    m_showOffline = show;
    emit showOffline(show);
    setGroupsVisible(GroupOffline, show);
}

void ContactView::setShowAgents(bool show)
{
    if (show == m_showAgents)
        return;
    m_showAgents = show;
    emit showAgents(show);
    setGroupsVisible(GroupAgents, show);
}

void ContactView::setShowAway(bool show)
{
    if (show == m_showAway)
        return;
    m_showAway = show;
    emit showAway(show);
    for (const auto &profile : m_profiles) {
        for (ContactViewItem *row : std::as_const(profile->m_entries)) {
            // Agent rows are left out of the away filter; setShowAgents() governs them through
            // their group.
            if (!row->isAgent())
                applyAwayFilter(row);
        }
    }
}

// Accepts null. A row whose parent is hidden keeps its own state untouched; otherwise it is hidden
// only if it is away and away contacts are switched off.
void ContactView::applyAwayFilter(ContactViewItem *row)
{
    ContactViewItem *parent = row ? row->parentRow() : nullptr;
    if (!row || (parent && !parent->isVisible()))
        return;
    row->setVisible(m_showAway || !row->isAway());
}

// Makes a row reachable by switching on whichever filters hide it, then scrolls to it. The filters
// stay on afterwards, for the whole list and not just for this row.
void ContactView::showItem(ContactViewItem *row)
{
    if (!row)
        return;
    ContactViewItem *parent = row->parentRow();
    // A named group can sit inside another group row, and it is that outer row whose kind tells
    // which filter applies. So for a contact in a named group below the offline group, the test
    // looks at the offline group.
    if (parent && parent->groupKind() == GroupNamed && parent->parentRow())
        parent = parent->parentRow();
    if (parent && !parent->isVisible()) {
        if (parent->groupKind() == GroupOffline)
            setShowOffline(true);
        else if (parent->groupKind() == GroupAgents)
            setShowAgents(true);
    }
    // This follows the group step because applyAwayFilter() skips rows whose parent is still
    // hidden.
    if (!m_showAway && row->isAway())
        setShowAway(true);
    scrollToItem(row);
}

// Sorting

void ContactView::scheduleSort()
{
    // A running timer keeps its deadline. Restarting it on each call would let a steady stream of
    // changes put the pass off for ever.
    if (m_sortTimer.isActive())
        return;
    // The wait grows with the cost of the last pass, so a long list does not spend all its time
    // sorting. If the factor times the cost is 400 ms and 150 ms have gone by, the pass starts in
    // 250 ms. An overdue pass gets 0 and still runs from the event loop, the first pass has no
    // wait, and no wait exceeds one second.
    const qint64 due = m_sinceSort.isValid() ? SortCostFactor * m_lastSortCostMs - m_sinceSort.elapsed() : 0;
    m_sortTimer.start(int(std::clamp<qint64>(due, 0, 1000)));
}

// Runs a full pass at once when called directly; stopping the timer drops the pass that was
// scheduled, since this one covers it.
void ContactView::actualContactSort()
{
    QElapsedTimer cost;
    cost.start();
    m_sortTimer.stop();
    ++m_sortPasses;
    // Rows must reach their new groups in every profile before the loop below fetches groups and
    // totals, or captions and order would reflect the old places.
    for (const auto &profile : m_profiles)
        profile->applyPendingMoves();
    for (const auto &profile : m_profiles) {
        const QList<ContactViewItem *> groups = profile->groupRows();
        const QHash<QString, int> totals = profile->groupTotals();
        for (ContactViewItem *group : groups) {
            if (group->needsSort)
                group->sort();
            profile->updateGroupCaption(group, &totals);
        }
    }
    sort();
    // The cost covers moving, sorting and captions, and the pause is counted from the end of the
    // pass; scheduleSort() uses both.
    m_lastSortCostMs = cost.elapsed();
    m_sinceSort.start();
}

void ContactView::sort()
{
    // Orders the top-level rows only; rows inside a group are ordered by that group's own sort().
    invisibleRootItem()->sortChildren(0, Qt::AscendingOrder);
}

// Rows and actions

ContactViewItem *ContactView::rowFromItem(QTreeWidgetItem *item) const
{
    return ContactViewItem::of(item);
}

ContactViewItem *ContactView::selectedRow() const
{
    const QList<QTreeWidgetItem *> selected = selectedItems();
    return selected.isEmpty() ? nullptr : rowFromItem(selected.first());
}

// Returns null for a selected group row as well as for no selection, so actions meant for contacts
// need no further test.
ContactViewItem *ContactView::selectedContact() const
{
    ContactViewItem *row = selectedRow();
    return row && row->isContact() ? row : nullptr;
}

void ContactView::optionsUpdate()
{
    setFont(QApplication::font());
    for (const auto &profile : m_profiles) {
        for (ContactViewItem *row : std::as_const(profile->m_entries))
            row->optionsRefresh();
    }
    viewport()->update();
}

// A click on empty space only hides the tip and leaves the selection as it was.
void ContactView::qlv_singleclick(
    Qt::MouseButton button, QTreeWidgetItem *item, const QPoint &pos, int column)
{
    QToolTip::hideText();
    ContactViewItem *row = rowFromItem(item);
    if (!row)
        return;
    // The row is selected before any menu opens, because the view's actions in that menu work on
    // the selected row and not on the one clicked.
    setCurrentItem(row);
    row->setSelected(true);
    if (button == Qt::RightButton)
        qlv_contextPopup(row, pos, column);
}

void ContactView::qlv_doubleclick(QTreeWidgetItem *item)
{
    ContactViewItem *row = rowFromItem(item);
    if (!row || !row->isContact())
        return;
    if (ContactProfile *profile = profileOf(row))
        profile->doDefault(row);
}

void ContactView::qlv_contextPopup(QTreeWidgetItem *item, const QPoint &pos, int)
{
    ContactViewItem *row = rowFromItem(item);
    if (!row)
        return;
    if (ContactProfile *profile = profileOf(row))
        profile->contextPopup(row, pos);
}

void ContactView::qlv_itemRenamed(QTreeWidgetItem *item, int, const QString &text)
{
    ContactViewItem *row = rowFromItem(item);
    if (!row)
        return;
    if (ContactProfile *profile = profileOf(row))
        profile->itemRenamed(row, text);
}

void ContactView::rowAnimationStarted()
{
    // Starting an active timer would restart its interval, and rows that begin to animate in quick
    // succession would hold up the ticks of the others.
    if (!m_alertTimer.isActive())
        m_alertTimer.start();
}

void ContactView::animAlert()
{
    bool animating = false;
    // A step may end a row's animation, so the walk goes over a copy.
    for (ContactViewItem *row : ContactViewItem::animatingRows()) {
        // The set of animating rows is shared by all views, and each view steps only its own.
        if (row->treeWidget() != this)
            continue;
        if (row->isAlerting())
            row->animateAlert();
        if (row->isBlinking())
            row->blinkStep();
        // Asked again after the steps, so a row whose animation has just ended does not keep the
        // timer running.
        animating = animating || row->isAlerting() || row->isBlinking();
    }
    // An idle list does not wake the program up.
    if (!animating)
        m_alertTimer.stop();
}

// Passes on group rows too, as do rename, history and remove; what happens to them is up to the
// profile.
void ContactView::doOpenChat()
{
    ContactViewItem *row = selectedRow();
    if (ContactProfile *profile = row ? profileOf(row) : nullptr)
        profile->emitOpenChat(row);
}

void ContactView::doRename()
{
    ContactViewItem *row = selectedRow();
    if (ContactProfile *profile = row ? profileOf(row) : nullptr)
        profile->startRename(row);
}

void ContactView::doHistory()
{
    ContactViewItem *row = selectedRow();
    if (ContactProfile *profile = row ? profileOf(row) : nullptr)
        profile->emitHistory(row);
}

void ContactView::doLogon()
{
    ContactViewItem *row = selectedContact();
    // Only agent rows can be logged on, so the shortcut has no effect on an ordinary contact.
    if (!row || !row->isAgent())
        return;
    if (ContactProfile *profile = profileOf(row))
        profile->logonAgent(row, 1);
}

void ContactView::doRecvEvent()
{
    ContactViewItem *row = selectedContact();
    if (ContactProfile *profile = row ? profileOf(row) : nullptr)
        profile->emitRecvEvent(row);
}

void ContactView::doRemove()
{
    ContactViewItem *row = selectedRow();
    if (ContactProfile *profile = row ? profileOf(row) : nullptr)
        profile->confirmRemove(row);
}

void ContactView::doEnter()
{
    ContactViewItem *row = selectedContact();
    if (ContactProfile *profile = row ? profileOf(row) : nullptr)
        profile->doDefault(row);
}

// The keyboard's counterpart to a right click, except that a group row is opened or closed instead
// of getting a menu.
void ContactView::doContext()
{
    ContactViewItem *row = selectedRow();
    if (!row)
        return;
    // Scrolling comes first because the menu position below is taken from where the row then
    // stands in the viewport.
    scrollToItem(row);
    if (row->isGroup()) {
        row->setOpen(!row->isOpen());
        return;
    }
    if (ContactProfile *profile = profileOf(row))
        profile->contextPopup(row, viewport()->mapToGlobal(QPoint(32, visualItemRect(row).y())));
}

QAction *ContactView::execMenu(QMenu &menu, const QPoint &pos)
{
    return menu.exec(pos);
}

// Events

void ContactView::paintEvent(QPaintEvent *event)
{
    QTreeWidget::paintEvent(event);
    if (!hasFocus())
        return;
    // At the very edge: the rows' icons start there.
    QPainter p(viewport());
    // The rectangle grows by 2 pixels on each side: a viewport of 200 by 300 gives one of 204 by
    // 304 starting at -2, -2.
    drawFocusFrame(p, viewport()->rect().adjusted(-2, -2, 2, 2));
}

void ContactView::focusInEvent(QFocusEvent *event)
{
    QTreeWidget::focusInEvent(event);
    // paintEvent() draws the frame only with focus, so gaining or losing focus needs a repaint of
    // the whole viewport.
    viewport()->update();
}

void ContactView::focusOutEvent(QFocusEvent *event)
{
    QTreeWidget::focusOutEvent(event);
    viewport()->update();
}

void ContactView::keyPressEvent(QKeyEvent *event)
{
    // Text typed into the list (meant for a chat that did not have the
    // keyboard) only moves the selection: no menu opens, so no letter
    // becomes a menu's mnemonic.
    const int key = event->key();
    if (key == Qt::Key_Menu || (key == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
        doContext();
        return;
    }
    switch (key) {
    // Space opens or closes a group; on a contact it is swallowed and never reaches the base
    // class.
    case Qt::Key_Space:
        if (ContactViewItem *row = selectedRow(); row && row->isGroup())
            row->setOpen(!row->isOpen());
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        doEnter();
        break;
    default:
        QTreeWidget::keyPressEvent(event);
    }
}

// Writes to group only when it returns true. The distance is taken from the row's left edge, in
// viewport coordinates.
bool ContactView::onGroupArrow(const QPoint &pos, ContactViewItem **group) const
{
    ContactViewItem *row = rowFromItem(itemAt(pos));
    if (!row || !row->isGroup() || pos.x() - visualItemRect(row).left() >= GroupArrowWidth)
        return false;
    *group = row;
    return true;
}

void ContactView::mousePressEvent(QMouseEvent *event)
{
    QTreeWidget::mousePressEvent(event);
    const QPoint pos = event->position().toPoint();
    // Only a left press arms a drag; mouseMoveEvent() measures the distance from this point.
    if (event->button() == Qt::LeftButton)
        m_dragStart = pos;
    qlv_singleclick(event->button(), itemAt(pos), event->globalPosition().toPoint(), 0);
    ContactViewItem *group = nullptr;
    if (event->button() == Qt::LeftButton && onGroupArrow(pos, &group))
        group->setOpen(!group->isOpen());
}

void ContactView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Each press of a double click on the arrow toggled it already; the
    // list's own double click would toggle it once more.
    ContactViewItem *group = nullptr;
    if (event->button() == Qt::LeftButton && onGroupArrow(event->position().toPoint(), &group))
        return;
    QTreeWidget::mouseDoubleClickEvent(event);
}

void ContactView::mouseMoveEvent(QMouseEvent *event)
{
    // A null start point means that no drag is armed, either because none was pressed for or
    // because this press has already started one.
    if (!(event->buttons() & Qt::LeftButton) || m_dragStart.isNull()) {
        QTreeWidget::mouseMoveEvent(event);
        return;
    }
    // While the button is held the selection stays on the pressed row, so
    // that row is the one dragged.
    ContactViewItem *row = selectedContact();
    // The distance is the sum of both offsets, so 3 pixels across and 4 down count as 7. Group
    // rows are never dragged, as selectedContact() gives null for them.
    if (row && (event->position().toPoint() - m_dragStart).manhattanLength() >= DragDistance) {
        // Cleared before the drag runs, so one press starts at most one drag.
        m_dragStart = QPoint();
        startContactDrag(row);
    }
}

void ContactView::startContactDrag(ContactViewItem *row)
{
    auto *drag = new QDrag(this);
    auto *mime = new QMimeData;
    // The address is the whole payload; the drop handlers look the contact up again by this text.
    mime->setText(row->jid());
    drag->setMimeData(mime);
    if (const CIconSet *icons = iconSet())
        drag->setPixmap(QPixmap::fromImage(icons->trans[1]));
    drag->setHotSpot(QPoint(8, 8));
    runDrag(*drag);
    // The drag object is a child of the view and would otherwise pile up until the view is
    // destroyed.
    drag->deleteLater();
}

void ContactView::runDrag(QDrag &drag)
{
    drag.exec(Qt::CopyAction);
}

// Judges the text and not its source: any dragged text is accepted if it is the address of a
// contact in the first profile.
bool ContactView::acceptsDrag(const QMimeData *mime) const
{
    ContactProfile *profile = firstProfile();
    return mime && mime->hasText() && profile && profile->findItem(mime->text());
}

void ContactView::dragEnterEvent(QDragEnterEvent *event)
{
    if (acceptsDrag(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ContactView::dragMoveEvent(QDragMoveEvent *event)
{
    if (acceptsDrag(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ContactView::dropEvent(QDropEvent *event)
{
    ContactProfile *profile = firstProfile();
    ContactViewItem *under = rowFromItem(itemAt(event->position().toPoint()));
    if (!profile || !under || !event->mimeData() || !event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    // Accepted before the checks below, so a drop that turns out to change nothing still counts as
    // handled.
    event->acceptProposedAction();
    // Dropping on a contact means dropping into that contact's group.
    ContactViewItem *target = under->isGroup() ? under : under->parentRow();
    const QString jid = event->mimeData()->text();
    ContactViewItem *dragged = profile->findItem(jid);
    if (!target || !dragged || dragged == under || dragged->isAgent() || !dragged->inList())
        return;
    // Any group row that is not a named one stands for no group. A contact of "Work" dropped on
    // the online group gets an empty name and leaves "Work"; dropped on another contact in "Work"
    // it keeps its group, and the next test ends the drop.
    const QString group = target->groupKind() == GroupNamed ? target->groupName() : QString();
    if (group == dragged->group())
        return;
    debugLog(DebugView,
        QStringLiteral("dragdrop: moving [%1] to group [%2] (oldgroup=[%3])\n")
            .arg(jid, group, dragged->group()));
    // No row moves here; the change is only passed on as a request through the profile.
    profile->emitGroupChange(jid, group);
}

bool ContactView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        maybeTip(help->pos(), help->globalPos());
        // Returning true keeps the base class from handling the tip event as well.
        return true;
    }
    return QTreeWidget::viewportEvent(event);
}

// Builds the tip as rich text. Names, addresses and the network are escaped, because they may hold
// characters that would otherwise be read as markup; the status text goes through plainToRich()
// after it has been shortened.
QString ContactView::tipText(const ContactViewItem &row) const
{
    const QString &jid = row.jid();
    const QString &shown = row.displayText();
    QString tip = QStringLiteral("<qt>");
    tip += QStringLiteral("<nobr><b>%1</b></nobr><br>").arg(SafeRichText::escape(shown));
    // The user part of the address is left out when the row already shows the full address as its
    // text.
    if (jid != shown)
        tip += QStringLiteral("(%1)<br>").arg(SafeRichText::escape(Jid(jid).user()));
    tip += tr("<nobr><u>Network:</u> %1</nobr><br>").arg(SafeRichText::escape(networkName(jid)));
    if (!row.statusMessage().isEmpty()) {
        tip += QStringLiteral("<nobr><u>%1</u></nobr><br>%2")
                   .arg(tr("Last Status:"), plainToRich(truncateLines(row.statusMessage(), 200, 12)));
    }
    tip += QStringLiteral("</qt>");
    return tip;
}

void ContactView::maybeTip(const QPoint &pos, const QPoint &globalPos)
{
    ContactViewItem *row = rowFromItem(itemAt(pos));
    if (!row || !row->isContact()) {
        QToolTip::hideText();
        return;
    }
    // Given the row's rectangle, the tip vanishes once the pointer leaves the row.
    QToolTip::showText(globalPos, tipText(*row), viewport(), visualItemRect(row));
}

void ContactView::drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &) const
{
    // Plain background replaces the style's branch lines and expanders.
    painter->fillRect(rect, palette().color(QPalette::Base));
}

void ContactView::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    // The row edited is the one under the editor, which need not be current.
    ContactViewItem *row = rowFromItem(itemAt(editor->geometry().center()));
    // The row had to be found before this call, since closing hides the editor and may release it.
    QTreeWidget::closeEditor(editor, hint);
    // An abandoned group rename shows the count again.
    if (hint == QAbstractItemDelegate::RevertModelCache && row && row->isGroup())
        row->updateCaption(true);
}

// Geometry and skin

QSize ContactView::contentsSize() const
{
    // Adds up the heights of the rows that can be seen by scrolling, not just those now in the
    // viewport. With a contact height of 20, an open group holding two contacts without a height
    // of their own adds GroupRowHeight plus 40; closed, it adds GroupRowHeight alone.
    const auto *delegate = static_cast<const ContactItemDelegate *>(itemDelegate());
    const int contactHeight = delegate->contactRowHeight();
    int height = 0;
    // Rows are visible when they and all their parents are shown and open.
    std::function<void(QTreeWidgetItem *)> walk = [&](QTreeWidgetItem *parent) {
        for (int i = 0; i < parent->childCount(); ++i) {
            ContactViewItem *row = ContactViewItem::of(parent->child(i));
            // Skipping a hidden row skips everything below it too.
            if (!row || !row->isVisible())
                continue;
            height += row->isGroup() ? ContactViewItem::GroupRowHeight
                                     : (row->height() > 0 ? row->height() : contactHeight);
            if (row->isGroup() && row->isOpen())
                walk(row);
        }
    };
    walk(invisibleRootItem());
    return QSize(viewport()->width(), height);
}

void ContactView::updateGeometries()
{
    QTreeWidget::updateGeometries();
    const QSize size = contentsSize();
    // The size is stored before the signal is sent, so if a listener resizes the view and this
    // runs again with the same result, it stops here instead of looping.
    if (size == m_contentsSize)
        return;
    m_contentsSize = size;
    m_stretchImages = true;
    emit aContentsResized(size.width(), size.height());
}

void ContactView::ParentResize(QRect &r)
{
    CalcGeometry(r, width(), height());
}

void ContactView::reskin()
{
    // Comes before the reads of skin values below, so that they follow the current skin.
    CSkinedObject::OnSkinChanged();
    applySkinFont(this, *this);
    setSkinBackground(this, skinColor(GetLong("background_color")));
    QPalette pal = palette();
    // Copying the active highlight colours keeps the selected row looking the same when the window
    // is inactive or the list is disabled.
    for (const QPalette::ColorGroup group : { QPalette::Inactive, QPalette::Disabled }) {
        pal.setColor(group, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
        pal.setColor(
            group, QPalette::HighlightedText, pal.color(QPalette::Active, QPalette::HighlightedText));
    }
    setPalette(pal);
    m_stretchImages = true;
    viewport()->update();
}

// Rebuilds both pictures on demand, so several size or skin changes between two requests cost one
// stretch. Without a skin both pictures stay null, and stretchGroupImage() returns them as they
// are.
void ContactView::loadGroupImages()
{
    if (!m_stretchImages)
        return;
    m_stretchImages = false;
    const CSkinBase *skin = currentSkin();
    QImage expanded;
    QImage collapsed;
    int expandedX = 0;
    int collapsedX = 0;
    if (skin) {
        skin->GetImage(expanded, "contact_group", "expanded");
        skin->GetImage(collapsed, "contact_group", "collapsed");
        expandedX = skin->GetLong("contact_group", "expanded_resize_line_x");
        collapsedX = skin->GetLong("contact_group", "collapsed_resize_line_x");
    }
    // The viewport width stands in while the column has no width yet.
    const int width = columnWidth(0) > 0 ? columnWidth(0) : viewport()->width();
    m_expandedImage = stretchGroupImage(expanded, expandedX, width);
    m_collapsedImage = stretchGroupImage(collapsed, collapsedX, width);
}

QImage ContactView::expandedGroupImage()
{
    loadGroupImages();
    return m_expandedImage;
}

QImage ContactView::collapsedGroupImage()
{
    loadGroupImages();
    return m_collapsedImage;
}

// Widens a picture by repeating one pixel column, leaving both ends undistorted. A picture 40 wide
// with its line at 10, stretched to 100 at ratio 1, gives d = 60: columns 0 to 9 stay, column 10
// fills 10 to 69, and the remaining 30 columns land at 70 to 99.
QImage ContactView::stretchGroupImage(const QImage &image, int resizeLineX, int width)
{
    if (image.isNull() || width <= 0)
        return image;
    // A picture of a dense screen is stretched in its own pixels.
    const int ratio = qMax(1, qRound(image.devicePixelRatio()));
    QImage source = image.convertToFormat(QImage::Format_ARGB32);
    // With a ratio of 1 the drawing calls below count real pixels; the true ratio is put back on
    // the result.
    source.setDevicePixelRatio(1);
    const int w = source.width();
    const int h = source.height();
    // The line position is given in logical pixels, so 10 becomes 20 at ratio 2. The bound keeps
    // it on an existing column even if the skin's value is negative or too large.
    const int x = qBound(0, resizeLineX * ratio, w - 1);
    // Negative when the target is narrower than the picture; the filling loop then does not run,
    // and the right part is drawn over the left.
    const int d = width * ratio - w;
    QImage out(width * ratio, h, QImage::Format_ARGB32);
    out.fill(Qt::transparent);
    QPainter p(&out);
    // Alpha is copied with the colour, so the mask stretches with the picture.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, source, 0, 0, x, h);
    p.drawImage(x + d, 0, source, x, 0, w - x, h);
    for (int column = x; column < x + d; ++column)
        p.drawImage(column, 0, source, x, 0, 1, h);
    p.end();
    out.setDevicePixelRatio(ratio);
    return out;
}
