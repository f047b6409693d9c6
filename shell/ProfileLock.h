#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

// Keeps a profile to one running copy of the program: a lock file in the
// profile's folder, taken before the profile's files are read and given up
// after its last save, and beside it, once the holder's profile has begun to
// end, a marker naming the holder's process, so that a copy started in the
// meantime waits for it instead of being refused. A lock whose process is
// gone is stale and taken over.
class ProfileLock : public QObject
{
    Q_OBJECT
public:
    enum class State {
        Taken, // this copy holds the profile
        Ending, // another running copy holds it and is ending
        Running, // another running copy holds it and runs it
        Unavailable, // no lock can be made there (a read-only or full disk)
    };
    Q_ENUM(State)

    explicit ProfileLock(const QString &folder, QObject *parent = nullptr);
    ~ProfileLock() override;

    // Takes the lock when it is free; otherwise says who holds it. Asked
    // again, it tries again.
    State tryTake();
    // The process of the other copy that held the profile at the last try.
    qint64 holder() const { return m_holder; }

public slots:
    // The profile this copy holds has begun to end.
    void markEnding();

private:
    QString markerPath() const;
    qint64 markedProcess() const;

    QLockFile m_lock;
    QString m_folder;
    qint64 m_holder = 0;
    bool m_marked = false;
};
