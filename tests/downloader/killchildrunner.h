#pragma once

// Runs the kill suites' client (vk-killchild) as a child process: waits for
// its report lines, ends it by a signal, and never leaves it running behind
// a failed case.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QProcessEnvironment>
#include <QStringList>
#include <QVariantMap>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/types.h>
#include <unistd.h>

class KillChild
{
public:
    // Generous: the suites run in parallel on a loaded machine.
    static constexpr int kWaitMs = 180000;

    KillChild() = default;
    KillChild(const KillChild&) = delete;
    KillChild& operator=(const KillChild&) = delete;
    ~KillChild() { end(SIGKILL); }

    static QString programPath() { return QStringLiteral(VK_BINARY_DIR "/tests/vk-killchild"); }

    // The arguments of a download child over the queue folder `data`: the
    // stand-in's client settings, the kill suites' short delays, then the
    // case's own settings ("section/key" → value).
    static QStringList downloadArguments(const QVariantMap& clientSettings, const QString& data,
                                         const QVariantMap& settings)
    {
        QVariantMap all = clientSettings;
        all.insert(QStringLiteral("proto-kiv/check-events-period"), 300);
        all.insert(QStringLiteral("downloader/read-delay"), 0);
        all.insert(QStringLiteral("downloader/download-still-timeout"), 30);
        all.insert(QStringLiteral("downloader/queue-write-delay"), 150);
        all.insert(QStringLiteral("downloader/multiconnect-min-file-size"), 64);
        all.insert(QStringLiteral("network/download-retry-delay"), 1);
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            all.insert(it.key(), it.value());
        QStringList args{QStringLiteral("download"), QStringLiteral("--data"), data};
        for (auto it = all.cbegin(); it != all.cend(); ++it)
            args << QStringLiteral("--set") << it.key() + QLatin1Char('=') + it.value().toString();
        return args;
    }

    bool start(const QStringList& arguments)
    {
        end(SIGKILL);
        _lines.clear();
        _partial.clear();
        _errors.clear();
        _proc.reset(new QProcess);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        _proc->setProcessEnvironment(env);
        QObject::connect(_proc.get(), &QProcess::readyReadStandardOutput, [this] { take(); });
        QObject::connect(_proc.get(), &QProcess::readyReadStandardError,
                         [this] { _errors += _proc->readAllStandardError(); });
        _proc->start(programPath(), arguments);
        return _proc->waitForStarted(kWaitMs);
    }

    // The first line (from `from` on) that starts with the prefix; empty
    // when the child ends or the time runs out first.
    QString waitForLine(const QString& prefix, int from = 0, int timeoutMs = kWaitMs)
    {
        QString found;
        // What the wait found is read below, from the lines themselves.
        (void)QTest::qWaitFor(
            [&] {
                take();
                for (int i = from; i < _lines.size(); ++i) {
                    if (_lines.at(i).startsWith(prefix)) {
                        found = _lines.at(i);
                        return true;
                    }
                }
                return !_proc || _proc->state() == QProcess::NotRunning;
            },
            timeoutMs);
        take();
        if (found.isEmpty()) {
            for (int i = from; i < _lines.size() && found.isEmpty(); ++i)
                if (_lines.at(i).startsWith(prefix))
                    found = _lines.at(i);
        }
        return found;
    }

    // Starts the child to hold at a stop point ("--stop POINT"): its
    // "stopped ..." line, or empty when it did not start or ended first.
    QString stopAt(const QStringList& arguments, const QString& point)
    {
        if (!start(QStringList(arguments) << QStringLiteral("--stop") << point))
            return QString();
        return waitForLine(QStringLiteral("stopped "));
    }

    // Sends the signal and waits for the end.
    bool end(int signal)
    {
        if (!_proc)
            return true;
        if (_proc->state() != QProcess::NotRunning) {
            ::kill(pid_t(_proc->processId()), signal);
            if (!_proc->waitForFinished(kWaitMs)) {
                ::kill(pid_t(_proc->processId()), SIGKILL);
                _proc->waitForFinished(kWaitMs);
            }
        }
        take();
        return _proc->state() == QProcess::NotRunning;
    }

    // Waits for the child to exit by itself; its exit code, or -1.
    int waitForExit(int timeoutMs = kWaitMs)
    {
        if (!_proc)
            return -1;
        if (_proc->state() != QProcess::NotRunning)
            (void)QTest::qWaitFor([this] { return _proc->state() == QProcess::NotRunning; }, timeoutMs);
        take();
        if (_proc->state() != QProcess::NotRunning || _proc->exitStatus() != QProcess::NormalExit)
            return -1;
        return _proc->exitCode();
    }

    bool wasKilledBy(int signal) const
    {
        return _proc && _proc->state() == QProcess::NotRunning &&
               _proc->exitStatus() == QProcess::CrashExit && _proc->exitCode() == signal;
    }

    // The local ports of the child's TCP sockets, read from /proc while it
    // runs (or holds at a stop point). A request it sent just before it was
    // killed can reach the server's log after a later one of the next child:
    // its port tells it apart.
    QSet<int> tcpPorts() const
    {
        QSet<int> ports;
        if (!_proc || _proc->state() == QProcess::NotRunning)
            return ports;
        QSet<QByteArray> inodes;
        const QString fds = QStringLiteral("/proc/%1/fd").arg(_proc->processId());
        for (const QString& fd :
             QDir(fds).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
            const QByteArray link = QFile::encodeName(fds + QLatin1Char('/') + fd);
            char buf[64] = {};
            const ssize_t n = ::readlink(link.constData(), buf, sizeof buf - 1);
            if (n > 9 && qstrncmp(buf, "socket:[", 8) == 0)
                inodes.insert(QByteArray(buf + 8, int(n) - 9));
        }
        for (const char* table : {"tcp", "tcp6"}) {
            QFile f(QStringLiteral("/proc/%1/net/%2").arg(_proc->processId()).arg(QLatin1String(table)));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            f.readLine(); // the heading
            while (!f.atEnd()) {
                // "sl local_address rem_address st ... uid timeout inode"
                const QList<QByteArray> cols = f.readLine().simplified().split(' ');
                if (cols.size() < 10 || !inodes.contains(cols.at(9)))
                    continue;
                const QByteArray local = cols.at(1);
                bool ok = false;
                const int port = local.mid(local.lastIndexOf(':') + 1).toInt(&ok, 16);
                if (ok)
                    ports.insert(port);
            }
        }
        return ports;
    }

    QStringList lines() const { return _lines; }
    // The child's report and its error output, for failure messages.
    QString transcript() const
    {
        return _lines.join(QLatin1Char('\n')) + QStringLiteral("\n--- stderr (tail)\n") +
               QString::fromLocal8Bit(_errors.right(4000));
    }

private:
    void take()
    {
        if (!_proc)
            return;
        _partial += _proc->readAllStandardOutput();
        int nl;
        while ((nl = _partial.indexOf('\n')) >= 0) {
            _lines << QString::fromUtf8(_partial.left(nl));
            _partial.remove(0, nl + 1);
        }
    }

    std::unique_ptr<QProcess> _proc;
    QStringList _lines;
    QByteArray _partial;
    QByteArray _errors;
};
