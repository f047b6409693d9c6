/*
 * Draws skinned controls, menus and windows into images and collects them on sheets that are saved
 * as PNG files. shot renders a widget whether it is on screen or not, Sheet places the pictures in
 * rows and writes them in save, and mainWindow and chatWindow build windows whose children a
 * Layout keeps in place. The DefaultSkin is made once in initTestCase and held until the test
 * object goes. The checks are coarse, such as sizes or whether a picture has more than one colour;
 * the last test also moves and resizes a real window and is skipped without an X screen.
 */
#include <QtTest>

#include "Common/SafeRichText.h"
#include "skin/BtnScrollView.h"
#include "skin/CAvatarWindow.h"
#include "skin/CMainMenu.h"
#include "skin/CSizableWindow.h"
#include "skin/CSkinEdit.h"
#include "skin/CSkinPopupMenu.h"
#include "skin/CSkinProgress.h"
#include "skin/CSkinRichEdit.h"
#include "skin/CSkinScrollButton.h"
#include "skin/CSkinWindow.h"
#include "tests/FailOnQtWarnings.h"
#include "tests/skin/DefaultSkin.h"
#include "tests/skin/WindowEvents.h"

#include <QPainter>
#include <QScreen>

// Every skinned control and window drawn with the default skin into PNG
// files under the build folder (skin-render/), for people to look at; run
// once more under Xvfb, it shows one real window on an X screen and takes
// the screen's picture.

namespace
{

QString renderFolder()
{
    const QString folder
        = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../skin-render"));
    QDir().mkpath(folder);
    return folder;
}

// Pictures side by side with their names under them, in rows.
class Sheet
{
public:
    explicit Sheet(int width = 900)
        : m_width(width)
    {
    }

    // Puts the picture at the current place and moves on by its width, at least 90 so that the
    // label has room, plus a gap of 14. A picture 100 wide at x 10 leaves the next one at x 124.
    // The 18 extra in height hold the label.
    void add(const QString &label, const QImage &picture)
    {
        // The first picture of a row is not wrapped, however wide it is; the sheet's edge then
        // cuts it off.
        if (m_x > 10 && m_x + picture.width() > m_width - 10)
            newRow();
        m_items.append({ label, picture, QPoint(m_x, m_y) });
        m_x += qMax(picture.width(), 90) + 14;
        m_rowHeight = qMax(m_rowHeight, picture.height() + 18);
    }
    void newRow()
    {
        m_x = 10;
        m_y += m_rowHeight + 10;
        m_rowHeight = 0;
    }

    bool save(const QString &name) const
    {
        QImage sheet(m_width, m_y + m_rowHeight + 20, QImage::Format_RGB32);
        sheet.fill(QColor(205, 210, 215));
        QPainter p(&sheet);
        p.setFont(QFont(QStringLiteral("DejaVu Sans"), 7));
        for (const Item &item : m_items) {
            // A chequer behind each picture shows its transparent parts.
            p.setClipRect(QRect(item.at, item.picture.size()));
            // The 8 by 8 squares may reach past the picture's right and bottom edges; the clip
            // above cuts them there, and it is lifted below so that the label can be drawn.
            for (int y = 0; y < item.picture.height(); y += 8) {
                for (int x = 0; x < item.picture.width(); x += 8)
                    p.fillRect(item.at.x() + x, item.at.y() + y, 8, 8,
                        ((x + y) / 8) % 2 ? Qt::white : Qt::lightGray);
            }
            p.setClipping(false);
            p.drawImage(item.at, item.picture);
            p.setPen(Qt::black);
            p.drawText(QRect(item.at.x(), item.at.y() + item.picture.height() + 2,
                           qMax(item.picture.width(), 90), 14),
                Qt::AlignLeft | Qt::AlignTop, item.label);
        }
        p.end();
        const QString path = QDir(renderFolder()).filePath(name + QStringLiteral(".png"));
        qInfo("rendered: %s", qPrintable(path));
        return sheet.save(path, "PNG");
    }

private:
    struct Item {
        QString label;
        QImage picture;
        QPoint at;
    };
    QList<Item> m_items;
    int m_width;
    int m_x = 10;
    int m_y = 10;
    int m_rowHeight = 0;
};

// What the widget paints, with the parts outside its shape cleared.
QImage shot(QWidget *widget)
{
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawChildren alone leaves out the window background, so what the widget does not paint
    // itself stays transparent.
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // A widget without a mask reports an empty region and is returned as rendered. With one, only
    // the pixels inside the region are copied onto a clear image.
    if (!widget->mask().isEmpty()) {
        QImage shaped(image.size(), image.format());
        shaped.fill(Qt::transparent);
        QPainter p(&shaped);
        p.setClipRegion(widget->mask());
        p.drawImage(0, 0, image);
        return shaped;
    }
    return image;
}

// Tells a drawn picture from a blank one. Every third pixel in each direction is compared with the
// one in the middle, so a difference that lies only between the samples goes unseen. Transparent
// pixels count as a colour of their own, and a null image counts as blank.
bool hasSeveralColours(const QImage &image)
{
    if (image.isNull())
        return false;
    const QRgb first = image.pixel(image.width() / 2, image.height() / 2);
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) {
            if (image.pixel(x, y) != first)
                return true;
        }
    }
    return false;
}

// Places each skinned child inside the window by its margins, the way the
// windows lay out their children on every resize.
void layOutChildren(QWidget *window, const QList<QWidget *> &children)
{
    for (QWidget *child : children) {
        // r goes in as the window's area and is read back as the child's, so ParentResize has to
        // change it in place. Each child must be a CSkinedObject as well as a QWidget: the cast
        // crosses from one to the other at run time and gives null for anything else.
        QRect r(0, 0, window->width() - 1, window->height() - 1);
        dynamic_cast<CSkinedObject *>(child)->ParentResize(r);
        child->move(r.topLeft());
        child->resize(r.size());
    }
}

// Lays the children out again whenever the window is resized.
class Layout : public QObject
{
public:
    // The window becomes the parent and deletes this object along with itself, so callers need not
    // keep the pointer. The children are placed once right here, for the size the window has at
    // this moment.
    Layout(QWidget *window, const QList<QWidget *> &children)
        : QObject(window)
        , m_children(children)
    {
        window->installEventFilter(this);
        layOutChildren(window, m_children);
    }

protected:
    // The window already has its new size when the resize event arrives. Returning false lets the
    // window handle the event too.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            layOutChildren(static_cast<QWidget *>(watched), m_children);
        return false;
    }

private:
    QList<QWidget *> m_children;
};

// Sections whose windows take the size of their background picture, which windows() checks.
const char *const TopWindows[] = { "logon_screen", "create_profile", "update_dlg", "popup_window",
    "smile_dialog", "file_snd", "file_rec" };
const char *const SizableWindows[] = { "main_window", "chat_dialog", "groupchat_dialog" };

// Besides formatting and a link, the line holds a script and an image that names a local file. It
// goes through SafeRichText::sanitize before it is drawn, so the pictures show what is left of
// them.
const QString ChatLine = QStringLiteral(
    "<b><font color=\"#2050a0\">Alice:</font></b> hello <img source=\"image_e01\"> see "
    "<a href=\"https://xmpp.org/\">xmpp.org</a><script>alert(1)</script> <img src=\"/etc/passwd\"><br>"
    "<b><font color=\"#a02020\">Bob:</font></b> <i>on my way</i> <img source=\"image_e07\"><img "
    "source=\"image_e12\">");

} // namespace

class TestSkinRender : public QObject
{
    Q_OBJECT

    std::unique_ptr<DefaultSkin> m_skin;

    // The main window with the children the skin places by margins.
    static std::unique_ptr<CSizableWindow> mainWindow(QSize grow = QSize())
    {
        auto window = std::make_unique<CSizableWindow>(
            "main_window", nullptr, "main", false, WFlag::NoBorder | WFlag::Customize | WFlag::SysMenu);
        QList<QWidget *> children;
        auto *toolbar = new CBtnScrollView("main_tollbar", window.get());
        toolbar->setGeometry(10, 26, 42, 340); // where the main window first puts it
        children << toolbar;
        auto *search = new CSkinEdit("edit_control", window.get());
        search->resize(100, 18);
        search->setText(QStringLiteral("search the web"));
        children << search;
        for (const char *section : { "add_contact", "search_users", "search_button" })
            children << new CSkinButton(section, window.get());
        children << new CAvatarWindow("photo", window.get());
        // The window takes on the skin before its children do, and the resize comes before the
        // Layout, whose constructor then places the children for the final size.
        window->OnSkinChanged();
        for (QWidget *child : children)
            dynamic_cast<CSkinedObject *>(child)->OnSkinChanged();
        window->ledOnline = true;
        window->resize(window->size() + grow);
        new Layout(window.get(), children);
        return window;
    }

    static std::unique_ptr<CSizableWindow> chatWindow(QSize grow = QSize())
    {
        auto window = std::make_unique<CSizableWindow>(
            "chat_dialog", nullptr, "chat", false, WFlag::NoBorder | WFlag::Customize | WFlag::SysMenu);
        QList<QWidget *> children;
        auto *log = new CSkinRichEdit("chat_log", window.get());
        log->setReadOnly(true);
        log->setHtml(SafeRichText::sanitize(ChatLine));
        auto *input = new CSkinRichEdit("chat_edit", window.get());
        input->setPlainText(QStringLiteral("typing a reply..."));
        children << log << input;
        for (const char *section : { "emotion_button", "font_button", "file_button", "history_button" })
            children << new CSkinButton(section, window.get());
        children << new CAvatarWindow("cphoto", window.get());
        window->OnSkinChanged();
        for (QWidget *child : children) {
            dynamic_cast<CSkinedObject *>(child)->OnSkinChanged();
            // Gives a child with little or no size at least 40 by 20 to start from; a width of 0
            // becomes 40. It comes after OnSkinChanged, so that a larger size set there is kept,
            // and before the Layout, which hands out the final one.
            child->resize(qMax(child->width(), 40), qMax(child->height(), 20));
        }
        window->resize(window->size() + grow);
        new Layout(window.get(), children);
        return window;
    }

private slots:
    void init() { failOnQtWarnings(); }
    void initTestCase()
    {
        m_skin = std::make_unique<DefaultSkin>();
        QVERIFY2(m_skin->skin(), "the default skin is built beside the program (skins/default)");
    }

    void controls()
    {
        Sheet sheet;
        const char *const buttons[] = { "button_enter", "button_cancel", "system_button_close",
            "main_menu_file_button", "add_contact", "image_e01" };
        for (const char *section : buttons) {
            for (const QString &state : { QStringLiteral("up"), QStringLiteral("over"),
                     QStringLiteral("down"), QStringLiteral("disabled") }) {
                CSkinButton button(section);
                // The button is not shown, so the mouse has to be played by an enter event sent
                // straight to it; pressed and disabled have setters.
                if (state == QLatin1String("over")) {
                    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
                    QApplication::sendEvent(&button, &enter);
                } else if (state == QLatin1String("down")) {
                    button.setDown(true);
                } else if (state == QLatin1String("disabled")) {
                    button.setEnabled(false);
                }
                QVERIFY2(!button.size().isEmpty(), section);
                sheet.add(QStringLiteral("%1 %2").arg(QLatin1String(section), state), shot(&button));
            }
            sheet.newRow();
        }
        // One percent stands for 40 MiB, so the total of 4194304000 bytes is more than a signed
        // 32-bit number holds; the first factor is a qint64 to keep the product from overflowing.
        // -1 is passed on unscaled and means that there is no progress to show.
        for (const int percent : { -1, 0, 1, 50, 100 }) {
            CSkinProgress progress("progress");
            progress.resize(220, 18);
            progress.setProgress(
                percent < 0 ? -1 : qint64(percent) * 40 * 1024 * 1024, qint64(100) * 40 * 1024 * 1024);
            const QImage picture = shot(&progress);
            QVERIFY(hasSeveralColours(picture));
            sheet.add(
                percent < 0 ? QStringLiteral("progress: none") : QStringLiteral("progress %1%").arg(percent),
                picture);
        }
        sheet.newRow();
        CSkinEdit edit("edit_control");
        edit.resize(160, 18);
        edit.setText(QStringLiteral("Search <b>&amp;</b> find"));
        sheet.add(QStringLiteral("edit_control"), shot(&edit));
        for (const char *section : { "chat_log", "chat_edit", "groupchat_log", "groupchat_edit" }) {
            CSkinRichEdit rich(section);
            rich.resize(260, 70);
            rich.setHtml(SafeRichText::sanitize(ChatLine));
            const QImage picture = shot(&rich);
            QVERIFY(hasSeveralColours(picture));
            sheet.add(QLatin1String(section), picture);
        }
        QVERIFY(sheet.save(QStringLiteral("controls")));
    }

    void windows()
    {
        Sheet sheet(1400);
        for (const char *section : TopWindows) {
            CTopSkinWindow window(section, nullptr, section, false, WFlag::NoBorder | WFlag::Customize);
            window.OnSkinChanged();
            // The background is read from the skin separately, so the window's size is compared
            // with the picture itself and not with anything the window reports about it.
            QImage background;
            m_skin->skin()->GetImage(background, section, "background");
            QCOMPARE(window.size(), background.size());
            const QImage picture = shot(&window);
            QVERIFY(hasSeveralColours(picture));
            sheet.add(QLatin1String(section), picture);
        }
        sheet.newRow();
        for (const char *section : SizableWindows) {
            CSizableWindow window(section, nullptr, section, false, WFlag::NoBorder | WFlag::Customize);
            window.OnSkinChanged();
            sheet.add(QLatin1String(section), shot(&window));
            window.resize(window.size() + QSize(120, 90));
            sheet.add(QStringLiteral("%1 grown").arg(QLatin1String(section)), shot(&window));
        }
        sheet.newRow();
        for (const char *section : { "color_gradient", "groupcolor_gradient" }) {
            // Declared before the panel, so it is destroyed after it. The panel has then left its
            // parent's children, which matters because the parent would delete a child that lives
            // on the stack.
            QWidget parent;
            CSkinWindow panel(section, &parent);
            panel.OnSkinChanged();
            QVERIFY(!panel.size().isEmpty());
            sheet.add(QLatin1String(section), shot(&panel));
        }
        for (const char *section : { "photo", "cphoto" }) {
            CAvatarWindow avatar(section);
            sheet.add(QLatin1String(section), shot(&avatar));
        }
        QVERIFY(sheet.save(QStringLiteral("windows")));
    }

    void assembledWindows()
    {
        Sheet sheet(1400);
        const auto main = mainWindow();
        sheet.add(QStringLiteral("main window"), shot(main.get()));
        // Built anew rather than resized from the first one, so its children are laid out for the
        // larger size from the start.
        const auto tall = mainWindow(QSize(60, 160));
        sheet.add(QStringLiteral("main window, resized"), shot(tall.get()));
        const auto chat = chatWindow();
        sheet.add(QStringLiteral("chat window"), shot(chat.get()));
        const auto wide = chatWindow(QSize(160, 80));
        sheet.add(QStringLiteral("chat window, resized"), shot(wide.get()));
        QVERIFY(sheet.save(QStringLiteral("assembled")));
    }

    void menusAndToolbar()
    {
        Sheet sheet;
        CMainMenu bar("main_window_menu");
        for (const char *section :
            { "main_menu_system_button", "main_menu_system_arrow", "main_menu_file_button",
                "main_menu_edit_button", "main_menu_view_button", "main_menu_help_button" })
            bar.addButton(section);
        QVERIFY(!bar.size().isEmpty());
        sheet.add(QStringLiteral("main_window_menu"), shot(&bar));
        CMainMenu networks("main_window_messenger_menu");
        for (const char *section : { "main_msgr_menu_all", "main_msgr_menu_msn", "main_msgr_menu_icq",
                 "main_msgr_menu_yahoo", "main_msgr_menu_aol" }) {
            CSkinButton *button = networks.addButton(section);
            button->setCheckable(true);
            // The conversion to QByteArray makes this a comparison of texts; two char pointers
            // would be compared by address. Only the first button ends up checked.
            button->setChecked(QByteArray(section) == "main_msgr_menu_all");
        }
        sheet.add(QStringLiteral("main_window_messenger_menu"), shot(&networks));
        CSkinPopupMenu menu("popup_menu");
        menu.addAction(QStringLiteral("Send Message"));
        menu.addAction(QStringLiteral("View History"));
        menu.addSeparator();
        menu.addAction(QStringLiteral("Remove Contact"));
        // The menu is never popped up, which would size it, so it is given its size hint by hand.
        menu.resize(menu.sizeHint());
        sheet.add(QStringLiteral("popup_menu"), shot(&menu));
        sheet.newRow();

        // At 260 high the four buttons need no scrolling; at 80 the button for scrolling down has
        // to appear.
        for (const int height : { 260, 80 }) {
            CBtnScrollView toolbar("main_tollbar");
            toolbar.resize(36, height);
            // isVisible is true only for a widget whose window is shown, so the toolbar goes on
            // screen before the check.
            toolbar.show();
            QVERIFY(QTest::qWaitForWindowExposed(&toolbar));
            QCOMPARE(toolbar.buttons().size(), 4);
            QCOMPARE(toolbar.scrollDownButton()->isVisible(), height < 100);
            sheet.add(QStringLiteral("main_tollbar %1 high").arg(height), shot(&toolbar));
        }
        QVERIFY(sheet.save(QStringLiteral("menus-toolbar")));
    }

    // Runs under Xvfb only: a real frameless, shaped window on an X screen.
    void realWindowOnXScreen()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X screen (the Xvfb run of this test)");
        const auto window = mainWindow();
        window->move(40, 30);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTest::qWait(200); // let the X server draw the shaped window
        QScreen *screen = QGuiApplication::primaryScreen();
        const QImage desktop = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
        QVERIFY(desktop.save(QDir(renderFolder()).filePath(QStringLiteral("xvfb-main-window.png")), "PNG"));
        qInfo("rendered: %s",
            qPrintable(QDir(renderFolder()).filePath(QStringLiteral("xvfb-main-window.png"))));

        // The window is where it was put and looks as it paints itself.
        const QImage own = shot(window.get()).convertToFormat(QImage::Format_RGB32);
        // The probe lies in the title band, halfway across. Its place on the screen is the
        // window's corner plus the probe, which takes one pixel of the grabbed picture for each
        // unit of geometry. Both images are RGB32, so alpha cannot make equal colours differ.
        const QPoint probe(window->width() / 2, 14);
        QCOMPARE(desktop.pixel(window->geometry().topLeft() + probe), own.pixel(probe));

        // Dragged by its title band on the X screen.
        const QPoint before = window->pos();
        dragBy(window.get(), QPoint(60, 12), QPoint(300, 40));
        // The X server moves the window in its own time, so the comparison is tried again until it
        // holds or the time runs out.
        QTRY_COMPARE(window->pos(), before + QPoint(300, 40));

        // The resize band is a window of its own on the screen.
        const QPoint grip = window->geometry().topLeft() + QPoint(window->width() - 4, window->height() - 4);
        // The grip is 4 pixels in from the right and bottom: (246, 366) in a window of 250 by 370.
        // The button stays down until the screen has been pictured, since the release ends the
        // drag; only then is the new size of 370 by 460 expected.
        sendMouse(window.get(), QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
        sendMouse(window.get(), QEvent::MouseMove, grip + QPoint(120, 90), Qt::NoButton, Qt::LeftButton);
        QTest::qWait(200);
        const QImage banded = screen->grabWindow(0).toImage();
        QVERIFY(banded.save(QDir(renderFolder()).filePath(QStringLiteral("xvfb-resize-band.png")), "PNG"));
        sendMouse(
            window.get(), QEvent::MouseButtonRelease, grip + QPoint(120, 90), Qt::LeftButton, Qt::NoButton);
        QTRY_COMPARE(window->size(), QSize(250 + 120, 370 + 90));
        QTest::qWait(200);
        const QImage grown = screen->grabWindow(0).toImage();
        QVERIFY(grown.save(QDir(renderFolder()).filePath(QStringLiteral("xvfb-resized.png")), "PNG"));
    }
};

QTEST_MAIN(TestSkinRender)
#include "tst_skinrender.moc"
