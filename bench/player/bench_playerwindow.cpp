// The player window opening a playlist file of N local songs (as after the
// load dialog) until its list is painted, and then scrolling the list page
// by page, next to a QListView over a QStandardItemModel that reads the same
// file line by line and shows the same strings (title and duration) with the
// same row picture, in the same skin and style.
//
// Times are wall times and, beside them, the main thread's CPU time, which
// counts less of what other programs on a busy machine take. Each side runs
// in a process of its own, so that the memory it adds can be told apart; the order of the two alternates over
// the rounds, after one round that only warms the caches. Both sides print their rows and a digest of every
// string they show, which must agree. Printed: each round, then ours, the peer, their ratio (median and
// spread over the rounds) and the goal of each measure:
//   load to painted at most 2x, memory added at most 1.5x, a page of the
//   scroll at most 1.1x (the quickest of five passes over the list).
//
//   bench_playerwindow [items] [rounds]          (10000, 9)
//   bench_playerwindow --side ours FILE          one measurement
//   bench_playerwindow --side peer FILE W H      one, the list's viewport W x H
#include "baseapplication.h"
#include "bfiltertreeview.h"
#include "gallerystart.h"
#include "playerwindow.h"
#include "playlistfile.h"
#include "playliststore.h"
#include "qgstreamer.h"
#include "ratewindows.h"
#include "ui_playerwindow.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QProcess>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Result
{
    double load = 0;    // ms, from the file to the list painted
    double page = 0;    // ms per page of the scroll
    double loadCpu = 0; // the same as CPU time of the main thread
    double pageCpu = 0;
    long memory = 0; // KiB added by the load
    int rows = 0;
    int inSight = 0;   // rows on a page
    QSize viewport;    // of the list
    QByteArray digest; // of every string shown
};

// Wall time and the calling thread's CPU time since the start: the CPU time
// counts less of what other programs on a busy machine take.
class Clock
{
public:
    Clock()
    {
        _wall.start();
        _cpu = cpuNs();
    }
    double wallMs() const { return _wall.nsecsElapsed() / 1e6; }
    double cpuMs() const { return (cpuNs() - _cpu) / 1e6; }

private:
    static qint64 cpuNs()
    {
        timespec ts;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }
    QElapsedTimer _wall;
    qint64 _cpu = 0;
};

QString duration(qint64 seconds)
{
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// The view's pending layout done and its visible rows painted.
void paint(QAbstractItemView* view)
{
    QCoreApplication::processEvents();
    view->viewport()->repaint();
}

// Every page of the view from top to bottom, each painted, five times over:
// ms per page of the quickest pass (the one least disturbed by the rest of
// the machine).
void scrollThrough(QAbstractItemView* view, Result* r)
{
    QScrollBar* bar = view->verticalScrollBar();
    r->page = r->pageCpu = -1;
    for (int pass = 0; pass < 5; ++pass) {
        int pages = 0;
        const Clock clock;
        for (int v = 0;; v += bar->pageStep()) {
            bar->setValue(std::min(v, bar->maximum()));
            view->viewport()->repaint();
            ++pages;
            if (v >= bar->maximum())
                break;
        }
        const double wall = clock.wallMs() / pages;
        const double cpu = clock.cpuMs() / pages;
        r->page = r->page < 0 ? wall : std::min(r->page, wall);
        r->pageCpu = r->pageCpu < 0 ? cpu : std::min(r->pageCpu, cpu);
    }
}

// The loads, apart, so that a profiler can be pointed at them.
Q_NEVER_INLINE void loadOurs(PlayerWindow* window, const QString& file)
{
    window->openPlaylistFile(file);
    paint(window->form()->playlist);
}

Q_NEVER_INLINE bool loadPeer(QListView* view, QStandardItemModel* model, const QIcon& icon,
                             const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QTextStream in(&f);
    in.setCodec("UTF-8");
    QString title;
    qint64 seconds = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.startsWith(QLatin1String("#EXTINF:"))) {
            const int comma = line.indexOf(QLatin1Char(','));
            seconds = line.mid(8, comma - 8).toLongLong();
            title = line.mid(comma + 1);
        } else if (!line.isEmpty() && !line.startsWith(QLatin1Char('#'))) {
            auto* item = new QStandardItem(icon, title + QStringLiteral("  ") + duration(seconds));
            item->setEditable(false);
            model->appendRow(item);
        }
    }
    paint(view);
    return true;
}

Result runOurs(const QString& file)
{
    PlayerWindow window(QStringLiteral("player"), nullptr);
    window.init();
    window.show();
    window.togglePlaylist(true);
    window.resize(359, 450);
    BFilterTreeView* view = window.form()->playlist;
    paint(view);

    Result r;
    const long before = BenchRate::statusKiB("VmRSS:");
    const Clock clock;
    loadOurs(&window, file);
    r.load = clock.wallMs();
    r.loadCpu = clock.cpuMs();
    // What the load costs includes the stored copy of the list.
    window.playlistStore()->waitForDone();
    QCoreApplication::processEvents();
    r.memory = BenchRate::statusKiB("VmRSS:") - before;
    r.viewport = view->viewport()->size();
    r.inSight = view->viewport()->height() / qMax(1, view->visualRect(view->model()->index(0, 0)).height());
    scrollThrough(view, &r);

    const QAbstractItemModel* model = view->model();
    r.rows = model->rowCount();
    QCryptographicHash digest(QCryptographicHash::Sha1);
    for (int i = 0; i < r.rows; ++i)
        digest.addData((model->index(i, 0).data().toString() + QStringLiteral("  ") +
                        model->index(i, 1).data().toString() + QLatin1Char('\n'))
                           .toUtf8());
    r.digest = digest.result().toHex();
    return r;
}

Result runPeer(const QString& file, const QSize& viewport)
{
    // The list the player window shows, its viewport of the same size.
    QListView view;
    view.setUniformItemSizes(true);
    // The player's list has its scroll bar once it is filled: the width it
    // takes is in the size asked for already.
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QStandardItemModel model;
    view.setModel(&model);
    view.show();
    view.resize(viewport);
    paint(&view);
    view.resize(view.size() + viewport - view.viewport()->size());
    paint(&view);
    const QIcon icon(QPixmap(QStringLiteral(":/skin/player/item.origin.local.png")));

    Result r;
    const long before = BenchRate::statusKiB("VmRSS:");
    const Clock clock;
    if (!loadPeer(&view, &model, icon, file))
        return r;
    r.load = clock.wallMs();
    r.loadCpu = clock.cpuMs();
    r.memory = BenchRate::statusKiB("VmRSS:") - before;
    r.viewport = view.viewport()->size();
    r.inSight = view.viewport()->height() / qMax(1, view.visualRect(model.index(0, 0)).height());
    scrollThrough(&view, &r);

    r.rows = model.rowCount();
    QCryptographicHash digest(QCryptographicHash::Sha1);
    for (int i = 0; i < r.rows; ++i)
        digest.addData((model.item(i)->text() + QLatin1Char('\n')).toUtf8());
    r.digest = digest.result().toHex();
    return r;
}

bool runChild(const QString& program, const QString& side, const QString& file, Result* r,
              const QSize& viewport = QSize())
{
    QProcess p;
    QStringList args{QStringLiteral("--side"), side, file};
    if (viewport.isValid())
        args << QString::number(viewport.width()) << QString::number(viewport.height());
    p.start(program, args);
    const bool ran = p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    const QList<QByteArray> f = p.readAllStandardOutput().trimmed().split('\n').last().split(' ');
    if (!ran || f.size() != 10) {
        std::fprintf(stderr, "%s side: %s\n", qPrintable(side), p.readAllStandardError().constData());
        return false;
    }
    r->load = f.at(0).toDouble();
    r->page = f.at(1).toDouble();
    r->loadCpu = f.at(2).toDouble();
    r->pageCpu = f.at(3).toDouble();
    r->memory = f.at(4).toLong();
    r->rows = f.at(5).toInt();
    r->inSight = f.at(6).toInt();
    r->viewport = QSize(f.at(7).toInt(), f.at(8).toInt());
    r->digest = f.at(9);
    return true;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void line(const char* what, const std::vector<double>& ours, const std::vector<double>& peer, double goal)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < ours.size(); ++i)
        ratios.push_back(peer[i] > 0 ? ours[i] / peer[i] : 0);
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    const double ratio = median(ratios);
    std::printf("%-22s %10.2f %10.2f %7.2fx  (%.2f..%.2f)  goal <= %.1fx %s\n", what, median(ours),
                median(peer), ratio, *low, *high, goal, ratio <= goal ? "met" : "missed");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && qstrcmp(argv[1], "--side") == 0) {
        GalleryApplication gallery(argv[0], QStringLiteral("green2"));
        QGStreamer::setAudioSinkDescription(QStringLiteral("fakesink"));
        const QString file = QString::fromLocal8Bit(argv[3]);
        const QSize viewport(argc > 5 ? QByteArray(argv[4]).toInt() : 320,
                             argc > 5 ? QByteArray(argv[5]).toInt() : 260);
        const Result r = qstrcmp(argv[2], "ours") == 0 ? runOurs(file) : runPeer(file, viewport);
        std::printf("%.3f %.4f %.3f %.4f %ld %d %d %d %d %s\n", r.load, r.page, r.loadCpu, r.pageCpu,
                    r.memory, r.rows, r.inSight, r.viewport.width(), r.viewport.height(),
                    r.digest.constData());
        return 0;
    }

    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    const int rounds = argc > 2 ? QByteArray(argv[2]).toInt() : 9;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bench.m3u8"));
    if (count <= 0 || rounds <= 0 || !BenchPlaylist::write(file, count)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return 1;
    }
    std::printf("%d songs, %d rounds (and one to warm up), skin green2\n", count, rounds);
    std::vector<double> oursLoad, peerLoad, oursPage, peerPage, oursMemory, peerMemory;
    std::vector<double> oursLoadCpu, peerLoadCpu, oursPageCpu, peerPageCpu;
    // The peer's list gets the viewport the player's has: a first run of
    // ours, which also warms the caches, tells it.
    Result first;
    if (!runChild(app.applicationFilePath(), "ours", file, &first)) {
        std::fprintf(stderr, "the player side failed\n");
        return 1;
    }
    const QString program = app.applicationFilePath();
    for (int i = 0; i <= rounds; ++i) {
        Result a, b;
        const bool oursFirst = i % 2 == 0;
        const bool ok =
            oursFirst
                ? runChild(program, "ours", file, &a) && runChild(program, "peer", file, &b, first.viewport)
                : runChild(program, "peer", file, &b, first.viewport) && runChild(program, "ours", file, &a);
        if (!ok || a.rows != count || b.rows != count || a.digest != b.digest) {
            std::fprintf(stderr, "round %d: a side failed or showed other rows (%d, %d rows; %s, %s)\n", i,
                         a.rows, b.rows, a.digest.constData(), b.digest.constData());
            return 1;
        }
        std::printf(
            "round %d%s: load %.1f / %.1f ms, page %.3f / %.3f ms (%d / %d rows), memory %ld / %ld KiB\n", i,
            i == 0 ? " (warm-up)" : "", a.load, b.load, a.page, b.page, a.inSight, b.inSight, a.memory,
            b.memory);
        if (i == 0)
            continue;
        oursLoad.push_back(a.load);
        peerLoad.push_back(b.load);
        oursPage.push_back(a.page);
        peerPage.push_back(b.page);
        oursMemory.push_back(double(a.memory));
        peerMemory.push_back(double(b.memory));
        oursLoadCpu.push_back(a.loadCpu);
        peerLoadCpu.push_back(b.loadCpu);
        oursPageCpu.push_back(a.pageCpu);
        peerPageCpu.push_back(b.pageCpu);
    }
    std::printf("%-22s %10s %10s %8s  %s\n", "", "player", "list view", "ratio", "(spread)");
    line("load to painted (ms)", oursLoad, peerLoad, 2.0);
    line("  its CPU time (ms)", oursLoadCpu, peerLoadCpu, 2.0);
    line("memory added (KiB)", oursMemory, peerMemory, 1.5);
    line("scroll, a page (ms)", oursPage, peerPage, 1.1);
    line("  its CPU time (ms)", oursPageCpu, peerPageCpu, 1.1);
    return 0;
}
