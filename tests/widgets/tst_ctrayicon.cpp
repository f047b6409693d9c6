/*
 * Drives CTrayIcon against FakeDesktop, whose trays list gains one FakeTray for each time the icon
 * is put on the desktop. The first test follows icon and tip through show, change, hide and show
 * again. The second sends one click through the fake tray per table row and compares three
 * outlets: the icon's signals, the menu, and the mouse events an event filter sees. A FakeDesktop
 * has to exist before the icon is shown, so both tests create it first.
 */
#include <QtTest>

#include "tests/fakes/FakeDesktop.h"
#include "widgets/CTrayIcon.h"

#include <QMenu>

// The notification-area icon over the desktop's tray: what it shows, and
// what the user's clicks on it give.

namespace
{

QPixmap solid(QColor colour)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(colour);
    return pixmap;
}

// Records the mouse events the icon receives, as an event filter would.
struct EventLog : QObject {
    QList<QEvent::Type> types;
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The range test relies on the numeric order of QEvent::Type, where press, release, double
        // click and move are neighbours; other events, such as a tool tip request, are left out of
        // the log.
        if (event->type() >= QEvent::MouseButtonPress && event->type() <= QEvent::MouseMove)
            types << event->type();
        // False passes the event on, so logging does not keep the icon from handling the click.
        return false;
    }
};

} // namespace

class TestCTrayIcon : public QObject
{
    Q_OBJECT

private slots:
    void showsIconAndTip()
    {
        FakeDesktop desktop;
        CTrayIcon icon(solid(Qt::red), QString(100, QLatin1Char('x')));
        QVERIFY(desktop.trays.isEmpty()); // nothing until shown
        icon.show();
        // Showing an icon that is already shown must not put a second tray on the desktop.
        icon.show();
        QCOMPARE(desktop.trays.size(), 1);
        FakeTray *tray = desktop.trays.at(0);
        QVERIFY(tray->visible);
        // The cut is made for the tray alone: of 100 characters it gets 63, while the icon still
        // returns the full text.
        QCOMPARE(tray->toolTip, QString(63, QLatin1Char('x'))); // the desktop's limit
        QCOMPARE(icon.toolTip(), QString(100, QLatin1Char('x')));
        QCOMPARE(tray->icon.toImage(), solid(Qt::red).toImage());

        icon.setIcon(solid(Qt::blue));
        icon.setToolTip(QString());
        QCOMPARE(tray->icon.toImage(), solid(Qt::blue).toImage());
        QCOMPARE(tray->toolTip, QString());

        // A QPointer turns null when its object is deleted, so it can tell that hide() destroyed
        // the tray. The plain pointer above dangles from then on.
        QPointer<FakeTray> shown = desktop.trays.at(0);
        icon.hide();
        QVERIFY(!shown);
        QVERIFY(!icon.isShown());
        // Kept while hidden, shown at the next show.
        icon.setToolTip(QStringLiteral("Online"));
        icon.show();
        // The list keeps the entry of the destroyed tray, so the new one is at index 1 and entry 0
        // must not be followed.
        QCOMPARE(desktop.trays.size(), 2);
        QCOMPARE(desktop.trays.at(1)->toolTip, QStringLiteral("Online"));
        QCOMPARE(desktop.trays.at(1)->icon.toImage(), solid(Qt::blue).toImage());
    }

    void clicks_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("doubleClick");
        QTest::addColumn<bool>("withMenu");
        QTest::addColumn<QList<int>>("clicked"); // buttons of the clicked signals
        QTest::addColumn<int>("doubleClicked");
        QTest::addColumn<bool>("menuShown");
        // The numbers in the clicked column are Qt::MouseButton values: 1 is the left button, 4
        // the middle one.
        QTest::newRow("left") << int(Qt::LeftButton) << false << true << QList<int> { 1 } << 0 << false;
        QTest::newRow("middle") << int(Qt::MiddleButton) << false << true << QList<int> { 4 } << 0 << false;
        // A double click still gives one clicked, and only the left button adds doubleClicked; the
        // next row has the middle button give clicked alone.
        QTest::newRow("left double") << int(Qt::LeftButton) << true << true << QList<int> { 1 } << 1 << false;
        QTest::newRow("middle double")
            << int(Qt::MiddleButton) << true << false << QList<int> { 4 } << 0 << false;
        QTest::newRow("right with menu")
            << int(Qt::RightButton) << false << true << QList<int> {} << 0 << true;
        QTest::newRow("right without menu")
            << int(Qt::RightButton) << false << false << QList<int> {} << 0 << false;
    }

    void clicks()
    {
        QFETCH(int, button);
        QFETCH(bool, doubleClick);
        QFETCH(bool, withMenu);
        QFETCH(QList<int>, clicked);
        QFETCH(int, doubleClicked);
        QFETCH(bool, menuShown);
        FakeDesktop desktop;
        QMenu menu;
        menu.addAction(QStringLiteral("Exit"));
        CTrayIcon icon(solid(Qt::red), QStringLiteral("TLM"), withMenu ? &menu : nullptr);
        icon.show();
        EventLog log;
        icon.installEventFilter(&log);
        QList<int> clicks;
        QList<QPoint> places;
        connect(&icon, &CTrayIcon::clicked, this, [&](const QPoint &at, int b) {
            clicks << b;
            places << at;
        });
        QSignalSpy doubles(&icon, &CTrayIcon::doubleClicked);
        desktop.trays.at(0)->click(Qt::MouseButton(button), doubleClick, QPoint(300, 200));
        QCOMPARE(clicks, clicked);
        // Rows that expect no clicked signal leave places empty, and the loop then checks nothing.
        for (const QPoint &at : places)
            QCOMPARE(at, QPoint(300, 200));
        QCOMPARE(doubles.count(), doubleClicked);
        if (doubleClicked)
            QCOMPARE(doubles.at(0).at(0).toPoint(), QPoint(300, 200));
        QCOMPARE(menu.isVisible(), menuShown);
        // Event filters see the clicks as mouse events: a double click is
        // followed by its release.
        QCOMPARE(log.types,
            doubleClick ? (QList<QEvent::Type> { QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease })
                        : QList<QEvent::Type> { QEvent::MouseButtonRelease });
        // The row with the right button and a menu leaves the popup open.
        menu.hide();
    }
};

QTEST_MAIN(TestCTrayIcon)
#include "tst_ctrayicon.moc"
