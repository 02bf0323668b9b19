// The directory scan worker: breadth-first order with pseudo ids from the
// root folder's counter, folder paths and file requests, forbidden names,
// symbolic links (a loop to an ancestor, links out of the tree, a linked file
// inside it), cancelling through each scan's own flag, and the item request
// of one file.
#include "directoryscan.h"
#include "kivfolder.h"

#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>

#include <atomic>

namespace {

bool makeFile(const QString& path, const QByteArray& bytes = QByteArrayLiteral("data"))
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

bool makeLink(const QString& target, const QString& link)
{
    QDir().mkpath(QFileInfo(link).path());
    return QFile::link(target, link);
}

// "Photos/2010/c.jpg" style names of the requests, relative to base.
QStringList relativeFiles(const ScanDirectoryResult& r, const QString& base)
{
    QStringList out;
    for (const NetReqFile& f : r.files)
        out << QDir(base).relativeFilePath(f.localPath());
    out.sort();
    return out;
}

QStringList folderPaths(const ScanDirectoryResult& r)
{
    QStringList out;
    for (const NetProtoKiv::CreateFolderElem& e : r.folders)
        out << e.path;
    return out;
}

} // namespace

// Delivers the worker's status texts to the test's thread, queued, as the
// window does with its signal.
class StatusSink : public QObject
{
    Q_OBJECT
signals:
    void changeAsyncStatus(const QString& text);
};

class TestDirectoryScan : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    QString _base;
    KivRootFolder _root;

    ScanDrirectoryArgs args(const QString& path, bool filesOnly = false, bool keepFlat = false)
    {
        ScanDrirectoryArgs a(path, 77, QStringLiteral("/Docs"), filesOnly, keepFlat);
        a.rootFolder = &_root;
        return a;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        _base = _dir.path();
        // Photos: a.jpg, b.jpg, .hidden.jpg; 2010: c.jpg; 2010/May: d.jpg;
        // .cache (hidden): x.jpg; Empty (no files).
        const QString p = _base + QStringLiteral("/tree/Photos/");
        QVERIFY(makeFile(p + QStringLiteral("a.jpg")));
        QVERIFY(makeFile(p + QStringLiteral("b.jpg"), QByteArrayLiteral("bbbbbb")));
        QVERIFY(makeFile(p + QStringLiteral(".hidden.jpg")));
        QVERIFY(makeFile(p + QStringLiteral("2010/c.jpg")));
        QVERIFY(makeFile(p + QStringLiteral("2010/May/d.jpg")));
        QVERIFY(makeFile(p + QStringLiteral(".cache/x.jpg")));
        QVERIFY(QDir().mkpath(p + QStringLiteral("Empty")));
    }

    void treeScannedBreadthFirst_data()
    {
        QTest::addColumn<bool>("filesOnly");
        QTest::addColumn<bool>("keepFlat");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QStringList>("files");
        const QStringList all{"Photos/2010/May/d.jpg", "Photos/2010/c.jpg", "Photos/a.jpg", "Photos/b.jpg"};
        // clang-format off
        QTest::newRow("whole tree") << false << false << QStringList{"Photos", "Photos/2010", "Photos/Empty", "Photos/2010/May"} << all;
        QTest::newRow("files only") << true << false << QStringList{"Photos"} << QStringList{"Photos/a.jpg", "Photos/b.jpg"};
        QTest::newRow("kept flat") << false << true << QStringList{"Photos", "Photos/2010", "Photos/Empty", "Photos/2010/May"} << all;
        // clang-format on
    }
    void treeScannedBreadthFirst()
    {
        QFETCH(bool, filesOnly);
        QFETCH(bool, keepFlat);
        QFETCH(QStringList, folders);
        QFETCH(QStringList, files);
        _root.pseudoIdCounter.storeRelaxed(-5);
        const ScanDirectoryResult r =
            scanDirectoryTree(args(_base + QStringLiteral("/tree/Photos/"), filesOnly, keepFlat));

        // Breadth-first: every folder of one depth before the next depth
        // (the order within a depth is the listing's).
        QStringList got = folderPaths(r);
        QCOMPARE(got.value(0), QStringLiteral("Photos"));
        for (int i = 1; i < got.size(); ++i)
            QVERIFY2(got.at(i - 1).count(QLatin1Char('/')) <= got.at(i).count(QLatin1Char('/')),
                     qPrintable(got.join(',')));
        std::sort(got.begin(), got.end());
        std::sort(folders.begin(), folders.end());
        QCOMPARE(got, folders);
        QCOMPARE(relativeFiles(r, _base + QStringLiteral("/tree")), files);

        // Pseudo ids drawn in scan order; every folder below the destination.
        QHash<QString, int> idOf;
        for (int i = 0; i < r.folders.size(); ++i) {
            QCOMPARE(r.folders.at(i).pseudoId, -5 - i);
            QCOMPARE(r.folders.at(i).parentId, 77);
            idOf.insert(r.folders.at(i).path, r.folders.at(i).pseudoId);
        }
        QCOMPARE(_root.pseudoIdCounter.loadRelaxed(), -5 - r.folders.size());

        for (const NetReqFile& f : r.files) {
            const QString folder =
                QFileInfo(QDir(_base + QStringLiteral("/tree")).relativeFilePath(f.localPath())).path();
            QCOMPARE(f.state(), NetReqFile::Queued);
            QCOMPARE(f.action(), NetRequester::Queue);
            QCOMPARE(f.fileName(), f.localFileName());
            // The scan builds its requests from its own listing: they say
            // what the request of the single file says.
            const NetReqFile single = createUpFileRequest(f.localPath(), 77, QStringLiteral("/Docs"));
            QCOMPARE(f.localFolderName(), single.localFolderName());
            QCOMPARE(f.localFileName(), single.localFileName());
            QCOMPARE(f.fileName(), single.fileName());
            QCOMPARE(f.size(), single.size());
            QCOMPARE(f.userDataKeys(), single.userDataKeys());
            QCOMPARE(f.userData("modificationDate").toDateTime(),
                     single.userData("modificationDate").toDateTime());
            QCOMPARE(f.userData("modificationDate").toDateTime().timeSpec(), Qt::UTC);
            if (keepFlat) {
                QCOMPARE(f.folderId(), 77);
                QCOMPARE(f.folderPath(), QStringLiteral("/Docs"));
                QCOMPARE(f.folderName(), QStringLiteral("Docs"));
            } else {
                QCOMPARE(f.folderId(), idOf.value(folder));
                QCOMPARE(f.folderPath(), folder);
                QCOMPARE(f.folderName(), QFileInfo(folder).fileName());
            }
        }
    }

    void forbiddenNames_data()
    {
        QTest::addColumn<QStringList>("create");
        QTest::addColumn<QString>("scanned");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("folders");
        // clang-format off
        QTest::newRow("file names") << QStringList{"F/ok.txt",          "F/a:b.txt",     "F/q?.txt", "F/back\\slash.txt", "F/pipe|.txt",   "F/star*.txt", "F/lt<.txt",         "F/quote\".txt", "F/.. .", "F/tab\t.txt"} << QStringLiteral("F") << QStringList{"F/ok.txt"} << QStringList{"F"};
        QTest::newRow("folder names skipped with their content") << QStringList{"G/ok.txt", "G/a:b/x.txt", "G/q?/y.txt", "G/gt>/z.txt", "G/fine/w.txt"} << QStringLiteral("G") << QStringList{"G/fine/w.txt", "G/ok.txt"} << QStringList{"G", "G/fine"};
        QTest::newRow("forbidden scanned folder") << QStringList{"bad:name/x.txt"} << QStringLiteral("bad:name") << QStringList() << QStringList();
        QTest::newRow("hidden scanned folder") << QStringList{".dot/x.txt"} << QStringLiteral(".dot") << QStringList() << QStringList();
        // clang-format on
    }
    void forbiddenNames()
    {
        QFETCH(QStringList, create);
        QFETCH(QString, scanned);
        QFETCH(QStringList, files);
        QFETCH(QStringList, folders);
        QTemporaryDir dir;
        for (const QString& f : create)
            QVERIFY(makeFile(dir.filePath(f)));
        const int before = _root.pseudoIdCounter.loadRelaxed();
        const ScanDirectoryResult r = scanDirectoryTree(args(dir.filePath(scanned)));
        QCOMPARE(relativeFiles(r, dir.path()), files);
        QStringList got = folderPaths(r);
        got.sort();
        QCOMPARE(got, folders);
        QCOMPARE(_root.pseudoIdCounter.loadRelaxed(), before - folders.size());
    }

    // Every ASCII character but NUL and '/' (which no name can hold), alone,
    // first and last in a name, and a few others: the scan keeps a file or a
    // folder exactly when it is not hidden and the service's pattern for it
    // allows its name.
    void namesAsThePatternsAllow()
    {
        QTemporaryDir dir;
        QStringList names{QStringLiteral("\u00e9t\u00e9"),
                          QStringLiteral("\u00a0x"),
                          QStringLiteral("x\u0085"),
                          QStringLiteral("\u2028"),
                          QStringLiteral("\ufffd"),
                          QStringLiteral(" "),
                          QStringLiteral(". "),
                          QStringLiteral(" ."),
                          QStringLiteral(". ."),
                          QStringLiteral(" x "),
                          QStringLiteral("a b.txt"),
                          QStringLiteral("a\nb")};
        for (ushort u = 1; u < 0x80; ++u) {
            if (u == '/')
                continue;
            const QString c(QChar{u});
            names << c + QStringLiteral("x") << QStringLiteral("x") + c;
            if (u != '.')
                names << c;
        }
        names.removeDuplicates();
        QStringList expected;
        for (const QString& name : qAsConst(names)) {
            QVERIFY(makeFile(dir.filePath(QStringLiteral("N/files/") + name)));
            QVERIFY(makeFile(dir.filePath(QStringLiteral("N/folders/") + name + QStringLiteral("/f.txt"))));
            const bool hidden = name.startsWith(QLatin1Char('.'));
            if (!hidden && !NetProtoKiv::_forbiddenFileName.match(name).hasMatch())
                expected << QStringLiteral("N/files/") + name;
            if (!hidden && !KivFolder::_forbiddenFolderName.match(name).hasMatch())
                expected << QStringLiteral("N/folders/") + name + QStringLiteral("/f.txt");
        }
        expected.sort();
        // Both kinds are refused for some names and kept for others.
        QVERIFY(expected.size() > names.size() && expected.size() < 2 * names.size());
        const ScanDirectoryResult r = scanDirectoryTree(args(dir.filePath(QStringLiteral("N"))));
        QCOMPARE(relativeFiles(r, dir.path()), expected);
    }

    // A loop back to an ancestor, a folder and a file outside the chosen
    // tree, a dangling link and a linked file inside the tree: the scan ends,
    // nothing of outside comes in, the inside link counts.
    void symbolicLinks_data()
    {
        QTest::addColumn<bool>("throughLink");
        QTest::newRow("chosen folder") << false;
        QTest::newRow("chosen through a link") << true;
    }
    void symbolicLinks()
    {
        QFETCH(bool, throughLink);
        QTemporaryDir dir;
        const QString t = dir.filePath(QStringLiteral("Tree"));
        const QString out = dir.filePath(QStringLiteral("Outside"));
        QVERIFY(makeFile(t + QStringLiteral("/a.txt")));
        QVERIFY(makeFile(t + QStringLiteral("/sub/b.txt")));
        QVERIFY(makeFile(out + QStringLiteral("/secret.txt")));
        QVERIFY(makeFile(out + QStringLiteral("/deeper/secret2.txt")));
        QVERIFY(makeLink(QStringLiteral(".."), t + QStringLiteral("/sub/up")));
        QVERIFY(makeLink(t, t + QStringLiteral("/sub/absolute-up")));
        QVERIFY(makeLink(out, t + QStringLiteral("/outdir")));
        QVERIFY(makeLink(out + QStringLiteral("/secret.txt"), t + QStringLiteral("/secret.txt")));
        QVERIFY(
            makeLink(QStringLiteral("../../Outside/secret.txt"), t + QStringLiteral("/sub/rel-secret.txt")));
        QVERIFY(makeLink(QStringLiteral("../a.txt"), t + QStringLiteral("/sub/alias.txt")));
        QVERIFY(makeLink(QStringLiteral("nowhere.txt"), t + QStringLiteral("/dangling.txt")));
        // The chosen folder's name itself reached through a link elsewhere.
        QString scanned = t;
        if (throughLink) {
            scanned = dir.filePath(QStringLiteral("Chosen"));
            QVERIFY(makeLink(t, scanned));
        }
        const ScanDirectoryResult r = scanDirectoryTree(args(scanned));
        const QString name = QFileInfo(scanned).fileName();
        QStringList folders = folderPaths(r);
        QCOMPARE(folders, (QStringList{name, name + QStringLiteral("/sub")}));
        QStringList files;
        for (const NetReqFile& f : r.files) {
            QVERIFY2(f.localPath().startsWith(scanned + QLatin1Char('/')), qPrintable(f.localPath()));
            files << f.localPath().mid(scanned.size() + 1);
        }
        files.sort();
        QCOMPARE(files, (QStringList{"a.txt", "sub/alias.txt", "sub/b.txt"}));
    }

    // The same folder reached twice under one scan (two links are never
    // entered; a folder's own canonical path counts once).
    void noFolderTwice()
    {
        QTemporaryDir dir;
        const QString t = dir.filePath(QStringLiteral("T"));
        QVERIFY(makeFile(t + QStringLiteral("/x/y/z.txt")));
        QVERIFY(makeLink(t + QStringLiteral("/x"), t + QStringLiteral("/again")));
        QVERIFY(makeLink(t + QStringLiteral("/x/y"), t + QStringLiteral("/x/y/self")));
        const ScanDirectoryResult r = scanDirectoryTree(args(t));
        QCOMPARE(folderPaths(r), (QStringList{"T", "T/x", "T/x/y"}));
        QCOMPARE(r.files.size(), 1);
    }

    void emptyAndMissing()
    {
        QTemporaryDir dir;
        ScanDrirectoryArgs noRoot = args(dir.path());
        noRoot.rootFolder = nullptr;
        for (const ScanDrirectoryArgs& a : {args(QString()), args(dir.filePath(QStringLiteral("missing"))),
                                            args(QStringLiteral("/")), noRoot}) {
            const ScanDirectoryResult r = scanDirectoryTree(a);
            QVERIFY(r.folders.isEmpty());
            QVERIFY(r.files.isEmpty());
        }
    }

    // Status texts: each folder's absolute path as it is scanned, then the
    // scanned path; they reach the owner's thread through a queued signal.
    void statusThroughQueuedSignal()
    {
        StatusSink sink;
        QSignalSpy spy(&sink, &StatusSink::changeAsyncStatus);
        const QString path = _base + QStringLiteral("/tree/Photos/2010");
        ScanDrirectoryArgs a = args(path);
        a.status = [&sink](const QString& text) {
            QMetaObject::invokeMethod(
                &sink, [&sink, text] { emit sink.changeAsyncStatus(text); }, Qt::QueuedConnection);
        };
        QFutureWatcher<ScanDirectoryResult> watcher;
        QSignalSpy finished(&watcher, &QFutureWatcher<ScanDirectoryResult>::finished);
        watcher.setFuture(QtConcurrent::run(scanDirectoryTree, a));
        QVERIFY(finished.wait(30000));
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 3, 30000);
        QCOMPARE(spy.at(0).at(0).toString(), path);
        QCOMPARE(spy.at(1).at(0).toString(), path + QStringLiteral("/May"));
        QCOMPARE(spy.at(2).at(0).toString(), path);
        QCOMPARE(watcher.result().files.size(), 2);
    }

    // Cancelled while the first folder is being listed: the scan stops at
    // once and enters no further folder. A scan started after it, with its
    // own flag, runs to the end even while the first is still cancelled.
    void cancelMidScan()
    {
        QSemaphore reached, release;
        std::atomic_int calls{0};
        ScanDrirectoryArgs a = args(_base + QStringLiteral("/tree/Photos"));
        a.cancel = makeScanCancelFlag();
        a.createRequest = [&](const QString& path, int folderId, const QString& folderPath) {
            if (calls++ == 0) {
                reached.release();
                // Bounded: a broken test must not hang the worker forever.
                release.tryAcquire(1, 60000);
            }
            return createUpFileRequest(path, folderId, folderPath);
        };
        QFuture<ScanDirectoryResult> first = QtConcurrent::run(scanDirectoryTree, a);
        QVERIFY(reached.tryAcquire(1, 60000));
        a.cancel->store(true);
        release.release();

        ScanDrirectoryArgs b = args(_base + QStringLiteral("/tree/Photos"));
        b.cancel = makeScanCancelFlag();
        QFuture<ScanDirectoryResult> second = QtConcurrent::run(scanDirectoryTree, b);
        first.waitForFinished();
        second.waitForFinished();

        const ScanDirectoryResult r = first.result();
        QCOMPARE(folderPaths(r), QStringList{"Photos"});
        QVERIFY(r.files.size() <= 1);
        QCOMPARE(calls.load(), 1);
        QCOMPARE(second.result().files.size(), 4);
    }

    void cancelledBeforeStart()
    {
        ScanDrirectoryArgs a = args(_base + QStringLiteral("/tree/Photos"));
        a.cancel = makeScanCancelFlag();
        a.cancel->store(true);
        const int before = _root.pseudoIdCounter.loadRelaxed();
        const ScanDirectoryResult r = scanDirectoryTree(a);
        QVERIFY(r.folders.isEmpty());
        QVERIFY(r.files.isEmpty());
        QCOMPARE(_root.pseudoIdCounter.loadRelaxed(), before);
    }

    // Requests that the builder refuses are left out.
    void refusedRequestsLeftOut()
    {
        ScanDrirectoryArgs a = args(_base + QStringLiteral("/tree/Photos"), true);
        a.createRequest = [](const QString& path, int folderId, const QString& folderPath) {
            return path.endsWith(QLatin1String("a.jpg")) ? NetReqFile()
                                                         : createUpFileRequest(path, folderId, folderPath);
        };
        const ScanDirectoryResult r = scanDirectoryTree(a);
        QCOMPARE(relativeFiles(r, _base + QStringLiteral("/tree")), QStringList{"Photos/b.jpg"});
    }

    void upFileRequest_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("folderId");
        QTest::addColumn<bool>("valid");
        const QString p = _base + QStringLiteral("/tree/Photos/");
        QTest::newRow("file") << p + QStringLiteral("b.jpg") << 9 << true;
        QTest::newRow("no folder") << p + QStringLiteral("b.jpg") << -1 << false;
        QTest::newRow("folder") << p + QStringLiteral("2010") << 9 << false;
        QTest::newRow("trailing slash") << p + QStringLiteral("2010/") << 9 << false;
        QTest::newRow("forbidden name") << p + QStringLiteral("x?.jpg") << 9 << false;
        QTest::newRow("only dots") << p + QStringLiteral("..") << 9 << false;
    }
    void upFileRequest()
    {
        QFETCH(QString, path);
        QFETCH(int, folderId);
        QFETCH(bool, valid);
        const NetReqFile item = createUpFileRequest(path, folderId, QStringLiteral("/Docs/Sub"));
        QCOMPARE(!item.isNull(), valid);
        if (!valid)
            return;
        QCOMPARE(item.localPath(), path);
        QCOMPARE(item.fileName(), QStringLiteral("b.jpg"));
        QCOMPARE(item.state(), NetReqFile::Queued);
        QCOMPARE(item.action(), NetRequester::Queue);
        QCOMPARE(item.folderId(), folderId);
        QCOMPARE(item.folderPath(), QStringLiteral("/Docs/Sub"));
        QCOMPARE(item.folderName(), QStringLiteral("Sub"));
        QCOMPARE(item.size(), qint64(6));
        QCOMPARE(item.userData("modificationDate").toDateTime(), QFileInfo(path).lastModified());
    }
};

QTEST_GUILESS_MAIN(TestDirectoryScan)
#include "tst_directoryscan.moc"
