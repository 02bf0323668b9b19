// vk-test-labels: integration gui
// A local folder tree dragged from the desktop and dropped on the uploader
// window, against the local stand-in: the drag reaches the window's native
// window and goes from there to the widget under the cursor, as the
// platform hands it over; the subfolder question decides between the whole
// tree and the folder's own files; the tree appears on the stand-in, the
// files reach the queue in reverse scan order, at most 100 at a time with
// the event loop turning in between, and every file arrives with its bytes.

#include "uploaderfixture.h"

#include "standintree.h"

#include <QDirIterator>
#include <QMimeData>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QWindow>

#include <memory>

using namespace UploaderFixture;

namespace {

const int kWait = 120000;

bool makeFile(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    const QByteArray data = path.toUtf8();
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// The files below the folder in the order a breadth-first walk finds them:
// each folder's entries as the disk lists them, its subfolders after it.
QStringList scanOrder(const QString& top, bool whole)
{
    QStringList files;
    QStringList folders{top};
    while (!folders.isEmpty()) {
        QDirIterator it(folders.takeFirst(),
                        whole ? QDir::Files | QDir::AllDirs | QDir::NoDotAndDotDot : QDir::Files);
        while (it.hasNext()) {
            it.next();
            (it.fileInfo().isDir() ? folders : files) << it.filePath();
        }
    }
    return files;
}

// Drags the URLs over the window's native window to the point and drops
// them there, as the platform delivers a drag from another program: enter,
// a move that carries the action the enter chose, then the drop. The
// action the drop took, or IgnoreAction when the window refused it.
Qt::DropAction dragAndDrop(QWidget* window, const QPoint& at, const QList<QUrl>& urls)
{
    QWindow* native = window->windowHandle();
    if (!native)
        return Qt::IgnoreAction;
    QMimeData data;
    data.setUrls(urls);
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(native, &enter);
    QDragMoveEvent move(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    if (enter.isAccepted() && enter.dropAction() != Qt::IgnoreAction) {
        move.setDropAction(enter.dropAction());
        move.accept();
    }
    QCoreApplication::sendEvent(native, &move);
    if (!move.isAccepted() || move.dropAction() == Qt::IgnoreAction) {
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(native, &leave);
        return Qt::IgnoreAction;
    }
    QDropEvent drop(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(native, &drop);
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

} // namespace

class TestUploadFolderDrop : public QObject, public ProtoSuite
{
    Q_OBJECT

    std::unique_ptr<TestUploader> _window;
    QTemporaryDir _data;
    QTemporaryDir _local;

    TestUploader* start()
    {
        // Every upload goes to Uploads without asking.
        setUpCase({{QStringLiteral("uploader/always-ask-for-folder"), false},
                   // Four uploads at a time keep the 230 files short.
                   {QStringLiteral("uploader/available-slots"), 4}});
        TestUploader* w = openWindow(_window, loggedIn(), demoUploadsFolder());
        if (!w)
            return nullptr;
        w->show();
        return QTest::qWaitForWindowExposed(w) ? w : nullptr;
    }

    // Every row of a file below the folder has gone up.
    bool uploaded(const QString& top) const
    {
        int rows = 0;
        for (const NetReqFile& r : _window->view()->_fileModel->list()) {
            if (!r.localPath().startsWith(top + QLatin1Char('/')))
                continue;
            if (r.state() != NetReqFile::Transmited)
                return false;
            ++rows;
        }
        return rows > 0;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(useFolders(_data) && _local.isValid());
        QVERIFY2(startService(), qPrintable(_svc.errorString()));
    }

    void cleanup()
    {
        _window.reset();
        removeQueueFile();
        tearDownCase();
    }

    void droppedFolder_data()
    {
        QTest::addColumn<bool>("whole");
        QTest::addColumn<QStringList>("folders"); // made below the dropped folder's remote twin
        QTest::addColumn<QList<int>>("batches");
        QTest::addColumn<bool>("onList"); // the queue holds a paused upload
        // clang-format off
        QTest::newRow("yes: whole tree") << true << QStringList{QString(), "/Many", "/Źdźbło", "/Źdźbło/głęboko"} << QList<int>{100, 100, 34} << false;
        QTest::newRow("no: own files") << false << QStringList{QString()} << QList<int>{2} << true;
        // clang-format on
    }

    // The folder holds two files of its own and subfolders, one with 230
    // files.
    void droppedFolder()
    {
        QFETCH(bool, whole);
        QFETCH(QStringList, folders);
        QFETCH(QList<int>, batches);
        QFETCH(bool, onList);
        TestUploader* w = start();
        QVERIFY(w);
        if (onList) {
            QVERIFY(makeFile(_local.filePath(QStringLiteral("earlier.txt"))));
            w->queue(_local.filePath(QStringLiteral("earlier.txt")), demoUploadsFolder(), NetReqFile::Paused);
        }
        const QString name = QStringLiteral("Reise Łódź ") + QLatin1String(whole ? "yes" : "no");
        const QString top = _local.filePath(name);
        for (const QString& f : {QStringLiteral("a.txt"), QStringLiteral("ünïcödé.txt"),
                                 QStringLiteral("Źdźbło/b.txt"), QStringLiteral("Źdźbło/głęboko/c.txt")})
            QVERIFY(makeFile(top + QLatin1Char('/') + f));
        for (int i = 0; i < 230; ++i)
            QVERIFY(makeFile(top + QStringLiteral("/Many/f%1.bin").arg(i, 3, 10, QLatin1Char('0'))));

        // Each append: its rows as they came, and whether the event loop
        // turned since the append before it (a call queued at each append
        // has run by the next one).
        QList<int> appended;
        QList<qint64> ids;
        QStringList paths;
        bool turned = true;
        bool turnedEveryTime = true;
        NetReqFileModel* model = w->view()->_fileModel;
        QObject watch;
        connect(model, &QAbstractItemModel::rowsInserted, &watch,
                [&](const QModelIndex&, int first, int last) {
                    turnedEveryTime = turnedEveryTime && turned;
                    appended << last - first + 1;
                    for (int r = first; r <= last; ++r) {
                        ids << model->file(r).fileLinkId();
                        paths << model->file(r).localPath();
                    }
                    turned = false;
                    QMetaObject::invokeMethod(
                        &watch, [&turned] { turned = true; }, Qt::QueuedConnection);
                });

        bool asked = false;
        ModalBox::answer(whole ? QDialogButtonBox::Yes : QDialogButtonBox::No, [&](QDialog* box) {
            asked = box->windowTitle() == QLatin1String("Uploading folder");
        });
        // Dropped on the middle of what the queue area shows: the hint of an
        // empty queue, or the list, which takes no files itself and hands
        // them on to the window.
        QWidget* shown = w->stackedWidget()->currentWidget();
        QCOMPARE(shown == w->view(), onList);
        const QPoint middle = shown->mapTo(w, shown->rect().center());
        QVERIFY(w->childAt(middle) == shown || shown->isAncestorOf(w->childAt(middle)));
        QCOMPARE(dragAndDrop(w, middle, {QUrl::fromLocalFile(top)}), Qt::CopyAction);
        QVERIFY(asked);
        QTRY_VERIFY_WITH_TIMEOUT(!w->isScanRunning() && uploaded(top), kWait);

        QCOMPARE(appended, batches);
        QVERIFY(turnedEveryTime);
        QStringList expected = scanOrder(top, whole);
        std::reverse(expected.begin(), expected.end());
        QCOMPARE(paths, expected);
        // The last file scanned holds the lowest local id: ids are drawn in
        // scan order.
        for (int i = 1; i < ids.size(); ++i)
            QCOMPARE(ids.at(i), ids.at(i - 1) + 1);
        QVERIFY(ids.last() < 0);

        const QString remote = QStringLiteral("/Uploads/") + name;
        QStringList remoteFolders;
        for (const QString& f : folders)
            remoteFolders << remote + f;
        QCOMPARE(StandInTree::folderPaths(_svc, QStringLiteral("demo"), remote), remoteFolders);
        for (const QString& f : folders)
            QCOMPARE(StandInTree::storedFiles(_svc, QStringLiteral("demo"), remote + f),
                     StandInTree::localFiles(top + f));
    }
};

QTEST_MAIN(TestUploadFolderDrop)
#include "tst_uploadfolderdrop.moc"
