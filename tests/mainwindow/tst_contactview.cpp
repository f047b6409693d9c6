#include <QtTest>
class TestContactView : public QObject { Q_OBJECT };
QTEST_MAIN(TestContactView)
#include "tst_contactview.moc"
