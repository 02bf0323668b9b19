#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace Platform {

// The system's application-wide notices that the application base turns
// into its own reactions: the request to quit (SIGTERM here) and the notices
// that the system is about to sleep and has woken up.
class ApplicationEventSource : public QObject
{
    Q_OBJECT

public:
    explicit ApplicationEventSource(QObject* parent = nullptr);
    ~ApplicationEventSource() override;

signals:
    void quitRequested();
    void systemSuspending();
    void systemResuming();
};

// SIGTERM becomes quitRequested(): the handler only writes a byte into a
// pipe, read back on the event loop. One watcher per process; while it lives
// the previous handler is set aside, and put back by its destructor.
class SigtermWatcher : public QObject
{
    Q_OBJECT

public:
    explicit SigtermWatcher(QObject* parent = nullptr);
    ~SigtermWatcher() override;
    bool isActive() const { return _notifier != nullptr; }

signals:
    void terminateRequested();

private slots:
    void readSignal();

private:
    QSocketNotifier* _notifier = nullptr;
};

// logind's PrepareForSleep signal on the system bus: true before sleep,
// false after waking up.
class LogindSleepWatcher : public QObject
{
    Q_OBJECT

public:
    explicit LogindSleepWatcher(QObject* parent = nullptr);
    bool isConnected() const { return _connected; }

signals:
    void suspending();
    void resuming();

public slots:
    void prepareForSleep(bool start);

private:
    bool _connected = false;
};

// The Linux source: both watchers above (the sleep notices can be left out).
class LinuxApplicationEventSource : public ApplicationEventSource
{
    Q_OBJECT

public:
    explicit LinuxApplicationEventSource(QObject* parent = nullptr, bool withSleepNotices = true);
};

// For tests: raises the notices on request, touches nothing of the system.
class FakeApplicationEventSource : public ApplicationEventSource
{
    Q_OBJECT

public:
    explicit FakeApplicationEventSource(QObject* parent = nullptr);
    void requestQuit() { emit quitRequested(); }
    void suspend() { emit systemSuspending(); }
    void resume() { emit systemResuming(); }
    // The last one made, for tests that did not create it themselves.
    static FakeApplicationEventSource* last();
};

using ApplicationEventSourceFactory = std::function<ApplicationEventSource*(QObject* parent)>;

// Makes the source the application base listens to: the installed factory's,
// or the Linux one when none is installed (an empty factory puts it back).
ApplicationEventSource* createApplicationEventSource(QObject* parent);
void setApplicationEventSourceFactory(const ApplicationEventSourceFactory& factory);
// Installs a factory of FakeApplicationEventSource.
void useFakeApplicationEvents();

} // namespace Platform
