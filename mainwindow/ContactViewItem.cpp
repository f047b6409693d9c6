/*
 * Keeps each row's data, order, visibility and animation state for the contact list. The setters
 * compare before they write, and a change of status or shown name only marks the parent's
 * needsSort; rows move when sort later runs through compare. Both animations switch on and off
 * through setAnimation, which also wakes the view's tick, and that tick then advances animateAlert
 * and blinkStep. Drawing changes just ask the viewport to update, while the text goes through the
 * tree item itself.
 */
#include "mainwindow/ContactViewItem.h"

#include "Common/CUserListItem.h"
#include "Common/StatusUtils.h"
#include "mainwindow/ContactView.h"

#include <QCollator>

#include <cstring>

namespace
{

// Position of a group kind in the top-level order; kinds the table lacks
// (Chat Rooms) rank with the last, Not in list.
int groupRank(int kind)
{
    static const int order[] = { 0, 1, 6, 2, 4, 5, 3 };
    for (int i = 0; i < int(std::size(order)); ++i) {
        if (order[i] == kind)
            return i;
    }
    return 6;
}

// Online first, offline last; an unknown status ranks with offline.
int statusRank(int status)
{
    // Status 1 gets rank 0 and status 0 gets rank 4. A status such as 9 is not found and also gets
    // 4, so it ties with offline and the name decides.
    static const int order[] = { 1, 2, 3, 4, 0 };
    for (int i = 0; i < int(std::size(order)); ++i) {
        if (order[i] == status)
            return i;
    }
    return 4;
}

int sign(int value)
{
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

const QCollator &nameCollator()
{
    // One collator serves every row because sort keys can be compared with each other only when
    // the same collator made them.
    static const QCollator collator;
    return collator;
}

const QString &noText()
{
    // The accessors return references, so the empty string they hand out has to outlive the call.
    static const QString empty;
    return empty;
}

// The same characters in the same place: equal without reading them.
bool sameStorage(const QString &a, const QString &b)
{
    // False means only that the buffers differ; the texts may still be equal.
    return a.size() == b.size() && a.constData() == b.constData();
}

// The states a roster knows, as text that lives in the program: a row's copy
// of one costs nothing to take or to drop, where a copy of the record's own
// text would touch that text's memory on every presence.
const QString &knownSubscription(const QString &subscription)
{
    static const QString states[]
        = { QStringLiteral("both"), QStringLiteral("to"), QStringLiteral("from"), QStringLiteral("none") };
    for (const QString &state : states) {
        if (subscription == state)
            return state;
    }
    // An unlisted state comes back as the caller's own string, so the result must be used or
    // copied while the argument lives.
    return subscription;
}

} // namespace

ContactViewItem::ContactViewItem(ContactView *view, const char *section, const QString &name, int kind)
    : QTreeWidgetItem(view, Type)
    , CSkinedObject(section)
{
    initGroup(name, kind);
}

ContactViewItem::ContactViewItem(ContactViewItem *parent, const char *section, const QString &name, int kind)
    : QTreeWidgetItem(parent, Type)
    , CSkinedObject(section)
{
    initGroup(name, kind);
    // The link runs both ways: the parent lists the group and the group remembers the parent, so
    // whichever is destroyed first can undo it.
    if (kind == GroupNamed) {
        heading().listedIn = parent;
        parent->heading().namedGroups.append(this);
    }
    followParentVisibility();
}

ContactViewItem::ContactViewItem(ContactViewItem *parent, const char *section, const CUserListItem &contact,
    const QString &shownName, bool agent)
    : QTreeWidgetItem(parent, Type)
    , CSkinedObject(section)
{
    // Status, group and subscription keep their defaults until setContact fills them in.
    initContact(contact.jid, shownName, agent);
    followParentVisibility();
}

QSet<ContactViewItem *> ContactViewItem::s_animating;

ContactViewItem::~ContactViewItem()
{
    // Clearing both flags takes the row out of s_animating, which holds plain pointers and would
    // otherwise keep one to a deleted row.
    setAnimation(m_alerting, false);
    setAnimation(m_blinking, false);
    if (m_heading) {
        // A set listedIn guarantees that the parent still has its heading: the constructor made
        // it, and the parent's destructor clears the link.
        if (ContactViewItem *parent = m_heading->listedIn)
            parent->m_heading->namedGroups.removeOne(this);
        // The rows below go after this one's own members.
        for (ContactViewItem *group : std::as_const(m_heading->namedGroups))
            group->m_heading->listedIn = nullptr;
    }
}

void ContactViewItem::setAnimation(bool &flag, bool on)
{
    if (flag == on)
        return;
    flag = on;
    // The state is shared by both animations and goes only with the last flag. When a blink ends
    // on an alerting row, m_alerting is still set, so the alert queue survives.
    if (m_alerting || m_blinking) {
        s_animating.insert(this);
        if (!m_animation)
            m_animation = std::make_unique<Animation>();
    } else {
        s_animating.remove(this);
        // References into m_animation are dead from here on; callers must not use theirs after
        // switching an animation off.
        m_animation.reset();
    }
    if (on) {
        if (auto *view = dynamic_cast<ContactView *>(treeWidget()))
            view->rowAnimationStarted();
    }
}

void ContactViewItem::initGroup(const QString &name, int kind)
{
    m_itemType = GroupRow;
    // Name and kind come first because the caption is built from the heading.
    heading().name = name;
    heading().kind = kind;
    m_height = GroupRowHeight;
    updateCaption(true);
    setOpen(true);
}

void ContactViewItem::initContact(const QString &jid, const QString &shownName, bool agent)
{
    m_itemType = ContactRow;
    m_jid = jid;
    m_isAgent = agent;
    takeName(shownName);
    refreshRow();
}

void ContactViewItem::followParentVisibility()
{
    // A new row starts with m_visible set, so under a hidden parent it has to be hidden here to
    // keep the rule that no visible row sits below a hidden one.
    ContactViewItem *parent = parentRow();
    if (parent && !parent->isVisible())
        setVisible(false);
}

ContactViewItem *ContactViewItem::of(QTreeWidgetItem *item)
{
    // The type check is what makes the static cast valid; plain tree items and null both give
    // null.
    return item && item->type() == Type ? static_cast<ContactViewItem *>(item) : nullptr;
}

ContactView *ContactViewItem::contactView() const
{
    return qobject_cast<ContactView *>(treeWidget());
}

int ContactViewItem::compare(const ContactViewItem &other) const
{
    if (m_itemType != other.m_itemType) {
        // Contacts come before groups under the same parent.
        if (m_itemType == ContactRow && other.m_itemType == GroupRow)
            return -1;
        if (m_itemType == GroupRow && other.m_itemType == ContactRow)
            return 1;
        return 0;
    }
    if (m_itemType == GroupRow) {
        // Only the sign of the result has meaning: statuses 2 and 0 rank 1 and 4 and give -3, so
        // the first row sorts higher.
        const int byRank = groupRank(groupKind()) - groupRank(other.groupKind());
        if (byRank)
            return byRank;
        // The text compared is the whole caption, including a count suffix when one is shown.
        return sign(QString::localeAwareCompare(text().toLower(), other.text().toLower()));
    }
    const int byRank = statusRank(m_status) - statusRank(other.m_status);
    if (byRank)
        return byRank;
    return sign(nameKey().compare(other.nameKey()));
}

bool ContactViewItem::operator<(const QTreeWidgetItem &other) const
{
    const ContactViewItem *row = of(const_cast<QTreeWidgetItem *>(&other));
    return row ? compare(*row) < 0 : QTreeWidgetItem::operator<(other);
}

const QCollatorSortKey &ContactViewItem::nameKey() const
{
    // A sort compares each row many times, so the key is made once and kept until setDisplayText
    // drops it.
    if (!m_nameKey)
        m_nameKey.emplace(nameCollator().sortKey(m_displayText.toLower()));
    return *m_nameKey;
}

void ContactViewItem::setText(const QString &text)
{
    QTreeWidgetItem::setText(0, text);
}

QPixmap ContactViewItem::pixmap() const
{
    if (m_alerting)
        return m_animation->picture;
    return isContact() ? statusPixmap(m_jid, m_status) : QPixmap();
}

void ContactViewItem::setPixmap(const QPixmap &pixmap)
{
    m_animation->picture = pixmap;
    repaint();
}

void ContactViewItem::setVisible(bool visible)
{
    if (visible == m_visible)
        return;
    ContactViewItem *parent = parentRow();
    if (visible && parent && !parent->isVisible())
        return;
    // Set before the children are visited, because each of them asks this row whether it is
    // visible before agreeing to be shown.
    m_visible = visible;
    setHidden(!visible);
    for (int i = 0; i < childCount(); ++i) {
        if (ContactViewItem *row = childRow(i))
            row->setVisible(visible);
    }
}

void ContactViewItem::reapplyHidden()
{
    // The list forgets the hidden state of rows taken out of it.
    setHidden(!m_visible);
    for (int i = 0; i < childCount(); ++i) {
        if (ContactViewItem *row = childRow(i))
            row->reapplyHidden();
    }
}

void ContactViewItem::setHeight(int height)
{
    m_height = isGroup() ? GroupRowHeight : qMax(0, height);
    // The list learns the new height from the model's notice.
    emitDataChanged();
}

void ContactViewItem::repaint()
{
    // The update is only scheduled, so many changed rows in one event-loop turn lead to one
    // redraw.
    if (QTreeWidget *view = treeWidget())
        view->viewport()->update();
}

void ContactViewItem::insertItem(ContactViewItem *child)
{
    // The tree item ignores a child that still has a parent, so a row being moved must go through
    // takeItem first.
    addChild(child);
    child->reapplyHidden();
    // Rows never sort themselves: the next sort pass places the newcomer.
    needsSort = true;
}

void ContactViewItem::takeItem(ContactViewItem *child)
{
    // The row is not deleted; the caller owns it until it is inserted again.
    removeChild(child);
}

void ContactViewItem::deleteContactRows()
{
    // A row deleted on its own first looks itself up among its siblings:
    // emptying a large group that way would take quadratic time. The groups
    // taken out with the rows go back as they were, hidden ones hidden.
    QList<QTreeWidgetItem *> groups;
    // Once taken, the rows have no parent left to search when they are deleted. Children that are
    // not rows of this class are deleted too.
    for (QTreeWidgetItem *child : takeChildren()) {
        ContactViewItem *row = of(child);
        if (row && row->isGroup())
            groups.append(child);
        else
            delete child;
    }
    addChildren(groups);
}

void ContactViewItem::sort()
{
    if (treeWidget())
        sortChildren(0, Qt::AscendingOrder);
    needsSort = false;
}

void ContactViewItem::setContact(
    const QString &shownName, const QString &group, const QString &subscription, int status)
{
    // Each setter returns early on an unchanged value, so repeating the same presence causes no
    // repaint and no sort. The group is only recorded here; the row stays under its present
    // parent.
    setDisplayText(shownName);
    setGroup(group);
    setSubscription(subscription);
    setStatus(status);
}

void ContactViewItem::setStatus(int status)
{
    if (status == m_status)
        return;
    m_status = status;
    refreshIcon();
    if (ContactViewItem *parent = parentRow())
        parent->needsSort = true;
}

bool ContactViewItem::showsName(const QString &text) const
{
    if (text.size() != m_displayText.size())
        return false;
    // Sizes are equal by now, so a 9-unit name is decided by the head alone, while a 20-unit name
    // needs the full comparison once its first 12 units match. Units past the current length may
    // be left over from a longer name and are not compared.
    const qsizetype head = qMin(text.size(), NameHeadSize);
    if (std::memcmp(text.utf16(), m_nameHead, size_t(head) * sizeof(char16_t)) != 0)
        return false;
    return text.size() <= NameHeadSize || text == m_displayText;
}

void ContactViewItem::takeName(const QString &text)
{
    // Text and head must change together, or showsName would answer for a name no longer shown.
    m_displayText = text;
    const qsizetype head = qMin(text.size(), NameHeadSize);
    std::memcpy(m_nameHead, text.utf16(), size_t(head) * sizeof(char16_t));
}

void ContactViewItem::setDisplayText(const QString &text)
{
    if (showsName(text))
        return;
    takeName(text);
    // The old key would keep sorting the row under its former name.
    m_nameKey.reset();
    refreshRow();
    if (ContactViewItem *parent = parentRow())
        parent->needsSort = true;
}

void ContactViewItem::setGroup(const QString &group)
{
    if (sameStorage(m_group, group))
        return;
    // The group row's name is read by every row of the group, so comparing
    // with it reads nothing that this row alone holds.
    const ContactViewItem *parent = parentRow();
    if (parent && parent->groupName() == group) {
        // Equal text in another buffer is swapped for the heading's, so the row holds no separate
        // copy.
        if (!sameStorage(m_group, parent->groupName()))
            m_group = parent->groupName();
        return;
    }
    m_group = group;
}

void ContactViewItem::shareGroupName()
{
    // The cheap pointer test comes first; a row whose recorded group differs from its parent's
    // name is left alone.
    const ContactViewItem *parent = parentRow();
    if (parent && !sameStorage(m_group, parent->groupName()) && parent->groupName() == m_group)
        m_group = parent->groupName();
}

void ContactViewItem::setSubscription(const QString &subscription)
{
    const QString &state = knownSubscription(subscription);
    // A known state yields the same static string each time, so an unchanged one is recognised by
    // its pointer.
    if (!sameStorage(m_subscription, state))
        m_subscription = state;
}

void ContactViewItem::setAgent(bool agent)
{
    if (agent == m_isAgent)
        return;
    m_isAgent = agent;
    refreshIcon();
}

void ContactViewItem::setStarred(bool starred)
{
    if (starred == m_starred)
        return;
    m_starred = starred;
    // Repaints even while the row alerts, since the star is not part of the event frame.
    repaint();
}

void ContactViewItem::refreshIcon()
{
    // An alerting row keeps its event frame.
    if (!m_alerting)
        repaint();
}

void ContactViewItem::refreshRow()
{
    if (m_alerting)
        m_animation->picture = statusPixmap(m_jid, m_status);
    setText(m_displayText);
}

int ContactViewItem::parentKind() const
{
    const ContactViewItem *parent = parentRow();
    return parent ? parent->groupKind() : 0;
}

void ContactViewItem::pushAlert(int type)
{
    if (!m_alerting) {
        // Until the first frame the row goes on showing its status icon.
        const QPixmap shown = pixmap();
        // The picture was read beforehand because pixmap returns the animation's own, still empty
        // picture once the flag is set.
        setAnimation(m_alerting, true);
        m_animation->picture = shown;
        m_animation->alertType = type;
        m_animation->alertPhase = 0;
    }
    // The queue runs from newest to oldest: pushing 3 and then 5 gives 5, 3, and type 3 goes on
    // animating undisturbed.
    m_animation->alertQueue.prepend(type);
}

void ContactViewItem::popAlert(int n)
{
    if (!m_alerting)
        return;
    QList<int> &queue = m_animation->alertQueue;
    // Counts back from the oldest at the end: with three events, n = 0 gives index 2 and n = 2
    // gives index 0. An n beyond the queue removes nothing.
    const qsizetype index = queue.size() - 1 - n;
    if (n >= 0 && index >= 0)
        queue.removeAt(index);
    if (!queue.isEmpty()) {
        m_animation->alertType = queue.last();
        m_animation->alertPhase = 0;
    } else {
        // May free the queue that the local reference points to, so it is not touched again.
        setAnimation(m_alerting, false);
        refreshIcon();
    }
}

void ContactViewItem::resetAlertPhase()
{
    if (m_animation)
        m_animation->alertPhase = 0;
}

const QList<int> &ContactViewItem::alertQueue() const
{
    static const QList<int> none;
    return m_animation ? m_animation->alertQueue : none;
}

void ContactViewItem::animateAlert()
{
    if (!m_alerting)
        return;
    const CIconStrip *strip = eventIconStrip(m_animation->alertType);
    if (!strip)
        return;
    int &phase = m_animation->alertPhase;
    if (strip->animated) {
        // Frames 1 to count - 2 take turns; the first and the last stay unseen.
        setPixmap(strip->frame(phase));
        // With lastFrame 5 the phase runs 0, 1, 2, 3 and returns to 0.
        if (++phase >= strip->lastFrame - 1)
            phase = 0;
        return;
    }
    // A still icon blinks over eight ticks: shown from phase 0, blank from phase 4. The phases
    // between change nothing and so cost no repaint.
    if (phase == 0)
        setPixmap(strip->pixmap());
    else if (phase == 4)
        setPixmap(QPixmap::fromImage(iconSet()->transparent));
    if (++phase > 7)
        phase = 0;
}

void ContactViewItem::startBlink()
{
    stopBlink();
    setAnimation(m_blinking, true);
    // Needed because an alerting row keeps its animation state, and with it the old tick, through
    // stopBlink.
    m_animation->blinkTick = 0;
    blinkStep();
}

void ContactViewItem::blinkStep()
{
    if (!m_blinking)
        return;
    int &tick = m_animation->blinkTick;
    // Ticks 0 to 4 are black and 5 to 9 red, so the colour can change only at multiples of 5,
    // where the repaint below happens.
    m_animation->blinkRed = (tick % 10) >= 5;
    if (tick % 5 == 0)
        repaint();
    // The step for tick 79 raises it to 80 and ends the blink. stopBlink may free the tick, so
    // nothing reads it afterwards.
    if (++tick >= BlinkTicks)
        stopBlink();
}

void ContactViewItem::stopBlink()
{
    if (!m_blinking)
        return;
    setAnimation(m_blinking, false);
    repaint();
}

void ContactViewItem::optionsRefresh()
{
    if (!isContact())
        return;
    // At phase 0 the next tick sets the event picture afresh, so a changed icon shows without
    // waiting for the cycle to come round.
    if (m_alerting)
        resetAlertPhase();
    else
        refreshIcon();
}

ContactViewItem::Heading &ContactViewItem::heading()
{
    // Calling this on a contact row would give it a heading, which is why the reading accessors
    // test m_heading instead.
    if (!m_heading)
        m_heading = std::make_unique<Heading>();
    return *m_heading;
}

const QString &ContactViewItem::groupName() const
{
    return m_heading ? m_heading->name : noText();
}

const QString &ContactViewItem::countText() const
{
    return m_heading ? m_heading->countText : noText();
}

void ContactViewItem::setGroupName(const QString &name)
{
    // Contact rows that shared the old name keep it in their own m_group until setGroup gives them
    // another.
    heading().name = name;
    updateCaption(true);
}

void ContactViewItem::setCountText(const QString &text)
{
    heading().countText = text;
    updateCaption(true);
}

void ContactViewItem::updateCaption(bool withCount)
{
    // Name "Work" with count "(2/5)" reads "Work (2/5)". Without withCount the suffix is left out
    // of the caption but stays stored.
    if (withCount && !countText().isEmpty())
        setText(groupName() + QLatin1Char(' ') + countText());
    else
        setText(groupName());
}

QImage ContactViewItem::expandedImage() const
{
    ContactView *view = contactView();
    return view ? view->expandedGroupImage() : QImage();
}

QImage ContactViewItem::collapsedImage() const
{
    ContactView *view = contactView();
    return view ? view->collapsedGroupImage() : QImage();
}

const QList<ContactViewItem *> &ContactViewItem::namedGroups() const
{
    static const QList<ContactViewItem *> none;
    // Filled by the constructor and emptied by the destructor alone; takeItem and insertItem leave
    // it unchanged.
    return m_heading ? m_heading->namedGroups : none;
}

int ContactViewItem::contactCount() const
{
    int count = 0;
    // Walks the children on each call, counting hidden contacts too but not those inside nested
    // groups.
    for (int i = 0; i < childCount(); ++i) {
        const ContactViewItem *row = childRow(i);
        if (row && row->isContact())
            ++count;
    }
    return count;
}
