#include "chat/CHistoryItem.h"

#include "Common/MessageMarkup.h"
#include "Common/SafeRichText.h"
#include "Common/StatusUtils.h"
#include "Common/TextUtils.h"
#include "chat/CHistoryView.h"
#include "skin/SafeTextWidgets.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTextCharFormat>
#include <QTextCursor>
#include <cmath>

namespace
{

constexpr int HeightWithoutLayout = 22;

QPixmap stripIcon(const QString &name)
{
    if (const CIconSet *icons = iconSet()) {
        const auto &strip = name == QLatin1String("main") ? icons->main : icons->system;
        if (strip)
            return strip->pixmap();
    }
    const auto strip = loadIconStrip(name);
    return strip ? strip->pixmap() : QPixmap();
}

} // namespace

CHistoryItem::CHistoryItem(CHistoryView *view, const CMessage &message, int row)
    : QTreeWidgetItem()
    , m_layout(std::make_unique<CSafeTextDocument>())
    , m_message(message)
    , m_content(contentFor(message))
    , m_row(row)
{
    if (message.type == CMessage::Chat)
        setIcon(TimeColumn, stripIcon(QStringLiteral("main")));
    else if (message.type != 0 && message.type != CMessage::Headline)
        setIcon(TimeColumn, stripIcon(QStringLiteral("system")));
    setText(TimeColumn, timeText(message.time));
    setText(SenderColumn, message.outgoing ? view->ownName() : view->contactName());
    setTextAlignment(TimeColumn, Qt::AlignLeft | Qt::AlignTop);
    setTextAlignment(SenderColumn, Qt::AlignLeft | Qt::AlignTop);
    setForeground(TimeColumn, Qt::black);
    setForeground(SenderColumn, Qt::black);
    m_layout->setDefaultFont(view->font());
    m_layout->setHtml(m_content);
}

CHistoryItem::~CHistoryItem() = default;

QString CHistoryItem::contentFor(const CMessage &message)
{
    switch (message.type) {
    case CMessage::Headline:
        return plainToRich(message.text);
    case CMessage::AuthNotice:
    case CMessage::SubscriptionRequest:
        // Texts the controller wrote itself.
        return message.text;
    default:
        // The file keeps each body as it came: this client's markup, or
        // another client's plain text, which the line's flag may name as
        // such whatever it looks like.
        return !message.plainText && MessageMarkup::isOwnMarkup(message.text)
            ? SafeRichText::sanitize(withoutBidiControls(message.text))
            : plainToRich(message.text);
    }
}

QString CHistoryItem::timeText(const QDateTime &time)
{
    const QDate d = time.date();
    const QTime t = time.time();
    return QString::asprintf(
        "%02d/%02d/%02d %02d:%02d:%02d", d.month(), d.day(), d.year(), t.hour(), t.minute(), t.second());
}

bool CHistoryItem::operator<(const QTreeWidgetItem &other) const
{
    if (const auto *row = dynamic_cast<const CHistoryItem *>(&other))
        return compare(*row) < 0;
    return QTreeWidgetItem::operator<(other);
}

void CHistoryItem::setup(int contentWidth, int itemMargin)
{
    int height = HeightWithoutLayout;
    if (m_layout) {
        m_layout->setTextWidth(qMax(1, contentWidth));
        height = int(std::ceil(m_layout->size().height()));
    }
    height += 2 * itemMargin;
    if (height % 2)
        ++height;
    m_height = height;
    setSizeHint(ContentColumn, QSize(contentWidth, height));
}

void CHistoryItem::paintContent(QPainter *painter, const QStyleOptionViewItem &option) const
{
    const bool selected = option.state & QStyle::State_Selected;
    painter->save();
    painter->setClipRect(option.rect);
    painter->fillRect(option.rect,
        selected ? option.palette.brush(QPalette::Highlight) : option.palette.brush(QPalette::Base));
    // A fresh layout: the stored one keeps its own colours.
    CSafeTextDocument document;
    document.setDefaultFont(m_layout->defaultFont());
    document.setHtml(m_content);
    document.setTextWidth(m_layout->textWidth());
    if (selected) {
        // The message's own colours could match the highlight: a selected
        // row is drawn in the highlight's text colour alone.
        QTextCursor all(&document);
        all.select(QTextCursor::Document);
        QTextCharFormat readable;
        readable.setForeground(option.palette.brush(QPalette::HighlightedText));
        readable.setBackground(Qt::NoBrush);
        all.mergeCharFormat(readable);
    }
    painter->translate(option.rect.topLeft());
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = option.palette;
    context.palette.setColor(
        QPalette::Text, selected ? option.palette.color(QPalette::HighlightedText) : QColor(Qt::black));
    context.clip = QRectF(0, 0, option.rect.width(), option.rect.height());
    document.documentLayout()->draw(painter, context);
    painter->restore();
}
