/*
 * Forks a child that keeps a list of processes and folders sent over a pipe and clears them away
 * when the pipe closes. Each message is one line of a letter, a space and a value: p adds a
 * process, f drops it, d adds a folder. End of file ends the child's reading loop; it then stops
 * the processes still listed before it removes the folders. start() comes first, as the other
 * calls do nothing without a pipe.
 */
#include "Guardian.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

int guardianPipe = -1;

// A write may take only part of the line, so the loop goes on from where it stopped.
void tell(const QByteArray &line)
{
    if (guardianPipe < 0)
        return;
    const QByteArray out = line + '\n';
    const char *at = out.constData();
    qsizetype left = out.size();
    while (left > 0) {
        const ssize_t n = write(guardianPipe, at, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        at += n;
        left -= n;
    }
}

// Signal 0 only tests for the process; EPERM means it exists but may not be signalled.
bool alive(pid_t pid)
{
    return kill(pid, 0) == 0 || errno == EPERM;
}

// Waits up to ms for the process to end.
bool ended(pid_t pid, int ms)
{
    for (int waited = 0; waited < ms; waited += 20) {
        if (!alive(pid))
            return true;
        const timespec pause { 0, 20 * 1000 * 1000 };
        nanosleep(&pause, nullptr);
    }
    return !alive(pid);
}

[[noreturn]] void guard(int input)
{
    // The runner's signals are the runner's; the guardian ends with it.
    for (int sig : { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE })
        signal(sig, SIG_IGN);
    std::set<pid_t> processes;
    std::vector<std::string> folders;
    // Holds a line cut by the end of a read: "p 12" and then "34\n" give process 1234.
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(input, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pending.append(buffer, size_t(n));
        size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (line.size() < 2)
                continue;
            const std::string value = line.substr(2);
            if (line[0] == 'p')
                processes.insert(pid_t(std::atoll(value.c_str())));
            else if (line[0] == 'f')
                processes.erase(pid_t(std::atoll(value.c_str())));
            else if (line[0] == 'd')
                folders.push_back(value);
        }
    }
    for (pid_t pid : processes) {
        // kill() takes 0 and negative numbers as whole groups of processes, and 1 is init.
        if (pid <= 1 || !alive(pid))
            continue;
        std::fprintf(stderr, "bench_client: stopping process %d left behind\n", int(pid));
        kill(pid, SIGTERM);
        if (!ended(pid, 3000))
            kill(pid, SIGKILL);
    }
    for (const std::string &folder : folders) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    _exit(0);
}

} // namespace

namespace Guardian
{

bool start()
{
    int ends[2];
    // Close-on-exec: a server started later must not hold the runner's end
    // open after the runner is gone.
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;
    const pid_t child = fork();
    if (child < 0) {
        close(ends[0]);
        close(ends[1]);
        return false;
    }
    if (child == 0) {
        // While the child held its own copy of the write end, it would never read end of file.
        close(ends[1]);
        guard(ends[0]);
    }
    close(ends[0]);
    guardianPipe = ends[1];
    return true;
}

void watchProcess(qint64 pid)
{
    if (pid > 0)
        tell("p " + QByteArray::number(pid));
}

void forgetProcess(qint64 pid)
{
    if (pid > 0)
        tell("f " + QByteArray::number(pid));
}

void watchFolder(const QString &path)
{
    tell("d " + QFile::encodeName(path));
}

} // namespace Guardian
