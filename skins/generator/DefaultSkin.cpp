/*
 * Writes the whole default skin through a SkinWriter: the pictures come from Controls, Icons,
 * Emoticons and Windows, and the functions here give them sections, keys and positions. The shared
 * icon sheets and buttons are written before the single windows, whose sections refer to the
 * sheets by name. One section may get its keys from several functions; edit_control, for instance,
 * takes its colours from writeControls and its margins from writeMainWindow. Child rectangles are
 * given in pixels of a window at its drawn size, and writeMargins turns them into distances from
 * the edges. The writer is the only state passed along.
 */
#include "DefaultSkin.h"

#include "Controls.h"
#include "Emoticons.h"
#include "Icons.h"
#include "Paint.h"
#include "Palette.h"
#include "SkinWriter.h"
#include "Windows.h"

#include <QPainter>

using Controls::Look;
using Controls::States;

namespace
{

const QString skinFont = QStringLiteral("DejaVu Sans");

// Unpacks the four faces for the writer. Some builders leave disabled empty, and that empty image
// is passed on as it is.
void writeButton(SkinWriter &w, const QString &section, const States &states)
{
    w.button(section, states.up, states.down, states.over, states.disabled);
}

// A child that a resizable window lays out: its margins hold it at its place
// in the background, at the far edges when far is set.
struct Place {
    // Position within the background at the window's drawn size.
    QRect rect;
    // Stretching keeps the distance to both edges of the axis, so the child grows with the window.
    bool stretchX, stretchY;
    // These count only on an axis that does not stretch; false ties the child to the left or the
    // top.
    bool fromRight, fromBottom;
};

// Writes the distance to each edge that holds the child and 0 for the others. For search_button at
// (140, 301), 88 x 22, in a window of 250 x 370, the last column is 227 and the last row 322. Held
// at the right and the bottom, it gets top 0, left 0, right 249 - 227 = 22 and bottom 369 - 322 =
// 47.
void writeMargins(SkinWriter &w, const QString &section, const QSize &window, const Place &place)
{
    // QRect::right() and bottom() give the last pixel inside the rectangle, so they are compared
    // with the window's last column and row. Without the - 1 both margins would be one too large.
    const int right = window.width() - 1 - place.rect.right();
    const int bottom = window.height() - 1 - place.rect.bottom();
    const bool useLeft = place.stretchX || !place.fromRight;
    const bool useRight = place.stretchX || place.fromRight;
    const bool useTop = place.stretchY || !place.fromBottom;
    const bool useBottom = place.stretchY || place.fromBottom;
    // The sides go out in the order top, left, right, bottom, not in the order of a QMargins.
    w.margins(section, useTop ? place.rect.top() : 0, useLeft ? place.rect.left() : 0, useRight ? right : 0,
        useBottom ? bottom : 0);
}

// Callers fill this by position, so the field order matters; an empty pair of braces leaves a
// button at (0, 0).
struct TitleButtons {
    QPoint minimize, maximize, close; // (0, 0) hides a button
};

// Filled by position too: callers give the caption, background, title height, buttons and light,
// and leave fontSize at its default. A field added anywhere but at the end would shift the values
// of those calls.
struct WindowKeys {
    QString caption;
    QImage background;
    int titleHeight = 26;
    TitleButtons buttons;
    QPoint light; // (0, 0): none
    int fontSize = 9;
};

// Writes the keys that all windows have in common. The icon and the two lights are only named
// here; writeIcons supplies the pictures.
void writeWindow(SkinWriter &w, const QString &section, const WindowKeys &keys)
{
    w.text(section, QStringLiteral("icon"), QStringLiteral("icon_48"));
    w.text(section, QStringLiteral("caption"), keys.caption);
    w.text(section, QStringLiteral("font_name"), skinFont);
    w.number(section, QStringLiteral("font_size"), keys.fontSize);
    w.image(section, QStringLiteral("background"), keys.background);
    w.number(section, QStringLiteral("title_height"), keys.titleHeight);
    // Each name gives two keys, so the close button of the main window becomes
    // system_button_close_x = 228 and system_button_close_y = 5. Hidden parts are written as well,
    // with zeros, and logo_button is hidden this way in each window.
    const QList<QPair<QString, QPoint>> positions = {
        { QStringLiteral("system_button_minimize"), keys.buttons.minimize },
        { QStringLiteral("system_button_maximize"), keys.buttons.maximize },
        { QStringLiteral("system_button_close"), keys.buttons.close },
        { QStringLiteral("logo_button"), QPoint() },
        { QStringLiteral("sysled"), keys.light },
    };
    for (const auto &[name, at] : positions) {
        w.number(section, name + QStringLiteral("_x"), at.x());
        w.number(section, name + QStringLiteral("_y"), at.y());
    }
    // The sheet is 16 x 8, with the online light in its left half and the offline one in its
    // right.
    w.subImage(
        section, QStringLiteral("system_led_online"), QStringLiteral("status_lights"), QRect(0, 0, 8, 8));
    w.subImage(
        section, QStringLiteral("system_led_offline"), QStringLiteral("status_lights"), QRect(8, 0, 8, 8));
}

// Used for the main and the chat windows, the ones whose children get margins. The top border of
// 26 equals the title height of these windows, so the two numbers must change together.
void writeSizable(SkinWriter &w, const QString &section, const QPoint &resizeLine)
{
    w.number(section, QStringLiteral("border_top"), 26);
    w.number(section, QStringLiteral("border_left"), 4);
    w.number(section, QStringLiteral("border_right"), 12);
    w.number(section, QStringLiteral("border_bottom"), 12);
    w.number(section, QStringLiteral("resize_line_x"), resizeLine.x());
    w.number(section, QStringLiteral("resize_line_y"), resizeLine.y());
}

// Sets only the style of a text section; its place in a window comes separately, from
// writeMargins.
void writeTextArea(SkinWriter &w, const QString &section, int fontSize)
{
    w.colour(section, QStringLiteral("background_color"), Palette::content);
    w.text(section, QStringLiteral("font_name"), skinFont);
    w.number(section, QStringLiteral("font_size"), fontSize);
}

// Paints the small icons on one sheet, then names its cells in a second pass. Both passes compute
// a cell's place with the same formula, so a change to one needs the same change in the other.
void writeIcons(SkinWriter &w)
{
    w.comment(
        QStringLiteral("Icons: presence of the five networks (trans is the home network), events, roles"));
    // The order gives each network its row on the sheet, and the name is the first half of its
    // keys.
    const QStringList networks = { QStringLiteral("trans"), QStringLiteral("icq"), QStringLiteral("aim"),
        QStringLiteral("msn"), QStringLiteral("yahoo") };
    // The index in this list is handed to Icons::status as the status, so the order must match the
    // numbering there. It is also the column on the sheet.
    const QStringList statuses = { QStringLiteral("offline"), QStringLiteral("online"),
        QStringLiteral("away"), QStringLiteral("xa"), QStringLiteral("dnd") };
    const QList<QPair<QString, QImage>> others = {
        { QStringLiteral("star"), Icons::star() },
        { QStringLiteral("password"), Icons::padlock() },
        { QStringLiteral("remove"), Icons::remove() },
        { QStringLiteral("main"), Icons::chatIcon() },
        { QStringLiteral("gc_owner"), Icons::role(QStringLiteral("owner")) },
        { QStringLiteral("gc_moderator"), Icons::role(QStringLiteral("moderator")) },
        { QStringLiteral("gc_banned"), Icons::role(QStringLiteral("banned")) },
        { QStringLiteral("gc_"), Icons::role(QString()) },
    };
    // Eight columns by six rows, 128 x 96: a row for each network and a last one for the other
    // icons. The width follows others because it is the longer list; if statuses outgrew it, the
    // sheet would have to follow that one.
    QImage atlas = Paint::canvas(16 * others.size(), 16 * (networks.size() + 1));
    {
        // The block ends the painter before the sheet goes to the writer.
        QPainter p(&atlas);
        for (int n = 0; n < networks.size(); ++n) {
            for (int s = 0; s < statuses.size(); ++s)
                p.drawImage(16 * s, 16 * n, Icons::status(networks[n], s));
        }
        for (int i = 0; i < others.size(); ++i)
            p.drawImage(16 * i, 16 * networks.size(), others[i].second);
    }
    w.source(QStringLiteral("icons"), atlas);
    for (int n = 0; n < networks.size(); ++n) {
        // Here msn is row 3 and away is column 2, so msn_away names the cell at (32, 48).
        for (int s = 0; s < statuses.size(); ++s)
            w.subImage(QStringLiteral("icons"), networks[n] + QLatin1Char('_') + statuses[s],
                QStringLiteral("icons"), QRect(16 * s, 16 * n, 16, 16));
    }
    for (int i = 0; i < others.size(); ++i)
        w.subImage(QStringLiteral("icons"), others[i].first, QStringLiteral("icons"),
            QRect(16 * i, 16 * networks.size(), 16, 16));
    w.image(QStringLiteral("icons"), QStringLiteral("message"), Icons::messageStrip());
    w.image(QStringLiteral("icons"), QStringLiteral("system"), Icons::systemStrip());
    w.image(QStringLiteral("icons"), QStringLiteral("icon_48"), Icons::appIcon(48));

    // The two cells at x = 0 and x = 8 must match the rectangles that writeWindow names.
    QImage lights = Paint::canvas(16, 8);
    {
        QPainter p(&lights);
        p.drawImage(0, 0, Controls::statusLight(true));
        p.drawImage(8, 0, Controls::statusLight(false));
    }
    w.source(QStringLiteral("status_lights"), lights);
}

// Gives each emoticon a column on one sheet, with rows for up, down and over. The rectangles below
// repeat that row order, and no disabled key is written.
void writeEmoticons(SkinWriter &w)
{
    w.comment(QStringLiteral("Emoticons: button_up is also the picture shown in messages"));
    const int s = Emoticons::Size;
    QImage atlas = Paint::canvas(s * Emoticons::Count, s * 3);
    {
        QPainter p(&atlas);
        // Emoticons count from 1 and columns from 0: number 3 is painted at x = 2 * s.
        for (int i = 1; i <= Emoticons::Count; ++i) {
            // The faces take their size from the picture, so it must measure s by s in skin
            // pixels; a larger one would run into the next cell.
            const States states = Controls::emoticonButton(Emoticons::emoticon(i));
            p.drawImage(s * (i - 1), 0, states.up);
            p.drawImage(s * (i - 1), s, states.down);
            p.drawImage(s * (i - 1), 2 * s, states.over);
        }
    }
    w.source(QStringLiteral("emoticons"), atlas);
    for (int i = 1; i <= Emoticons::Count; ++i) {
        // The number is padded with zeros to two digits, so 3 gives image_e03.
        const QString section = QStringLiteral("image_e%1").arg(i, 2, 10, QLatin1Char('0'));
        w.comment(section + QStringLiteral(": ") + QLatin1String(Emoticons::name(i)));
        w.subImage(
            section, QStringLiteral("button_up"), QStringLiteral("emoticons"), QRect(s * (i - 1), 0, s, s));
        w.subImage(
            section, QStringLiteral("button_down"), QStringLiteral("emoticons"), QRect(s * (i - 1), s, s, s));
        w.subImage(section, QStringLiteral("button_over"), QStringLiteral("emoticons"),
            QRect(s * (i - 1), 2 * s, s, s));
    }
}

void writeCommonButtons(SkinWriter &w)
{
    w.comment(QStringLiteral("Title-bar buttons of every window"));
    // These section names are the same ones from which writeWindow builds its position keys, so a
    // rename must reach both places.
    writeButton(w, QStringLiteral("system_button_minimize"), Controls::titleButton(Glyphs::minimize, false));
    writeButton(w, QStringLiteral("system_button_maximize"), Controls::titleButton(Glyphs::maximize, false));
    writeButton(w, QStringLiteral("system_button_close"), Controls::titleButton(Glyphs::close, true));
    const QImage logo = Icons::appIcon(16);
    // One picture serves both states. The button still gets its section, although writeWindow
    // places it at (0, 0).
    w.button(QStringLiteral("logo_button"), logo, logo);

    w.comment(QStringLiteral("Dialog buttons"));
    const QSize dialog(84, 24);
    writeButton(w, QStringLiteral("button_enter"),
        Controls::pushButton(dialog, QStringLiteral("Sign in"), Look::Primary));
    writeButton(w, QStringLiteral("button_delete"),
        Controls::pushButton(dialog, QStringLiteral("Delete"), Look::Destructive));
    // With an empty label pushFace centres the glyph alone, so a narrow face is enough.
    writeButton(w, QStringLiteral("button_proxy"),
        Controls::pushButton(QSize(28, 24), QString(), Look::Secondary, Glyphs::gear));
    writeButton(w, QStringLiteral("button_register"),
        Controls::pushButton(dialog, QStringLiteral("Register"), Look::Primary));
    writeButton(w, QStringLiteral("button_save"),
        Controls::pushButton(dialog, QStringLiteral("Save"), Look::Primary));
    writeButton(w, QStringLiteral("button_cancel"),
        Controls::pushButton(dialog, QStringLiteral("Cancel"), Look::Secondary));
    writeButton(w, QStringLiteral("button_browse"),
        Controls::pushButton(QSize(24, 22), QString(), Look::Secondary, Glyphs::folder));
    writeButton(w, QStringLiteral("button_send"),
        Controls::pushButton(dialog, QStringLiteral("Send"), Look::Primary));
    writeButton(w, QStringLiteral("button_accept"),
        Controls::pushButton(dialog, QStringLiteral("Accept"), Look::Primary));
}

// Sets colours and fonts for controls that windows share, without placing them.
void writeControls(SkinWriter &w)
{
    w.comment(QStringLiteral("Edits, lists, menus and the progress bar"));
    writeTextArea(w, QStringLiteral("edit_control"), 9);
    // These sections get their margins later, from writeMainWindow and writeChatWindow, under the
    // same names.
    for (const char *section : { "chat_log", "groupchat_log", "chat_edit", "groupchat_edit", "contact_list" })
        writeTextArea(w, QLatin1String(section), 9);
    w.colour(QStringLiteral("groupchat_userlist"), QStringLiteral("background_color"), Palette::content);
    w.colour(QStringLiteral("popup_menu"), QStringLiteral("background_color"), Palette::content);
    w.colour(QStringLiteral("main_window_menu"), QStringLiteral("background_color"), Palette::content);
    w.colour(
        QStringLiteral("main_window_messenger_menu"), QStringLiteral("background_color"), Palette::content);

    w.colour(QStringLiteral("progress"), QStringLiteral("background_color"), Palette::content);
    w.colour(QStringLiteral("progress"), QStringLiteral("frame_color"), Palette::border);
    // Three lighter blues lead step by step to the accent colour in l4_color.
    w.colour(QStringLiteral("progress"), QStringLiteral("l1_color"), QColor(0x9c, 0xbd, 0xfb));
    w.colour(QStringLiteral("progress"), QStringLiteral("l2_color"), QColor(0x73, 0xa0, 0xf8));
    w.colour(QStringLiteral("progress"), QStringLiteral("l3_color"), QColor(0x52, 0x89, 0xf6));
    w.colour(QStringLiteral("progress"), QStringLiteral("l4_color"), Palette::accent);

    w.comment(QStringLiteral("Group rows of the contact list"));
    // The width of 176 is also that of contact_list in writeMainWindow, so a row fits the list at
    // the window's drawn size.
    w.image(QStringLiteral("contact_group"), QStringLiteral("expanded"), Controls::groupRow(176, 19, true));
    w.image(QStringLiteral("contact_group"), QStringLiteral("collapsed"), Controls::groupRow(176, 19, false));
    // Column 100 lies clear of the arrow, which ends at 13, and of the rounded right corners,
    // which begin at 172.
    w.number(QStringLiteral("contact_group"), QStringLiteral("expanded_resize_line_x"), 100);
    w.number(QStringLiteral("contact_group"), QStringLiteral("collapsed_resize_line_x"), 100);
}

void writeMainWindow(SkinWriter &w)
{
    // The rectangles below are measured against this size. Changing it without moving them would
    // change each margin counted from the right or the bottom.
    const QSize size(250, 370);
    w.comment(QStringLiteral("Main window"));
    // Used twice, for the border painted into the background and for the margins of edit_control,
    // so that the edit stays within its painted border.
    const QRect searchField(QPoint(64, 277), QSize(162, 17));
    // The 26 here is the title height that writeWindow gets below; the painted bar and the written
    // key must agree.
    Windows::Frame frame { size, 26, 54, 4, QStringLiteral("Tessaline"), nullptr, true };
    const QImage background = Windows::background(frame, [&](QPainter &p) {
        Windows::separator(p, 56, 243, 70);
        Windows::separator(p, 56, 243, 240);
        Windows::fieldBorder(p, searchField, 3, 6);
    });
    // The empty braces leave out the maximize button, so minimize stands right beside close.
    writeWindow(w, QStringLiteral("main_window"),
        { QStringLiteral("Tessaline Messenger"), background, 26, { { 210, 5 }, {}, { 228, 5 } },
            { 200, 10 } });
    writeSizable(w, QStringLiteral("main_window"), { 150, 150 });

    // The menu bar (58, 30) 178 x 20 and the network bar (58, 51) 179 x 16 keep
    // their places; everything else follows the window's edges.
    writeButton(w, QStringLiteral("main_menu_system_button"), Controls::statusButton(20));
    writeButton(w, QStringLiteral("main_menu_system_arrow"), Controls::statusArrow(QSize(10, 20)));
    writeButton(w, QStringLiteral("main_menu_file_button"), Controls::menuButton(QStringLiteral("File"), 20));
    writeButton(w, QStringLiteral("main_menu_edit_button"), Controls::menuButton(QStringLiteral("Edit"), 20));
    writeButton(w, QStringLiteral("main_menu_view_button"), Controls::menuButton(QStringLiteral("View"), 20));
    writeButton(w, QStringLiteral("main_menu_help_button"), Controls::menuButton(QStringLiteral("Help"), 20));

    const QSize toggle(35, 16);
    writeButton(w, QStringLiteral("main_msgr_menu_all"), Controls::allNetworksToggle(toggle));
    writeButton(
        w, QStringLiteral("main_msgr_menu_msn"), Controls::networkToggle(QStringLiteral("msn"), toggle));
    writeButton(
        w, QStringLiteral("main_msgr_menu_icq"), Controls::networkToggle(QStringLiteral("icq"), toggle));
    writeButton(
        w, QStringLiteral("main_msgr_menu_yahoo"), Controls::networkToggle(QStringLiteral("yahoo"), toggle));
    // The section says aol, but the mark is asked for as aim, the name this network also has in
    // writeIcons.
    writeButton(
        w, QStringLiteral("main_msgr_menu_aol"), Controls::networkToggle(QStringLiteral("aim"), toggle));

    w.comment(QStringLiteral("The side rail of links"));
    // Gives top 26, left 10 and bottom 369 - 365 = 4, with right 0: the rail grows in height and
    // keeps its width of 42.
    writeMargins(
        w, QStringLiteral("main_tollbar"), size, { QRect(10, 26, 42, 340), false, true, false, false });
    w.colour(QStringLiteral("main_tollbar"), QStringLiteral("background_color"), Palette::frame);
    w.number(QStringLiteral("main_tollbar"), QStringLiteral("toolbar_spacing"), 2);
    struct Link {
        const char *section;
        Glyphs::Glyph glyph;
        const char *url;
        const char *tooltip;
    };
    const Link links[] = {
        { "tb_search", Glyphs::magnifier, "https://duckduckgo.com/", "Search the web" },
        { "tb_wiki", Glyphs::book, "https://www.wikipedia.org/", "Encyclopedia" },
        { "tb_maps", Glyphs::mapPin, "https://www.openstreetmap.org/", "Maps" },
        { "tb_xmpp", Glyphs::bubbles, "https://xmpp.org/", "About the Jabber network" },
    };
    QStringList children;
    for (const Link &link : links) {
        const QString section = QLatin1String(link.section);
        children << section;
        // The face is as wide as the rail, 42 pixels, so a change to the rail's width belongs here
        // as well.
        writeButton(w, section, Controls::railLink(QSize(42, 40), link.glyph));
        w.text(section, QStringLiteral("url"), QLatin1String(link.url));
        w.text(section, QStringLiteral("tooltip"), QLatin1String(link.tooltip));
    }
    // Written after the loop because it needs the name of each link. The value is
    // tb_search|tb_wiki|tb_maps|tb_xmpp, in the order of the array, so a new entry there is enough
    // to add a link.
    w.text(
        QStringLiteral("main_tollbar"), QStringLiteral("children_objects"), children.join(QLatin1Char('|')));
    writeButton(w, QStringLiteral("main_toolbar_scroll_up"), Controls::railScroll(QSize(20, 10), true));
    writeButton(w, QStringLiteral("main_toolbar_scroll_down"), Controls::railScroll(QSize(20, 10), false));

    w.comment(QStringLiteral("Children of the main window"));
    writeMargins(
        w, QStringLiteral("contact_list"), size, { QRect(59, 75, 176, 162), true, true, false, false });
    // The field ends at column 225 and row 293, which gives left 64, right 24 and bottom 76 with
    // top 0: it widens with the window and stays near the bottom.
    writeMargins(w, QStringLiteral("edit_control"), size, { searchField, true, false, false, true });
    // The size of the face and the rectangle in the margins are given separately and must agree,
    // since the button does not stretch.
    writeButton(w, QStringLiteral("add_contact"),
        Controls::pushButton(QSize(72, 24), QStringLiteral("Add"), Look::Secondary, Glyphs::addPerson));
    writeMargins(
        w, QStringLiteral("add_contact"), size, { QRect(58, 245, 72, 24), false, false, false, true });
    writeButton(w, QStringLiteral("search_users"),
        Controls::pushButton(
            QSize(102, 24), QStringLiteral("Find people"), Look::Secondary, Glyphs::findPeople));
    // Held at the right while add_contact is held at the left, so the gap of 4 pixels between them
    // widens with the window.
    writeMargins(
        w, QStringLiteral("search_users"), size, { QRect(134, 245, 102, 24), false, false, true, true });
    writeButton(w, QStringLiteral("search_button"),
        Controls::pushButton(QSize(88, 22), QStringLiteral("Search"), Look::Primary, Glyphs::magnifier));
    writeMargins(
        w, QStringLiteral("search_button"), size, { QRect(140, 301, 88, 22), false, false, true, true });
    w.image(QStringLiteral("photo"), QStringLiteral("background"), Controls::avatar(QSize(58, 56)));
    writeMargins(w, QStringLiteral("photo"), size, { QRect(70, 307, 58, 56), false, false, false, true });
    w.image(QStringLiteral("banner"), QStringLiteral("background"), Controls::banner(QSize(88, 31)));
    // The right margin is 22, the same as for search_button, so the two stay in line one above the
    // other.
    writeMargins(w, QStringLiteral("banner"), size, { QRect(140, 328, 88, 31), false, false, true, true });
}

// The one-to-one and the group window share their left half; the group
// window adds the participant list on the right.
void writeChatWindow(SkinWriter &w, bool group)
{
    // The 125 extra pixels hold the participant list, while the shared rectangles below stay as
    // they are. Only their right margins differ: the log ends at column 363, which leaves 374 -
    // 363 = 11 in a chat and 499 - 363 = 136 in a group.
    const QSize size = group ? QSize(500, 365) : QSize(375, 365);
    // Turns chat_log into groupchat_log and chat_edit into groupchat_edit, the names that
    // writeControls gives colours and fonts.
    const QString prefix = group ? QStringLiteral("group") : QString();
    const QString section = group ? QStringLiteral("groupchat_dialog") : QStringLiteral("chat_dialog");
    w.comment(group ? QStringLiteral("Group chat window") : QStringLiteral("Chat window"));
    const int right = size.width() - 1;
    const QRect log(QPoint(58, 69), QSize(306, 124));
    const QRect input(QPoint(58, 206), QSize(173, 42));
    // Built from two corners that both lie inside, so it measures 100 x 179. Its last row, 247, is
    // also that of the input field, and only the group window uses it.
    const QRect list(QPoint(384, 69), QPoint(483, 247));
    Windows::Frame frame { size, 26, 54, 4, QStringLiteral("Tessaline"), Glyphs::bubbles, true };
    const QImage background = Windows::background(frame, [&](QPainter &p) {
        Windows::separator(p, 56, right - 6, 62);
        Windows::fieldBorder(p, input, 3, 6);
        Windows::separator(p, 56, right - 6, 257);
        if (group) {
            Windows::verticalSeparator(p, 378, 63, 250);
            Windows::caption(p, QPoint(386, 44), QStringLiteral("People"));
        }
    });
    // Counted from the right edge, so both widths share one layout: the buttons stand at 311, 331
    // and 351 in a chat and at 436, 456 and 476 in a group, with the light 19 pixels before the
    // first.
    const int x = size.width() - 64;
    writeWindow(w, section,
        { group ? QStringLiteral("Group chat") : QStringLiteral("Chat"), background, 26,
            { { x, 5 }, { x + 20, 5 }, { x + 40, 5 } }, { x - 19, 10 } });
    writeSizable(w, section, { 150, 130 });

    writeMargins(w, prefix + QStringLiteral("chat_log"), size, { log, true, true, false, false });
    writeMargins(w, prefix + QStringLiteral("chat_edit"), size, { input, true, false, false, true });
    // From here on the colour field and the tool buttons are held at the right and the bottom
    // without stretching, so a wider window gives its extra width to the log and the input.
    writeMargins(w, prefix + QStringLiteral("color_gradient"), size,
        { QRect(281, 204, 85, 46), false, false, true, true });
    writeMargins(w, prefix + QStringLiteral("emotion_button"), size,
        { QRect(237, 210, 20, 17), false, false, true, true });
    writeMargins(w, prefix + QStringLiteral("font_button"), size,
        { QRect(260, 210, 20, 17), false, false, true, true });
    writeMargins(w, prefix + QStringLiteral("file_button"), size,
        { QRect(260, 228, 20, 17), false, false, true, true });
    if (group) {
        // The list keeps its width and its distance of 16 from the right edge and grows only in
        // height.
        writeMargins(w, QStringLiteral("groupchat_userlist"), size, { list, false, true, true, false });
        writeMargins(
            w, QStringLiteral("gcbanner"), size, { QRect(140, 328, 88, 31), false, false, false, true });
    } else {
        // The history button takes the free place beside the file button.
        writeMargins(
            w, QStringLiteral("history_button"), size, { QRect(237, 228, 20, 17), false, false, true, true });
        // Held at the left, unlike the banner of the main window, which follows the right edge.
        writeMargins(
            w, QStringLiteral("cbanner"), size, { QRect(140, 328, 88, 31), false, false, false, true });
        // Both windows place their picture alike, beside the contact card.
        writeMargins(
            w, QStringLiteral("cphoto"), size, { QRect(62, 272, 58, 56), false, false, false, true });
    }

    const QSize tool(20, 17);
    writeButton(w, prefix + QStringLiteral("emotion_button"), Controls::toolButton(tool, Glyphs::smiley));
    writeButton(w, prefix + QStringLiteral("font_button"), Controls::toolButton(tool, Glyphs::letters));
    writeButton(w, prefix + QStringLiteral("file_button"), Controls::toolButton(tool, Glyphs::paperclip));
    if (!group)
        writeButton(w, QStringLiteral("history_button"), Controls::toolButton(tool, Glyphs::history));

    const QString gradient = prefix + QStringLiteral("color_gradient");
    // The size repeats the 85 x 46 of the margins above. As the field does not stretch, each skin
    // pixel keeps its own colour from the picker.
    w.image(gradient, QStringLiteral("background"), Controls::colourPicker(QSize(85, 46)));
    w.text(gradient, QStringLiteral("caption"), QString());
    w.text(gradient, QStringLiteral("font_name"), skinFont);
    w.number(gradient, QStringLiteral("font_size"), 9);
    // The group's section is gcbanner, which the prefix would not give, so the name is chosen
    // here. It must match the one used for the margins.
    w.image(group ? QStringLiteral("gcbanner") : QStringLiteral("cbanner"), QStringLiteral("background"),
        Controls::banner(QSize(88, 31)));
    if (!group)
        w.image(QStringLiteral("cphoto"), QStringLiteral("background"), Controls::avatar(QSize(58, 56)));
}

// Writes the windows that do not resize: none gets writeSizable or margins. Each step paints a
// background from a frame, then passes it to writeWindow with the same title height as the frame;
// the inner blocks let frame and bg be reused as names.
void writeDialogs(SkinWriter &w)
{
    w.comment(QStringLiteral("Logon screen"));
    {
        Windows::Frame frame { QSize(292, 200), 26, 60, 4, QStringLiteral("Sign in"), Glyphs::bubbles,
            false };
        const QImage bg
            = Windows::background(frame, [](QPainter &p) { Windows::separator(p, 70, 281, 156); });
        // The empty braces hide the maximize button, and the last pair leaves the window without a
        // status light.
        writeWindow(w, QStringLiteral("logon_screen"),
            { QStringLiteral("Tessaline Messenger"), bg, 26, { { 248, 5 }, {}, { 268, 5 } }, {} });
    }
    w.comment(QStringLiteral("New-profile screen"));
    {
        Windows::Frame frame { QSize(272, 280), 26, 60, 4, QStringLiteral("New profile"), Glyphs::addPerson,
            false };
        const QImage bg
            = Windows::background(frame, [](QPainter &p) { Windows::separator(p, 70, 261, 236); });
        writeWindow(w, QStringLiteral("create_profile"),
            { QStringLiteral("New profile"), bg, 26, { { 228, 5 }, {}, { 248, 5 } }, {} });
    }
    w.comment(QStringLiteral("File transfer windows"));
    // Both directions share one layout and differ in words, glyph and section; the first pass
    // writes file_snd, the second file_rec.
    for (const bool sending : { true, false }) {
        Windows::Frame frame { QSize(300, 200), 26, 54, 4,
            sending ? QStringLiteral("Send a file") : QStringLiteral("Incoming file"),
            sending ? Glyphs::paperPlane : Glyphs::download, false };
        const QImage bg
            = Windows::background(frame, [](QPainter &p) { Windows::separator(p, 62, 289, 157); });
        writeWindow(w, sending ? QStringLiteral("file_snd") : QStringLiteral("file_rec"),
            { sending ? QStringLiteral("Send File") : QStringLiteral("Receive File"), bg, 26,
                { { 256, 5 }, {}, { 276, 5 } }, {} });
    }
    w.comment(QStringLiteral("Update dialog"));
    {
        Windows::Frame frame { QSize(210, 70), 22, 0, 3, QStringLiteral("Software update"), nullptr, false };
        const QImage bg = Windows::background(frame, [](QPainter &p) {
            p.setPen(Palette::muted);
            p.setFont(Paint::font(10));
            // The message becomes part of the background picture. Drawing at a point takes y = 42
            // as the baseline of the text, not as its top.
            p.drawText(QPoint(25, 42), QStringLiteral("Downloading the new version..."));
        });
        writeWindow(w, QStringLiteral("update_dlg"),
            { QStringLiteral("Software Update"), bg, 22, { {}, {}, { 190, 3 } }, {} });
    }
    w.comment(QStringLiteral("Toast popups: the labels sit on background_color"));
    {
        Windows::Frame frame { QSize(180, 110), 22, 0, 3, QStringLiteral("Tessaline"), nullptr, false };
        // All positions are empty, so the popup shows neither title buttons nor a light.
        writeWindow(w, QStringLiteral("popup_window"),
            { QStringLiteral("Tessaline"), Windows::background(frame), 22, {}, {} });
        w.colour(QStringLiteral("popup_window"), QStringLiteral("background_color"), Palette::content);
    }
    w.comment(QStringLiteral("Emoticon picker: six rows of six at 19 pixel steps"));
    // Six steps of 19 take 114 of the 122 pixels and leave 8 for the edges. The panel has no title
    // bar, hence the height 0.
    writeWindow(w, QStringLiteral("smile_dialog"),
        { QStringLiteral("Emoticons"), Windows::panel(QSize(122, 122)), 0, {}, {} });
}

} // namespace

void writeDefaultSkin(SkinWriter &w)
{
    // Comes first because the window sections written later name icon_48 and the status_lights
    // sheet.
    writeIcons(w);
    writeEmoticons(w);
    writeCommonButtons(w);
    writeControls(w);
    writeMainWindow(w);
    // The two calls write separate sections, apart from nothing but the shared layout code, so
    // each window can be changed through the group flag alone.
    writeChatWindow(w, false);
    writeChatWindow(w, true);
    writeDialogs(w);
}
