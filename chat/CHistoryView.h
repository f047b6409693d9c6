#pragma once

#include "Common/CMessage.h"

#include <QTreeWidget>

class CHistoryItem;

// The messages of one day in the history browser, one CHistoryItem per
// message in the order added. Return, Enter, a double click or the row menu
// open the selected message; the row menu also copies its text.
class CHistoryView : public QTreeWidget
{
    Q_OBJECT
public:
    explicit CHistoryView(QWidget *parent = nullptr);

    void setNames(const QString &contactName, const QString &ownName);
    const QString &contactName() const { return m_contactName; }
    const QString &ownName() const { return m_ownName; }
    // The sender of the client's own notices.
    static QString noticeName();

    CHistoryItem *addMessage(const CMessage &message);
    // Shows the messages in place of every row, added in one go: a busy day
    // costs time linear in its lines, and only the rows on screen are laid
    // out.
    void setMessages(const QList<CMessage> &messages);
    CHistoryItem *row(int index) const;
    void clearRows();
    // Has every row measured again at the content column's width as it is
    // laid out.
    void remeasure();
    // Sizes the time and sender columns to the widest text they can show
    // in the view's font.
    void fitColumns();
    // The row menu for a row; each action's data is its id (1 Open, 2 Copy).
    QMenu *buildRowMenu();

    enum RowMenuId { MenuOpen = 1, MenuCopy = 2 };

public slots:
    void doOpenMessage();
    void qlv_doubleclick(QTreeWidgetItem *item);
    void qlv_contextPopup(QTreeWidgetItem *item, const QPoint &position, int column);

signals:
    void aOpenMessage(const CMessage &message);

protected:
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    CHistoryItem *selectedRow() const;

    QString m_contactName;
    QString m_ownName;
    int m_rowCount = 0;
};
