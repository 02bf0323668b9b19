// The folder chooser on an account of 20,000 folders, logged in on the local
// stand-in of the service, next to the same window built plain: a QDialog
// with a QTreeView over a QStandardItemModel that holds the same names
// (sorted, with the same folder picture, as a file manager shows them), the
// chooser's label, buttons and button box around it.
//
//   bench_folderview --fixture FOLDERS          prints the stand-in's fixture
//   bench_folderview --service HOST:PORT [--folders N] [--rounds N]
//                    [--only chooser|plain]   one side alone, for a profiler
//
// The account's tree is in the client before the first round, as after a
// login (the plain model is built then too). Per round, in an order that
// alternates, each side:
//   - opens the window as the uploader does and lets the event loop run for
//     5 s: the process's CPU time over those 5 s (all threads: the poll the
//     open sends, its answer and whatever that asks for included) and the
//     memory the open added: the heap that the window and its requests
//     still hold, and the resident memory (what the requests' answers left
//     in the process's pages counts there too);
//   - the time from the open to the tree's first paint;
//   - expands every folder, lets the posted events run and paints (expand
//     all; the user settings of a fresh installation, so expanding scrolls
//     the opened folder into view as users get it);
//   - scrolls from top to bottom a page at a time, painting each page.
// A first round of each side is not counted (fonts, pictures, styles). The
// medians of the rounds are printed with their spread (minimum and maximum),
// the ratios (median and spread of the per-round ratios) and the goals. Both
// views must show the whole tree, or the run fails.
#include "foldermodel.h"
#include "foldertree.h"
#include "folderview.h"
#include "folderwindow.h"
#include "gallerystart.h"
#include "itools.h"
#include "kivfolder.h"
#include "netprotokiv.h"
#include "settings.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <malloc.h>
#include <memory>
#include <vector>

using namespace BenchFolderTree;

namespace {

const int kOpenWindowMs = 5000;

struct Result
{
    double openCpuMs = 0, firstPaintMs = 0, expandMs = 0, scrollUsPerRow = 0;
    double openHeapKiB = 0, openResidentKiB = 0;
    int rows = 0;
};

// The heap in use, small blocks and mapped ones.
qint64 heapInUse()
{
    malloc_trim(0);
    const struct mallinfo2 m = mallinfo2();
    return qint64(m.uordblks) + qint64(m.hblkhd);
}

// The resident memory of the process, in KiB.
double residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble();
    return 0;
}

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

void runEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitFor(const std::function<bool()>& condition, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!condition() && t.elapsed() < ms)
        runEventLoop(10);
    return condition();
}

int visibleRows(QTreeView* view)
{
    int n = 0;
    for (QModelIndex i = view->model()->index(0, 0); i.isValid(); i = view->indexBelow(i))
        ++n;
    return n;
}

// Notes the time of the first paint of a view.
class FirstPaint : public QObject
{
public:
    explicit FirstPaint(QWidget* viewport) { viewport->installEventFilter(this); }
    double ms = -1;
    QElapsedTimer clock;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && ms < 0)
            ms = clock.nsecsElapsed() / 1e6;
        return false;
    }
};

// One side's window: made and shown by `open`, its tree view given back.
using Opener = std::function<QTreeView*(FirstPaint**)>;

// The phases apart, so that a profiler can take each on its own:
//   valgrind --tool=callgrind --toggle-collect='*openPhase*' bench_folderview ... --chooser-only
__attribute__((noinline)) QTreeView* openPhase(const Opener& open, FirstPaint** paint)
{
    QTreeView* view = open(paint);
    runEventLoop(kOpenWindowMs);
    return view;
}

__attribute__((noinline)) void expandPhase(QTreeView* view)
{
    view->expandAll();
    QCoreApplication::processEvents();
    view->viewport()->repaint();
}

Result measure(const Opener& open, const std::function<void()>& close)
{
    Result r;
    const qint64 heapBefore = heapInUse();
    const double residentBefore = residentKiB();
    const double cpuBefore = cpuMs();
    FirstPaint* paint = nullptr;
    QTreeView* view = openPhase(open, &paint);
    r.openCpuMs = cpuMs() - cpuBefore;
    // What the open left resident, before the heap is trimmed for its count.
    r.openResidentKiB = residentKiB() - residentBefore;
    r.openHeapKiB = (heapInUse() - heapBefore) / 1024.0;
    r.firstPaintMs = paint ? paint->ms : -1;

    QElapsedTimer t;
    t.start();
    expandPhase(view);
    r.expandMs = t.nsecsElapsed() / 1e6;
    r.rows = visibleRows(view);

    QScrollBar* bar = view->verticalScrollBar();
    bar->setValue(0);
    t.restart();
    for (int v = 0; v <= bar->maximum(); v += qMax(1, bar->pageStep())) {
        bar->setValue(v);
        view->viewport()->repaint();
    }
    r.scrollUsPerRow = t.nsecsElapsed() / 1e3 / qMax(1, r.rows);
    close();
    QCoreApplication::processEvents();
    return r;
}

// The chooser as the uploader opens it (folderDialog without its modal run).
Result runChooser(NetProtoKiv* proto)
{
    std::unique_ptr<FolderWindow> window;
    std::unique_ptr<FirstPaint> paint;
    return measure(
        [&](FirstPaint** p) {
            window.reset(new FolderWindow(proto, -1));
            window->setTitle(QObject::tr("Select folder"));
            window->setGeometryIniField(Settings::folderwindowGeometry);
            auto* tree = window->findChild<FolderView*>(QStringLiteral("folderTreeView"));
            paint.reset(new FirstPaint(tree->viewport()));
            paint->clock.start();
            *p = paint.get();
            window->show();
            return tree;
        },
        [&] {
            paint.reset();
            window.reset();
        });
}

// The same window built plain around a plain tree view.
Result runPlain(QStandardItemModel* model)
{
    std::unique_ptr<QDialog> dialog;
    std::unique_ptr<FirstPaint> paint;
    return measure(
        [&](FirstPaint** p) {
            dialog.reset(new QDialog);
            dialog->setWindowTitle(QStringLiteral("Select folder"));
            auto* layout = new QVBoxLayout(dialog.get());
            layout->addWidget(new QLabel(QStringLiteral("Select folder where you want to save your files:")));
            auto* view = new QTreeView;
            view->setHeaderHidden(true);
            view->setModel(model);
            view->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
            view->expand(model->index(0, 0));
            layout->addWidget(view);
            auto* buttons = new QHBoxLayout;
            for (const char* text : {"&New folder", "&Rename", "R&emove"})
                buttons->addWidget(new QPushButton(QString::fromLatin1(text)));
            layout->addLayout(buttons);
            layout->addWidget(new QLabel(
                QStringLiteral("To move folder simply drag and drop it to destination directory.")));
            layout->addWidget(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel));
            dialog->resize(385, 415);
            paint.reset(new FirstPaint(view->viewport()));
            paint->clock.start();
            *p = paint.get();
            dialog->show();
            return view;
        },
        [&] {
            paint.reset();
            dialog.reset();
        });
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

QString fixturePath(const Tree& tree, int node)
{
    QStringList names;
    for (int n = node; n > 0; n = tree.nodes[n].parent)
        names.prepend(QString::fromLatin1(QUrl::toPercentEncoding(tree.nodes[n].name)));
    return QLatin1Char('/') + names.join(QLatin1Char('/'));
}

void printFixture(const Tree& tree)
{
    std::printf("account bench password=bench id=7 name=Bench root=%s\n",
                QUrl::toPercentEncoding(tree.nodes[0].name).constData());
    for (size_t n = 1; n < tree.nodes.size(); ++n)
        std::printf("folder %s\n", qPrintable(fixturePath(tree, int(n))));
}

struct Spread
{
    double median, low, high;
};

Spread spread(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    if (v.empty())
        return {0, 0, 0};
    return {v[v.size() / 2], v.front(), v.back()};
}

void printRow(const char* name, const std::vector<double>& ours, const std::vector<double>& plain,
              const std::vector<double>& ratio, const char* goal)
{
    const Spread a = spread(ours), b = spread(plain), r = spread(ratio);
    std::printf("%-30s %9.1f (%7.1f-%7.1f) %9.1f (%7.1f-%7.1f) %6.2f (%5.2f-%5.2f)  %s\n", name, a.median,
                a.low, a.high, b.median, b.low, b.high, r.median, r.low, r.high, goal);
}

} // namespace

int main(int argc, char** argv)
{
    QString service;
    int count = 20000, rounds = 5;
    bool fixture = false;
    QString only;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a = argv[i];
        if (a == "--fixture" && i + 1 < argc) {
            fixture = true;
            count = atoi(argv[++i]);
        } else if (a == "--service" && i + 1 < argc) {
            service = QString::fromLatin1(argv[++i]);
        } else if (a == "--folders" && i + 1 < argc) {
            count = atoi(argv[++i]);
        } else if (a == "--only" && i + 1 < argc) {
            // For a profiler: one side's rounds alone, nothing compared.
            only = QString::fromLatin1(argv[++i]);
        } else if (a == "--rounds" && i + 1 < argc) {
            rounds = atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    const Tree tree = generate(count, 42);
    if (fixture) {
        printFixture(tree);
        return 0;
    }
    if (service.isEmpty()) {
        std::fprintf(stderr, "usage: bench_folderview --service HOST:PORT [--folders N] [--rounds N]\n");
        return 2;
    }

    qputenv("QT_QPA_PLATFORM", "offscreen");
    GalleryApplication gallery(argv[0], QStringLiteral("green2"));
    // The settings of a fresh installation, pointed at the stand-in.
    conf0->setDefaultIni(QStringLiteral(":/default/defconf.ini"));
    conf0->set("proto-wekiv", "webservice-redirect", true);
    conf0->set("proto-wekiv", "webservice-main", service);
    conf0->set("proto-wekiv", "webservice-session", service);

    NetProtoKiv proto(QStringLiteral("vantor.example"));
    proto.folderModel();
    proto.setUser(QStringLiteral("bench"), QStringLiteral("bench"));
    proto.login();
    const auto treeIn = [&] {
        return proto.isLogged() && proto.isQueuingPossible() && proto.rootFolder()->registry.size() > count &&
               proto.waitingForFolders() == 0;
    };
    if (!waitFor(treeIn, 120000)) {
        std::fprintf(stderr, "the account's tree did not arrive\n");
        return 1;
    }
    // Whatever the login asked for is answered before the first round.
    runEventLoop(2000);

    const QIcon icon(load_pixmap(QStringLiteral("folders/folder"), QString(), false));
    QStandardItemModel model;
    auto* root = new QStandardItem(icon, tree.nodes[0].name);
    model.appendRow(root);
    addItems(tree, 0, root, icon);
    model.sort(0);

    std::vector<double> cpu[2], heap[2], resident[2], first[2], expand[2], scroll[2];
    std::vector<double> cpuRatio, heapRatio, residentRatio, firstRatio, expandRatio, scrollRatio;
    if (!only.isEmpty()) {
        for (int round = 0; round < rounds; ++round) {
            const Result a = only == QLatin1String("plain") ? runPlain(&model) : runChooser(&proto);
            std::printf("%s: open CPU %.1f ms, expand all %.1f ms, scroll %.2f us per row\n",
                        qPrintable(only), a.openCpuMs, a.expandMs, a.scrollUsPerRow);
        }
        return 0;
    }
    for (int round = -1; round < rounds; ++round) {
        Result a, b;
        if (round % 2 == 0) {
            a = runChooser(&proto);
            b = runPlain(&model);
        } else {
            b = runPlain(&model);
            a = runChooser(&proto);
        }
        if (a.rows != b.rows || a.rows != count + 1) {
            std::fprintf(stderr, "the views show different trees: %d and %d rows of %d\n", a.rows, b.rows,
                         count + 1);
            return 1;
        }
        if (round < 0)
            continue;
        const Result* r[2] = {&a, &b};
        for (int i = 0; i < 2; ++i) {
            cpu[i].push_back(r[i]->openCpuMs);
            heap[i].push_back(r[i]->openHeapKiB);
            resident[i].push_back(r[i]->openResidentKiB);
            first[i].push_back(r[i]->firstPaintMs);
            expand[i].push_back(r[i]->expandMs);
            scroll[i].push_back(r[i]->scrollUsPerRow);
        }
        cpuRatio.push_back(a.openCpuMs / b.openCpuMs);
        heapRatio.push_back(a.openHeapKiB / qMax(1.0, b.openHeapKiB));
        residentRatio.push_back(a.openResidentKiB / qMax(1.0, b.openResidentKiB));
        firstRatio.push_back(a.firstPaintMs / b.firstPaintMs);
        expandRatio.push_back(a.expandMs / b.expandMs);
        scrollRatio.push_back(a.scrollUsPerRow / b.scrollUsPerRow);
    }
    std::printf("%d folders, %d rounds: median (min-max)\n", count, rounds);
    std::printf("%-30s %27s %27s %20s  %s\n", "", "folder chooser", "plain window", "ratio", "goal");
    printRow("open: CPU in 5 s (ms)", cpu[0], cpu[1], cpuRatio, "<= 1.5");
    printRow("open: heap added (KiB)", heap[0], heap[1], heapRatio, "<= 2.0");
    printRow("open: resident added (KiB)", resident[0], resident[1], residentRatio, "<= 2.0");
    printRow("open: first paint (ms)", first[0], first[1], firstRatio, "-");
    printRow("expand all (ms)", expand[0], expand[1], expandRatio, "<= 1.2");
    printRow("scroll paint (us per row)", scroll[0], scroll[1], scrollRatio, "-");
    return 0;
}
