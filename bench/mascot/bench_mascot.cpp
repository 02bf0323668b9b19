// The desktop mascot at rest, next to a plain QLabel that cycles the same
// frames with a QTimer: the processor time each spends in a window of
// seconds, the frames each shows, and the resident memory at the end.
//
//   bench_mascot --mode mascot --packages DIR [--seconds N]
//   bench_mascot --mode label  --packages DIR [--seconds N] --fps F
//
// The mascot plays the build's packages as the client does (its idle
// package most of the time); the label shows the idle package's frames,
// merged the same way, at the rate the mascot reached (run.sh passes it).
// Each prints one line "result: <mode> cpu_ms frames rss_kib start_ms
// frame_bytes" that run.sh collects.
#include "animation.h"
#include "animationitem.h"
#include "windowmanager.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QResource>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

qint64 cpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return qint64(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
}

long rssKib()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

class CountingMascot : public Animation
{
public:
    using Animation::Animation;
    qint64 frames = 0;
    QElapsedTimer sinceStart;
    qint64 firstFrameMs = -1;

protected:
    void showAnim(const QPixmap& frame, AnimationPackage* package) override
    {
        if (firstFrameMs < 0)
            firstFrameMs = sinceStart.elapsed();
        ++frames;
        Animation::showAnim(frame, package);
    }
};

// The idle package's frames as the mascot merges them, in file order.
QList<QPixmap> idleFrames(const QString& packages, qint64* bytes)
{
    QList<QPixmap> out;
    const QString file = packages + QStringLiteral("/pacCalm.anim");
    if (!QResource::registerResource(file, QStringLiteral("/bench")))
        return out;
    QStringList bases;
    QDirIterator it(QStringLiteral(":/bench"), QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(QLatin1String(".p.jpg")))
            bases << path.left(path.size() - 6);
    }
    std::sort(bases.begin(), bases.end());
    for (const QString& base : qAsConst(bases)) {
        const QImage image = AnimationItem::conversion2image(base);
        if (image.isNull())
            continue;
        *bytes += image.sizeInBytes();
        out << QPixmap::fromImage(image);
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // The desktop's own answer to whether it composites, as in the client:
    // without a compositor the mascot shapes its window to each frame.
    LinuxWindowManager windowManager;
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("mode"), QStringLiteral("mascot or label"), QStringLiteral("mode")});
    parser.addOption(
        {QStringLiteral("packages"), QStringLiteral("the packages' folder"), QStringLiteral("dir")});
    parser.addOption({QStringLiteral("seconds"), QStringLiteral("the measured window"), QStringLiteral("n"),
                      QStringLiteral("60")});
    parser.addOption({QStringLiteral("fps"), QStringLiteral("the label's frame rate"), QStringLiteral("f"),
                      QStringLiteral("10")});
    parser.process(application);
    const QString mode = parser.value(QStringLiteral("mode"));
    const QString packages = parser.value(QStringLiteral("packages"));
    const int seconds = std::max(1, parser.value(QStringLiteral("seconds")).toInt());
    // The first two seconds settle (first paints, caches) and are not counted.
    const int settleMs = 2000;

    qint64 frames = 0;
    qint64 startMs = -1;
    qint64 frameBytes = 0;
    qint64 cpuAtStart = 0;
    qint64 framesAtStart = 0;
    std::function<qint64()> frameCount;

    std::unique_ptr<CountingMascot> mascot;
    std::unique_ptr<QLabel> label;
    QList<QPixmap> cycle;
    int next = 0;
    QTimer ticker;
    if (mode == QLatin1String("mascot")) {
        QElapsedTimer made;
        made.start();
        mascot.reset(new CountingMascot(nullptr, nullptr, packages));
        mascot->sinceStart = made;
        mascot->show();
        if (mascot->packages().isEmpty()) {
            std::fprintf(stderr, "no package in %s\n", qPrintable(packages));
            return 1;
        }
        frameCount = [&] { return mascot->frames; };
    } else if (mode == QLatin1String("label")) {
        cycle = idleFrames(packages, &frameBytes);
        if (cycle.isEmpty()) {
            std::fprintf(stderr, "no frames in %s/pacCalm.anim\n", qPrintable(packages));
            return 1;
        }
        label.reset(new QLabel);
        label->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        label->setAttribute(Qt::WA_TranslucentBackground, true);
        label->setFixedSize(cycle.first().size());
        label->show();
        const double fps = std::max(0.1, parser.value(QStringLiteral("fps")).toDouble());
        ticker.setInterval(int(1000 / fps));
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            label->setPixmap(cycle.at(next));
            next = (next + 1) % cycle.size();
            ++frames;
        });
        ticker.start();
        frameCount = [&] { return frames; };
    } else {
        std::fprintf(stderr, "--mode mascot or --mode label\n");
        return 2;
    }

    QTimer::singleShot(settleMs, [&] {
        cpuAtStart = cpuMs();
        framesAtStart = frameCount();
    });
    QTimer::singleShot(settleMs + seconds * 1000, [&] {
        const qint64 cpu = cpuMs() - cpuAtStart;
        const qint64 shown = frameCount() - framesAtStart;
        if (mascot)
            startMs = mascot->firstFrameMs;
        std::printf("result: %s %lld %lld %ld %lld %lld\n", qPrintable(mode), static_cast<long long>(cpu),
                    static_cast<long long>(shown), rssKib(), static_cast<long long>(startMs),
                    static_cast<long long>(frameBytes));
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    return application.exec();
}
