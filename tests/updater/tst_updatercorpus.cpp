// Replays the seed corpora of the package list and release-notes fuzzers
// (fuzz/corpus/packagelist, fuzz/corpus/changelog): every input is read
// without harm, accepted paths stay plain and relative, trees come out
// newest first.
#include "upackagelist.h"

#include <QDir>
#include <QtTest>

namespace {

// Lists the regular files of one corpus folder sorted by name, so rows come out in a stable order.
// A missing folder gives an empty list, which the size check in the data functions then rejects.
QFileInfoList seeds(const QString& name)
{
    return QDir(QStringLiteral(VK_SOURCE_DIR "/fuzz/corpus/") + name).entryInfoList(QDir::Files, QDir::Name);
}

// A path counts as plain when it is relative, already in cleanPath form, has no ".." segment and
// holds no tab or newline. For example, "a//b" fails because cleanPath turns it into "a/b".
bool plain(const QString& path)
{
    return !path.startsWith('/') && QDir::cleanPath(path) == path && !path.split('/').contains("..") &&
           !path.contains('\t') && !path.contains('\n');
}

// Walks the tree recursively and fails only when an entry sorts before its predecessor under
// changelogLessThan, so equal neighbours pass and an empty tree passes.
bool ordered(const UUpdaterChangeLog& node)
{
    for (int i = 1; i < node.entries.size(); ++i) {
        if (changelogLessThan(node.entries.at(i), node.entries.at(i - 1)))
            return false;
    }
    for (const UUpdaterChangeLog& e : node.entries) {
        if (!ordered(e))
            return false;
    }
    return true;
}

// Swallows every log message while the parsers run on malformed input.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

class TestUpdaterCorpus : public QObject
{
    Q_OBJECT

private slots:
    void packageList_data();
    void packageList();
    void changelog_data();
    void changelog();
};

void TestUpdaterCorpus::packageList_data()
{
    QTest::addColumn<QString>("path");
    const QFileInfoList files = seeds("packagelist");
    QVERIFY(files.size() >= 5);
    for (const QFileInfo& fi : files)
        QTest::newRow(qPrintable(fi.fileName())) << fi.absoluteFilePath();
}

void TestUpdaterCorpus::packageList()
{
    QFETCH(QString, path);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    UPackages list;
    QMap<QString, UUpdaterChangeLog> notes;
    // The previous handler comes back right after the read, so only parser output is muted and
    // test failures still print.
    const QtMessageHandler old = qInstallMessageHandler(quiet);
    const bool ok = UPackageList::read(f.readAll(), "example.test", &list, &notes);
    qInstallMessageHandler(old);
    // A rejected input passes; only what read accepts must meet the checks below.
    if (!ok)
        return;
    for (const UPackage* p : list.packages) {
        QVERIFY(!p->name.isEmpty());
        for (const UFile* file : p->files) {
            QVERIFY2(plain(file->name), qPrintable(file->name));
            // Source and target may be empty, but when set they follow the same rule as the name.
            QVERIFY(file->source.isEmpty() || plain(file->source));
            QVERIFY(file->target.isEmpty() || plain(file->target));
        }
    }
    for (const UUpdaterChangeLog& tree : notes)
        QVERIFY(ordered(tree));
}

void TestUpdaterCorpus::changelog_data()
{
    QTest::addColumn<QString>("path");
    const QFileInfoList files = seeds("changelog");
    QVERIFY(files.size() >= 5);
    for (const QFileInfo& fi : files)
        QTest::newRow(qPrintable(fi.fileName())) << fi.absoluteFilePath();
}

void TestUpdaterCorpus::changelog()
{
    QFETCH(QString, path);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QDomDocument doc;
    // Input that is not well-formed XML is skipped; namespace processing is off.
    if (!doc.setContent(f.readAll(), false))
        return;
    const QtMessageHandler old = qInstallMessageHandler(quiet);
    const UUpdaterChangeLog tree = UUpdaterChangeLog::fromElement(doc.documentElement());
    qInstallMessageHandler(old);
    QVERIFY(ordered(tree));
    // The first entry's version serves as the upper bound, or a default Version for an empty tree.
    // The rendered text is discarded, because these calls only need to finish without crashing.
    const Version upper = tree.entries.isEmpty() ? Version() : tree.entries.first().version;
    (void)tree.changelogRich(upper, Version("1"), false);
    (void)tree.changelogRich(upper, Version(), true);
}

QTEST_GUILESS_MAIN(TestUpdaterCorpus)
#include "tst_updatercorpus.moc"
