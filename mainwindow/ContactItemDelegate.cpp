/*
 * Measures and draws the rows of the contact tree and finishes in-place renames. Each call turns
 * the model index back into its row through the view; where that gives no contact-view row, sizing
 * and painting fall back to the base class. Painting then splits into group rows, built from
 * images and plain text, and contact rows, where a small rich-text document is laid out in the
 * cell beside the icon.
 */
#include "mainwindow/ContactItemDelegate.h"

#include "Common/SafeRichText.h"
#include "mainwindow/ContactView.h"
#include "mainwindow/ContactViewItem.h"
#include "skin/SafeTextWidgets.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QLineEdit>
#include <QPainter>

namespace
{

// The name starts right of the 16-pixel status icon.
constexpr int TextX = 18;
// A 16-pixel icon drawn here ends at 17, which leaves one pixel free before TextX.
constexpr int IconX = 1;

} // namespace

ContactItemDelegate::ContactItemDelegate(ContactView *view)
    : QStyledItemDelegate(view)
    , m_view(view)
{
}

QString ContactItemDelegate::rowMarkup(const ContactViewItem &row)
{
    // Only the name is escaped, so a contact called "<b>x" shows those very characters, while the
    // star added afterwards still works as markup.
    QString markup = SafeRichText::escape(row.text());
    if (row.starred())
        markup += QLatin1String("<img src=\"image_star\">");
    return markup;
}

QColor ContactItemDelegate::textColour(const ContactViewItem &row, const QColor &listColour)
{
    // Blinking wins over status, alternating red and black. A status without a case below, such as
    // 1, takes the list's own colour.
    if (row.isBlinking())
        return row.blinkRed() ? QColor(Qt::red) : QColor(Qt::black);
    switch (row.status()) {
    case 0:
        return QColor(0x00, 0x00, 0x00);
    case 2:
    case 3:
        return QColor(0x00, 0x80, 0x80);
    case 4:
        return QColor(0x80, 0x00, 0x00);
    default:
        return listColour;
    }
}

int ContactItemDelegate::contactRowHeight() const
{
    // The taller of font and icon plus two pixels: a 13-pixel font gives 18, a 20-pixel font 22.
    return qMax(m_view->fontMetrics().height(), 16) + 2;
}

QSize ContactItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const ContactViewItem *row = ContactViewItem::of(m_view->itemFromIndex(index));
    if (!row)
        return QStyledItemDelegate::sizeHint(option, index);
    const int height = row->isGroup() ? ContactViewItem::GroupRowHeight
                                      : (row->height() > 0 ? row->height() : contactRowHeight());
    return QSize(option.rect.width(), height);
}

void ContactItemDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const ContactViewItem *row = ContactViewItem::of(m_view->itemFromIndex(index));
    if (!row) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // Both branches change the clip, and one also moves the origin; without the restore the next
    // row would inherit that.
    painter->save();
    if (row->isGroup())
        paintGroup(painter, option, *row);
    else
        paintContact(painter, option, *row);
    painter->restore();
}

void ContactItemDelegate::paintGroup(
    QPainter *painter, const QStyleOptionViewItem &option, const ContactViewItem &row) const
{
    const QRect &cell = option.rect;
    const QImage collapsed = row.collapsedImage();
    const QImage state = row.isOpen() ? row.expandedImage() : collapsed;
    painter->setClipRect(cell);
    if (!collapsed.isNull())
        painter->drawImage(cell.topLeft(), collapsed);
    if (!state.isNull()) {
        // The state image is first laid on an opaque background, so its transparent pixels cover
        // the collapsed image already drawn instead of letting it show through. The pixel ratio is
        // copied to keep the logical size the same.
        QPixmap composed(state.size());
        composed.setDevicePixelRatio(state.devicePixelRatio());
        composed.fill(option.palette.color(QPalette::Window));
        QPainter onto(&composed);
        onto.drawImage(0, 0, state);
        onto.end();
        painter->drawPixmap(cell.topLeft(), composed);
    }
    painter->setFont(option.font);
    painter->setPen(Qt::black);
    painter->drawText(cell.left() + 16, cell.top() + 14, row.text());
}

void ContactItemDelegate::paintContact(
    QPainter *painter, const QStyleOptionViewItem &option, const ContactViewItem &row) const
{
    QStyleOptionViewItem opt = option;
    opt.state &= ~QStyle::State_HasFocus;
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);

    const QRect &cell = option.rect;
    painter->setClipRect(cell);
    const QPixmap &icon = row.pixmap();
    if (!icon.isNull())
        painter->drawPixmap(cell.left() + IconX,
            cell.top() + (cell.height() - int(icon.deviceIndependentSize().height())) / 2, icon);

    const bool selected = option.state & QStyle::State_Selected;
    const QColor listColour = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    // A selected row takes the highlighted text colour, except while it blinks, when the blink
    // colour stays visible.
    const QColor colour = row.isBlinking() || !selected ? textColour(row, listColour) : listColour;

    CSafeTextDocument document;
    document.setDocumentMargin(0);
    document.setDefaultFont(option.font);
    document.setTextWidth(qMax(0, cell.width() - TextX));
    document.setHtml(rowMarkup(row));
    // Centres the text, but a document taller than the cell starts at the top edge. The clip below
    // is in document coordinates: with a cell of 18 and a text of 14, top is 2 and the clip runs
    // from -2 to 16.
    const int top = qMax(0, (cell.height() - int(document.size().height())) / 2);
    painter->translate(cell.left() + TextX, cell.top() + top);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = option.palette;
    context.palette.setColor(QPalette::Text, colour);
    context.clip = QRectF(0, -top, cell.width() - TextX, cell.height());
    document.documentLayout()->draw(painter, context);
}

void ContactItemDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    QStyledItemDelegate::setEditorData(editor, index);
    // A rename starts with the whole name selected, so typing replaces it.
    if (auto *line = qobject_cast<QLineEdit *>(editor))
        line->selectAll();
}

void ContactItemDelegate::setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &index) const
{
    auto *line = qobject_cast<QLineEdit *>(editor);
    ContactViewItem *row = ContactViewItem::of(m_view->itemFromIndex(index));
    if (!line || !row)
        return;
    const QString text = line->text();
    // The typed text goes on the row before the view is told, so whoever refuses the name has to
    // put the old one back.
    row->setText(text);
    m_view->qlv_itemRenamed(row, 0, text);
}
