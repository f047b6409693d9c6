#include <QtTest>
class TestContactProfile : public QObject { Q_OBJECT };
QTEST_MAIN(TestContactProfile)
#include "tst_contactprofile.moc"
