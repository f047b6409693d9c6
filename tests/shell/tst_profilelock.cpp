#include <QtTest>

#include "shell/ProfileLock.h"
#include "tests/fakes/LockedFolder.h"

#include <QProcess>

#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <memory>

// The lock's file calls as they reach the system, watched: a step of
// another copy can so be put at the exact moment between two of the
// holder's. Defined here, the calls of the toolkit's library come to these
// first.
namespace FileCalls
{
// After a file in the watched folder is removed: its name.
std::function<void(const QByteArray &)> afterRemoval;
// After a try to make the lock file has found it there.
std::function<void()> afterLockFound;
QByteArray folder;
bool inside = false;
int seen = 0;

bool watched(const char *path)
{
    return !inside && !folder.isEmpty() && QByteArray(path).startsWith(folder + '/');
}
QByteArray fileName(const char *path)
{
    return QByteArray(path).mid(folder.size() + 1);
}
template <typename Function> Function real(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}
} // namespace FileCalls

extern "C" int unlink(const char *path)
{
    static const auto next = FileCalls::real<int (*)(const char *)>("unlink");
    const int result = next(path);
    if (result == 0 && FileCalls::watched(path) && FileCalls::afterRemoval) {
        const int saved = errno;
        ++FileCalls::seen;
        FileCalls::inside = true;
        FileCalls::afterRemoval(FileCalls::fileName(path));
        FileCalls::inside = false;
        errno = saved;
    }
    return result;
}

extern "C" int open64(const char *path, int flags, ...)
{
    static const auto next = FileCalls::real<int (*)(const char *, int, ...)>("open64");
    mode_t mode = 0;
    if (flags & O_CREAT) {
        va_list args;
        va_start(args, flags);
        mode = mode_t(va_arg(args, int));
        va_end(args);
    }
    const int result = next(path, flags, mode);
    if (result < 0 && errno == EEXIST && (flags & O_EXCL) && FileCalls::watched(path)
        && FileCalls::fileName(path) == "tlm.lock" && FileCalls::afterLockFound) {
        const int saved = errno;
        ++FileCalls::seen;
        FileCalls::inside = true;
        std::exchange(FileCalls::afterLockFound, nullptr)();
        FileCalls::inside = false;
        errno = saved;
    }
    return result;
}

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

    void writeLockFile(const QByteArray &contents)
    {
        QFile file(folder() + QStringLiteral("/tlm.lock"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(contents), contents.size());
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
    void cleanup()
    {
        FileCalls::afterRemoval = nullptr;
        FileCalls::afterLockFound = nullptr;
        FileCalls::folder.clear();
        FileCalls::seen = 0;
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
        QTest::newRow("lock naming a process of another program")
            << "other program" << int(ProfileLock::State::Taken);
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
        QProcess otherProgram;
        if (holder == QLatin1String("other program")) {
            otherProgram.start(QStringLiteral("sleep"), { QStringLiteral("30") });
            QVERIFY(otherProgram.waitForStarted(10000));
            leaveLockOf(otherProgram.processId());
        }

        ProfileLock lock(folder());
        QCOMPARE(int(lock.tryTake()), state);
        if (other)
            QCOMPARE(lock.holder(), QCoreApplication::applicationPid());
        if (state != int(ProfileLock::State::Taken))
            QCOMPARE(int(lock.tryTake()), state);
        if (otherProgram.state() != QProcess::NotRunning) {
            otherProgram.kill();
            otherProgram.waitForFinished(10000);
        }
    }

    // A lock file that names no copy of the program (left empty, cut short
    // or garbled by a copy that died while making it, or one that names no
    // process) holds nothing: it is taken at once, not waited for.
    void lockThatNamesNoCopyIsTaken_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("blank lines") << QByteArray("\n\n\n");
        QTest::newRow("not a number") << QByteArray("tlm\ntlm\nhost\n");
        QTest::newRow("process 0") << QByteArray("0\ntlm\n") + QSysInfo::machineHostName().toUtf8() + '\n';
        QTest::newRow("a negative process")
            << QByteArray("-1\ntlm\n") + QSysInfo::machineHostName().toUtf8() + '\n';
    }
    void lockThatNamesNoCopyIsTaken()
    {
        QFETCH(QByteArray, contents);
        writeLockFile(contents);
        ProfileLock lock(folder());
        QCOMPARE(lock.tryTake(), ProfileLock::State::Taken);
        QCOMPARE(lock.holder(), 0);
        // It is this copy's now: another one sees it running.
        ProfileLock next(folder());
        QCOMPARE(next.tryTake(), ProfileLock::State::Running);
        QCOMPARE(next.holder(), QCoreApplication::applicationPid());
    }

    // A copy that looks at every step of the holder's end sees the profile
    // ending, then free, never held by a running copy: the marker goes only
    // after the lock.
    void aCopyLookingDuringTheHoldersEndNeverSeesItRunning()
    {
        auto holder = std::make_unique<ProfileLock>(folder());
        QCOMPARE(holder->tryTake(), ProfileLock::State::Taken);
        holder->markEnding();
        ProfileLock next(folder());
        QCOMPARE(next.tryTake(), ProfileLock::State::Ending);
        QList<ProfileLock::State> seen;
        QByteArrayList removed;
        FileCalls::folder = QFile::encodeName(folder());
        FileCalls::afterRemoval = [&](const QByteArray &name) {
            removed << name;
            seen << next.tryTake();
        };
        holder.reset();
        FileCalls::afterRemoval = nullptr;
        QVERIFY2(FileCalls::seen > 0, "the file calls are not watched");
        QVERIFY(!seen.contains(ProfileLock::State::Running));
        QCOMPARE(removed, QByteArrayList({ "tlm.lock", "tlm.ending" }));
        QCOMPARE(seen.first(), ProfileLock::State::Taken);
        QCOMPARE(next.tryTake(), ProfileLock::State::Taken);
    }

    // The holder gives the lock up between the try to take it and the look at
    // who holds it: the profile is free and taken at once.
    void lockGivenUpBetweenTheTryAndTheLookIsFree()
    {
        auto holder = std::make_unique<ProfileLock>(folder());
        QCOMPARE(holder->tryTake(), ProfileLock::State::Taken);
        holder->markEnding();
        FileCalls::folder = QFile::encodeName(folder());
        FileCalls::afterLockFound = [&] { holder.reset(); };
        ProfileLock next(folder());
        QCOMPARE(next.tryTake(), ProfileLock::State::Taken);
        QVERIFY2(FileCalls::seen > 0, "the file calls are not watched");
        QVERIFY(!holder);
        QCOMPARE(next.holder(), 0);
    }

    // Another copy is making its lock at this moment: every look finds the
    // file still naming no copy. This one waits for it, naming no process
    // meanwhile, and the next look tells who holds it.
    void lockBeingMadeIsWaitedFor()
    {
        const QByteArray unfinished = QByteArray("-1\ntlm\n") + QSysInfo::machineHostName().toUtf8() + '\n';
        writeLockFile(unfinished);
        FileCalls::folder = QFile::encodeName(folder());
        FileCalls::afterRemoval = [&](const QByteArray &name) {
            if (name == "tlm.lock")
                writeLockFile(unfinished);
        };
        ProfileLock lock(folder());
        const ProfileLock::State state = lock.tryTake();
        FileCalls::afterRemoval = nullptr;
        QVERIFY2(FileCalls::seen > 0, "the file calls are not watched");
        QCOMPARE(state, ProfileLock::State::Ending);
        QCOMPARE(lock.holder(), 0);

        QVERIFY(QFile::remove(folder() + QStringLiteral("/tlm.lock")));
        ProfileLock maker(folder());
        QCOMPARE(maker.tryTake(), ProfileLock::State::Taken);
        QCOMPARE(lock.tryTake(), ProfileLock::State::Running);
        QCOMPARE(lock.holder(), QCoreApplication::applicationPid());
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
