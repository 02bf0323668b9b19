// The player's list beside a plain list: a playlist of N local items read
// from an M3U8 file into the playlist model and shown by the player's list
// view (filter proxy, two columns, composed row icons), next to a
// QStandardItemModel holding the same texts (title and duration in its one
// column) and icons shown by a QListView.
// Each side runs in a process of its own so that its memory can be told
// apart; the rounds alternate the order. Phases: load (read the file and
// fill the model), first paint of the visible rows, and a scroll through
// the whole list page by page, each page painted.
// Run: build/bench/bench_playlistview [items] [rounds]
#include "bfiltertreeview.h"
#include "playlistfile.h"
#include "playlistmodel.h"
#include "ratewindows.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QListView>
#include <QProcess>
#include <QResource>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

struct Result
{
    double load = 0, paint = 0, scroll = 0;
    long memory = 0;
    int rows = 0;
};

// Paints every page of the view from top to bottom.
double scrollThrough(QAbstractItemView* view)
{
    QElapsedTimer t;
    t.start();
    QScrollBar* bar = view->verticalScrollBar();
    for (int v = 0;; v += bar->pageStep()) {
        bar->setValue(std::min(v, bar->maximum()));
        view->viewport()->repaint();
        if (v >= bar->maximum())
            break;
    }
    return t.nsecsElapsed() / 1e6;
}

// The rest of a side once its model is filled: the first paint, the scroll
// and the memory the side took.
Result measureView(QAbstractItemView* view, QElapsedTimer& t, long before, Result r)
{
    view->resize(360, 480);
    r.load = t.nsecsElapsed() / 1e6;
    t.restart();
    view->show();
    view->viewport()->repaint();
    QCoreApplication::processEvents();
    r.paint = t.nsecsElapsed() / 1e6;
    r.scroll = scrollThrough(view);
    r.memory = BenchRate::statusKiB("VmRSS:") - before;
    return r;
}

Result runOurs(const QString& file)
{
    Result r;
    const long before = BenchRate::statusKiB("VmRSS:");
    QElapsedTimer t;
    t.start();
    auto* model = new PlaylistModel;
    r.rows = model->loadPlaylistFromFile(file);
    auto* view = new BFilterTreeView;
    view->init(model, nullptr);
    view->setHeaderHidden(true);
    view->setRootIsDecorated(false);
    view->setUniformRowHeights(true);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->header()->setStretchLastSection(false);
    view->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    view->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    return measureView(view, t, before, r);
}

Result runPeer(const QString& file)
{
    Result r;
    const long before = BenchRate::statusKiB("VmRSS:");
    QElapsedTimer t;
    t.start();
    // The same reading of the file, then the same texts and icons.
    Playlist list(file);
    r.rows = list.read();
    auto* model = new QStandardItemModel;
    for (const PlaylistItem& item : qAsConst(list)) {
        // One column: the title and the duration in one text.
        auto* row =
            new QStandardItem(PlaylistModel::itemIcon(item), item.formatDisplay() + QStringLiteral("  ") +
                                                                 PlaylistModel::durationText(item.length()));
        row->setToolTip(PlaylistModel::itemToolTip(item));
        row->setEditable(false);
        model->appendRow(row);
    }
    auto* view = new QListView;
    view->setModel(model);
    view->setUniformItemSizes(true);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    return measureView(view, t, before, r);
}

bool runChild(const QString& program, const QString& side, const QString& file, Result* r)
{
    QProcess p;
    p.start(program, {QStringLiteral("--side"), side, file});
    if (!p.waitForFinished(600000) || p.exitCode() != 0)
        return false;
    const QList<QByteArray> f = p.readAllStandardOutput().trimmed().split(' ');
    if (f.size() != 5)
        return false;
    r->load = f.at(0).toDouble();
    r->paint = f.at(1).toDouble();
    r->scroll = f.at(2).toDouble();
    r->memory = f.at(3).toLong();
    r->rows = f.at(4).toInt();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString skin = QStringLiteral(VK_BINARY_DIR "/share/vantorkiv/skins/app/green2.skin");
    const bool skinned = QResource::registerResource(skin, QStringLiteral("/skin"));

    if (args.size() == 4 && args.at(1) == QLatin1String("--side")) {
        const Result r = args.at(2) == QLatin1String("ours") ? runOurs(args.at(3)) : runPeer(args.at(3));
        std::printf("%.2f %.2f %.2f %ld %d\n", r.load, r.paint, r.scroll, r.memory, r.rows);
        return 0;
    }

    const int count = args.size() > 1 ? args.at(1).toInt() : 10000;
    const int rounds = args.size() > 2 ? args.at(2).toInt() : 3;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bench.m3u8"));
    if (!BenchPlaylist::write(file, count)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return 1;
    }
    std::printf("%d items, %d rounds, skin %s\n", count, rounds, skinned ? "green2" : "none");
    Result ours, peer;
    for (int i = 0; i < rounds; ++i) {
        Result a, b;
        const bool oursFirst = i % 2 == 0;
        bool ok = true;
        if (oursFirst)
            ok = runChild(args.at(0), "ours", file, &a) && runChild(args.at(0), "peer", file, &b);
        else
            ok = runChild(args.at(0), "peer", file, &b) && runChild(args.at(0), "ours", file, &a);
        if (!ok || a.rows != count || b.rows != count) {
            std::fprintf(stderr, "a side failed or read a wrong number of rows (%d, %d)\n", a.rows, b.rows);
            return 1;
        }
        ours.load += a.load / rounds;
        ours.paint += a.paint / rounds;
        ours.scroll += a.scroll / rounds;
        ours.memory += a.memory / rounds;
        peer.load += b.load / rounds;
        peer.paint += b.paint / rounds;
        peer.scroll += b.scroll / rounds;
        peer.memory += b.memory / rounds;
    }
    const double oursTime = ours.load + ours.paint + ours.scroll;
    const double peerTime = peer.load + peer.paint + peer.scroll;
    std::printf("%-28s %12s %12s %8s\n", "", "playlist", "list view", "ratio");
    const auto line = [](const char* what, double a, double b) {
        std::printf("%-28s %12.1f %12.1f %8.2f\n", what, a, b, b > 0 ? a / b : 0.0);
    };
    line("load (ms)", ours.load, peer.load);
    line("first paint (ms)", ours.paint, peer.paint);
    line("scroll through (ms)", ours.scroll, peer.scroll);
    line("all (ms)", oursTime, peerTime);
    line("memory (KiB)", double(ours.memory), double(peer.memory));
    std::printf("goal: time at most 1.20x (%s), memory at most 1.50x (%s)\n",
                peerTime > 0 && oursTime / peerTime <= 1.2 ? "met" : "missed",
                peer.memory > 0 && double(ours.memory) / peer.memory <= 1.5 ? "met" : "missed");
    return 0;
}
