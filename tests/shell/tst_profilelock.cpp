#include <QtTest>

#include "shell/ProfileLock.h"
#include "tests/fakes/LockedFolder.h"

#include <QProcess>

#include <memory>

// A profile held by one copy of the program: what another copy learns of it
// (free, running, ending, a lock or a marker left by a copy that is gone).
class TestProfileLock : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;

    QString folder() const { return m_dir->path(); }

    // A process that has ended: no process runs under its number.
    static qint64 goneProcess()
    {
        QProcess gone;
        gone.start(QStringLiteral("true"), QStringList());
        if (!gone.waitForStarted(10000))
            return 0;
        const qint64 pid = gone.processId();
        gone.waitForFinished(10000);
        return pid;
    }

    // The lock file as a copy that ended without giving it up left it.
    void leaveLockOf(qint64 pid)
    {
        const QString path = folder() + QStringLiteral("/tlm.lock");
        QByteArray contents;
        {
            QLockFile own(path);
            QVERIFY(own.tryLock(0));
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            contents = file.readAll();
        }
        contents = QByteArray::number(pid) + contents.mid(contents.indexOf('\n'));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(contents) == contents.size());
    }

    static void writeMarker(const QString &path, qint64 pid)
    {
        QFile marker(path);
        QVERIFY(marker.open(QIODevice::WriteOnly));
        QVERIFY(marker.write(QByteArray::number(pid)) > 0);
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void whatAnotherCopySees_data()
    {
        QTest::addColumn<QString>("holder");
        QTest::addColumn<int>("state");
        QTest::newRow("free") << "none" << int(ProfileLock::State::Taken);
        QTest::newRow("running") << "running" << int(ProfileLock::State::Running);
        QTest::newRow("ending") << "ending" << int(ProfileLock::State::Ending);
        QTest::newRow("running, an earlier holder's marker")
            << "running, old marker" << int(ProfileLock::State::Running);
        QTest::newRow("lock of a copy that is gone") << "gone" << int(ProfileLock::State::Taken);
        QTest::newRow("ending marker of a copy that is gone")
            << "gone, marker" << int(ProfileLock::State::Taken);
    }
    void whatAnotherCopySees()
    {
        QFETCH(QString, holder);
        QFETCH(int, state);
        // Another copy is this process through a lock of its own: its
        // process runs, as another copy's does.
        std::unique_ptr<ProfileLock> other;
        if (holder.startsWith(QLatin1String("running")) || holder == QLatin1String("ending")) {
            other = std::make_unique<ProfileLock>(folder());
            QCOMPARE(other->tryTake(), ProfileLock::State::Taken);
        }
        if (holder == QLatin1String("ending"))
            other->markEnding();
        const qint64 gone = goneProcess();
        QVERIFY(gone > 0);
        if (holder == QLatin1String("running, old marker"))
            writeMarker(folder() + QStringLiteral("/tlm.ending"), gone);
        if (holder.startsWith(QLatin1String("gone")))
            leaveLockOf(gone);
        if (holder == QLatin1String("gone, marker"))
            writeMarker(folder() + QStringLiteral("/tlm.ending"), gone);

        ProfileLock lock(folder());
        QCOMPARE(int(lock.tryTake()), state);
        if (other)
            QCOMPARE(lock.holder(), QCoreApplication::applicationPid());
        if (state != int(ProfileLock::State::Taken))
            QCOMPARE(int(lock.tryTake()), state);
    }

    // Given up with the holder's end: the next copy takes it, and the
    // holder's marker goes with it.
    void freedWhenTheHolderGoes()
    {
        auto holder = std::make_unique<ProfileLock>(folder());
        QCOMPARE(holder->tryTake(), ProfileLock::State::Taken);
        holder->markEnding();
        QVERIFY(QFile::exists(folder() + QStringLiteral("/tlm.ending")));
        ProfileLock next(folder());
        QCOMPARE(next.tryTake(), ProfileLock::State::Ending);
        holder.reset();
        QCOMPARE(next.tryTake(), ProfileLock::State::Taken);
        QVERIFY(!QFile::exists(folder() + QStringLiteral("/tlm.ending")));
        // Running now, not ending: the marker is not the new holder's.
        ProfileLock third(folder());
        QCOMPARE(third.tryTake(), ProfileLock::State::Running);
    }

    // A folder where no file can be made (a read-only disk) holds no lock:
    // the profile opens without one rather than not at all.
    void noLockInAFolderThatCannotHoldOne()
    {
        LockedFolder locked(folder());
        QVERIFY2(locked.isLocked(), qPrintable(locked.reason()));
        ProfileLock lock(folder());
        QCOMPARE(lock.tryTake(), ProfileLock::State::Unavailable);
    }
};

QTEST_MAIN(TestProfileLock)
#include "tst_profilelock.moc"
