// Directory scan benchmark: a generated tree of files in folders (default
// 50,000 files in 5,000 folders, ten subfolders below each folder, the files
// spread evenly) is walked in one run with a plain QDirIterator (recursive,
// files only, reading each file's size) and with the scan worker on the global thread pool, which also
// builds one upload request per file and draws a pseudo id per folder. Each
// round runs both, in an order that alternates; the medians are printed with
// their minimum and maximum, and the ratio per round. A third walk runs the
// scan with items made from the path alone, which shows what the item
// requests (a look at every file) add. Memory: the growth of the resident
// set over each walk (high-water mark reset before it, Linux clear_refs),
// and the highest peak of the run. VK_BENCH_ONLY=plain, scan or bare runs
// that walk alone (twice, the first to warm the caches), for a profiler.
//
//   bench_uploader WORKDIR [files] [folders] [rounds]
//
// Queueing: the scan's result is handed to an uploader window (no service;
// the remote folders are taken as made) and queued as a folder upload
// queues it, in batches of 100 with one pass of events between them. A 10 ms
// heartbeat timer on the GUI thread measures the longest stretch without
// events. Completing the items alone (account, local id, the JPEG check) is
// timed apart, on a second scan's items.

#include "directoryscan.h"
#include "gallerystart.h"
#include "inifile.h"
#include "kivfolder.h"
#include "netreqfilemodel.h"
#include "netreqfiletreeview.h"
#include "uploaderwindow.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QtConcurrent>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <vector>

namespace {

// The folder of index i (0 is the scanned folder itself): its parent is
// (i - 1) / 10, so the tree is ten-ary and breadth-first numbered.
QString folderPath(const QString& root, int i)
{
    QStringList parts;
    while (i > 0) {
        parts.prepend(QStringLiteral("folder %1").arg(i));
        i = (i - 1) / 10;
    }
    return parts.isEmpty() ? root : root + QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

bool generate(const QString& root, int files, int folders)
{
    std::vector<QString> paths;
    paths.reserve(size_t(folders));
    // The scanned folder counts as one of the folders.
    for (int i = 0; i < folders; ++i) {
        paths.push_back(folderPath(root, i));
        if (!QDir().mkpath(paths.back()))
            return false;
    }
    const QByteArray content("0123456789abcdef");
    for (int f = 0; f < files; ++f) {
        QFile file(paths[size_t(f % folders)] + QStringLiteral("/file %1.jpg").arg(f));
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return false;
    }
    return true;
}

long statusKiB(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(strlen(key))).trimmed().split(' ').value(0).toLong();
    return -1;
}

long g_baseKiB = 0;
// The highest peak seen by any walk (the resets hide it from getrusage).
long g_maxKiB = 0;

// Gives freed heap back first, so that the peak of the next walk counts
// what that walk holds.
void resetPeakRss()
{
    malloc_trim(0);
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
    refs.close();
    g_baseKiB = statusKiB("VmRSS:");
}

// Growth of the resident memory over the walk, KiB.
long peakRssKiB()
{
    const long peak = statusKiB("VmHWM:");
    g_maxKiB = std::max(g_maxKiB, peak);
    return peak - g_baseKiB;
}

// Processor time of the whole process (the scan runs on a pool thread) in
// user and in system mode, ms.
struct CpuTime
{
    double user = 0;
    double system = 0;

    static CpuTime now()
    {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return {u.ru_utime.tv_sec * 1e3 + u.ru_utime.tv_usec / 1e3,
                u.ru_stime.tv_sec * 1e3 + u.ru_stime.tv_usec / 1e3};
    }
    CpuTime since(const CpuTime& start) const { return {user - start.user, system - start.system}; }
};

struct Walk
{
    double ms = 0;
    CpuTime cpu;
    qint64 bytes = 0;
    int files = 0;
    int folders = 0;
    long peakKiB = 0;
};

Walk plainWalk(const QString& root)
{
    Walk w;
    resetPeakRss();
    const CpuTime cpu = CpuTime::now();
    QElapsedTimer t;
    t.start();
    // Paths and sizes: what any upload of a folder must know of each file.
    QStringList found;
    qint64 bytes = 0;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        found << it.next();
        bytes += it.fileInfo().size();
    }
    w.ms = t.nsecsElapsed() / 1e6;
    w.cpu = CpuTime::now().since(cpu);
    w.files = found.size();
    w.bytes = bytes;
    w.peakKiB = peakRssKiB();
    return w;
}

// bare: the items are made from the path alone (no look at the file), which
// shows the share of the item requests in the scan's time.
Walk scanWalk(const QString& root, KivRootFolder* rootFolder, bool bare = false)
{
    Walk w;
    resetPeakRss();
    const CpuTime cpu = CpuTime::now();
    QElapsedTimer t;
    t.start();
    ScanDrirectoryArgs args(root, 1, QStringLiteral("/Bench"), false, false);
    args.rootFolder = rootFolder;
    args.cancel = makeScanCancelFlag();
    if (bare)
        args.createRequest = [](const QString& path, int, const QString&) {
            return NetReqFile::upReqFile(path);
        };
    const ScanDirectoryResult r = QtConcurrent::run(scanDirectoryTree, args).result();
    w.ms = t.nsecsElapsed() / 1e6;
    w.cpu = CpuTime::now().since(cpu);
    w.files = r.files.size();
    w.folders = r.folders.size();
    w.peakKiB = peakRssKiB();
    for (const NetReqFile& item : r.files)
        w.bytes += item.size();
    return w;
}

// The window with the steps of a folder upload that follow the remote tree.
class BenchWindow : public UploaderWindow
{
public:
    BenchWindow() : UploaderWindow(QStringLiteral("uploader"), nullptr) {}
    using UploaderWindow::_scanResult;
    using UploaderWindow::queueScannedFiles;
    int rows() const { return uploadQueue->_fileModel->rowCount(); }
};

struct Queueing
{
    double ms = 0;
    double longestStallMs = 0;
    int heartbeats = 0;
    int rows = 0;
};

Queueing queueResult(const ScanDirectoryResult& result)
{
    Queueing q;
    BenchWindow window;
    window._scanResult = result;
    QElapsedTimer t, beat;
    QTimer heartbeat;
    heartbeat.setInterval(10);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        q.longestStallMs = std::max(q.longestStallMs, beat.nsecsElapsed() / 1e6);
        ++q.heartbeats;
        beat.restart();
    });
    heartbeat.start();
    t.start();
    beat.start();
    window.queueScannedFiles(QStringLiteral("/Bench/Scanned/"));
    q.ms = t.nsecsElapsed() / 1e6;
    q.longestStallMs = std::max(q.longestStallMs, beat.nsecsElapsed() / 1e6);
    q.rows = window.rows();
    return q;
}

// Completing the items alone, as the queueing does before appending them.
double completeItems(const ScanDirectoryResult& result)
{
    BenchWindow window;
    QElapsedTimer t;
    t.start();
    for (const NetReqFile& item : result.files)
        window.createUpFile(item);
    return t.nsecsElapsed() / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void report(const char* name, const std::vector<double>& v, const char* unit)
{
    printf("%-22s median %9.1f %s  (min %.1f, max %.1f)\n", name, median(v), unit,
           *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStringList a;
    for (int i = 0; i < argc; ++i)
        a << QString::fromLocal8Bit(argv[i]);
    GalleryApplication gallery(argv[0], QStringLiteral("green2"));
    // The shipped defaults: no JPEG reduction; nothing starts uploading.
    conf0->set("uploader", "reduce-jpeg", false);
    conf0->set("uploader", "global-pause", true);
    if (a.size() < 2) {
        fprintf(stderr, "usage: bench_uploader WORKDIR [files] [folders] [rounds]\n");
        return 2;
    }
    const QString root = a.at(1) + QStringLiteral("/Scanned");
    const int files = a.value(2, QStringLiteral("50000")).toInt();
    const int folders = std::max(1, a.value(3, QStringLiteral("5000")).toInt());
    const int rounds = std::max(1, a.value(4, QStringLiteral("5")).toInt());

    QElapsedTimer t;
    t.start();
    if (!generate(root, files, folders)) {
        fprintf(stderr, "could not make the tree in %s\n", qPrintable(root));
        return 1;
    }
    printf("tree: %d files in %d folders, made in %.1f s\n", files, folders, t.elapsed() / 1000.0);
    // One walk each to warm the file system's caches.
    KivRootFolder rootFolder;
    // For a profiler: VK_BENCH_ONLY=plain|scan|bare runs that walk alone,
    // after one warming walk, and stops.
    const QByteArray only = qgetenv("VK_BENCH_ONLY");
    if (!only.isEmpty()) {
        const bool plainOnly = only == "plain";
        const auto walk = [&] {
            return plainOnly ? plainWalk(root) : scanWalk(root, &rootFolder, only == "bare");
        };
        walk();
        const Walk w = walk();
        printf("%s walk: %.1f ms (user %.1f, system %.1f), %d files\n", only.constData(), w.ms, w.cpu.user,
               w.cpu.system, w.files);
        return 0;
    }
    plainWalk(root);
    scanWalk(root, &rootFolder);

    std::vector<double> plain, scan, bare, ratio, plainPeak, scanPeak, plainUser, plainSystem, scanUser,
        scanSystem;
    for (int r = 0; r < rounds; ++r) {
        Walk p, s, b;
        if (r % 2) {
            s = scanWalk(root, &rootFolder);
            b = scanWalk(root, &rootFolder, true);
            p = plainWalk(root);
        } else {
            p = plainWalk(root);
            b = scanWalk(root, &rootFolder, true);
            s = scanWalk(root, &rootFolder);
        }
        bare.push_back(b.ms);
        if (p.files != files || s.files != files || s.folders != folders || s.bytes != p.bytes) {
            fprintf(stderr, "walks disagree: plain %d files, scan %d files in %d folders\n", p.files, s.files,
                    s.folders);
            return 1;
        }
        plain.push_back(p.ms);
        scan.push_back(s.ms);
        ratio.push_back(s.ms / p.ms);
        plainUser.push_back(p.cpu.user);
        plainSystem.push_back(p.cpu.system);
        scanUser.push_back(s.cpu.user);
        scanSystem.push_back(s.cpu.system);
        plainPeak.push_back(p.peakKiB / 1024.0);
        scanPeak.push_back(s.peakKiB / 1024.0);
    }
    report("plain QDirIterator", plain, "ms");
    report("scan worker", scan, "ms");
    report("scan, bare items", bare, "ms");
    report("scan/plain ratio", ratio, "x ");
    printf("%-22s at most 1.5 x: %s\n", "goal", median(ratio) <= 1.5 ? "met" : "NOT MET");
    report("  plain, user CPU", plainUser, "ms");
    report("  plain, system CPU", plainSystem, "ms");
    report("  scan, user CPU", scanUser, "ms");
    report("  scan, system CPU", scanSystem, "ms");
    report("RSS growth plain walk", plainPeak, "MiB");
    report("RSS growth scan", scanPeak, "MiB");
    printf("%-22s %.1f MiB\n", "peak RSS of the run", g_maxKiB / 1024.0);

    // Queueing: fewer rounds, each with a window of its own.
    std::vector<double> queueMs, stallMs, completeMs;
    for (int r = 0; r < std::min(rounds, 3); ++r) {
        ScanDrirectoryArgs args(root, 1, QStringLiteral("/Bench"), false, false);
        args.rootFolder = &rootFolder;
        args.cancel = makeScanCancelFlag();
        const ScanDirectoryResult result = QtConcurrent::run(scanDirectoryTree, args).result();
        const Queueing q = queueResult(result);
        if (q.rows != files) {
            fprintf(stderr, "queued %d rows of %d files\n", q.rows, files);
            return 1;
        }
        queueMs.push_back(q.ms);
        stallMs.push_back(q.longestStallMs);
        completeMs.push_back(completeItems(QtConcurrent::run(scanDirectoryTree, args).result()));
    }
    const QString queued = QStringLiteral("queue %1 items").arg(files);
    report(qPrintable(queued), queueMs, "ms");
    report("  completing items", completeMs, "ms");
    report("longest GUI stall", stallMs, "ms");
    printf("%-22s %.1f MiB\n", "peak RSS with queue", statusKiB("VmHWM:") / 1024.0);
    return 0;
}
