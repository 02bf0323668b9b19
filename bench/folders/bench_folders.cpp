// Folder tree benchmark: a generated account tree of 20,000 folders (depth up
// to 8) as a "Folders" reply, parsed and merged into FolderModel (first load),
// then a second reply with 1% of the folders renamed or moved merged again.
// Next to it, in the same run, a QStandardItemModel is built from the same
// tree. The merge is also timed without the model (the tree alone), so that
// the model's share of the time shows.
//
//   bench_folders [folders] [rounds]     (default 20000 folders, 11 rounds)
//
// Every round runs each step once, in an order that rotates from round to
// round; the medians of the rounds are printed with their minimum and
// maximum, and the ratios are taken per round. On a busy machine the wall
// times spread; instruction counts are the steadier check. With a third
// argument "first" a round does the first loads only, so that these count
// the first load of the folder model and of the plain model:
//   valgrind --tool=callgrind --toggle-collect='FolderModel::newFolderTree*'
//       bench_folders 20000 1 first
//   valgrind --tool=callgrind --toggle-collect='*buildPlainModel*'
//       bench_folders 20000 1 first

#include "bsoapmessage.h"
#include "foldermodel.h"
#include "kivfolder.h"
#include "kivfoldermerge.h"
#include "netprotokiv.h"
#include "foldertree.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QStandardItemModel>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using namespace BenchFolderTree;

bool isInside(const Tree& t, int node, int ancestor)
{
    for (int n = node; n >= 0; n = t.nodes[n].parent)
        if (n == ancestor)
            return true;
    return false;
}

int height(const Tree& t, int node)
{
    int h = 0;
    for (int c : t.nodes[node].children)
        h = std::max(h, 1 + height(t, c));
    return h;
}

void fixDepth(Tree& t, int node)
{
    for (int c : t.nodes[node].children) {
        t.nodes[c].depth = t.nodes[node].depth + 1;
        fixDepth(t, c);
    }
}

// Renames `renames` folders and moves `moves` others, keeping depth <= 8.
void change(Tree& t, int renames, int moves, quint32 seed)
{
    QRandomGenerator rng(seed);
    const int n = int(t.nodes.size());
    for (int i = 0; i < renames; ++i) {
        Node& node = t.nodes[1 + rng.bounded(n - 1)];
        node.name += QStringLiteral(" renamed");
    }
    int done = 0;
    while (done < moves) {
        const int node = 1 + int(rng.bounded(n - 1));
        const int target = int(rng.bounded(n));
        if (isInside(t, target, node) || t.nodes[node].parent == target)
            continue;
        if (t.nodes[target].depth + 1 + height(t, node) > 8)
            continue;
        auto& old = t.nodes[t.nodes[node].parent].children;
        old.erase(std::find(old.begin(), old.end(), node));
        t.nodes[node].parent = target;
        t.nodes[target].children.push_back(node);
        t.nodes[node].depth = t.nodes[target].depth + 1;
        fixDepth(t, node);
        ++done;
    }
}

void writeFolder(const Tree& t, int i, QString& out, bool top)
{
    const Node& n = t.nodes[i];
    out += top ? QStringLiteral("<folder>") : QStringLiteral("<Folder>");
    out += QStringLiteral("<id>%1</id><name>%2</name><password></password><passwd>false</passwd>"
                          "<hidden>false</hidden><adult>false</adult><publicUpload>false</publicUpload>"
                          "<freeTransfer>0</freeTransfer><freePoints>0</freePoints>")
               .arg(n.id)
               .arg(n.name);
    if (!n.children.empty()) {
        out += QStringLiteral("<folders>");
        for (int c : n.children)
            writeFolder(t, c, out, false);
        out += QStringLiteral("</folders>");
    }
    out += top ? QStringLiteral("</folder>") : QStringLiteral("</Folder>");
}

QByteArray reply(const Tree& t, qint64 stamp)
{
    QString body;
    body.reserve(int(t.nodes.size()) * 300);
    writeFolder(t, 0, body, true);
    return QStringLiteral("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
                          "<FoldersResponse><FoldersResult><status>Ok</status><drommelId>1</drommelId>"
                          "<drommelName>Demo</drommelName><folderModifyTime>%1</folderModifyTime>%2"
                          "</FoldersResult></FoldersResponse></s:Body></s:Envelope>")
        .arg(stamp)
        .arg(body)
        .toUtf8();
}

void addItems(const Tree& t, int i, QStandardItem* parent)
{
    for (int c : t.nodes[i].children) {
        auto* item = new QStandardItem(t.nodes[c].name);
        item->setData(t.nodes[c].id, Qt::UserRole + 2);
        parent->appendRow(item);
        addItems(t, c, item);
    }
}

// The plain model of a tree, built from scratch. Kept out of line so that
// callgrind can count it on its own (see the header).
__attribute__((noinline)) void buildPlainModel(QStandardItemModel& model, const Tree& t)
{
    model.clear();
    auto* root = new QStandardItem(t.nodes[0].name);
    model.appendRow(root);
    addItems(t, 0, root);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double ms(QElapsedTimer& timer)
{
    return timer.nsecsElapsed() / 1e6;
}

// Counts what a view would receive.
struct SignalCount
{
    int inserted = 0, removed = 0, changed = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 20000;
    const int repeats = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 11;
    const bool firstOnly = argc > 3 && QByteArray(argv[3]) == "first";

    Tree tree = generate(count, 1234);
    int maxDepth = 0;
    for (const Node& n : tree.nodes)
        maxDepth = std::max(maxDepth, n.depth);
    const QByteArray first = reply(tree, 100);
    Tree changed = tree;
    const int onePercent = std::max(1, count / 100);
    change(changed, onePercent / 2, onePercent - onePercent / 2, 99);
    const QByteArray second = reply(changed, 101);
    std::printf("folders %d, depth %d, reply %.1f MB; re-merge: %d renamed, %d moved\n", count, maxDepth,
                first.size() / 1048576.0, onePercent / 2, onePercent - onePercent / 2);

    std::vector<double> tParse, tParse2, tTree, tTree2, tModel, tModel2, tStd, tStd2, ratio1, ratio2;
    SignalCount sigFirst, sigSecond;
    for (int r = 0; r < repeats; ++r) {
        QElapsedTimer timer;
        timer.start();
        const BSoapValue v1 = BSoapMessage::parseSoap(BSoapSettings(), first);
        tParse.push_back(ms(timer));
        timer.start();
        const BSoapValue v2 = BSoapMessage::parseSoap(BSoapSettings(), second);
        tParse2.push_back(ms(timer));

        // The tree alone, without any model.
        const auto treeStep = [&] {
            KivRootFolder root;
            KivFolderMerge merge(&root);
            timer.start();
            merge.mergeTree(v1, 0, 1, QStringLiteral("Demo"));
            tTree.push_back(ms(timer));
            if (firstOnly)
                return true;
            timer.start();
            merge.mergeTree(v2, 0, 1, QStringLiteral("Demo"));
            tTree2.push_back(ms(timer));
            return true;
        };
        // Through the folder model.
        const auto modelStep = [&] {
            NetProtoKiv proto(QStringLiteral("vantor.test"));
            FolderModel* model = proto.folderModel();
            SignalCount* sig = &sigFirst;
            QObject::connect(model, &QAbstractItemModel::rowsInserted, [&] { ++sig->inserted; });
            QObject::connect(model, &QAbstractItemModel::rowsRemoved, [&] { ++sig->removed; });
            QObject::connect(model, &QAbstractItemModel::dataChanged, [&] { ++sig->changed; });
            sigFirst = sigSecond = SignalCount();
            timer.start();
            const bool c1 = model->newFolderTree(v1, 0);
            tModel.push_back(ms(timer));
            sig = &sigSecond;
            bool c2 = true;
            if (!firstOnly) {
                timer.start();
                c2 = model->newFolderTree(v2, 0);
                tModel2.push_back(ms(timer));
            }
            if (!c1 || !c2 || proto.rootFolder()->registry.size() != count + 1) {
                std::fprintf(stderr, "merge went wrong: %d %d %d\n", c1, c2,
                             int(proto.rootFolder()->registry.size()));
                return false;
            }
            return true;
        };
        // The same tree as a QStandardItemModel: built, then built again.
        const auto plainStep = [&] {
            QStandardItemModel std;
            timer.start();
            buildPlainModel(std, tree);
            tStd.push_back(ms(timer));
            if (firstOnly)
                return true;
            timer.start();
            buildPlainModel(std, changed);
            tStd2.push_back(ms(timer));
            return true;
        };
        // The order rotates from round to round: each step runs in the heap
        // that the step before it left.
        const std::function<bool()> steps[] = {treeStep, modelStep, plainStep};
        for (int k = 0; k < 3; ++k) {
            if (!steps[(r + k) % 3]())
                return 1;
        }
        ratio1.push_back(tModel.back() / tStd.back());
        if (!firstOnly)
            ratio2.push_back(tModel2.back() / tStd2.back());
    }
    std::printf("median of %d rounds (min .. max), milliseconds\n", repeats);
    const auto row = [](const char* what, const std::vector<double>& v) {
        if (v.empty())
            return;
        std::printf("%-44s %9.2f  (%.2f .. %.2f)\n", what, median(v), *std::min_element(v.begin(), v.end()),
                    *std::max_element(v.begin(), v.end()));
    };
    row("parse first reply (SOAP values)", tParse);
    row("parse second reply", tParse2);
    row("first load: tree merge alone", tTree);
    row("first load: FolderModel::newFolderTree", tModel);
    row("first load: QStandardItemModel built", tStd);
    row("re-merge 1%: tree merge alone", tTree2);
    row("re-merge 1%: FolderModel::newFolderTree", tModel2);
    row("re-merge 1%: QStandardItemModel rebuilt", tStd2);
    std::printf("ratio FolderModel / QStandardItemModel, median of the rounds (min .. max):\n");
    row("  first load", ratio1);
    row("  re-merge 1%", ratio2);
    std::printf("signals first load: %d inserted, %d removed, %d changed; re-merge: %d inserted, %d removed, "
                "%d changed\n",
                sigFirst.inserted, sigFirst.removed, sigFirst.changed, sigSecond.inserted, sigSecond.removed,
                sigSecond.changed);
    return 0;
}
