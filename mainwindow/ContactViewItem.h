#pragma once

#include "mainwindow/GroupKind.h"
#include "skin/CSkinedObject.h"

#include <QCollatorSortKey>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QTreeWidgetItem>

#include <memory>
#include <optional>

class ContactView;
class CUserListItem;

// One row of the contact list: a group heading with its count suffix, or a
// contact with its status icon, shown name and optional star. A contact row
// keeps a copy of the contact's data, the queue of its unread events and two
// animations the view drives with its 120 ms timer: the event icon while
// events wait and a short highlight blink after a presence change.
//
// A list holds thousands of contact rows and a handful of group rows, and
// few rows animate at a time: the group heading's state and the animations'
// state live apart, made only for the rows that have them.
//
// Rows also define the list's order (compare). A row's visibility follows
// the rule of the list it was written for: hiding a row hides every row
// below it, showing it shows them, and a row under a hidden parent cannot be
// shown.
class ContactViewItem : public QTreeWidgetItem, public CSkinedObject
{
public:
    enum RowType : quint8 { GroupRow = 1, ContactRow = 2 };
    static constexpr int Type = QTreeWidgetItem::UserType + 1;
    static constexpr int GroupRowHeight = 19;

    // A group row at the top level of the view.
    ContactViewItem(ContactView *view, const char *section, const QString &name, int kind);
    // A group row under a parent row.
    ContactViewItem(ContactViewItem *parent, const char *section, const QString &name, int kind);
    // A contact row under a group row; the record gives only its address.
    ContactViewItem(ContactViewItem *parent, const char *section, const CUserListItem &contact,
        const QString &shownName, bool agent);
    ~ContactViewItem() override;

    ContactViewItem(const ContactViewItem &) = delete;
    ContactViewItem &operator=(const ContactViewItem &) = delete;

    // The row behind an item of a contact view, or null.
    static ContactViewItem *of(QTreeWidgetItem *item);

    int itemType() const { return m_itemType; }
    bool isGroup() const { return m_itemType == GroupRow; }
    bool isContact() const { return m_itemType == ContactRow; }
    ContactViewItem *parentRow() const { return of(QTreeWidgetItem::parent()); }
    ContactViewItem *childRow(int i) const { return of(child(i)); }
    ContactView *contactView() const;

    // Negative, zero or positive as this row sorts before, with or after the other.
    int compare(const ContactViewItem &other) const;
    bool operator<(const QTreeWidgetItem &other) const override;

    // The row's text, whatever the column.
    void setText(const QString &text);
    QString text() const { return QTreeWidgetItem::text(0); }
    // The picture shown left of the text: the contact's status icon, or the
    // event animation's frame while the row alerts; none for group rows.
    QPixmap pixmap() const;

    void setOpen(bool open) { setExpanded(open); }
    bool isOpen() const { return isExpanded(); }
    void setVisible(bool visible);
    bool isVisible() const { return m_visible; }
    // Group rows are GroupRowHeight high whatever is asked; 0 gives a contact
    // row the list's own height.
    void setHeight(int height);
    int height() const { return m_height; }
    void insertItem(ContactViewItem *child);
    void takeItem(ContactViewItem *child);
    // Group rows: deletes the contact rows directly below in one step and
    // keeps the group rows.
    void deleteContactRows();
    // Sorts the children by compare and clears needsSort.
    void sort();

    // Group rows: a child's status or shown name changed, or a row arrived,
    // since the last re-sort.
    bool needsSort = false;
    // Contact rows: waiting for the next sort pass to move to their group.
    bool movePending = false;

    // Contact rows.
    void setContact(const QString &shownName, const QString &group, const QString &subscription, int status);
    void setStatus(int status);
    void setDisplayText(const QString &text);
    void setGroup(const QString &group);
    // Takes the name from the group row it sits in when that is its group.
    void shareGroupName();
    void setSubscription(const QString &subscription);
    void setStatusMessage(const QString &message) { m_statusMessage = message; }
    void setInList(bool inList) { m_inList = inList; }
    void setAgent(bool agent);
    void setStarred(bool starred);
    void refreshIcon();
    void refreshRow();

    const QString &jid() const { return m_jid; }
    int status() const { return m_status; }
    const QString &displayText() const { return m_displayText; }
    const QString &group() const { return m_group; }
    const QString &subscription() const { return m_subscription; }
    const QString &statusMessage() const { return m_statusMessage; }
    bool inList() const { return m_inList; }
    bool isAgent() const { return m_isAgent; }
    bool starred() const { return m_starred; }
    bool isAway() const { return m_status == 2 || m_status == 3 || m_status == 4; }
    // The kind of the parent row; 0 without one.
    int parentKind() const;

    // Unread events: the oldest type queued is the one animated.
    void pushAlert(int type);
    // Drops the event n places from the oldest (0: the oldest itself).
    void popAlert(int n);
    void animateAlert();
    void resetAlertPhase();
    bool isAlerting() const { return m_alerting; }
    int alertType() const { return m_animation ? m_animation->alertType : 0; }
    int alertPhase() const { return m_animation ? m_animation->alertPhase : 0; }
    // Newest first.
    const QList<int> &alertQueue() const;

    // The highlight blink: 80 ticks, five black and five red in turn.
    static constexpr int BlinkTicks = 80;
    void startBlink();
    void blinkStep();
    void stopBlink();
    bool isBlinking() const { return m_blinking; }
    bool blinkRed() const { return m_animation && m_animation->blinkRed; }
    int blinkTick() const { return m_animation ? m_animation->blinkTick : 0; }
    // Whether any row of any list alerts or blinks now: the list's animation
    // tick visits its rows only then, so a big idle list costs nothing.
    static bool anyAnimating() { return !s_animating.isEmpty(); }
    // The rows alerting or blinking, over all lists: a tick of the animation
    // touches them, not every row of a large list.
    static QList<ContactViewItem *> animatingRows() { return s_animating.values(); }

    // The list's options changed: restart the animation or refresh the icon.
    void optionsRefresh();

    // Group rows.
    int groupKind() const { return m_heading ? m_heading->kind : 0; }
    const QString &groupName() const;
    const QString &countText() const;
    void setGroupName(const QString &name);
    void setCountText(const QString &text);
    // The name, then a blank and the count suffix when withCount is set and
    // there is one.
    void updateCaption(bool withCount);
    // The view's group images, stretched to the column width.
    QImage expandedImage() const;
    QImage collapsedImage() const;
    // Contact rows directly below.
    int contactCount() const;
    // The named groups directly below, in the order they were made.
    const QList<ContactViewItem *> &namedGroups() const;

    // CSkinedObject
    void OnSkinChanged() override { }

private:
    void initGroup(const QString &name, int kind);
    void initContact(const QString &jid, const QString &shownName, bool agent);
    void followParentVisibility();
    void reapplyHidden();
    void setPixmap(const QPixmap &pixmap);
    // Redraws the row where the list shows it; only its drawing changed, not
    // its height. The model's change notice would look the row up among all
    // rows shown, once per presence in a flood of them.
    void repaint();
    const QCollatorSortKey &nameKey() const;
    bool showsName(const QString &text) const;
    void takeName(const QString &text);

    struct Heading {
        int kind = 0;
        QString name;
        QString countText;
        // Named groups: the group row this one is listed in, until either goes.
        ContactViewItem *listedIn = nullptr;
        QList<ContactViewItem *> namedGroups;
    };
    Heading &heading();

    struct Animation {
        // The frame the event animation shows now.
        QPixmap picture;
        int alertType = 0;
        int alertPhase = 0;
        QList<int> alertQueue;
        int blinkTick = 0;
        bool blinkRed = false;
    };

    // What a presence reads and compares lies together, the strings' own
    // memory apart: in a large list every further line a presence touches is
    // a read from main memory.
    int m_height = 0;
    int m_status = 0;
    RowType m_itemType = GroupRow;
    bool m_starred = false;
    bool m_visible = true;
    bool m_inList = true;
    bool m_isAgent = false;
    bool m_alerting = false;
    bool m_blinking = false;

    QString m_displayText;
    // The shown name's first code units, so that a presence finds a short
    // name unchanged without reading the text itself.
    static constexpr qsizetype NameHeadSize = 12;
    char16_t m_nameHead[NameHeadSize] = {};
    // Shared with the group row's own name while the row sits in that group.
    QString m_group;
    QString m_subscription;
    QString m_statusMessage;
    QString m_jid;
    // Collation key of the lower-cased shown name, made when first compared.
    mutable std::optional<QCollatorSortKey> m_nameKey;

    // Group rows only.
    std::unique_ptr<Heading> m_heading;

    // Changed only through setAnimation, which keeps s_animating (the rows
    // with the alerting or blinking flag set) and m_animation, which lives
    // while either flag is set.
    void setAnimation(bool &flag, bool on);
    static QSet<ContactViewItem *> s_animating;
    std::unique_ptr<Animation> m_animation;
};

Q_DECLARE_METATYPE(ContactViewItem *)
