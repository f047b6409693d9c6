#include "shell/ProfileLock.h"

#include "Common/base/DebugLog.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

ProfileLock::ProfileLock(const QString &folder, QObject *parent)
    : QObject(parent)
    , m_lock(folder + QStringLiteral("/tlm.lock"))
    , m_folder(folder)
{
    // Only a holder that has gone makes the lock stale, however long a
    // profile has been open.
    m_lock.setStaleLockTime(0);
}

ProfileLock::~ProfileLock()
{
    if (!m_lock.isLocked())
        return;
    m_lock.unlock();
    // Removed only after the lock: a copy that looks in between sees a free
    // profile, never a held one without its marker, which it would refuse.
    if (m_marked && markedProcess() == QCoreApplication::applicationPid())
        QFile::remove(markerPath());
}

ProfileLock::State ProfileLock::tryTake()
{
    m_holder = 0;
    if (m_lock.isLocked())
        return State::Taken;
    // The second round follows a lock file that named no holder.
    for (int round = 0; round < 2; ++round) {
        if (m_lock.tryLock(0))
            return State::Taken;
        if (m_lock.error() != QLockFile::LockFailedError) {
            debugLog(DebugHighLevel,
                QStringLiteral("ProfileLock: no lock can be made in %1; the profile opens without one\n")
                    .arg(m_folder));
            return State::Unavailable;
        }
        QString host;
        QString program;
        if (m_lock.getLockInfo(&m_holder, &host, &program) && m_holder > 0) {
            // A marker left by an earlier holder that ended without removing
            // it names another process.
            return markedProcess() == m_holder ? State::Ending : State::Running;
        }
        // Given up since the try, or a file that names no copy (left empty or
        // cut short by one that died while making it): free. A copy that is
        // still writing its lock holds the file, which keeps it from being
        // removed.
        m_holder = 0;
        (void)m_lock.removeStaleLockFile();
    }
    // A copy is making the lock right now: what it is shows at the next try.
    return State::Ending;
}

void ProfileLock::markEnding()
{
    if (!m_lock.isLocked() || m_marked)
        return;
    m_marked = true;
    // Unbuffered, so that a full disk fails the write instead of passing
    // unseen through the commit's flush.
    QSaveFile marker(markerPath());
    const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid());
    if (!marker.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || marker.write(pid) != pid.size()
        || !marker.commit())
        debugLog(DebugHighLevel,
            QStringLiteral("ProfileLock: unable to write %1: %2\n").arg(markerPath(), marker.errorString()));
}

QString ProfileLock::markerPath() const
{
    return m_folder + QStringLiteral("/tlm.ending");
}

qint64 ProfileLock::markedProcess() const
{
    QFile marker(markerPath());
    if (!marker.open(QIODevice::ReadOnly))
        return 0;
    return marker.read(32).trimmed().toLongLong();
}
