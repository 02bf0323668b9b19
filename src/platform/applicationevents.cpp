/*
 * Turns SIGTERM and logind's sleep notices into the ApplicationEventSource signals, and lets tests
 * swap the source for a fake. The SIGTERM handler only writes one byte into a non-blocking pipe; a
 * QSocketNotifier on the read end calls readSignal on the event loop, which drains the pipe and
 * emits terminateRequested, forwarded as quitRequested. The pipe ends, the previous handler and
 * the installed flag are file-wide state shared by the handler and the single watcher that owns
 * them. createApplicationEventSource consults the factory set by setApplicationEventSourceFactory
 * or useFakeApplicationEvents, so those take effect only for sources created after them.
 */
#include "applicationevents.h"

#include <QDBusConnection>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace Platform {

namespace {

int s_pipe[2] = {-1, -1};
struct sigaction s_previous;
bool s_installed = false;

void onSigterm(int)
{
    // errno is saved and restored because write may change it, and the interrupted code may be
    // about to read errno.
    const int saved = errno;
    const char byte = 1;
    // Nothing but an async-signal-safe write here.
    if (s_pipe[1] >= 0) {
        // The pipe is non-blocking, so when it is full the write fails instead of hanging inside
        // the handler; the bytes already waiting are enough to wake the reader.
        ssize_t n = ::write(s_pipe[1], &byte, 1);
        (void)n;
    }
    errno = saved;
}

ApplicationEventSourceFactory& factory()
{
    // A function-local static is built on first use, so a factory can be installed before any
    // source is created.
    static ApplicationEventSourceFactory f;
    return f;
}

QPointer<FakeApplicationEventSource> s_lastFake;

} // namespace

ApplicationEventSource::ApplicationEventSource(QObject* parent) : QObject(parent) {}
ApplicationEventSource::~ApplicationEventSource() = default;

SigtermWatcher::SigtermWatcher(QObject* parent) : QObject(parent)
{
    // A second watcher would overwrite the pipe and the saved handler; it stays inactive instead,
    // with isActive() false.
    if (s_installed) {
        qWarning("SigtermWatcher: a watcher exists already");
        return;
    }
    if (::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        s_pipe[0] = s_pipe[1] = -1;
        return;
    }
    struct sigaction sa;
    sa.sa_handler = onSigterm;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART makes system calls interrupted by SIGTERM resume instead of failing with EINTR.
    sa.sa_flags = SA_RESTART;
    if (::sigaction(SIGTERM, &sa, &s_previous) != 0) {
        ::close(s_pipe[0]);
        ::close(s_pipe[1]);
        s_pipe[0] = s_pipe[1] = -1;
        return;
    }
    s_installed = true;
    _notifier = new QSocketNotifier(s_pipe[0], QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, &SigtermWatcher::readSignal);
}

SigtermWatcher::~SigtermWatcher()
{
    // An inactive watcher never installed the handler or opened the pipe, so it must not restore
    // or close them.
    if (!_notifier)
        return;
    ::sigaction(SIGTERM, &s_previous, nullptr);
    // The previous handler is back before the pipe closes below, so a late SIGTERM never writes to
    // a closed descriptor number.
    s_installed = false;
    delete _notifier;
    _notifier = nullptr;
    ::close(s_pipe[0]);
    ::close(s_pipe[1]);
    s_pipe[0] = s_pipe[1] = -1;
}

void SigtermWatcher::readSignal()
{
    char buf[64];
    bool any = false;
    // Reads until the non-blocking pipe is empty, where read returns -1, so one notification
    // consumes every byte written so far.
    while (::read(s_pipe[0], buf, sizeof buf) > 0)
        any = true;
    // Several signals before the loop came round make one request.
    if (any)
        emit terminateRequested();
}

LogindSleepWatcher::LogindSleepWatcher(QObject* parent) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    // Stays false when there is no system bus or the match cannot be added; the watcher then never
    // emits.
    _connected =
        bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                    QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                    SLOT(prepareForSleep(bool)));
}

void LogindSleepWatcher::prepareForSleep(bool start)
{
    if (start)
        emit suspending();
    else
        emit resuming();
}

LinuxApplicationEventSource::LinuxApplicationEventSource(QObject* parent, bool withSleepNotices)
    : ApplicationEventSource(parent)
{
    auto* term = new SigtermWatcher(this);
    connect(term, &SigtermWatcher::terminateRequested, this, &ApplicationEventSource::quitRequested);
    if (withSleepNotices) {
        auto* sleep = new LogindSleepWatcher(this);
        connect(sleep, &LogindSleepWatcher::suspending, this, &ApplicationEventSource::systemSuspending);
        connect(sleep, &LogindSleepWatcher::resuming, this, &ApplicationEventSource::systemResuming);
    }
}

FakeApplicationEventSource::FakeApplicationEventSource(QObject* parent) : ApplicationEventSource(parent)
{
    // Held through a QPointer, so last() returns null once this source is destroyed.
    s_lastFake = this;
}

FakeApplicationEventSource* FakeApplicationEventSource::last()
{
    return s_lastFake.data();
}

ApplicationEventSource* createApplicationEventSource(QObject* parent)
{
    // An empty std::function tests false, so installing an empty factory brings back the Linux
    // source.
    if (factory())
        return factory()(parent);
    return new LinuxApplicationEventSource(parent);
}

void setApplicationEventSourceFactory(const ApplicationEventSourceFactory& f)
{
    factory() = f;
}

void useFakeApplicationEvents()
{
    setApplicationEventSourceFactory([](QObject* parent) { return new FakeApplicationEventSource(parent); });
}

} // namespace Platform
