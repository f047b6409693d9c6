#pragma once

// A disk that fills up, on any account: while this object lives, no file
// of the process can grow past the given size. A write that would take a
// file beyond it writes what fits and then fails with EFBIG, the way a
// write on a full disk writes what fits and fails with ENOSPC, so the code
// under test meets the same short write and error.
//
//     FullDisk full(100);
//     QVERIFY(!profile.save(path)); // the old file is still whole

#include <csignal>
#include <sys/resource.h>

class FullDisk
{
public:
    explicit FullDisk(qint64 room)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        // The signal a process gets beyond its file size limit would end it.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = rlim_t(room);
        m_active = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FullDisk()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    bool isActive() const { return m_active; }

private:
    rlimit m_old {};
    void (*m_oldHandler)(int) = nullptr;
    bool m_active = false;
};
