#include "spawn.h"

#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace Platform {
namespace Spawn {

namespace {

// Everything the child needs, prepared before fork(): after fork() in a
// threaded program only async-signal-safe calls are allowed.
struct Prepared
{
    QByteArray path;
    std::vector<QByteArray> argStore;
    std::vector<char*> argv;
    std::vector<QByteArray> envStore;
    std::vector<char*> envp;
    QByteArray workdir;
    Credentials credentials;

    bool prepare(const Options& options)
    {
        const QString full = resolveProgram(options.program);
        if (full.isEmpty())
            return false;
        path = QFile::encodeName(full);
        argStore.push_back(QFile::encodeName(options.program));
        for (const QString& a : options.arguments)
            argStore.push_back(a.toLocal8Bit());
        for (QByteArray& a : argStore)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (!options.inheritEnvironment) {
            for (const QString& e : options.environment)
                envStore.push_back(e.toLocal8Bit());
            for (QByteArray& e : envStore)
                envp.push_back(e.data());
            envp.push_back(nullptr);
        }
        if (!options.workingDirectory.isEmpty())
            workdir = QFile::encodeName(options.workingDirectory);
        credentials = options.credentials;
        return true;
    }
};

void writeErrorAndExit(int fd, int error)
{
    ssize_t ignored = ::write(fd, &error, sizeof error);
    (void)ignored;
    ::_exit(127);
}

// Runs in the child: async-signal-safe calls only.
[[noreturn]] void execChild(const Prepared& p, int errorFd)
{
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &dfl, nullptr);

    if (p.credentials.change) {
        // Groups first, then the group id, then the user id: once the user
        // id is dropped the others can no longer be changed.
        if (::setgroups(p.credentials.groups.size(), p.credentials.groups.data()) != 0 ||
            ::setgid(p.credentials.gid) != 0 || ::setuid(p.credentials.uid) != 0)
            writeErrorAndExit(errorFd, errno);
        // Make sure the rights cannot be taken back.
        if (p.credentials.uid != 0 && ::setuid(0) == 0)
            writeErrorAndExit(errorFd, EPERM);
    }
    if (!p.workdir.isEmpty() && ::chdir(p.workdir.constData()) != 0)
        writeErrorAndExit(errorFd, errno);
    char** env = p.envp.empty() ? environ : const_cast<char**>(p.envp.data());
    ::execve(p.path.constData(), const_cast<char**>(p.argv.data()), env);
    writeErrorAndExit(errorFd, errno);
    ::_exit(127);
}

// Reads the child's exec report: 0 when the pipe closed without data (the
// exec succeeded and closed its close-on-exec end), else the errno sent.
int readExecReport(int fd)
{
    int error = 0;
    ssize_t got;
    do {
        got = ::read(fd, &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    return got == sizeof error ? error : 0;
}

pid_t waitFor(pid_t pid, int* status)
{
    pid_t r;
    do {
        r = ::waitpid(pid, status, 0);
    } while (r < 0 && errno == EINTR);
    return r;
}

} // namespace

QString resolveProgram(const QString& program)
{
    if (program.isEmpty())
        return QString();
    if (program.contains(QLatin1Char('/')))
        return program;
    return QStandardPaths::findExecutable(program);
}

int startDetached(const Options& options)
{
    Prepared p;
    if (!p.prepare(options))
        return ENOENT;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return errno;
    const pid_t middle = ::fork();
    if (middle < 0) {
        const int e = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return e;
    }
    if (middle == 0) {
        // The middle process leaves our session and ends at once, so the
        // program is adopted by init and never becomes our zombie.
        ::close(fds[0]);
        ::setsid();
        const pid_t child = ::fork();
        if (child < 0)
            writeErrorAndExit(fds[1], errno);
        if (child == 0)
            execChild(p, fds[1]);
        ::_exit(0);
    }
    ::close(fds[1]);
    const int error = readExecReport(fds[0]);
    int status = 0;
    waitFor(middle, &status);
    return error;
}

pid_t startChild(const Options& options, int* error)
{
    *error = 0;
    Prepared p;
    if (!p.prepare(options)) {
        *error = ENOENT;
        return -1;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        *error = errno;
        return -1;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        *error = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return -1;
    }
    if (child == 0) {
        ::close(fds[0]);
        execChild(p, fds[1]);
    }
    ::close(fds[1]);
    const int e = readExecReport(fds[0]);
    if (e != 0) {
        int status = 0;
        waitFor(child, &status);
        *error = e;
        return -1;
    }
    return child;
}

void reapInBackground(pid_t pid)
{
    std::thread([pid] {
        int status = 0;
        waitFor(pid, &status);
    }).detach();
}

} // namespace Spawn
} // namespace Platform
