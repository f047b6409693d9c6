#pragma once

#include <QStyledItemDelegate>

class ContactView;
class ContactViewItem;

// Paints the rows of a contact view: group rows from the skin's group
// images, contact rows with their status icon and their name as rich text
// (escaped, with the star image for new contacts) in the status or blink
// colour. It also hands a finished in-place rename to the view.
class ContactItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit ContactItemDelegate(ContactView *view);

    void paint(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

    // The height of a contact row in the list's font.
    int contactRowHeight() const;
    // The rich text a contact row shows.
    static QString rowMarkup(const ContactViewItem &row);
    // The text colour of a contact row, given the list's own.
    static QColor textColour(const ContactViewItem &row, const QColor &listColour);

private:
    void paintGroup(QPainter *painter, const QStyleOptionViewItem &option, const ContactViewItem &row) const;
    void paintContact(
        QPainter *painter, const QStyleOptionViewItem &option, const ContactViewItem &row) const;

    ContactView *m_view;
};
