// The folder chooser's tree on a generated account tree of 20,000 folders,
// next to a plain QTreeView on a QStandardItemModel holding the same names
// (sorted, with the same folder picture, as a file manager shows them).
//
//   bench_folderview [folders] [rounds]     (default 20000 folders, 5 rounds)
//
// Per round, in an order that alternates: the view is made, shown and
// painted once (first paint), every folder is expanded and painted again
// (expand all), then the view scrolls from top to bottom a page at a time,
// painting each page (paint time per row). The heap the view and its model
// hold once everything is expanded is measured with mallinfo2. Medians of the
// rounds are printed with the ratios and the goals (time at most 1.0x,
// memory at most 1.5x of the plain view). Both views must show the same
// number of rows, or the run fails.
#include "foldermodel.h"
#include "foldertree.h"
#include "folderview.h"
#include "kivfolder.h"
#include "netprotokiv.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QResource>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <memory>

using namespace BenchFolderTree;

namespace {

struct Result
{
    double firstPaintMs = 0, expandMs = 0, scrollUsPerRow = 0;
    qint64 heap = 0;
    int rows = 0;
};

qint64 heapInUse()
{
    malloc_trim(0);
    return qint64(mallinfo2().uordblks);
}

int visibleRows(QTreeView* view)
{
    int n = 0;
    for (QModelIndex i = view->model()->index(0, 0); i.isValid(); i = view->indexBelow(i))
        ++n;
    return n;
}

// Shows the view, paints it, expands everything, paints, then scrolls.
Result measure(QTreeView* view, const std::function<void()>& attach, qint64 heapBefore)
{
    Result r;
    QElapsedTimer t;
    t.start();
    attach();
    view->resize(400, 480);
    view->show();
    view->viewport()->repaint();
    r.firstPaintMs = t.nsecsElapsed() / 1e6;
    t.restart();
    view->expandAll();
    view->viewport()->repaint();
    r.expandMs = t.nsecsElapsed() / 1e6;
    r.rows = visibleRows(view);
    QScrollBar* bar = view->verticalScrollBar();
    bar->setValue(0);
    t.restart();
    int pages = 0;
    for (int v = 0; v <= bar->maximum(); v += qMax(1, bar->pageStep())) {
        bar->setValue(v);
        view->viewport()->repaint();
        ++pages;
    }
    r.scrollUsPerRow = t.nsecsElapsed() / 1e3 / qMax(1, r.rows);
    r.heap = heapInUse() - heapBefore;
    return r;
}

void addChildren(const Tree& tree, int node, KivFolder* folder)
{
    for (int c : tree.nodes[node].children)
        if (KivFolder* child = folder->add(tree.nodes[c].id, tree.nodes[c].name))
            addChildren(tree, c, child);
}

void addItems(const Tree& tree, int node, QStandardItem* item, const QIcon& icon)
{
    for (int c : tree.nodes[node].children) {
        auto* child = new QStandardItem(icon, tree.nodes[c].name);
        child->setEditable(false);
        item->appendRow(child);
        addItems(tree, c, child, icon);
    }
}

Result runFolderView(const Tree& tree)
{
    const qint64 before = heapInUse();
    NetProtoKiv proto(QStringLiteral("vantor.example"));
    KivRootFolder* root = proto.rootFolder();
    root->info.name = tree.nodes[0].name;
    root->setId(0);
    addChildren(tree, 0, root);
    FolderView view;
    return measure(
        &view, [&] { view.setModel(proto.folderModel()); }, before);
}

Result runPlain(const Tree& tree, const QIcon& icon)
{
    const qint64 before = heapInUse();
    QStandardItemModel model;
    auto* root = new QStandardItem(icon, tree.nodes[0].name);
    model.appendRow(root);
    addItems(tree, 0, root, icon);
    QTreeView view;
    view.setHeaderHidden(true);
    return measure(
        &view,
        [&] {
            view.setModel(&model);
            view.setSortingEnabled(true);
            view.sortByColumn(0, Qt::AscendingOrder);
        },
        before);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int count = argc > 1 ? atoi(argv[1]) : 20000;
    const int rounds = argc > 2 ? atoi(argv[2]) : 5;
    // The default skin's folder pictures, as the client paints them.
    QResource::registerResource(app.applicationDirPath() +
                                    QStringLiteral("/../share/vantorkiv/skins/app/green2.skin"),
                                QStringLiteral("/skin"));
    const QIcon icon(QStringLiteral(":/skin/folders/folder.png"));
    const Tree tree = generate(count, 42);

    std::vector<double> first[2], expand[2], scroll[2], heap[2], firstRatio, expandRatio, scrollRatio,
        heapRatio;
    for (int round = 0; round < rounds; ++round) {
        Result a, b;
        if (round % 2 == 0) {
            a = runFolderView(tree);
            b = runPlain(tree, icon);
        } else {
            b = runPlain(tree, icon);
            a = runFolderView(tree);
        }
        if (a.rows != b.rows || a.rows != count + 1) {
            std::fprintf(stderr, "the views show different trees: %d and %d rows of %d\n", a.rows, b.rows,
                         count + 1);
            return 1;
        }
        const Result* r[2] = {&a, &b};
        for (int i = 0; i < 2; ++i) {
            first[i].push_back(r[i]->firstPaintMs);
            expand[i].push_back(r[i]->expandMs);
            scroll[i].push_back(r[i]->scrollUsPerRow);
            heap[i].push_back(r[i]->heap / 1024.0);
        }
        firstRatio.push_back(a.firstPaintMs / b.firstPaintMs);
        expandRatio.push_back(a.expandMs / b.expandMs);
        scrollRatio.push_back(a.scrollUsPerRow / b.scrollUsPerRow);
        heapRatio.push_back(double(a.heap) / double(b.heap));
    }
    std::printf("%d folders, %d rounds (medians)\n", count, rounds);
    std::printf("%-26s %12s %12s %8s %s\n", "", "folder view", "plain view", "ratio", "goal");
    std::printf("%-26s %12.1f %12.1f %8.2f %s\n", "first paint (ms)", median(first[0]), median(first[1]),
                median(firstRatio), "<= 1.0");
    std::printf("%-26s %12.1f %12.1f %8.2f %s\n", "expand all (ms)", median(expand[0]), median(expand[1]),
                median(expandRatio), "<= 1.0");
    std::printf("%-26s %12.2f %12.2f %8.2f %s\n", "scroll paint (us per row)", median(scroll[0]),
                median(scroll[1]), median(scrollRatio), "<= 1.0");
    std::printf("%-26s %12.0f %12.0f %8.2f %s\n", "heap held (KiB)", median(heap[0]), median(heap[1]),
                median(heapRatio), "<= 1.5");
    return 0;
}
