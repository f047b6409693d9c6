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
    , m_message(message)
    , m_content(contentFor(message))
    , m_row(row)
{
    if (message.type == CMessage::Chat)
        setIcon(TimeColumn, stripIcon(QStringLiteral("main")));
    else if (message.type != 0 && message.type != CMessage::Headline)
        setIcon(TimeColumn, stripIcon(QStringLiteral("system")));
    setText(TimeColumn, timeText(message.time));
    setText(SenderColumn,
        isOwnNotice(message)   ? view->noticeName()
            : message.outgoing ? view->ownName()
                               : view->contactName());
    setTextAlignment(TimeColumn, Qt::AlignLeft | Qt::AlignTop);
    setTextAlignment(SenderColumn, Qt::AlignLeft | Qt::AlignTop);
    setForeground(TimeColumn, Qt::black);
    setForeground(SenderColumn, Qt::black);
}

CHistoryItem::~CHistoryItem() = default;

bool CHistoryItem::isOwnNotice(const CMessage &message)
{
    // Only lines the client built itself are filed with this subject: the
    // router takes it from every line a peer sends.
    return message.subject == QLatin1String("nofrom");
}

QString CHistoryItem::contentFor(const CMessage &message)
{
    // As the chat window showed it, links to the received file included.
    if (isOwnNotice(message))
        return message.text;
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

QString CHistoryItem::plainText() const
{
    if (!isOwnNotice(m_message))
        return m_message.text;
    CSafeTextDocument document;
    document.setHtml(m_content);
    return document.toPlainText();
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

int CHistoryItem::setup(const QFont &font, int contentWidth, int itemMargin)
{
    const int width = qMax(1, contentWidth);
    if (m_height > 0 && width == m_width && font == m_measuredFont)
        return m_height;
    CSafeTextDocument layout;
    layout.setDefaultFont(font);
    layout.setHtml(m_content);
    layout.setTextWidth(width);
    int height = int(std::ceil(layout.size().height())) + 2 * itemMargin;
    if (height % 2)
        ++height;
    m_width = width;
    m_measuredFont = font;
    m_height = height;
    return height;
}

void CHistoryItem::paintContent(
    QPainter *painter, const QStyleOptionViewItem &option, const QFont &font) const
{
    const bool selected = option.state & QStyle::State_Selected;
    painter->save();
    painter->setClipRect(option.rect);
    painter->fillRect(option.rect,
        selected ? option.palette.brush(QPalette::Highlight) : option.palette.brush(QPalette::Base));
    // A layout of its own, coloured for the row's state, at the width the
    // row was measured at.
    CSafeTextDocument document;
    document.setDefaultFont(font);
    document.setHtml(m_content);
    document.setTextWidth(m_width > 0 ? m_width : qMax(1, option.rect.width()));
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
