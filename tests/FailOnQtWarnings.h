#pragma once

// Qt reports a wiring or widget fault only as a warning and then goes on: a
// connect that names no such signal or gets a null object, a widget or
// layout used the wrong way, a spy that cannot record an argument, a format
// missing its argument. Tests that set up windows and sessions call this at
// the start of each test function (their fixture's per-test set-up or
// init) so that such a warning fails the test; a warning a test expects is
// taken with QTest::ignoreMessage first.
//
// Only Qt's own messages count: what the platform plugin says about the
// offscreen display (no raise, no window masks) and what the program logs
// for itself are no faults.

#include <QRegularExpression>
#include <QTest>

inline const QRegularExpression &qtFaultWarnings()
{
    static const QRegularExpression pattern(
        QStringLiteral("^(QObject|QMetaObject|QWidget|QLayout|Q[A-Za-z]*Layout|QPainter|QSignalSpy|QTimer"
                       "|QAction|QMenu|QTreeWidget|QAbstractItemView|QPixmap|QTextCursor|QString"
                       "|QSocketNotifier|Q(Core|Gui)?Application)\\b"));
    return pattern;
}

inline void failOnQtWarnings()
{
    QTest::failOnWarning(qtFaultWarnings());
}
