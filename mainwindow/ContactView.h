#pragma once

#include "skin/CSkinedObject.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPoint>
#include <QTimer>
#include <QTreeWidget>

#include <memory>
#include <vector>

class ContactProfile;
class ContactViewItem;
class QAction;
class QDrag;
class QMenu;

// The contact list widget of the main window: a one-column list without
// header or frame showing the rows of its contact list models, with filters
// for offline contacts, away contacts and transports, batched re-sorting,
// the alert animations, a rich tooltip per contact, the row actions and
// their shortcuts, and dragging a contact onto a group. It owns its models.
class ContactView : public QTreeWidget, public CSkinedObject
{
    Q_OBJECT
public:
    // Re-sorting runs once the changes of an event-loop turn are in; while
    // changes keep coming, a pass waits this many times the last pass's cost
    // after it, so sorting takes a bounded share of a long flood.
    static constexpr int SortCostFactor = 4;
    static constexpr int AlertTickMs = 120;
    // Pointer travel (manhattan) that turns a press into a drag.
    static constexpr int DragDistance = 9;
    // The open or closed arrow at the left of a group row.
    static constexpr int GroupArrowWidth = 16;

    ContactView(const char *section, QWidget *parent = nullptr, const char *name = nullptr);
    ~ContactView() override;

    // Replaces (and deletes, with its rows) a profile of the same name.
    ContactProfile *addProfile(const QString &name, const QString &caption, bool noAccountRow);
    ContactProfile *findProfile(const QString &name) const;
    // Takes the profile out of the list and hands it to the caller.
    std::unique_ptr<ContactProfile> removeProfile(ContactProfile *profile);
    ContactProfile *firstProfile() const;
    ContactProfile *profileOf(const ContactViewItem *row) const;
    // Deletes every profile.
    void clear();

    bool showsOffline() const { return m_showOffline; }
    bool showsAway() const { return m_showAway; }
    bool showsAgents() const { return m_showAgents; }
    void applyAwayFilter(ContactViewItem *row);
    // Makes the row reachable (turning filters off as needed) and scrolls to it.
    void showItem(ContactViewItem *row);
    void scheduleSort();
    ContactViewItem *selectedRow() const;
    ContactViewItem *selectedContact() const;
    // Sorts the top-level rows once.
    void sort();
    // Sort passes run so far.
    int sortPasses() const { return m_sortPasses; }

    void loadGroupImages();
    // Widens (or narrows) the image to width by repeating, or dropping, the
    // pixel columns from resizeLineX on.
    static QImage stretchGroupImage(const QImage &image, int resizeLineX, int width);
    QImage expandedGroupImage();
    QImage collapsedGroupImage();

    // The tooltip of a contact row.
    QString tipText(const ContactViewItem &row) const;

    QAction *openChatAction() const { return m_actOpenChat; }
    QAction *renameAction() const { return m_actRename; }
    QAction *historyAction() const { return m_actHistory; }
    QAction *logonAction() const { return m_actLogon; }
    QAction *recvEventAction() const { return m_actRecvEvent; }
    QAction *removeAction() const { return m_actRemove; }

    // Runs a context menu at the global position and returns the chosen item.
    virtual QAction *execMenu(QMenu &menu, const QPoint &pos);

    // CSkinedObject
    void ParentResize(QRect &r) override;
    void OnSkinChanged() override { reskin(); }
    void reskin();

public slots:
    void setShowOffline(bool show);
    void setShowAway(bool show);
    void setShowAgents(bool show);
    void optionsUpdate();

    void qlv_singleclick(Qt::MouseButton button, QTreeWidgetItem *item, const QPoint &pos, int column);
    void qlv_doubleclick(QTreeWidgetItem *item);
    void qlv_contextPopup(QTreeWidgetItem *item, const QPoint &pos, int column);
    void qlv_itemRenamed(QTreeWidgetItem *item, int column, const QString &text);
    void animAlert();
    // A row of this list began to alert or blink: the animation tick runs.
    void rowAnimationStarted();
    void doOpenChat();
    void doRename();
    void doHistory();
    void doLogon();
    void doRecvEvent();
    void doRemove();
    void doEnter();
    void doContext();
    void actualContactSort();

signals:
    void showOffline(bool show);
    void showAway(bool show);
    void showAgents(bool show);
    // The width or the summed height of the visible rows changed.
    void aContentsResized(int width, int height);

protected:
    // Runs a contact drag; the drag is deleted afterwards.
    virtual void runDrag(QDrag &drag);

    void keyPressEvent(QKeyEvent *event) override;
    // The list shows the keyboard focus with a frame round its rows.
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void updateGeometries() override;
    void drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    QAction *addViewAction(const QString &text, const QKeySequence &shortcut, void (ContactView::*slot)());
    void maybeTip(const QPoint &pos, const QPoint &globalPos);
    void startContactDrag(ContactViewItem *row);
    bool acceptsDrag(const QMimeData *mime) const;
    void setGroupsVisible(int kind, bool visible);
    QSize contentsSize() const;
    ContactViewItem *rowFromItem(QTreeWidgetItem *item) const;
    // The group row whose arrow is at the point.
    bool onGroupArrow(const QPoint &pos, ContactViewItem **group) const;

    QImage m_expandedImage;
    QImage m_collapsedImage;
    bool m_stretchImages = true;
    bool m_showOffline = true;
    bool m_showAway = true;
    bool m_showAgents = true;
    QPoint m_dragStart;
    QAction *m_actOpenChat = nullptr;
    QAction *m_actRename = nullptr;
    QAction *m_actHistory = nullptr;
    QAction *m_actLogon = nullptr;
    QAction *m_actRecvEvent = nullptr;
    QAction *m_actRemove = nullptr;
    QTimer m_sortTimer { this };
    QTimer m_alertTimer { this };
    std::vector<std::unique_ptr<ContactProfile>> m_profiles;
    QSize m_contentsSize;
    int m_sortPasses = 0;
    QElapsedTimer m_sinceSort; // since the end of the last pass
    qint64 m_lastSortCostMs = 0;

    friend class ContactProfile;
};
