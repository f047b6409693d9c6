#pragma once

#include "Common/CMessage.h"

#include <QString>
#include <QTreeWidgetItem>

#include <memory>

class CHistoryView;
class CSafeTextDocument;
class QPainter;
class QStyleOptionViewItem;

// One stored message in the history browser: its time, its sender and its
// text laid out as rich text, wrapped to the width of the content column.
// Rows keep the order they were added in.
class CHistoryItem : public QTreeWidgetItem
{
public:
    enum Column { TimeColumn = 0, SenderColumn = 1, ContentColumn = 2 };

    // A row made for the view, which names the sender and gives the font;
    // the view adds it.
    CHistoryItem(CHistoryView *view, const CMessage &message, int row);
    ~CHistoryItem() override;

    const CMessage &message() const { return m_message; }
    const QString &content() const { return m_content; }
    int rowNumber() const { return m_row; }
    // Height of the row as last measured.
    int height() const { return m_height; }

    // The rich text a message shows as.
    static QString contentFor(const CMessage &message);
    // "01/24/2003 09:05:00": month, day, year, time.
    static QString timeText(const QDateTime &time);

    int compare(const CHistoryItem &other) const { return m_row - other.m_row; }
    bool operator<(const QTreeWidgetItem &other) const override;

    // Lays the content out at the content column's width and takes the
    // row's height from it.
    void setup(int contentWidth, int itemMargin);
    // Draws the content into the cell.
    void paintContent(QPainter *painter, const QStyleOptionViewItem &option) const;

private:
    std::unique_ptr<CSafeTextDocument> m_layout;
    CMessage m_message;
    QString m_content;
    int m_row;
    int m_height = 0;
};
