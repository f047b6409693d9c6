#pragma once

#include "Common/CMessage.h"

#include <QFont>
#include <QString>
#include <QTreeWidgetItem>

class CHistoryView;
class QPainter;
class QStyleOptionViewItem;

// One stored message in the history browser: its time, its sender and its
// text laid out as rich text, wrapped to the width of the content column.
// Rows keep the order they were added in. The text is laid out only when
// the view asks for the row's height, that is for rows it shows, and the
// layout is not kept: a busy day costs no layout for the lines never seen.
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
    // Height of the row as last measured; 0 before its first measuring.
    int height() const { return m_height; }

    // The rich text a message shows as.
    static QString contentFor(const CMessage &message);
    // A notice the client wrote itself (a received file), not a line of the
    // contact's: shown under the client's name.
    static bool isOwnNotice(const CMessage &message);
    // The text the row menu copies: the message's text, or for a notice of
    // the client's the words it shows.
    QString plainText() const;
    // "01/24/2003 09:05:00": month, day, year, time.
    static QString timeText(const QDateTime &time);

    int compare(const CHistoryItem &other) const { return m_row - other.m_row; }
    bool operator<(const QTreeWidgetItem &other) const override;

    // Lays the content out in that font at the content column's width and
    // returns the row's height from it; measured once per font and width.
    int setup(const QFont &font, int contentWidth, int itemMargin);
    // Draws the content into the cell in that font.
    void paintContent(QPainter *painter, const QStyleOptionViewItem &option, const QFont &font) const;

private:
    CMessage m_message;
    QString m_content;
    QFont m_measuredFont;
    int m_row;
    int m_width = 0;
    int m_height = 0;
};
