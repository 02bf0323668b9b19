#pragma once

// A generated account folder tree shared by the folder benchmarks: `count`
// folders below a root, depth up to 8, half of them below a recent folder so
// that branches grow deep. The same seed gives the same tree.
#include <QRandomGenerator>
#include <QString>

#include <algorithm>
#include <vector>

namespace BenchFolderTree {

struct Node
{
    int id;
    int parent; // index into the node list, -1 for the root
    QString name;
    int depth;
    std::vector<int> children;
};

struct Tree
{
    std::vector<Node> nodes; // nodes[0] is the root
};

inline Tree generate(int count, quint32 seed)
{
    QRandomGenerator rng(seed);
    Tree t;
    t.nodes.push_back({0, -1, QStringLiteral("Root"), 0, {}});
    for (int i = 1; i <= count; ++i) {
        int parent;
        do {
            // Half of the folders go below a recent one: deeper branches.
            if (rng.bounded(2) == 0) {
                const int recent = std::min<int>(int(t.nodes.size()), 40);
                parent = int(t.nodes.size()) - 1 - int(rng.bounded(recent));
            } else {
                parent = int(rng.bounded(int(t.nodes.size())));
            }
        } while (t.nodes[parent].depth >= 8);
        t.nodes.push_back(
            {1000 + i, parent, QStringLiteral("folder %1").arg(i), t.nodes[parent].depth + 1, {}});
        t.nodes[parent].children.push_back(int(t.nodes.size()) - 1);
    }
    return t;
}

} // namespace BenchFolderTree
