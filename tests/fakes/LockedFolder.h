#pragma once

// A folder in which nothing can be created, replaced or removed while this
// object lives, for the super-user too: folder permissions stop everyone
// else, and the folder's immutable flag stops root (whom permissions do
// not). A failed save or deletion can so be shown on any account.
//
//     LockedFolder locked(folder);
//     QVERIFY2(locked.isLocked(), qPrintable(locked.reason()));
//     QVERIFY(!profile.save(folder + "/user.dat"));

#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

class LockedFolder
{
public:
    explicit LockedFolder(const QString &folder)
        : m_folder(folder)
        , m_root(geteuid() == 0)
    {
        if (!m_root) {
            m_locked = QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::ExeOwner);
            if (!m_locked)
                m_reason = QStringLiteral("the folder cannot be made read-only");
            return;
        }
        m_locked = setImmutable(true);
    }
    ~LockedFolder()
    {
        if (!m_root)
            QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        else if (m_locked)
            setImmutable(false);
    }
    LockedFolder(const LockedFolder &) = delete;
    LockedFolder &operator=(const LockedFolder &) = delete;

    bool isLocked() const { return m_locked; }
    QString reason() const { return m_reason; }

private:
    bool setImmutable(bool on)
    {
        const int fd = ::open(QFile::encodeName(m_folder).constData(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        bool ok = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (!ok)
            m_reason = QStringLiteral("the immutable flag cannot be set: %1")
                           .arg(QString::fromLocal8Bit(std::strerror(errno)));
        if (fd >= 0)
            ::close(fd);
        return ok;
    }

    QString m_folder;
    bool m_root;
    bool m_locked = false;
    QString m_reason;
};
