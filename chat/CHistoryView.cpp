/*
 * Lists messages in three columns, time, sender and content, and draws the content as wrapped rich
 * text of varying height. Messages come in through addMessage() or setMessages(), become numbered
 * CHistoryItem rows, and are measured and painted on demand by the delegate through setup() and
 * paintContent(). Names must be set before rows are added, because a row copies its sender's name
 * when it is built. Row heights depend on the font and the content column's width, so a change of
 * either leads to remeasure(). Return, a double click and the menu's Open all end in
 * doOpenMessage(), which works on the selection.
 */
#include "chat/CHistoryView.h"

#include "Common/CAppConfig.h"
#include "chat/CHistoryItem.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>

namespace
{

// Counted twice in a row's height, which setup() then rounds up to an even number: text 32.4 high
// gives 33 + 2 = 35, so 36.
constexpr int ItemMargin = 1;

// Draws the content column from the row's rich-text layout and sizes rows
// by it. The view asks for the size of the rows it lays out on screen only,
// so only those are measured.
class ContentDelegate : public QStyledItemDelegate
{
public:
    ContentDelegate(CHistoryView *view)
        : QStyledItemDelegate(view)
        , m_view(view)
    {
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (index.column() == CHistoryItem::ContentColumn) {
            if (const auto *row = dynamic_cast<CHistoryItem *>(m_view->itemFromIndex(index))) {
                row->paintContent(painter, option, m_view->font());
                return;
            }
        }
        // Top alignment keeps the icon, time and sender beside the first line of a tall message
        // instead of halfway down the row.
        QStyleOptionViewItem cell = option;
        cell.displayAlignment = Qt::AlignLeft | Qt::AlignTop;
        cell.decorationAlignment = Qt::AlignLeft | Qt::AlignTop;
        QStyledItemDelegate::paint(painter, cell, index);
    }

    // The tree asks once per column, but setup() returns its stored height while font and width
    // are unchanged, so a row is laid out once. The larger height wins, which leaves room for an
    // icon taller than the text.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        if (auto *row = dynamic_cast<CHistoryItem *>(m_view->itemFromIndex(index))) {
            const int height
                = row->setup(m_view->font(), m_view->columnWidth(CHistoryItem::ContentColumn), ItemMargin);
            size.setHeight(qMax(size.height(), height));
        }
        return size;
    }

private:
    CHistoryView *m_view;
};

} // namespace

CHistoryView::CHistoryView(QWidget *parent)
    : QTreeWidget(parent)
{
    setColumnCount(3);
    setHeaderLabels({ tr("Date / Time"), tr("Sender"), tr("Content") });
    setRootIsDecorated(false);
    setAllColumnsShowFocus(true);
    setUniformRowHeights(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setWordWrap(true);
    setItemDelegate(new ContentDelegate(this));
    QHeaderView *head = header();
    head->setSectionsClickable(false);
    head->setSectionsMovable(false);
    head->setSectionResizeMode(CHistoryItem::TimeColumn, QHeaderView::Fixed);
    head->setSectionResizeMode(CHistoryItem::SenderColumn, QHeaderView::Fixed);
    head->setSectionResizeMode(CHistoryItem::ContentColumn, QHeaderView::Stretch);
    fitColumns();
    // Sorting compares row numbers whatever the column, so rows stay in the order added. Enabling
    // it also shows the header's sort indicator, so the indicator has to be hidden afterwards.
    setSortingEnabled(true);
    sortItems(CHistoryItem::TimeColumn, Qt::AscendingOrder);
    head->setSortIndicatorShown(false);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QTreeWidget::itemDoubleClicked, this,
        [this](QTreeWidgetItem *item) { qlv_doubleclick(item); });
    // The position is in viewport coordinates, as indexAt() and itemAt() expect; only the menu
    // needs it in global ones.
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        const QModelIndex index = indexAt(at);
        qlv_contextPopup(itemAt(at), viewport()->mapToGlobal(at), index.isValid() ? index.column() : -1);
    });
    connect(head, &QHeaderView::sectionResized, this, [this](int section, int oldSize, int newSize) {
        if (section == CHistoryItem::ContentColumn && oldSize != newSize)
            remeasure();
    });
}

// Refits the sender column, but rows already in the list keep the names they were built with.
void CHistoryView::setNames(const QString &contactName, const QString &ownName)
{
    m_contactName = contactName;
    m_ownName = ownName;
    fitColumns();
}

QString CHistoryView::noticeName()
{
    return CAppConfig::shortProductName();
}

void CHistoryView::fitColumns()
{
    // Every time has the same form and every sender is one of the three
    // names, so their widest texts are measured, as a row would be,
    // instead of every row.
    QStyleOptionViewItem cell;
    initViewItemOption(&cell);
    // One line: no width is given to wrap at.
    cell.features = QStyleOptionViewItem::HasDisplay;
    // The style works the width out from the option's text, font and features; the empty size adds
    // nothing.
    const auto widthOf = [&](const QString &text) {
        cell.text = text;
        return style()->sizeFromContents(QStyle::CT_ItemViewItem, &cell, QSize(), this).width();
    };
    const auto fit = [&](int column, int contentWidth) {
        header()->resizeSection(column, qMax(contentWidth, header()->sectionSizeHint(column)));
    };

    fit(CHistoryItem::SenderColumn,
        std::max({ widthOf(m_contactName), widthOf(m_ownName), widthOf(noticeName()) }));

    // Digits can differ in width in a proportional font. If 8 is the widest, "01/01/2000 00:00:00"
    // is measured as "88/88/8888 88:88:88", which no real time with a four-digit year exceeds.
    QChar widestDigit = QLatin1Char('0');
    const QFontMetrics metrics(cell.font);
    for (char digit = '1'; digit <= '9'; ++digit) {
        if (metrics.horizontalAdvance(QLatin1Char(digit)) > metrics.horizontalAdvance(widestDigit))
            widestDigit = QLatin1Char(digit);
    }
    QString widestTime = CHistoryItem::timeText(QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
    for (QChar &c : widestTime) {
        if (c.isDigit())
            c = widestDigit;
    }
    // Chat and event rows carry an icon beside the time.
    cell.features |= QStyleOptionViewItem::HasDecoration;
    // No icon is set in the option: its decoration size alone reserves the room.
    fit(CHistoryItem::TimeColumn, widthOf(widestTime));
}

CHistoryItem *CHistoryView::addMessage(const CMessage &message)
{
    auto *item = new CHistoryItem(this, message, m_rowCount++);
    addTopLevelItem(item);
    return item;
}

// Rows are built detached and inserted together, after which the tree owns them.
void CHistoryView::setMessages(const QList<CMessage> &messages)
{
    clearRows();
    QList<QTreeWidgetItem *> rows;
    rows.reserve(messages.size());
    for (const CMessage &message : messages)
        rows.append(new CHistoryItem(this, message, m_rowCount++));
    addTopLevelItems(rows);
}

// The cast relies on CHistoryItem being the only kind of item added at the top level. An index out
// of range gives null.
CHistoryItem *CHistoryView::row(int index) const
{
    return static_cast<CHistoryItem *>(topLevelItem(index));
}

// Deletes the rows, so pointers from addMessage() or row() end here. Numbering goes on: after rows
// 0 to 2 the next is 3, which is enough since only the order of the numbers counts.
void CHistoryView::clearRows()
{
    clear();
}

// Calls made before the event loop runs again share one layout, so the header's signal and
// resizeEvent() may both ask for it.
void CHistoryView::remeasure()
{
    // The view forgets the heights it holds; each row is measured again at
    // the new width when it is laid out on screen.
    scheduleDelayedItemsLayout();
}

CHistoryItem *CHistoryView::selectedRow() const
{
    const QList<QTreeWidgetItem *> selected = selectedItems();
    return selected.isEmpty() ? nullptr : static_cast<CHistoryItem *>(selected.first());
}

// The signal carries a reference into the row, so a directly connected receiver that clears the
// view must copy the message first.
void CHistoryView::doOpenMessage()
{
    if (const CHistoryItem *item = selectedRow())
        emit aOpenMessage(item->message());
}

void CHistoryView::qlv_doubleclick(QTreeWidgetItem *item)
{
    if (!item)
        return;
    // doOpenMessage() reads the selection, so the clicked row has to be selected first.
    setCurrentItem(item);
    item->setSelected(true);
    doOpenMessage();
}

QMenu *CHistoryView::buildRowMenu()
{
    auto *menu = new QMenu(this);
    menu->addAction(tr("Open"))->setData(MenuOpen);
    menu->addSeparator();
    menu->addAction(tr("Copy"))->setData(MenuCopy);
    return menu;
}

// The menu runs its own event loop, during which rows may change, so the selection is read again
// afterwards and the item passed in is no longer used.
void CHistoryView::qlv_contextPopup(QTreeWidgetItem *item, const QPoint &position, int)
{
    if (!item)
        return;
    setCurrentItem(item);
    item->setSelected(true);
    std::unique_ptr<QMenu> menu(buildRowMenu());
    const QAction *chosen = menu->exec(position);
    if (!chosen)
        return;
    // The action belongs to the menu, so its id is read before the menu is deleted.
    const int id = chosen->data().toInt();
    menu.reset();
    if (id == MenuOpen) {
        doOpenMessage();
    } else if (id == MenuCopy) {
        if (const CHistoryItem *selected = selectedRow())
            QApplication::clipboard()->setText(selected->plainText());
    }
}

// Return and Enter stop here even with nothing selected; other keys keep the tree's navigation.
void CHistoryView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        doOpenMessage();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void CHistoryView::changeEvent(QEvent *event)
{
    QTreeWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        fitColumns();
        remeasure();
    }
}

// Only a new content width changes the wrapping, so a resize in height alone measures nothing.
void CHistoryView::resizeEvent(QResizeEvent *event)
{
    const int oldWidth = columnWidth(CHistoryItem::ContentColumn);
    QTreeWidget::resizeEvent(event);
    if (columnWidth(CHistoryItem::ContentColumn) != oldWidth)
        remeasure();
}
