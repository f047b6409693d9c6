#pragma once

#include "Common/CImageRegistry.h"
#include "Common/CUserListItem.h"
#include "Common/StatusUtils.h"
#include "mainwindow/ContactProfile.h"
#include "mainwindow/ContactView.h"
#include "mainwindow/ContactViewItem.h"
#include "skin/SkinImages.h"
#include "tests/skin/SkinFixture.h"

#include <QAction>
#include <QDrag>
#include <QMenu>
#include <QMimeData>

// A small skin for the contact list: status pictures of one colour per
// status, a four-frame "main" event strip (frames red, green, blue, yellow),
// a single-picture "system" strip (magenta), a three-frame "message" strip,
// the star, the remove picture and two 40-pixel group images.
namespace ContactListSkin
{

inline QColor statusColour(int status)
{
    static const QColor colours[] = { QColor(90, 90, 90), QColor(0, 200, 0), QColor(230, 160, 0),
        QColor(200, 100, 0), QColor(200, 0, 0) };
    return colours[status];
}

inline const QColor frameColours[] = { Qt::red, Qt::green, Qt::blue, Qt::yellow };
inline const QColor systemColour = Qt::magenta;

inline QImage strip(const QList<QColor> &colours)
{
    QImage image(16 * int(colours.size()), 16, QImage::Format_ARGB32);
    for (int i = 0; i < colours.size(); ++i) {
        for (int x = 0; x < 16; ++x) {
            for (int y = 0; y < 16; ++y)
                image.setPixel(16 * i + x, y, colours.at(i).rgba());
        }
    }
    return image;
}

// The colour at the middle of a picture; invalid for an empty one.
inline QColor colourOf(const QPixmap &pixmap)
{
    if (pixmap.isNull())
        return QColor();
    return pixmap.toImage().pixelColor(pixmap.width() / 2, pixmap.height() / 2);
}

inline bool install(InstalledSkin &skin)
{
    QByteArray ini;
    auto add = [&](const QString &key, const QImage &image) {
        const QString file
            = QString(key).replace(QLatin1Char('\\'), QLatin1Char('_')) + QStringLiteral(".png");
        skin.image(file, image);
        const QByteArray name = file.left(file.size() - 4).toLatin1();
        ini += "IMAGE " + name + " = \"" + file.toLatin1() + "\"\n";
        ini += "SUBIMAGE(" + key.toLatin1() + ", " + name + ", RECT(0,0,"
            + QByteArray::number(image.width() - 1) + "," + QByteArray::number(image.height() - 1) + "))\n";
    };
    const char *statusKeys[] = { "offline", "online", "away", "xa", "dnd" };
    for (int s = 0; s < 5; ++s)
        add(QStringLiteral("icons\\trans_%1").arg(QLatin1String(statusKeys[s])),
            solidImage(16, 16, statusColour(s)));
    add(QStringLiteral("icons\\main"),
        strip({ frameColours[0], frameColours[1], frameColours[2], frameColours[3] }));
    add(QStringLiteral("icons\\system"), strip({ systemColour }));
    add(QStringLiteral("icons\\message"), strip({ Qt::cyan, Qt::darkCyan, Qt::darkBlue }));
    add(QStringLiteral("icons\\star"), solidImage(10, 10, QColor(255, 200, 0)));
    add(QStringLiteral("icons\\remove"), solidImage(16, 16, Qt::darkRed));
    add(QStringLiteral("contact_group\\expanded"), coordinateImage(40, 19));
    add(QStringLiteral("contact_group\\collapsed"), coordinateImage(40, 19));
    ini += "LONG(contact_group\\expanded_resize_line_x, 30)\n"
           "LONG(contact_group\\collapsed_resize_line_x, 30)\n"
           // 0x00BBGGRR: RGB(0xF0, 0xF8, 0xFF)
           "LONG(contact_list\\background_color, 16775408)\n"
           "LONG(popup_menu\\background_color, 16777215)\n";
    if (!skin.install(ini))
        return false;
    loadStatusImageTable();
    registerSkinImages(*skin.skin);
    return loadIconSet();
}

} // namespace ContactListSkin

// A contact record as the controller hands it over.
inline CUserListItem contact(const QString &jid, const QString &nick = QString(),
    const QString &group = QString(), const QString &subscription = QStringLiteral("both"), int status = 1,
    const QString &statusMessage = QString())
{
    CUserListItem e;
    e.jid = jid;
    e.nick = nick;
    e.group = group;
    e.subscription = subscription;
    e.status = MSTATUS(status);
    e.statusMessage = statusMessage;
    e.isAgent = !jid.contains(QLatin1Char('@'));
    return e;
}

// The captions from the top row down to the row, joined by "/", without
// count suffixes.
inline QString pathOf(const ContactViewItem *row)
{
    QStringList parts;
    for (const ContactViewItem *at = row->parentRow(); at; at = at->parentRow())
        parts.prepend(at->groupName());
    return parts.join(QLatin1Char('/'));
}

// The rows below a parent (the view's top level for null), as their texts.
inline QStringList childTexts(ContactView &view, ContactViewItem *parent = nullptr)
{
    QTreeWidgetItem *from = parent ? parent : view.invisibleRootItem();
    QStringList texts;
    for (int i = 0; i < from->childCount(); ++i)
        texts << ContactViewItem::of(from->child(i))->text();
    return texts;
}

// A view whose context menus and drags are recorded instead of run.
class RecordingView : public ContactView
{
public:
    RecordingView()
        : ContactView("contact_list")
    {
    }

    QAction *execMenu(QMenu &menu, const QPoint &pos) override
    {
        menuPositions << pos;
        menuTexts << describeMenu(menu);
        return answer;
    }

    // "text[id]" per item ("-" for separators); submenus in braces.
    static QString describeMenu(const QMenu &menu)
    {
        QStringList items;
        for (QAction *action : menu.actions()) {
            if (action->isSeparator()) {
                items << QStringLiteral("-");
                continue;
            }
            QString item = action->text();
            if (action->data().isValid())
                item += QStringLiteral("[%1]").arg(action->data().toInt());
            if (!action->isEnabled())
                item += QStringLiteral("(off)");
            if (action->isChecked())
                item += QStringLiteral("(on)");
            if (action->menu())
                item += QLatin1Char('{') + describeMenu(*action->menu()) + QLatin1Char('}');
            items << item;
        }
        return items.join(QLatin1Char('|'));
    }

    QList<QPoint> menuPositions;
    QStringList menuTexts;
    QAction *answer = nullptr;
    QStringList draggedTexts;
    QList<QPoint> dragHotSpots;

protected:
    void runDrag(QDrag &drag) override
    {
        draggedTexts << drag.mimeData()->text();
        dragHotSpots << drag.hotSpot();
    }
};
