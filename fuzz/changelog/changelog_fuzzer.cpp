// Feeds arbitrary XML to the walk that builds a release-notes tree, then
// renders it. Trees must come out ordered newest first at every level.
#include "uupdaterchangelog.h"

#include <QDomDocument>

#include <cstdint>
#include <cstdlib>

namespace {

// Drops every Qt log message so that warnings from the parser do not flood the fuzzer's output.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

void checkOrder(const UUpdaterChangeLog& node, int depth)
{
    // A tree nested this deep counts as a failure, not a stack overflow.
    if (depth > 100000)
        abort();
    // Adjacent entries only: a later entry must never compare less than the one before it.
    for (int i = 1; i < node.entries.size(); ++i) {
        if (changelogLessThan(node.entries.at(i), node.entries.at(i - 1)))
            abort();
    }
    for (const UUpdaterChangeLog& e : node.entries)
        checkOrder(e, depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The static's initializer runs once per process, so the handler is installed on the first
    // input only.
    static const bool installed = (qInstallMessageHandler(quiet), true);
    (void)installed;
    QDomDocument doc;
    if (!doc.setContent(QByteArray(reinterpret_cast<const char*>(data), int(size)), false))
        return 0;
    const QDomElement root = doc.documentElement();
    const UUpdaterChangeLog tree = UUpdaterChangeLog::fromElement(root);
    checkOrder(tree, 0);
    // Renders from the first top-level entry's version, or from a default Version when the tree
    // has no entries.
    const Version upper = tree.entries.isEmpty() ? Version() : tree.entries.first().version;
    (void)tree.changelogRich(upper, Version(QStringLiteral("1")), false);
    (void)tree.changelogRich(upper, Version(), true);
    QMap<QString, UUpdaterChangeLog> trees;
    // Keyed by the root's lang attribute, which is empty when the input has none.
    trees.insert(root.attribute(QStringLiteral("lang")), tree);
    (void)UUpdaterChangeLog::select(trees, QStringLiteral("pl_PL"));
    return 0;
}
