/*
 * Keeps a room's participants in sorted order without the toolkit's sorting. The tree holds the
 * rows and m_rows finds them by key, so both must change together. updateMember() fills or changes
 * a row and uses sortedIndex() to place it, which needs the other rows to be in order already. A
 * positive compare() means that a row comes before the other.
 */
#include "chat/CLBChatUsers.h"

#include "Common/StatusUtils.h"
#include "chat/CChatUserItem.h"
#include "skin/SkinColor.h"

#include <QPixmap>

CLBChatUsers::CLBChatUsers(const char *section, QWidget *parent, const char *name)
    : QTreeWidget(parent)
    , CSkinedObject(section)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    setFrameShape(QFrame::NoFrame);
    setRootIsDecorated(false);
    OnSkinChanged();
}

void CLBChatUsers::ParentResize(QRect &r)
{
    CalcGeometry(r, width(), height());
}

void CLBChatUsers::OnSkinChanged()
{
    CSkinedObject::OnSkinChanged();
    // Role icons come from the skin, so they are loaded again on the next roleIcon() call.
    m_roleIcons.clear();
    const QColor colour = skinColor(GetLong("background_color"));
    QPalette pal = palette();
    for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        pal.setColor(group, QPalette::Window, colour);
        pal.setColor(group, QPalette::Base, colour);
    }
    setPalette(pal);
}

CChatUserItem *CLBChatUsers::findItem(const QString &key) const
{
    return m_rows.value(key);
}

CChatUserItem *CLBChatUsers::updateMember(
    const QString &key, const QString &nickname, const QString &role, const QIcon &icon)
{
    CChatUserItem *member = m_rows.value(key);
    if (!member) {
        member = new CChatUserItem(key);
        member->setText(0, nickname);
        member->setRole(role);
        member->setIcon(0, icon);
        m_rows.insert(key, member);
        insertTopLevelItem(sortedIndex(member), member);
        return member;
    }
    // Worked out before the setters below, which would hide the difference.
    const bool moves = member->text(0) != nickname || member->role() != role;
    member->setRole(role);
    if (member->text(0) != nickname)
        member->setText(0, nickname);
    if (member->icon(0).cacheKey() != icon.cacheKey())
        member->setIcon(0, icon);
    if (moves) {
        const int at = indexOfTopLevelItem(member);
        const CChatUserItem *before = at > 0 ? row(at - 1) : nullptr;
        const CChatUserItem *after = row(at + 1);
        // A row still in order with both neighbours stays put, which spares the removal and
        // insertion. Past the last row, row() gives null.
        if ((before && before->compare(*member) < 0) || (after && member->compare(*after) < 0)) {
            // Taking a row out loses its selection and current state. setCurrentItem() can select
            // the row too, so the remembered selection is restored last.
            const bool selected = member->isSelected();
            const bool current = currentItem() == member;
            takeTopLevelItem(at);
            insertTopLevelItem(sortedIndex(member), member);
            if (current)
                setCurrentItem(member);
            member->setSelected(selected);
        }
    }
    return member;
}

QIcon CLBChatUsers::roleIcon(const QString &role)
{
    auto found = m_roleIcons.find(role);
    if (found == m_roleIcons.end()) {
        const QImage icon = loadSkinIcon(QStringLiteral("gc_") + role);
        // A missing icon is stored as a null one, so it is not looked for again.
        found = m_roleIcons.insert(role, icon.isNull() ? QIcon() : QIcon(QPixmap::fromImage(icon)));
    }
    return found.value();
}

// An unknown key gives null, and deleting null does nothing.
void CLBChatUsers::removeMember(const QString &key)
{
    delete m_rows.value(key);
}

void CLBChatUsers::clear()
{
    m_rows.clear();
    QTreeWidget::clear();
}

// Another row may hold the key by now, so the entry goes only if it points to this very row.
void CLBChatUsers::forget(const CChatUserItem *row)
{
    const auto found = m_rows.constFind(row->key());
    if (found != m_rows.constEnd() && found.value() == row)
        m_rows.erase(found);
}

int CLBChatUsers::sortedIndex(const CChatUserItem *member) const
{
    // The first row that sorts after it: among equals the newcomer goes last.
    int low = 0;
    int high = topLevelItemCount();
    // With rows comparing 1, 1, 0, -1 to the member, mid 2 moves low to 3, then mid 3 moves high
    // to 3: it goes after its equal.
    while (low < high) {
        const int mid = low + (high - low) / 2;
        if (row(mid)->compare(*member) >= 0)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

CChatUserItem *CLBChatUsers::row(int index) const
{
    return static_cast<CChatUserItem *>(topLevelItem(index));
}
