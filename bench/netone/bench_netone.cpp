// Upload benchmark of the direct HTTP/1.0 client.
//
//   bench_netone compare [--size MiB] [--runs N] [--write-buffer KiB] [--fixed] [--dir DIR]
//       Starts a loopback HTTP sink, writes a generated body file, then
//       uploads it with DirectNetworkReply (send buffer left to the kernel)
//       and with curl -T, which streams the body from the file as the client
//       does, to the same sink. The runs are paired: every round runs both
//       once, the order rotating, and the ratio is taken within the round.
//       Prints throughput, CPU seconds per GiB and peak memory of every run,
//       then the medians with their minimum and maximum, and the median of
//       the per-round ratios with its spread. --write-buffer sets the
//       client's first write step (default: the client's own, 32 KiB).
//       --fixed adds runs with the fixed send buffer, which stalls on
//       loopback: they stop after 15 s and count the bytes sent by then.
//       A second, smaller body shows whether the client's peak memory
//       depends on the body size.
//   bench_netone limit [--rate BYTES_PER_S] [--seconds S] [--dir DIR]
//       Uploads with the body's read limit set and prints the measured rate
//       against the limit.
//
// Internal modes, started by the two above: "sink" and "upload".

#include "directnetworkreply.h"
#include "headeriodevice.h"
#include "inifile.h"
#include "scriptedhttpserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

QTextStream out(stdout);

QString arg(const QStringList& args, const QString& name, const QString& def)
{
    const int i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args.at(i + 1) : def;
}

struct Child
{
    double wall = 0;    // seconds
    double cpu = 0;     // user + system seconds
    long maxRssKiB = 0; // peak resident memory
    int status = -1;
    QByteArray output;
};

// Runs a program to its end and measures it from outside, the same way for
// our client and for curl.
Child runChild(const QStringList& argv)
{
    Child c;
    std::vector<QByteArray> store;
    std::vector<char*> cargv;
    for (const QString& a : argv)
        store.push_back(a.toLocal8Bit());
    for (QByteArray& b : store)
        cargv.push_back(b.data());
    cargv.push_back(nullptr);

    int pipeFd[2];
    if (pipe(pipeFd) != 0)
        return c;
    QElapsedTimer clock;
    clock.start();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFd[1], 1);
        close(pipeFd[0]);
        close(pipeFd[1]);
        execvp(cargv[0], cargv.data());
        _exit(127);
    }
    close(pipeFd[1]);
    if (pid < 0) {
        close(pipeFd[0]);
        return c;
    }
    char buf[4096];
    ssize_t n;
    while ((n = read(pipeFd[0], buf, sizeof buf)) > 0)
        c.output.append(buf, int(n));
    close(pipeFd[0]);
    int status = 0;
    struct rusage ru
    {
    };
    wait4(pid, &status, 0, &ru);
    c.wall = clock.nsecsElapsed() / 1e9;
    c.cpu = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
    c.maxRssKiB = ru.ru_maxrss;
    c.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return c;
}

// --- sink -----------------------------------------------------------------------

int runSink(const QStringList& args)
{
    const QString portFile = arg(args, "--port-file", QString());
    const int maxSeconds = arg(args, "--max-seconds", "1800").toInt();
    ScriptedHttpServer server;
    server.route("*", ScriptedHttpServer::bytes("<response status=\"OK\"/>", "text/xml").discardingBodies());
    if (!server.listen())
        return 1;
    QFile f(portFile);
    if (!f.open(QIODevice::WriteOnly))
        return 1;
    f.write(QByteArray::number(server.port()));
    f.close();
    // The sink ends by itself: when its parent is gone or after the bound.
    const pid_t parent = getppid();
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [parent] {
        if (getppid() != parent)
            QCoreApplication::quit();
    });
    watch.start(500);
    QTimer::singleShot(maxSeconds * 1000, qApp, &QCoreApplication::quit);
    return qApp->exec();
}

// --- upload -------------------------------------------------------------------------

int runUpload(const QStringList& args)
{
    const QUrl url(arg(args, "--url", QString()));
    const QString file = arg(args, "--file", QString());
    const qint64 limit = arg(args, "--limit", "0").toLongLong();
    const int seconds = arg(args, "--seconds", "0").toInt();
    DirectNetworkReply::setSendBufferPolicy(arg(args, "--sndbuf", "kernel") == "fixed"
                                                ? DirectNetworkReply::FixedSendBuffer
                                                : DirectNetworkReply::KernelSendBuffer);
    // The first write step ([network] directnetworkreply-write-buffer in
    // KiB); without the option the client's default of 32 KiB holds.
    IniFile::Ini conf;
    const QString writeBuffer = arg(args, "--write-buffer", QString());
    if (!writeBuffer.isEmpty()) {
        conf.set("network", "directnetworkreply-write-buffer", writeBuffer.toInt());
        conf0 = &conf;
    }
    HeaderIODevice body(file, 0, -1);
    body.setSource(0, QByteArray("--bench\r\n"), 0, -1);
    body.setSource(2, QByteArray("\r\n--bench--\r\n"), 0, -1);
    if (!body.open(QIODevice::ReadOnly))
        return 2;
    if (limit > 0)
        body.setReadLimit(limit);
    QNetworkRequest req(url);
    DirectNetworkReply reply(req, QNetworkAccessManager::PostOperation);
    qint64 sent = 0;
    QObject::connect(&reply, &DirectNetworkReply::uploadProgress, [&](qint64 s, qint64) { sent = s; });
    QObject::connect(&reply, &DirectNetworkReply::finished, qApp, &QCoreApplication::quit);
    // How long the event loop was kept from other work at most.
    QElapsedTimer tickClock;
    tickClock.start();
    qint64 lastTick = 0, maxGap = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = tickClock.elapsed();
        maxGap = qMax(maxGap, now - lastTick);
        lastTick = now;
    });
    ticker.start(50);
    QElapsedTimer clock;
    clock.start();
    reply.post(&body);
    if (seconds > 0)
        QTimer::singleShot(seconds * 1000, &reply, &DirectNetworkReply::abort);
    qApp->exec();
    const double elapsed = clock.nsecsElapsed() / 1e9;
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    conf0 = nullptr;
    out << "sent " << sent << " seconds " << elapsed << " status " << status << " error "
        << int(reply.error()) << " sndbuf " << reply.currentSendBuffer() << " step " << reply.writeStep()
        << " loopgap " << maxGap << "\n";
    out.flush();
    if (seconds > 0 && reply.error() == QNetworkReply::OperationCanceledError)
        return sent > 0 ? 0 : 3;
    return status == 200 && sent == body.size() ? 0 : 3;
}

// --- orchestration ------------------------------------------------------------------

struct Sink
{
    pid_t pid = -1;
    quint16 port = 0;
};

Sink startSink(const QString& self, const QString& dir)
{
    Sink s;
    const QString portFile = dir + "/sink.port";
    QFile::remove(portFile);
    QByteArray a0 = self.toLocal8Bit(), a1 = "sink", a2 = "--port-file", a3 = portFile.toLocal8Bit();
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
    s.pid = fork();
    if (s.pid == 0) {
        execv(argv[0], argv);
        _exit(127);
    }
    if (s.pid < 0)
        return s;
    for (int i = 0; i < 200 && s.port == 0; ++i) {
        QThread::msleep(25);
        QFile f(portFile);
        if (f.open(QIODevice::ReadOnly))
            s.port = quint16(f.readAll().toUInt());
    }
    return s;
}

void stopSink(Sink& s)
{
    if (s.pid > 0) {
        kill(s.pid, SIGTERM);
        waitpid(s.pid, nullptr, 0);
        s.pid = -1;
    }
}

bool makeBody(const QString& path, qint64 bytes)
{
    QFile f(path);
    if (f.exists() && f.size() == bytes)
        return true;
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, '\0');
    quint32 x = 2463534242u;
    for (int i = 0; i < block.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        block[i] = char(x);
    }
    for (qint64 done = 0; done < bytes; done += block.size())
        f.write(block.constData(), qMin<qint64>(block.size(), bytes - done));
    return f.error() == QFile::NoError;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Series
{
    QString name;
    std::vector<double> mibps, cpuPerGiB;
    long peakKiB = 0;
};

QString spread(const std::vector<double>& v, int width, int decimals)
{
    if (v.empty())
        return QStringLiteral("n/a");
    const auto mm = std::minmax_element(v.begin(), v.end());
    return QStringLiteral("%1 (%2 .. %3)")
        .arg(median(v), width, 'f', decimals)
        .arg(*mm.first, 0, 'f', decimals)
        .arg(*mm.second, 0, 'f', decimals);
}

int runCompare(const QStringList& args, const QString& self)
{
    const qint64 sizeMiB = arg(args, "--size", "1024").toLongLong();
    const int runs = qMax(1, arg(args, "--runs", "5").toInt());
    const QString writeBuffer = arg(args, "--write-buffer", QString());
    const bool withFixed = args.contains("--fixed");
    QTemporaryDir tmp(arg(args, "--dir", QDir::tempPath()) + "/bench-netone-XXXXXX");
    if (!tmp.isValid())
        return 1;
    const QString big = tmp.filePath("body.bin");
    const QString small = tmp.filePath("small.bin");
    const qint64 bytes = sizeMiB << 20;
    const qint64 smallBytes = qMax<qint64>(1, sizeMiB / 8) << 20;
    out << "generating " << sizeMiB << " MiB body ...\n";
    out.flush();
    if (!makeBody(big, bytes) || !makeBody(small, smallBytes))
        return 1;
    Sink sink = startSink(self, tmp.path());
    if (!sink.port) {
        out << "sink did not start\n";
        return 1;
    }
    const QString url = QString("http://127.0.0.1:%1/upload").arg(sink.port);
    auto uploadArgs = [&](const QString& file, const QString& sndbuf) {
        QStringList a{self, "upload", "--url", url, "--file", file, "--sndbuf", sndbuf};
        if (!writeBuffer.isEmpty())
            a << "--write-buffer" << writeBuffer;
        return a;
    };

    Series kernel{"direct, kernel sndbuf", {}, {}, 0};
    Series fixed{"direct, fixed sndbuf", {}, {}, 0};
    Series curlStream{"curl -T", {}, {}, 0};
    // Records a run; false when it failed.
    auto record = [&](Series& s, const Child& c, int run) {
        // Our client reports the bytes it sent (a time-bounded run may stop
        // early); curl sends the whole body or fails.
        qint64 sent = bytes;
        const QList<QByteArray> fields = c.output.simplified().split(' ');
        if (fields.value(0) == "sent")
            sent = fields.value(1).toLongLong();
        if (c.status != 0 || sent <= 0) {
            out << QString("run %1  %2  FAILED (exit %3)\n").arg(run).arg(s.name, -22).arg(c.status);
            out.flush();
            return false;
        }
        const double sentGiB = double(sent) / double(1 << 30);
        const double mibps = double(sent) / double(1 << 20) / c.wall;
        s.mibps.push_back(mibps);
        s.cpuPerGiB.push_back(c.cpu / sentGiB);
        s.peakKiB = qMax(s.peakKiB, c.maxRssKiB);
        const int stepAt = fields.indexOf("step");
        const int gapAt = fields.indexOf("loopgap");
        out << QString("run %1  %2  %3 MiB/s  %4 s  cpu %5 s/GiB  peak %6 MiB%7\n")
                   .arg(run)
                   .arg(s.name, -22)
                   .arg(mibps, 8, 'f', 1)
                   .arg(c.wall, 6, 'f', 2)
                   .arg(c.cpu / sentGiB, 5, 'f', 2)
                   .arg(c.maxRssKiB / 1024.0, 6, 'f', 1)
                   .arg((sent < bytes ? QString("  (stopped after %1 MiB)").arg(sent >> 20) : QString()) +
                        (stepAt > 0 ? QString("  last step %1").arg(QString(fields.value(stepAt + 1)))
                                    : QString()) +
                        (gapAt > 0
                             ? QString("  longest event-loop gap %1 ms").arg(QString(fields.value(gapAt + 1)))
                             : QString()));
        out.flush();
        return true;
    };
    std::vector<double> ratios;
    for (int run = 1; run <= runs; ++run) {
        // Paired: both tools in every round, the order rotating.
        bool ok = true;
        for (int k = 0; k < 2; ++k) {
            if ((run + k) % 2 == 0)
                ok = record(kernel, runChild(uploadArgs(big, "kernel")), run) && ok;
            else
                ok = record(curlStream,
                            runChild({"curl", "-s", "-S", "-f", "-o", "/dev/null", "-H", "Expect:", "-X",
                                      "POST", "-T", big, url}),
                            run) &&
                     ok;
        }
        if (ok)
            ratios.push_back(kernel.mibps.back() / curlStream.mibps.back());
        if (withFixed)
            record(fixed,
                   runChild(uploadArgs(big, "fixed") << "--seconds"
                                                     << "15"),
                   run);
    }
    // The client's peak memory with an eighth of the body.
    const Child smallRun = runChild(uploadArgs(small, "kernel"));
    stopSink(sink);

    out << "\n"
        << runs << " paired rounds of " << sizeMiB << " MiB (direct client's first write step "
        << (writeBuffer.isEmpty() ? QString("32 KiB, its default") : writeBuffer + " KiB")
        << "): median (min .. max)\n";
    for (Series* s : {&kernel, &curlStream, &fixed}) {
        if (s == &fixed && !withFixed)
            continue;
        if (s->mibps.empty()) {
            out << QString("  %1  no successful run\n").arg(s->name, -22);
            continue;
        }
        out << QString("  %1  %2 MiB/s  cpu %3 s/GiB  peak %4 MiB\n")
                   .arg(s->name, -22)
                   .arg(spread(s->mibps, 8, 1))
                   .arg(spread(s->cpuPerGiB, 5, 2))
                   .arg(s->peakKiB / 1024.0, 6, 'f', 1);
    }
    out << QString("  ratio direct / curl -T per round: %1  (target >= 1.00: %2)\n")
               .arg(spread(ratios, 0, 2))
               .arg(!ratios.empty() && median(ratios) >= 1.0 ? "met" : "NOT MET");
    out << QString("  direct client peak memory: %1 MiB with %2 MiB, %3 MiB with %4 MiB body\n")
               .arg(kernel.peakKiB / 1024.0, 0, 'f', 1)
               .arg(sizeMiB)
               .arg(smallRun.maxRssKiB / 1024.0, 0, 'f', 1)
               .arg(smallBytes >> 20);
    out.flush();
    return 0;
}

int runLimit(const QStringList& args, const QString& self)
{
    const qint64 rate = arg(args, "--rate", QString::number(2 << 20)).toLongLong();
    const int seconds = arg(args, "--seconds", "10").toInt();
    QTemporaryDir tmp(arg(args, "--dir", QDir::tempPath()) + "/bench-netone-XXXXXX");
    if (!tmp.isValid())
        return 1;
    // Enough body for the whole time even at twice the limit.
    const QString body = tmp.filePath("limited.bin");
    if (!makeBody(body, qMax<qint64>(1 << 20, rate * seconds * 2)))
        return 1;
    Sink sink = startSink(self, tmp.path());
    if (!sink.port)
        return 1;
    const QString url = QString("http://127.0.0.1:%1/upload").arg(sink.port);
    const Child c = runChild({self, "upload", "--url", url, "--file", body, "--limit", QString::number(rate),
                              "--seconds", QString::number(seconds)});
    stopSink(sink);
    const QList<QByteArray> f = c.output.simplified().split(' ');
    const qint64 sent = f.value(1).toLongLong();
    const double secs = f.value(3).toDouble();
    const double measured = secs > 0 ? sent / secs : 0;
    out << QString(
               "read limit %1 B/s (%2 MiB/s): sent %3 bytes in %4 s = %5 B/s, %6 of the limit, cpu %7 s\n")
               .arg(rate)
               .arg(rate / double(1 << 20), 0, 'f', 2)
               .arg(sent)
               .arg(secs, 0, 'f', 2)
               .arg(measured, 0, 'f', 0)
               .arg(rate > 0 ? measured / rate : 0, 0, 'f', 3)
               .arg(c.cpu, 0, 'f', 2);
    out.flush();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    const QString self = QCoreApplication::applicationFilePath();
    if (mode == "sink")
        return runSink(args);
    if (mode == "upload")
        return runUpload(args);
    if (mode == "compare")
        return runCompare(args, self);
    if (mode == "limit")
        return runLimit(args, self);
    out << "usage: bench_netone compare [--size MiB] [--runs N] [--write-buffer KiB] [--fixed] | limit "
           "[--rate "
           "B/s] [--seconds S]\n";
    return 2;
}
