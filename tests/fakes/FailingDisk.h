#pragma once

// A folder in which writes fail the way a real disk fails them, by kind:
//   "limit"      the disk fills up on any account (FullDisk: EFBIG);
//   "full"       a small file system mounted on the folder, filled (ENOSPC);
//   "read-only"  a small file system mounted on the folder read-only (EROFS);
//   "locked"     no file can be made in the folder (LockedFolder).
// Mounting needs the super-user; elsewhere those kinds are skipped. While a
// mount lives it hides what the folder held.
//
//     FailingDisk disk(historyDir(), "read-only");
//     if (disk.isSkipped())
//         QSKIP(qPrintable(disk.reason()));
//     QVERIFY2(disk.isReady(), qPrintable(disk.reason()));

#include "tests/fakes/FullDisk.h"
#include "tests/fakes/LockedFolder.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/mount.h>
#include <unistd.h>

// Writes the file "filler" in the folder until a write fails; the error
// number of that failure (ENOSPC once the file system has no block left),
// or of the file that could not be made.
inline int fillWithFiller(const QByteArray &folder)
{
    const int fd = ::open((folder + "/filler").constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return errno;
    const QByteArray block(4096, 'f');
    int failure = 0;
    while (failure == 0) {
        if (::write(fd, block.constData(), size_t(block.size())) < 0)
            failure = errno;
    }
    ::close(fd);
    return failure;
}

class FailingDisk
{
public:
    FailingDisk(const QString &folder, const QString &kind)
        : m_folder(QFile::encodeName(folder))
    {
        if (kind == QLatin1String("limit")) {
            m_full = std::make_unique<FullDisk>(10);
            m_ready = m_full->isActive();
            if (!m_ready)
                m_reason = QStringLiteral("the file size limit cannot be set");
        } else if (kind == QLatin1String("locked")) {
            m_locked = std::make_unique<LockedFolder>(folder);
            m_ready = m_locked->isLocked();
            m_reason = m_locked->reason();
        } else if (kind == QLatin1String("full") || kind == QLatin1String("read-only")) {
            if (geteuid() != 0 || ::mount("tmpfs", m_folder.constData(), "tmpfs", 0, "size=64k") != 0) {
                m_skipped = true;
                m_reason
                    = QStringLiteral("no small file system can be mounted here (it needs the super-user)");
                return;
            }
            m_mounted = true;
            m_ready = kind == QLatin1String("full") ? fill() : remountReadOnly();
        } else {
            m_reason = QStringLiteral("no such kind of failing disk: ") + kind;
        }
    }
    ~FailingDisk()
    {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    FailingDisk(const FailingDisk &) = delete;
    FailingDisk &operator=(const FailingDisk &) = delete;

    bool isReady() const { return m_ready; }
    bool isSkipped() const { return m_skipped; }
    // Why the disk is not ready or the kind is skipped.
    QString reason() const { return m_reason; }

private:
    bool fill()
    {
        const int failure = fillWithFiller(m_folder);
        if (failure != ENOSPC)
            m_reason = QStringLiteral("the small file system cannot be filled: %1")
                           .arg(QString::fromLocal8Bit(std::strerror(failure)));
        return failure == ENOSPC;
    }
    bool remountReadOnly()
    {
        if (::mount(nullptr, m_folder.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0)
            return true;
        m_reason = QStringLiteral("the small file system cannot be made read-only: %1")
                       .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }

    QByteArray m_folder;
    std::unique_ptr<FullDisk> m_full;
    std::unique_ptr<LockedFolder> m_locked;
    bool m_mounted = false;
    bool m_ready = false;
    bool m_skipped = false;
    QString m_reason;
};

// Each kind with the words a write that fails on it is told in, as a test's
// data rows: the columns "disk" and "reason".
inline void addFailingDiskRows()
{
    QTest::addColumn<QString>("disk");
    QTest::addColumn<QString>("reason");
    QTest::newRow("full: a file size limit") << "limit"
                                             << "the disk is full";
    QTest::newRow("full: a full file system") << "full"
                                              << "the disk is full";
    QTest::newRow("read-only disk") << "read-only"
                                    << "the disk is read-only";
    QTest::newRow("locked folder") << "locked"
                                   << "there is no permission to write there";
}
