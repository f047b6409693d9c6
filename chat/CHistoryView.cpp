#include "chat/CHistoryView.h"

#include "chat/CHistoryItem.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QStyledItemDelegate>

namespace
{

constexpr int ItemMargin = 1;

// Draws the content column from the row's rich-text layout and sizes rows
// by it.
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
                row->paintContent(painter, option);
                return;
            }
        }
        QStyleOptionViewItem cell = option;
        cell.displayAlignment = Qt::AlignLeft | Qt::AlignTop;
        cell.decorationAlignment = Qt::AlignLeft | Qt::AlignTop;
        QStyledItemDelegate::paint(painter, cell, index);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        if (const auto *row = dynamic_cast<CHistoryItem *>(m_view->itemFromIndex(index)))
            size.setHeight(qMax(size.height(), row->height()));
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
    head->setSectionResizeMode(CHistoryItem::TimeColumn, QHeaderView::ResizeToContents);
    head->setSectionResizeMode(CHistoryItem::SenderColumn, QHeaderView::ResizeToContents);
    head->setSectionResizeMode(CHistoryItem::ContentColumn, QHeaderView::Stretch);
    setSortingEnabled(true);
    sortItems(CHistoryItem::TimeColumn, Qt::AscendingOrder);
    head->setSortIndicatorShown(false);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QTreeWidget::itemDoubleClicked, this,
        [this](QTreeWidgetItem *item) { qlv_doubleclick(item); });
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        const QModelIndex index = indexAt(at);
        qlv_contextPopup(itemAt(at), viewport()->mapToGlobal(at), index.isValid() ? index.column() : -1);
    });
    connect(head, &QHeaderView::sectionResized, this, [this](int section, int oldSize, int newSize) {
        if (section == CHistoryItem::ContentColumn && oldSize != newSize)
            remeasure();
    });
}

void CHistoryView::setNames(const QString &contactName, const QString &ownName)
{
    m_contactName = contactName;
    m_ownName = ownName;
}

CHistoryItem *CHistoryView::addMessage(const CMessage &message)
{
    auto *item = new CHistoryItem(this, message, m_rowCount++);
    item->setup(columnWidth(CHistoryItem::ContentColumn), ItemMargin);
    addTopLevelItem(item);
    return item;
}

void CHistoryView::setMessages(const QList<CMessage> &messages)
{
    clearRows();
    const int width = columnWidth(CHistoryItem::ContentColumn);
    QList<QTreeWidgetItem *> rows;
    rows.reserve(messages.size());
    for (const CMessage &message : messages) {
        auto *item = new CHistoryItem(this, message, m_rowCount++);
        item->setup(width, ItemMargin);
        rows.append(item);
    }
    addTopLevelItems(rows);
}

CHistoryItem *CHistoryView::row(int index) const
{
    return static_cast<CHistoryItem *>(topLevelItem(index));
}

void CHistoryView::clearRows()
{
    clear();
}

void CHistoryView::remeasure()
{
    // Each row's new size would otherwise reach the view as a change of its
    // own, which it answers with work over all the rows; one layout follows.
    const int width = columnWidth(CHistoryItem::ContentColumn);
    const QSignalBlocker quiet(model());
    for (int i = 0; i < topLevelItemCount(); ++i)
        row(i)->setup(width, ItemMargin);
    scheduleDelayedItemsLayout();
}

CHistoryItem *CHistoryView::selectedRow() const
{
    const QList<QTreeWidgetItem *> selected = selectedItems();
    return selected.isEmpty() ? nullptr : static_cast<CHistoryItem *>(selected.first());
}

void CHistoryView::doOpenMessage()
{
    if (const CHistoryItem *item = selectedRow())
        emit aOpenMessage(item->message());
}

void CHistoryView::qlv_doubleclick(QTreeWidgetItem *item)
{
    if (!item)
        return;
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
    const int id = chosen->data().toInt();
    menu.reset();
    if (id == MenuOpen) {
        doOpenMessage();
    } else if (id == MenuCopy) {
        if (const CHistoryItem *selected = selectedRow())
            QApplication::clipboard()->setText(selected->message().text);
    }
}

void CHistoryView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        doOpenMessage();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void CHistoryView::resizeEvent(QResizeEvent *event)
{
    const int oldWidth = columnWidth(CHistoryItem::ContentColumn);
    QTreeWidget::resizeEvent(event);
    if (columnWidth(CHistoryItem::ContentColumn) != oldWidth)
        remeasure();
}
