/*
 * Loads the shipped skin once and measures it against tables of what the windows read and where
 * they put their children. The tables feed several tests: needs drives the key check and the check
 * for sharp twins, and laidOut and fixedChildren drive the geometry tests and the drawn sheet.
 * Pictures and numbers come from m_skin, while ChildPlacer calculates places through CSkinedObject
 * and so relies on the same skin being current. drawsTheSheet comes last and writes a PNG file,
 * checking only that it could be saved.
 */
#include <QtTest>

#include "skin/CSkinedObject.h"
#include "tests/FailOnQtWarnings.h"
#include "tests/skin/DefaultSkin.h"

#include <QPainter>

#include <memory>

// The default skin shipped beside the program: every section and key that the
// windows read is there, the pictures fit the places where the windows put
// their children, and a sheet of its pictures is drawn for people to look at.

namespace
{

// The kind decides what counts as present: a Number needs only its key, an Image must also load,
// and a Text must also give a string that is not null.
enum Kind { Image, Number, Text };

struct Need {
    QByteArray section;
    QByteArray key;
    Kind kind;
};

const QByteArrayList topWindows = { "logon_screen", "create_profile", "update_dlg", "popup_window",
    "smile_dialog", "file_snd", "file_rec", "main_window", "chat_dialog", "groupchat_dialog" };
// These three also occur in topWindows. Their children are laid out by margins, and their
// backgrounds have resize lines.
const QByteArrayList sizableWindows = { "main_window", "chat_dialog", "groupchat_dialog" };

const QByteArrayList buttonSections
    = { "system_button_minimize", "system_button_maximize", "system_button_close", "logo_button",
          "button_enter", "button_delete", "button_proxy", "button_register", "button_save", "button_cancel",
          "button_browse", "button_send", "button_accept", "add_contact", "search_users", "search_button",
          "main_menu_system_button", "main_menu_system_arrow", "main_menu_file_button",
          "main_menu_edit_button", "main_menu_view_button", "main_menu_help_button", "main_msgr_menu_all",
          "main_msgr_menu_msn", "main_msgr_menu_icq", "main_msgr_menu_yahoo", "main_msgr_menu_aol",
          "main_toolbar_scroll_up", "main_toolbar_scroll_down", "emotion_button", "font_button",
          "file_button", "groupemotion_button", "groupfont_button", "groupfile_button", "history_button" };

// The number is padded to two digits, so the names run from image_e01 to image_e36 and not from
// image_e1.
QByteArrayList emoticonSections()
{
    QByteArrayList sections;
    for (int i = 1; i <= 36; ++i)
        sections << "image_e" + QByteArray::number(i).rightJustified(2, '0');
    return sections;
}

const QByteArrayList statusRows = { "trans", "icq", "aim", "msn", "yahoo" };
const QByteArrayList statusColumns = { "offline", "online", "away", "xa", "dnd" };

// What the windows read, section by section.
QList<Need> needs()
{
    // A key added here is looked up by holdsEveryKeyTheWindowsRead. If its kind is Image,
    // everyPartHasASharpTwin also asks for a twin of pixel ratio 2.
    QList<Need> all;
    for (const QByteArray &w : topWindows) {
        for (const char *key : { "icon", "caption", "font_name" })
            all.append({ w, key, Text });
        for (const char *key :
            { "font_size", "title_height", "system_button_minimize_x", "system_button_minimize_y",
                "system_button_maximize_x", "system_button_maximize_y", "system_button_close_x",
                "system_button_close_y", "logo_button_x", "logo_button_y", "sysled_x", "sysled_y" })
            all.append({ w, key, Number });
        for (const char *key : { "background", "system_led_online", "system_led_offline" })
            all.append({ w, key, Image });
    }
    for (const QByteArray &w : sizableWindows) {
        for (const char *key : { "border_top", "border_left", "border_right", "border_bottom",
                 "resize_line_x", "resize_line_y" })
            all.append({ w, key, Number });
    }
    // Only the up and down pictures are required. A section may do without button_over and
    // button_disabled, and buttonStatesShareOneSize passes over the ones that are missing.
    for (const QByteArray &b : buttonSections + emoticonSections()) {
        all.append({ b, "button_up", Image });
        all.append({ b, "button_down", Image });
    }
    for (const char *s :
        { "edit_control", "chat_log", "groupchat_log", "chat_edit", "groupchat_edit", "contact_list" }) {
        all.append({ s, "background_color", Number });
        all.append({ s, "font_name", Text });
        all.append({ s, "font_size", Number });
    }
    for (const char *s : { "popup_menu", "main_window_menu", "main_window_messenger_menu",
             "groupchat_userlist", "popup_window", "main_tollbar", "progress" })
        all.append({ s, "background_color", Number });
    all.append({ "main_tollbar", "toolbar_spacing", Number });
    all.append({ "main_tollbar", "children_objects", Text });
    for (const char *key : { "frame_color", "l1_color", "l2_color", "l3_color", "l4_color" })
        all.append({ "progress", key, Number });
    all.append({ "contact_group", "expanded", Image });
    all.append({ "contact_group", "collapsed", Image });
    all.append({ "contact_group", "expanded_resize_line_x", Number });
    all.append({ "contact_group", "collapsed_resize_line_x", Number });
    for (const char *s : { "color_gradient", "groupcolor_gradient" }) {
        all.append({ s, "caption", Text });
        all.append({ s, "font_name", Text });
        all.append({ s, "font_size", Number });
        all.append({ s, "background", Image });
    }
    for (const char *s : { "photo", "cphoto", "banner", "cbanner", "gcbanner" })
        all.append({ s, "background", Image });
    // Row and column are joined with an underscore, as in trans_online, which makes 5 * 5 = 25
    // icons.
    for (const QByteArray &row : statusRows) {
        for (const QByteArray &column : statusColumns)
            all.append({ "icons", row + '_' + column, Image });
    }
    // The key gc_ with nothing after the underscore is a picture of its own; the sheet draws it
    // beside a participant who is neither owner, moderator nor banned.
    for (const char *key : { "icon_48", "star", "password", "remove", "gc_owner", "gc_moderator", "gc_banned",
             "gc_", "message", "system", "main" })
        all.append({ "icons", key, Image });
    return all;
}

// A child that a resizable window lays out by its margins, and the place the
// window gives it first; at the background's size the margins must put it
// there. The history button is put on the file button's place by the window,
// so the skin moves it beside it; the participant list has no size of its own
// until the list is filled and keeps the width it is given (100 here).
struct LaidOut {
    QByteArray window;
    QByteArray section;
    // A width of 0 means that the child takes the size of its button_up picture, so only the
    // position is given. Coordinates count from the window's top left corner.
    QRect first;
};

// Each window's entries are also tested against each other for overlap once the window has grown,
// so a new child must have room beside its neighbours at that size too.
const QList<LaidOut> laidOut = {
    { "main_window", "main_tollbar", QRect(10, 26, 42, 340) },
    { "main_window", "contact_list", QRect(59, 75, 176, 162) },
    { "main_window", "add_contact", QRect(58, 245, 0, 0) },
    { "main_window", "search_users", QRect(134, 245, 0, 0) },
    { "main_window", "edit_control", QRect(64, 277, 162, 17) },
    { "main_window", "search_button", QRect(140, 301, 0, 0) },
    { "main_window", "photo", QRect(70, 307, 58, 56) },
    { "main_window", "banner", QRect(140, 328, 88, 31) },
    { "chat_dialog", "chat_log", QRect(58, 69, 306, 124) },
    { "chat_dialog", "chat_edit", QRect(58, 206, 173, 42) },
    { "chat_dialog", "color_gradient", QRect(281, 204, 85, 46) },
    { "chat_dialog", "emotion_button", QRect(237, 210, 0, 0) },
    { "chat_dialog", "font_button", QRect(260, 210, 0, 0) },
    { "chat_dialog", "file_button", QRect(260, 228, 0, 0) },
    { "chat_dialog", "history_button", QRect(237, 228, 0, 0) },
    { "chat_dialog", "cphoto", QRect(62, 272, 58, 56) },
    { "chat_dialog", "cbanner", QRect(140, 328, 88, 31) },
    { "groupchat_dialog", "groupchat_log", QRect(58, 69, 306, 124) },
    { "groupchat_dialog", "groupchat_edit", QRect(58, 206, 173, 42) },
    { "groupchat_dialog", "groupcolor_gradient", QRect(281, 204, 85, 46) },
    { "groupchat_dialog", "groupemotion_button", QRect(237, 210, 0, 0) },
    { "groupchat_dialog", "groupfont_button", QRect(260, 210, 0, 0) },
    { "groupchat_dialog", "groupfile_button", QRect(260, 228, 0, 0) },
    { "groupchat_dialog", "groupchat_userlist", QRect(384, 69, 100, 179) },
    { "groupchat_dialog", "cphoto", QRect(62, 272, 58, 56) },
    { "groupchat_dialog", "gcbanner", QRect(140, 328, 88, 31) },
};

// Children that windows place at fixed points (buttons take their picture's size).
struct Fixed {
    QByteArray window;
    QByteArray section; // empty: a plain child of the given size
    // For a named section only the top left corner is used and the size comes from the picture.
    // The width and height count only when the section is empty.
    QRect rect;
};

const QList<Fixed> fixedChildren = {
    { "logon_screen", "", QRect(74, 60, 197, 21) },
    { "logon_screen", "", QRect(74, 102, 197, 21) },
    { "logon_screen", "", QRect(199, 130, 80, 16) },
    { "logon_screen", "", QRect(74, 127, 120, 21) },
    { "logon_screen", "button_enter", QRect(162, 164, 0, 0) },
    { "logon_screen", "button_delete", QRect(70, 164, 0, 0) },
    { "logon_screen", "button_proxy", QRect(254, 164, 0, 0) },
    { "create_profile", "", QRect(84, 186, 177, 21) },
    { "create_profile", "button_register", QRect(84, 244, 0, 0) },
    { "create_profile", "button_save", QRect(84, 244, 0, 0) },
    { "create_profile", "button_cancel", QRect(176, 244, 0, 0) },
    { "file_snd", "", QRect(65, 60, 192, 22) },
    { "file_snd", "button_browse", QRect(260, 62, 0, 0) },
    { "file_snd", "", QRect(65, 105, 213, 22) },
    { "file_snd", "", QRect(65, 135, 215, 11) },
    { "file_snd", "button_send", QRect(80, 165, 0, 0) },
    { "file_snd", "button_cancel", QRect(180, 165, 0, 0) },
    { "file_rec", "", QRect(61, 50, 210, 40) },
    { "file_rec", "", QRect(65, 105, 192, 22) },
    { "file_rec", "button_browse", QRect(260, 107, 0, 0) },
    { "file_rec", "", QRect(65, 137, 216, 11) },
    { "file_rec", "button_accept", QRect(80, 165, 0, 0) },
    { "file_rec", "button_cancel", QRect(180, 165, 0, 0) },
    { "update_dlg", "", QRect(25, 50, 176, 11) },
    { "popup_window", "", QRect(6, 26, 168, 20) },
    { "popup_window", "", QRect(6, 46, 168, 58) },
};

// A CSkinedObject with no widget, used just for its geometry. The constructor calls OnSkinChanged
// itself, so CalcGeometry and the margins can be used at once; the skin has to be current by then.
class ChildPlacer : public CSkinedObject
{
public:
    explicit ChildPlacer(const QByteArray &section)
        : CSkinedObject(section.constData())
    {
        OnSkinChanged();
    }
};

} // namespace

class TestDefaultSkin : public QObject
{
    Q_OBJECT

    std::unique_ptr<DefaultSkin> m_default;
    // Borrowed from m_default and not owned: it is set in initTestCase and must not be used after
    // cleanupTestCase has reset the owner.
    CSuperSkin *m_skin = nullptr;

    // The result starts as a null image, so a part that GetImage does not fill in is recognised by
    // isNull().
    QImage image(const QByteArray &section, const QByteArray &key) const
    {
        QImage out;
        m_skin->GetImage(out, section.constData(), key.constData());
        return out;
    }
    QSize backgroundSize(const QByteArray &window) const { return image(window, "background").size(); }
    // A null image has the size 0 x 0. A missing button therefore fails the isEmpty() checks, and
    // a missing background fails each test that needs room in it.
    QSize buttonSize(const QByteArray &section) const { return image(section, "button_up").size(); }

    // The place of a child in a window of exactly the background's size. CalcGeometry takes the
    // window's area in r and replaces it with the child's place, so r must be set up again for
    // each child.
    QRect placeAtBackground(const LaidOut &child) const
    {
        const QSize own = child.first.width() ? child.first.size() : buttonSize(child.section);
        QRect r(QPoint(0, 0), backgroundSize(child.window));
        ChildPlacer(child.section).CalcGeometry(r, own.width(), own.height());
        return r;
    }

private slots:
    void init() { failOnQtWarnings(); }
    void initTestCase()
    {
        // Asked first, so that a folder that was never put beside the program shows as that and
        // not as a skin that fails to load.
        QVERIFY(QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/skins/default")).exists());
        m_default = std::make_unique<DefaultSkin>();
        m_skin = m_default->skin();
        QVERIFY(m_skin);
        QVERIFY(m_skin->IsLoaded());
        // ChildPlacer has no parameter for a skin; if another one were current, the places would
        // not belong to the pictures measured here.
        QCOMPARE(currentSkin(), m_skin);
    }
    void cleanupTestCase() { m_default.reset(); }

    void holdsEveryKeyTheWindowsRead()
    {
        // The missing keys are collected and reported together, so one run names all of them
        // instead of stopping at the first.
        QStringList missing;
        for (const Need &need : needs()) {
            const char *section = need.section.constData();
            const char *key = need.key.constData();
            // The second and third conditions apply only to their own kind: for a Number both are
            // true at once and Contains alone decides. An empty text passes, since only a null
            // string counts as missing.
            const bool ok = m_skin->Contains(section, key)
                && (need.kind != Image || !image(need.section, need.key).isNull())
                && (need.kind != Text || !m_skin->GetString(section, key).isNull());
            if (!ok)
                missing << QString::fromLatin1(need.section + '\\' + need.key);
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char(' '))));
    }

    void windowIconsAndToolbarLinksExist()
    {
        for (const QByteArray &w : topWindows) {
            // The value is a name and not a picture: it is the key under which the window's icon
            // is looked up in the section icons.
            const QString icon = m_skin->GetString(w.constData(), "icon");
            QVERIFY2(!image("icons", icon.toLatin1()).isNull(), w.constData());
        }
        // split keeps empty parts, so a doubled or trailing bar would give an empty section name,
        // and the picture check below is applied to that name too.
        const QStringList links
            = m_skin->GetString("main_tollbar", "children_objects").split(QLatin1Char('|'));
        QVERIFY(links.size() >= 3);
        for (const QString &link : links) {
            const QByteArray section = link.toLatin1();
            QVERIFY2(!buttonSize(section).isEmpty(), section.constData());
            QVERIFY(!image(section, "button_down").isNull());
            QVERIFY(m_skin->GetString(section.constData(), "url").startsWith(QLatin1String("https://")));
            QVERIFY(!m_skin->GetString(section.constData(), "tooltip").isEmpty());
            // 42 is the width that laidOut gives main_tollbar, so a wider link picture would not
            // fit into the toolbar.
            QVERIFY(buttonSize(section).width() <= 42);
        }
    }

    void buttonStatesShareOneSize()
    {
        for (const QByteArray &section : buttonSections + emoticonSections()) {
            const QSize up = buttonSize(section);
            QVERIFY2(!up.isEmpty(), section.constData());
            for (const char *key : { "button_down", "button_over", "button_disabled" }) {
                const QImage state = image(section, key);
                // The down picture is compared even when it is null, so leaving it out fails with
                // the size 0 x 0. The other two states may be absent but must match when they are
                // there.
                if (qstrcmp(key, "button_down") == 0 || !state.isNull())
                    QVERIFY2(state.size() == up, (section + ' ' + key).constData());
            }
            // A pressed button that looks like the released one tells nothing.
            QVERIFY2(image(section, "button_down") != image(section, "button_up") || section == "logo_button",
                section.constData());
        }
    }

    // A button takes the shape of its picture: a face that is only the
    // strokes of a glyph or the letters of a word would let a click in its
    // middle fall through to the window behind it.
    void buttonsTakeClicksOnTheirWholeFace()
    {
        QStringList holes;
        for (const QByteArray &section : buttonSections) {
            for (const char *key : { "button_up", "button_over", "button_down" }) {
                const QImage state = image(section, key);
                if (state.isNull())
                    continue;
                // For an image in Format_RGB32 createAlphaMask returns a null image; such a
                // picture has no transparent pixels and passes. In a real mask the index 0 marks a
                // transparent pixel.
                const QImage shape = state.createAlphaMask();
                // For a picture of 20 x 16 the pixel tested is (10, 8). It is a single sample;
                // menuWordsTakeClicksOnTheirWholeFace goes through each pixel of the menu words.
                const QPoint centre(state.width() / 2, state.height() / 2);
                if (!shape.isNull() && shape.pixelIndex(centre) == 0)
                    holes << QString::fromLatin1(section + ' ' + key);
            }
        }
        QVERIFY2(holes.isEmpty(), qPrintable(holes.join(QStringLiteral(", "))));
    }

    void picturesHaveTheirSizes()
    {
        for (const QByteArray &row : statusRows) {
            for (const QByteArray &column : statusColumns)
                QCOMPARE(image("icons", row + '_' + column).size(), QSize(16, 16));
        }
        QCOMPARE(image("icons", "icon_48").size(), QSize(48, 48));
        for (const char *strip : { "message", "system", "main" }) {
            // A strip holds frames of 16 x 16 side by side, so its width must divide by 16 without
            // a rest: 64 is four frames, while 70 would leave a cut one.
            const QImage picture = image("icons", strip);
            QCOMPARE(picture.height(), 16);
            QCOMPARE(picture.width() % 16, 0);
        }
        QVERIFY(image("icons", "message").width() >= 64); // animated
        QCOMPARE(image("icons", "main").width(), 16); // also a window icon
        for (const QByteArray &e : emoticonSections()) {
            const QSize s = buttonSize(e);
            // The emoticon grid has steps of 19 pixels, so a picture of at most 18 leaves at least
            // one pixel free before the next.
            QVERIFY2(s.width() <= 18 && s.height() <= 18, e.constData());
        }
        for (const char *s : { "photo", "cphoto" })
            QCOMPARE(image(s, "background").size(), QSize(58, 56));
        for (const char *s : { "banner", "cbanner", "gcbanner" })
            QCOMPARE(image(s, "background").size(), QSize(88, 31));
        for (const char *s : { "color_gradient", "groupcolor_gradient" })
            QCOMPARE(image(s, "background").size(), QSize(85, 46));
        // Both states have the same height, so a group's row does not change its height when it
        // opens or closes.
        QCOMPARE(image("contact_group", "expanded").height(), 19);
        QCOMPARE(image("contact_group", "collapsed").height(), 19);
    }

    void registersItsEmoticonsForRichText()
    {
        // The registry uses the section name itself, such as image_e01, while the star is kept as
        // image_star and not under its skin key. The comparison is of pixels, so a wrong picture
        // under the right name fails too.
        for (const QByteArray &e : emoticonSections())
            QCOMPARE(CImageRegistry::image(QString::fromLatin1(e)), image(e, "button_up"));
        QCOMPARE(CImageRegistry::image(QStringLiteral("image_star")), image("icons", "star"));
    }

    // Every picture is drawn for dense screens too: on a screen of pixel
    // ratio 2 each part the windows read comes from its sharp twin, at the
    // same size in skin pixels.
    void everyPartHasASharpTwin()
    {
        CSuperSkin sharp;
        // The ratio is set before Load, so that it applies while the pictures are read. This
        // second skin is not made current; m_skin stays in place and supplies the plain sizes.
        sharp.setPixelRatio(2);
        QVERIFY(sharp.Load(
            QFile::encodeName(QCoreApplication::applicationDirPath() + QStringLiteral("/skins/default"))
                .constData()));
        QStringList blurred;
        for (const Need &need : needs()) {
            if (need.kind != Image)
                continue;
            QImage twin;
            sharp.GetImage(twin, need.section.constData(), need.key.constData());
            const QImage plain = image(need.section, need.key);
            // A twin of 32 x 32 pixels with ratio 2 measures 16 x 16 in skin pixels and matches a
            // plain picture of 16 x 16. A part that falls back to the plain picture keeps ratio 1
            // and is listed.
            if (twin.devicePixelRatio() != 2 || twin.deviceIndependentSize() != QSizeF(plain.size()))
                blurred << QString::fromLatin1(need.section + '\\' + need.key);
        }
        QVERIFY2(blurred.isEmpty(), qPrintable(blurred.join(QLatin1Char(' '))));
    }

    void colourPickerOffersBlackAndWhite()
    {
        const QImage picker = image("color_gradient", "background");
        bool black = false;
        bool white = false;
        for (int x = 0; x < picker.width(); ++x) {
            // Only the bottom row is searched, so both colours must occur there. The mask drops
            // the alpha byte before the comparison.
            const QRgb p = picker.pixel(x, picker.height() - 1);
            black |= (p & 0xffffff) == 0;
            white |= (p & 0xffffff) == 0xffffff;
        }
        QVERIFY(black && white);
    }

    void backgroundsFitTheirWindows()
    {
        // file_snd and file_rec are not in this list; fixedChildrenFitAndDoNotOverlap tests their
        // backgrounds through the children placed on them.
        const QList<QPair<QByteArray, QSize>> minimum = {
            { "logon_screen", QSize(290, 190) },
            { "create_profile", QSize(270, 270) },
            { "update_dlg", QSize(210, 70) },
            { "popup_window", QSize(180, 110) },
            { "smile_dialog", QSize(122, 122) },
            { "main_window", QSize(250, 370) },
            { "chat_dialog", QSize(375, 365) },
            { "groupchat_dialog", QSize(485, 260) },
        };
        for (const auto &[w, size] : minimum) {
            const QSize bg = backgroundSize(w);
            QVERIFY2(bg.width() >= size.width() && bg.height() >= size.height(), w.constData());
        }
        // Emoticon grid of six rows of six at 19 pixel steps from (4, 4).
        const QSize grid(
            4 + 19 * 5 + buttonSize("image_e36").width(), 4 + 19 * 5 + buttonSize("image_e36").height());
        // With a last picture of 18 x 18 the grid ends at 4 + 95 + 18 = 117, which fits into the
        // 122 asked for above.
        QVERIFY(QRect(QPoint(), backgroundSize("smile_dialog")).contains(QRect(QPoint(), grid)));
    }

    void titleBarsHoldTheirButtons()
    {
        for (const QByteArray &w : topWindows) {
            const QRect window(QPoint(), backgroundSize(w));
            const int title = m_skin->GetLong(w.constData(), "title_height");
            QList<QRect> placed;
            for (const char *button : { "system_button_minimize", "system_button_maximize",
                     "system_button_close", "logo_button" }) {
                const int x = m_skin->GetLong(w.constData(), QByteArray(button) + "_x");
                const int y = m_skin->GetLong(w.constData(), QByteArray(button) + "_y");
                // Both coordinates 0 mean that the window does not show this button. One zero
                // alone is a real position.
                if (!x && !y)
                    continue;
                const QRect r(QPoint(x, y), buttonSize(button));
                // bottom() is the last row inside the rectangle: a button at y 5 with height 16
                // ends at row 20, so the title must be at least 21 high.
                QVERIFY2(window.contains(r) && r.bottom() < title, w.constData());
                placed << r;
            }
            const QPoint led(
                m_skin->GetLong(w.constData(), "sysled_x"), m_skin->GetLong(w.constData(), "sysled_y"));
            if (!led.isNull()) {
                // The size is taken from the online picture alone, which here stands for the
                // offline one as well.
                const QRect r(led, image(w, "system_led_online").size());
                QVERIFY2(r.bottom() < title, w.constData());
                placed << r;
            }
            // Starting j at i + 1 compares each pair once and never a rectangle with itself.
            for (int i = 0; i < placed.size(); ++i) {
                for (int j = i + 1; j < placed.size(); ++j)
                    QVERIFY2(!placed[i].intersects(placed[j]), w.constData());
            }
        }
        // The main window paints the star at (182, 9): nothing may cover it.
        const QRect star(QPoint(182, 9), image("icons", "star").size());
        for (const char *b : { "system_button_minimize", "system_button_close" }) {
            const QRect r(QPoint(m_skin->GetLong("main_window", QByteArray(b) + "_x"),
                              m_skin->GetLong("main_window", QByteArray(b) + "_y")),
                buttonSize(b));
            QVERIFY(!r.intersects(star));
        }
        // The led is taken as 8 x 8 here and not measured from its picture. If the led picture
        // grows, this size has to follow it.
        QVERIFY(!QRect(
            QPoint(m_skin->GetLong("main_window", "sysled_x"), m_skin->GetLong("main_window", "sysled_y")),
            QSize(8, 8))
                     .intersects(star));
    }

    // The main window's menu bar (178 x 20) and network bar (179 x 16) put
    // their buttons side by side; all of them must fit.
    void mainWindowBarsHoldTheirButtons()
    {
        const struct {
            QByteArrayList buttons;
            QSize bar;
        } bars[] = {
            { { "main_menu_system_button", "main_menu_system_arrow", "main_menu_file_button",
                  "main_menu_edit_button", "main_menu_view_button", "main_menu_help_button" },
                QSize(178, 20) },
            { { "main_msgr_menu_all", "main_msgr_menu_msn", "main_msgr_menu_icq", "main_msgr_menu_yahoo",
                  "main_msgr_menu_aol" },
                QSize(179, 16) },
        };
        for (const auto &bar : bars) {
            // The buttons touch without gaps, so the sum of their widths is the space they need in
            // the bar.
            int width = 0;
            for (const QByteArray &button : bar.buttons) {
                const QSize size = buttonSize(button);
                QVERIFY2(size.height() <= bar.bar.height(), button.constData());
                // A network button shows its state by its down image.
                QCOMPARE(image(button, "button_down").size(), size);
                width += size.width();
            }
            QVERIFY(width <= bar.bar.width());
        }
    }

    // A skinned button is shaped by its picture's opaque pixels: a word of
    // the menu bar drawn on a transparent face would take clicks only on its
    // letters' strokes, and a click between them would open nothing.
    void menuWordsTakeClicksOnTheirWholeFace()
    {
        for (const char *button : { "main_menu_file_button", "main_menu_edit_button", "main_menu_view_button",
                 "main_menu_help_button" }) {
            for (const char *key : { "button_up", "button_down", "button_over", "button_disabled" }) {
                // A picture without an alpha channel gets alpha 255 everywhere in this format, so
                // qAlpha can be used on any source. All four states must exist here, unlike in
                // buttonStatesShareOneSize.
                const QImage face = image(button, key).convertToFormat(QImage::Format_ARGB32);
                QVERIFY2(!face.isNull(), button);
                for (int y = 0; y < face.height(); ++y) {
                    for (int x = 0; x < face.width(); ++x)
                        QVERIFY2(qAlpha(face.pixel(x, y)) == 255,
                            qPrintable(QStringLiteral("%1 %2 at %3,%4").arg(button, key).arg(x).arg(y)));
                }
            }
        }
    }

    void fixedChildrenFitAndDoNotOverlap()
    {
        // Rectangles are collected by window, because places in different windows may have the
        // same coordinates without touching.
        QMap<QByteArray, QList<QRect>> byWindow;
        for (const Fixed &child : fixedChildren) {
            const QRect r = child.section.isEmpty() ? child.rect
                                                    : QRect(child.rect.topLeft(), buttonSize(child.section));
            // contains accepts a child that touches the edge: in a window 290 wide the last
            // allowed column is 289.
            QVERIFY2(QRect(QPoint(), backgroundSize(child.window)).contains(r),
                (child.window + ' ' + child.section).constData());
            // The two first buttons of the new-profile screen share one place.
            if (child.section != "button_save")
                byWindow[child.window] << r;
        }
        for (auto it = byWindow.cbegin(); it != byWindow.cend(); ++it) {
            const QList<QRect> &rects = it.value();
            for (int i = 0; i < rects.size(); ++i) {
                for (int j = i + 1; j < rects.size(); ++j)
                    QVERIFY2(!rects[i].intersects(rects[j]), it.key().constData());
            }
        }
        // The menu bars are rows of buttons without spacing.
        int menu = 0;
        for (const char *b : { "main_menu_system_button", "main_menu_system_arrow", "main_menu_file_button",
                 "main_menu_edit_button", "main_menu_view_button", "main_menu_help_button" }) {
            menu += buttonSize(b).width();
            QVERIFY(buttonSize(b).height() <= 20);
        }
        // The limits 178 x 20 and 179 x 16 are the same as in mainWindowBarsHoldTheirButtons and
        // have to be changed in both places.
        QVERIFY(menu <= 178);
        int networks = 0;
        for (const char *b : { "main_msgr_menu_all", "main_msgr_menu_msn", "main_msgr_menu_icq",
                 "main_msgr_menu_yahoo", "main_msgr_menu_aol" }) {
            networks += buttonSize(b).width();
            QVERIFY(buttonSize(b).height() <= 16);
        }
        QVERIFY(networks <= 179);
    }

    void marginsPutChildrenAtTheirFirstPlaces()
    {
        for (const LaidOut &child : laidOut) {
            QRect expected = child.first;
            if (!expected.width())
                expected.setSize(buttonSize(child.section));
            // At the background's own size the margins must give the very place in the table.
            // Otherwise a child would jump from its first place at the first layout, even with the
            // window's size unchanged.
            QCOMPARE(placeAtBackground(child), expected);
        }
    }

    // Grown windows keep their children apart and inside.
    void layoutHoldsWhenTheWindowGrows()
    {
        for (const QByteArray &w : sizableWindows) {
            // The growth is larger than the one drawn on the sheet, so that children tied to
            // different edges have to move well away from their first places.
            const QSize grown = backgroundSize(w) + QSize(160, 120);
            QList<QPair<QByteArray, QRect>> placed;
            for (const LaidOut &child : laidOut) {
                if (child.window != w)
                    continue;
                const QSize own = child.first.width() ? child.first.size() : buttonSize(child.section);
                QRect r(QPoint(), grown);
                ChildPlacer placer(child.section);
                // Margins on both sides tie the child to both edges, so its width grows with the
                // window and is left out of the width check.
                placer.CalcGeometry(r, own.width(), own.height());
                // A fixed-size child keeps its size; only both margins stretch it.
                if (!(placer.marginLeft() && placer.marginRight()))
                    QCOMPARE(r.width(), own.width());
                QVERIFY2(QRect(QPoint(), grown).contains(r), child.section.constData());
                placed.append({ child.section, r });
            }
            // A child that stretches could run into one that stays or moves with the far edge;
            // this does not show at the background's size.
            for (int i = 0; i < placed.size(); ++i) {
                for (int j = i + 1; j < placed.size(); ++j)
                    QVERIFY2(!placed[i].second.intersects(placed[j].second),
                        (placed[i].first + ' ' + placed[j].first).constData());
            }
        }
    }

    void resizeLinesAvoidTheEdges()
    {
        for (const QByteArray &w : sizableWindows) {
            const QSize bg = backgroundSize(w);
            const int x = m_skin->GetLong(w.constData(), "resize_line_x");
            const int y = m_skin->GetLong(w.constData(), "resize_line_y");
            // The bounds are exclusive: on a background 250 wide the line may stand at 61 to 189.
            // The columns and rows near the edges are thus never the ones that are repeated.
            QVERIFY(x > 60 && x < bg.width() - 60);
            QVERIFY(y > 60 && y < bg.height() - 60);
        }
    }

    // Defined further down, after stretched, which it needs. Slots run in the order of their
    // declaration, so the sheet is drawn after the checks.
    void drawsTheSheet();
};

// --- The sheet -------------------------------------------------------------

namespace
{

// A sizable window's background grown the way the window stretches it:
// everything right of (below) the resize line moves, the line repeats.
QImage stretched(const QImage &bg, const QSize &size, int cx, int cy)
{
    // Works in two passes, first the width and then the height of the widened picture. With a
    // background 250 wide, cx 200 and a new width of 310, the last 50 columns go to 260 and column
    // 200 fills 201 to 259. The new size must not be smaller than the background.
    QImage wide(size.width(), bg.height(), QImage::Format_ARGB32_Premultiplied);
    wide.fill(Qt::transparent);
    {
        QPainter p(&wide);
        // Source mode replaces pixels instead of blending. Otherwise transparent parts of the
        // moved edge would let the first copy of the background show through.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, bg);
        p.drawImage(size.width() - (bg.width() - cx), 0, bg.copy(cx, 0, bg.width() - cx, bg.height()));
        for (int x = cx + 1; x < size.width() - (bg.width() - cx); ++x)
            p.drawImage(x, 0, bg.copy(cx, 0, 1, bg.height()));
    }
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, wide);
    // This pass reads from wide, whose painter ended with the inner block. The corners come out
    // right because the columns are already in place.
    p.drawImage(0, size.height() - (bg.height() - cy), wide.copy(0, cy, size.width(), bg.height() - cy));
    for (int y = cy + 1; y < size.height() - (bg.height() - cy); ++y)
        p.drawImage(0, y, wide.copy(0, cy, size.width(), 1));
    return out;
}

} // namespace

void TestDefaultSkin::drawsTheSheet()
{
    const QColor desk(0xc9, 0xcf, 0xd8);
    // The canvas has a fixed size, and the parts below start at fixed heights: windows from 20,
    // dialogs from 480, icons from 1160, emoticons from 1470, buttons from 1620. Anything drawn
    // past an edge is cut off without an error.
    QImage sheet(1300, 2500, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(desk);
    QPainter p(&sheet);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont label(QStringLiteral("DejaVu Sans"));
    label.setPixelSize(11);
    p.setFont(label);

    // In a sizable window the buttons keep their distance from the right edge: x 220 on a
    // background 250 wide becomes 310 - (250 - 220) = 280 at width 310. In the others x is used as
    // it stands.
    auto titleButtons = [&](const QByteArray &w, const QPoint &origin, int width) {
        const int bgWidth = backgroundSize(w).width();
        for (const char *b : { "system_button_minimize", "system_button_maximize", "system_button_close" }) {
            int x = m_skin->GetLong(w.constData(), QByteArray(b) + "_x");
            const int y = m_skin->GetLong(w.constData(), QByteArray(b) + "_y");
            if (!x && !y)
                continue;
            if (sizableWindows.contains(w))
                x = width - (bgWidth - x);
            p.drawImage(origin + QPoint(x, y), image(b, "button_up"));
        }
        const QPoint led(
            m_skin->GetLong(w.constData(), "sysled_x"), m_skin->GetLong(w.constData(), "sysled_y"));
        if (!led.isNull()) {
            const int x = sizableWindows.contains(w) ? width - (bgWidth - led.x()) : led.x();
            p.drawImage(origin + QPoint(x, led.y()), image(w, "system_led_online"));
        }
    };
    // The skin stores colours with red in the lowest byte: 0x00332211 gives red 0x11, green 0x22
    // and blue 0x33. QColor would take the bare number the other way round.
    auto fillArea = [&](const QRect &r, const QByteArray &section) {
        const int bgr = m_skin->GetLong(section.constData(), "background_color");
        p.fillRect(r, QColor(bgr & 0xff, (bgr >> 8) & 0xff, (bgr >> 16) & 0xff));
    };
    // The point is the left end of the text's base line and not its top, which is why callers add
    // 12 to 14 to the top of a row. The pen stays changed after the call.
    auto textLine
        = [&](const QPoint &at, const QString &text, const QColor &colour = QColor(0x1e, 0x25, 0x33)) {
              p.setPen(colour);
              p.drawText(at, text);
          };
    // Finds the child in laidOut and places it for the given window size. The rectangle is
    // relative to the window, so callers move it by the window's origin. A pair that is not in the
    // table gives an empty rectangle at (0, 0).
    auto laidOutRect = [&](const QByteArray &w, const QByteArray &section, const QSize &size) {
        for (const LaidOut &child : laidOut) {
            if (child.window == w && child.section == section) {
                const QSize own = child.first.width() ? child.first.size() : buttonSize(section);
                QRect r(QPoint(), size);
                ChildPlacer(section).CalcGeometry(r, own.width(), own.height());
                return r;
            }
        }
        return QRect();
    };
    auto buttonRow = [&](const QPoint &at, const QByteArrayList &sections, const char *state) {
        int x = at.x();
        for (const QByteArray &s : sections) {
            const QImage b = image(s, state);
            // Centres each picture in a row 20 high: one of 16 starts 2 pixels lower.
            p.drawImage(QPoint(x, at.y() + (20 - b.height()) / 2), b.isNull() ? image(s, "button_up") : b);
            x += b.width();
        }
    };

    // The main window, at its background size and grown.
    const QByteArray main("main_window");
    // The second size shows the stretched background and the children that move with the edges.
    // After the loop x stands to the right of both windows, where the chat window is drawn.
    const QList<QSize> mainSizes = { backgroundSize(main), backgroundSize(main) + QSize(60, 70) };
    int x = 20;
    for (const QSize &size : mainSizes) {
        const QPoint o(x, 20);
        p.drawImage(o,
            stretched(image(main, "background"), size, m_skin->GetLong("main_window", "resize_line_x"),
                m_skin->GetLong("main_window", "resize_line_y")));
        titleButtons(main, o, size.width());
        p.drawImage(o + QPoint(182, 9), image("icons", "star"));
        const QRect toolbar = laidOutRect(main, "main_tollbar", size).translated(o);
        fillArea(toolbar, "main_tollbar");
        int y = toolbar.top();
        for (const QString &link :
            m_skin->GetString("main_tollbar", "children_objects").split(QLatin1Char('|'))) {
            // The first link is drawn as if the pointer were over it, so the sheet shows that
            // state in place as well.
            p.drawImage(QPoint(toolbar.left(), y),
                image(link.toLatin1(), y == toolbar.top() ? "button_over" : "button_up"));
            y += buttonSize(link.toLatin1()).height() + 2;
        }
        buttonRow(o + QPoint(58, 30),
            { "main_menu_system_button", "main_menu_system_arrow", "main_menu_file_button",
                "main_menu_edit_button", "main_menu_view_button", "main_menu_help_button" },
            "button_up");
        int nx = o.x() + 58;
        const QByteArrayList bar = { "main_msgr_menu_all", "main_msgr_menu_msn", "main_msgr_menu_icq",
            "main_msgr_menu_yahoo", "main_msgr_menu_aol" };
        for (int i = 0; i < bar.size(); ++i) {
            // The third button is drawn pressed and the fifth disabled, so one bar shows three
            // states side by side.
            const char *state = i == 2 ? "button_down" : i == 4 ? "button_disabled" : "button_up";
            p.drawImage(QPoint(nx, o.y() + 51), image(bar[i], state));
            nx += buttonSize(bar[i]).width();
        }
        const QRect list = laidOutRect(main, "contact_list", size).translated(o);
        fillArea(list, "contact_list");
        int ry = list.top();
        // group and contact both advance ry, which they share by reference, so the order of the
        // calls below is the order of the rows.
        auto group = [&](const QString &name, bool open) {
            const QImage g = image("contact_group", open ? "expanded" : "collapsed");
            const int line = m_skin->GetLong(
                "contact_group", open ? "expanded_resize_line_x" : "collapsed_resize_line_x");
            // Only the width is stretched. With the row line at the last row and the height
            // unchanged, the second pass of stretched puts that row back where it was and repeats
            // nothing.
            p.drawImage(
                QPoint(list.left(), ry), stretched(g, QSize(list.width(), g.height()), line, g.height() - 1));
            textLine(QPoint(list.left() + 16, ry + 14), name, Qt::black);
            ry += 19;
        };
        auto contact = [&](const QByteArray &icon, const QString &name, bool star = false) {
            p.drawImage(QPoint(list.left() + 18, ry + 1), image("icons", icon));
            textLine(QPoint(list.left() + 38, ry + 13), name);
            // The star's place depends on the width of the name in the painter's present font, so
            // the font must not change between the two.
            if (star)
                p.drawImage(QPoint(list.left() + 40 + p.fontMetrics().horizontalAdvance(name), ry + 1),
                    image("icons", "star"));
            ry += 18;
        };
        group(QStringLiteral("Online (4)"), true);
        contact("trans_online", QStringLiteral("Alice"));
        contact("trans_away", QStringLiteral("Bob"), true);
        contact("icq_xa", QStringLiteral("Carol (ICQ)"));
        contact("msn_dnd", QStringLiteral("Dave (MSN)"));
        group(QStringLiteral("Friends (2)"), true);
        contact("yahoo_online", QStringLiteral("Erin (Yahoo)"));
        contact("aim_away", QStringLiteral("Frank (AIM)"));
        group(QStringLiteral("Offline (12)"), false);
        for (const char *b : { "add_contact", "search_users", "search_button" })
            p.drawImage(laidOutRect(main, b, size).translated(o).topLeft(), image(b, "button_up"));
        const QRect search = laidOutRect(main, "edit_control", size).translated(o);
        fillArea(search, "edit_control");
        textLine(search.topLeft() + QPoint(2, 13), QStringLiteral("Search the web"), QColor(59, 92, 122));
        p.drawImage(laidOutRect(main, "photo", size).translated(o).topLeft(), image("photo", "background"));
        p.drawImage(laidOutRect(main, "banner", size).translated(o).topLeft(), image("banner", "background"));
        x += size.width() + 20;
    }

    // The chat windows.
    for (const QByteArray &w : { QByteArray("chat_dialog"), QByteArray("groupchat_dialog") }) {
        const bool group = w == "groupchat_dialog";
        // Turns chat_log into groupchat_log and font_button into groupfont_button. The photo and
        // banner sections do not follow this pattern and are named separately below.
        const QByteArray prefix = group ? "group" : "";
        const QSize size = backgroundSize(w);
        const QPoint o = group ? QPoint(20, 480) : QPoint(x, 20);
        p.drawImage(o, image(w, "background"));
        titleButtons(w, o, size.width());
        buttonRow(o + QPoint(58, 30),
            { "main_menu_system_button", "main_menu_system_arrow", "main_menu_file_button",
                "main_menu_edit_button", "main_menu_view_button", "main_menu_help_button" },
            "button_up");
        const QRect log = laidOutRect(w, prefix + "chat_log", size).translated(o);
        fillArea(log, prefix + "chat_log");
        textLine(log.topLeft() + QPoint(4, 14), QStringLiteral("Alice (12:01): are we still on for lunch?"));
        textLine(log.topLeft() + QPoint(4, 30), QStringLiteral("Me (12:02): yes, see you at one"));
        p.drawImage(log.topLeft() + QPoint(180, 19), image("image_e01", "button_up"));
        const QRect input = laidOutRect(w, prefix + "chat_edit", size).translated(o);
        fillArea(input, prefix + "chat_edit");
        textLine(
            input.topLeft() + QPoint(3, 14), QStringLiteral("Typing a reply..."), QColor(0x6b, 0x76, 0x89));
        p.drawImage(laidOutRect(w, prefix + "color_gradient", size).translated(o).topLeft(),
            image(prefix + "color_gradient", "background"));
        QByteArrayList tools = { prefix + "emotion_button", prefix + "font_button", prefix + "file_button" };
        // laidOut has no history_button for the group window, so drawing it there would put it in
        // the window's top left corner.
        if (!group)
            tools << "history_button";
        for (const QByteArray &b : tools)
            p.drawImage(laidOutRect(w, b, size).translated(o).topLeft(),
                image(b, b.contains("file") && group ? "button_disabled" : "button_up"));
        p.drawImage(laidOutRect(w, "cphoto", size).translated(o).topLeft(), image("cphoto", "background"));
        const QByteArray bannerSection = group ? "gcbanner" : "cbanner";
        p.drawImage(
            laidOutRect(w, bannerSection, size).translated(o).topLeft(), image(bannerSection, "background"));
        if (group) {
            const QRect users = laidOutRect(w, "groupchat_userlist", size).translated(o);
            fillArea(users, "groupchat_userlist");
            int uy = users.top() + 2;
            for (const auto &[role, nick] : QList<QPair<QByteArray, QString>> {
                     { "gc_owner", QStringLiteral("Zed") }, { "gc_moderator", QStringLiteral("Bob") },
                     { "gc_", QStringLiteral("Ann") }, { "gc_banned", QStringLiteral("spammer") } }) {
                p.drawImage(QPoint(users.left() + 2, uy), image("icons", role));
                textLine(QPoint(users.left() + 22, uy + 12), nick);
                uy += 18;
            }
        } else {
            QFont bold = label;
            bold.setBold(true);
            // The lines of text hang on the window's bottom edge: in a window 365 high, top lies
            // 365 - 1 - 84 = 280 below its origin.
            const int top = o.y() + size.height() - 1 - 84;
            p.setFont(bold);
            textLine(QPoint(o.x() + 130, top + 12), QStringLiteral("Name:"));
            textLine(QPoint(o.x() + 130, top + 40), QStringLiteral("Status:"));
            // Back to the plain font for the values; what is drawn later on the sheet relies on
            // this too.
            p.setFont(label);
            textLine(QPoint(o.x() + 170, top + 12), QStringLiteral("Alice"));
            textLine(QPoint(o.x() + 130, top + 26), QStringLiteral("Tessaline"));
            textLine(QPoint(o.x() + 178, top + 40), QStringLiteral("Typing"));
        }
        if (!group)
            x = 20;
    }

    // The dialogs with their buttons in place.
    int dx = 540;
    int dy = 480;
    int rowHeight = 0;
    for (const QByteArray &w : { QByteArray("logon_screen"), QByteArray("create_profile"),
             QByteArray("file_snd"), QByteArray("file_rec"), QByteArray("update_dlg"),
             QByteArray("popup_window"), QByteArray("smile_dialog") }) {
        const QSize size = backgroundSize(w);
        // Dialogs fill a row from the left and start a new one when the next would pass x 1290.
        // The new row begins 20 pixels below the tallest dialog of the last one, which is why
        // rowHeight is kept and then reset.
        if (dx + size.width() > sheet.width() - 10) {
            dx = 540;
            dy += rowHeight + 20;
            rowHeight = 0;
        }
        rowHeight = qMax(rowHeight, size.height());
        const QPoint o(dx, dy);
        p.drawImage(o, image(w, "background"));
        titleButtons(w, o, size.width());
        for (const Fixed &child : fixedChildren) {
            // button_save has the same place as button_register and would be painted over it.
            if (child.window != w || child.section == "button_save")
                continue;
            if (child.section.isEmpty())
                p.fillRect(child.rect.translated(o), QColor(0xe8, 0xee, 0xfb));
            else
                p.drawImage(o + child.rect.topLeft(), image(child.section, "button_up"));
        }
        if (w == "smile_dialog") {
            const QByteArrayList faces = emoticonSections();
            // The index becomes column i % 6 and row i / 6: number 7 lands at (4 + 19, 4 + 19) =
            // (23, 23), and that one is drawn in its hover state.
            for (int i = 0; i < faces.size(); ++i)
                p.drawImage(o + QPoint(4 + 19 * (i % 6), 4 + 19 * (i / 6)),
                    image(faces[i], i == 7 ? "button_over" : "button_up"));
        }
        if (w == "popup_window") {
            textLine(o + QPoint(50, 40), QStringLiteral("Message From:"));
            textLine(o + QPoint(72, 64), QStringLiteral("Alice"));
        }
        dx += size.width() + 16;
    }

    // Icons, enlarged so that their pixels can be judged.
    const int scale = 3;
    const QPoint icons(20, 1160);
    textLine(
        icons + QPoint(0, -6), QStringLiteral("offline  online  away  xa  dnd (trans icq aim msn yahoo)"));
    for (int r = 0; r < statusRows.size(); ++r) {
        for (int c = 0; c < statusColumns.size(); ++c) {
            const QImage icon = image("icons", statusRows[r] + '_' + statusColumns[c]);
            // Enlarged, the icon is 16 * 3 = 48 wide. The plain copy starts at 52 and ends at 68,
            // which keeps it inside the 72 pixel step.
            p.drawImage(QRect(icons + QPoint(c * 72, r * 56), icon.size() * scale), icon);
            p.drawImage(icons + QPoint(c * 72 + 52, r * 56 + 32), icon);
        }
    }
    int ix = icons.x() + 380;
    int iy = icons.y();
    for (const char *key : { "icon_48", "star", "password", "remove", "gc_owner", "gc_moderator", "gc_banned",
             "gc_", "main", "message", "system" }) {
        const QImage icon = image("icons", key);
        // The enlarged width decides on the line break, since strips of several frames are much
        // wider than single icons.
        if (ix + icon.width() * scale > 1280) {
            ix = icons.x() + 380;
            iy += 160;
        }
        p.drawImage(QRect(QPoint(ix, iy), icon.size() * scale), icon);
        p.drawImage(QPoint(ix, iy + icon.height() * scale + 4), icon);
        ix += icon.width() * scale + 16;
    }
    const QByteArrayList faces = emoticonSections();
    for (int i = 0; i < faces.size(); ++i) {
        const QImage face = image(faces[i], "button_up");
        // Eighteen faces make a row, so number 18 starts the second one at y 1470 + 66 = 1536. An
        // 18 pixel face is 54 wide when enlarged and fits the 60 pixel step.
        p.drawImage(QRect(QPoint(20 + (i % 18) * 60, 1470 + (i / 18) * 66), face.size() * scale), face);
        p.drawImage(QPoint(20 + (i % 18) * 60 + 40, 1470 + (i / 18) * 66 + 40), face);
    }

    // Every button in its states: up, over, down, disabled.
    int bx = 20;
    int by = 1620;
    for (const QByteArray &b : buttonSections) {
        // The width of all states is added up before anything is drawn, because the line break and
        // the ground behind the buttons both need it. A missing state adds only its gap of 4.
        int width = 0;
        for (const char *state : { "button_up", "button_over", "button_down", "button_disabled" })
            width += image(b, state).width() * 2 + 4;
        if (bx + width > sheet.width() - 10) {
            bx = 20;
            by += 56;
        }
        p.fillRect(QRect(bx - 2, by - 2, width, buttonSize(b).height() * 2 + 4),
            b.startsWith("system") || b.startsWith("main_toolbar") ? QColor(0x1f, 0x2a, 0x44)
                                                                   : QColor(Qt::white));
        for (const char *state : { "button_up", "button_over", "button_down", "button_disabled" }) {
            const QImage s = image(b, state);
            // A state that the skin leaves out takes no room, so the remaining states move up to
            // the left.
            if (s.isNull())
                continue;
            p.drawImage(QRect(QPoint(bx, by), s.size() * 2), s);
            bx += s.width() * 2 + 4;
        }
        bx += 12;
    }
    // Ends the painter explicitly, so that all drawing has reached the image before it is saved.
    p.end();

    // The sheet goes one folder above the program and replaces the one from the last run; the path
    // is printed so that it can be found.
    const QString path
        = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../skin-sheet.png"));
    QVERIFY(sheet.save(path, "PNG"));
    qInfo("sheet: %s", qPrintable(path));
}

QTEST_MAIN(TestDefaultSkin)
#include "tst_defaultskin.moc"
