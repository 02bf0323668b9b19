// vk-test-labels: integration gui
// How local files reach the upload queue, against the local stand-in: items
// built for the account with falling local ids, lists and single files
// queued and uploaded whole, the reduced copy of a big JPEG uploaded under
// the chosen file's name, names the service forbids refused, and temporary
// files, the file and folder dialogs, file addresses with their own
// folders and calls that arrive while one works, and drops.

#include "uploaderfixture.h"

#include "directoryscan.h"
#include "elidinglabel.h"
#include "filedialogfake.h"
#include "kivfolder.h"
#include "netreqfilelist.h"

#include <QDragEnterEvent>
#include <QImage>
#include <QMimeData>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <functional>
#include <memory>

using namespace UploaderFixture;

class TestUploadIntake : public QObject, public ProtoSuite
{
    Q_OBJECT

    std::unique_ptr<TestUploader> _window;
    QTemporaryDir _data;

    TestUploader* start(const QVariantMap& settings = QVariantMap(), bool paused = true)
    {
        QVariantMap all = settings;
        all.insert(QStringLiteral("uploader/global-pause"), paused);
        // Cases scan the same folder into one account: a folder made by an
        // earlier case takes a new name instead of asking.
        if (!all.contains(QStringLiteral("uploader/folder-name-conflict")))
            all.insert(QStringLiteral("uploader/folder-name-conflict"), QStringLiteral("rename"));
        setUpCase(all);
        ProbeProto* proto = loggedIn();
        if (!proto || !QTest::qWaitFor([proto] { return proto->isQueuingPossible(); }, 20000))
            return nullptr;
        _window.reset(new TestUploader);
        _window->resize(400, 500);
        _window->setNetProtoKiv(proto);
        _window->loggedChanged(true);
        _window->setCurrentFolder(demoUploadsFolder());
        return _window.get();
    }

    // The bytes the stand-in stored for an uploaded file.
    QByteArray storedSha(qint64 fileId) { return sha256(storedPath(fileId)); }

    // A picture of the size, written in the format its suffix names.
    QString picture(const QString& name, const QSize& size)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(40, 120, 200));
        for (int y = 0; y < size.height(); y += 50)
            for (int x = 0; x < size.width(); ++x)
                image.setPixel(x, y, qRgb(x % 256, y % 256, 0));
        const QString path = _dir.filePath(name);
        return image.save(path, nullptr, 90) ? path : QString();
    }

    // The rows of the queue, newest local id first, as "name:folder:Q" (or
    // ":T" for a temporary file).
    static QStringList rows(TestUploader* w, const QStringList& names)
    {
        NetReqFileList all;
        for (const QString& name : names)
            for (qint64 id = -2; id >= w->nextUploadId(); --id) {
                const NetReqFile item = w->row(id);
                if (!item.isNull() && item.fileName() == name)
                    all << item;
            }
        std::sort(all.begin(), all.end(),
                  [](const NetReqFile& a, const NetReqFile& b) { return a.fileLinkId() > b.fileLinkId(); });
        QStringList out;
        for (const NetReqFile& item : all)
            out << QStringLiteral("%1:%2:%3")
                       .arg(item.fileName())
                       .arg(item.folderId())
                       .arg(item.action() == NetRequester::TemporaryFile ? "T" : "Q");
        return out;
    }

    // A file address of the work folder: "name", "name@folder id", "web"
    // for an address on the web.
    QUrl address(const QString& spec)
    {
        if (spec == QLatin1String("web"))
            return QUrl(QStringLiteral("https://example.test/w.txt"));
        QUrl url = QUrl::fromLocalFile(_dir.filePath(spec.section(QLatin1Char('@'), 0, 0)));
        if (spec.contains(QLatin1Char('@')))
            url.setQuery(QStringLiteral("folderId=") + spec.section(QLatin1Char('@'), 1));
        return url;
    }

    QList<QUrl> addresses(const QStringList& specs)
    {
        QList<QUrl> out;
        for (const QString& spec : specs)
            out << address(spec);
        return out;
    }

    // Loose files x, y, z, a:b and the folder "stuff" holding s1.txt and
    // s2.txt (no subfolders).
    bool workFiles()
    {
        for (const char* name : {"x", "y", "z", "a:b"})
            if (file(QLatin1String(name), 10).isEmpty())
                return false;
        QDir(_dir.path()).mkpath(QStringLiteral("stuff"));
        for (const char* name : {"stuff/s1.txt", "stuff/s2.txt"})
            if (file(QLatin1String(name), 10).isEmpty())
                return false;
        return true;
    }

    static QStringList ids(const NetReqFileList& list)
    {
        QStringList out;
        for (const NetReqFile& item : list)
            out << QString::number(item.fileLinkId());
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_data.isValid());
        AppInfo::datalocation = _data.filePath(QStringLiteral("data"));
        AppInfo::cachelocation = _data.filePath(QStringLiteral("cache"));
        QDir().mkpath(AppInfo::datalocation);
        QDir().mkpath(AppInfo::cachelocation);
        QVERIFY2(startService(), qPrintable(_svc.errorString()));
    }

    void cleanup()
    {
        _window.reset();
        QFile::remove(AppInfo::datalocation + QStringLiteral("/queue-upload-1.ini"));
        tearDownCase();
    }

    // A list is queued in its order with falling local ids for the account,
    // into the folder given by id, and uploads whole; a name the service
    // forbids and a folder are left out and the rest is queued.
    void queuedFilesUpload()
    {
        TestUploader* w = start({}, false);
        QVERIFY(w);
        const QString a = file(QStringLiteral("eins.bin"), 200000);
        const QString b = file(QStringLiteral("zwei ü.bin"), 50000);
        const QString bad = file(QStringLiteral("a:b.bin"), 10);
        const int before = w->nextUploadId();
        const NetReqFileList list = w->queueUpload(QStringList{a, bad, _dir.path(), b}, 1003);
        QCOMPARE(ids(list), QStringList({QString::number(before), QString::number(before - 1)}));
        QCOMPARE(w->nextUploadId(), before - 2);
        const NetReqFile ia = list.at(0);
        const NetReqFile ib = list.at(1);
        QCOMPARE(ia.drommelId(), _proto->drommelId());
        QCOMPARE(ia.drommelName(), _proto->drommelName());
        QCOMPARE(ia.folderId(), 1003);
        QCOMPARE(ia.folderPath(), _proto->folderPath(1003));
        QCOMPARE(ia.folderName(), _proto->folderPath(1003).section(QLatin1Char('/'), -1));
        QCOMPARE(ib.fileName(), QStringLiteral("zwei ü.bin"));
        QCOMPARE(ib.size(), qint64(50000));
        QVERIFY(ib.userData("modificationDate").toDateTime().isValid());
        QVERIFY(w->session().sessionFiles.contains(ia));
        QTRY_VERIFY_WITH_TIMEOUT(ia.state() == NetReqFile::Transmited && ib.state() == NetReqFile::Transmited,
                                 90000);
        QCOMPARE(storedSha(ia.fileLinkId()), sha256(a));
        QCOMPARE(storedSha(ib.fileLinkId()), sha256(b));
    }

    // Single files: a folder the tree does not know has the chooser ask with
    // the current folder preselected; a cancelled chooser queues nothing.
    void singleFileDestination()
    {
        TestUploader* w = start();
        QVERIFY(w);
        const QString a = file(QStringLiteral("single.bin"), 100);
        const NetReqFile known = w->queueUpload(a, 1003);
        QCOMPARE(known.folderId(), 1003);
        QCOMPARE(w->row(known.fileLinkId()).state(), NetReqFile::Queued);
        QString preselected;
        ModalBox::answer(QDialogButtonBox::Ok,
                         [&](QDialog* d) { preselected = QString::number(FolderChooser::current(d)); });
        const NetReqFile unknown = w->queueUpload(a, 424242);
        QCOMPARE(preselected, QString::number(demoUploadsFolder()));
        QCOMPARE(unknown.folderId(), demoUploadsFolder());
        _conf->set(QStringLiteral("uploader/always-ask-for-folder"), true);
        ModalBox::escape();
        QVERIFY(w->queueUpload(a, 1003).isNull());
        chooseFolder(1003);
        w->queueAppend(a);
        QCOMPARE(w->view()->fileCount(), 3);
    }

    // A temporary file gets its upload name and is deleted after the
    // upload; without a name it is built but not queued.
    void temporaryFile()
    {
        TestUploader* w = start();
        QVERIFY(w);
        const QString a = file(QStringLiteral("clip-0001.png"), 100);
        const KivFolderInfo folder = _proto->folderInfo(demoUploadsFolder());
        const NetReqFile unnamed = w->queueUploadTemporary(a, QString(), &folder);
        QVERIFY(!unnamed.isNull());
        QCOMPARE(unnamed.action(), NetRequester::TemporaryFile);
        QVERIFY(w->row(unnamed.fileLinkId()).isNull());
        const NetReqFile named = w->queueUploadTemporary(a, QStringLiteral("Picture.png"), &folder);
        QCOMPARE(named.action(), NetRequester::TemporaryFile);
        QCOMPARE(named.fileName(), QStringLiteral("Picture.png"));
        QCOMPARE(named.localFileName(), QStringLiteral("clip-0001.png"));
        QCOMPARE(w->row(named.fileLinkId()).state(), NetReqFile::Queued);
    }

    void refusedPaths_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("folderId");
        QTest::addColumn<bool>("built");
        QTest::newRow("plain") << "plain.txt" << 1003 << true;
        QTest::newRow("no folder") << "plain.txt" << -1 << false;
        QTest::newRow("colon") << "a:b.txt" << 1003 << false;
        QTest::newRow("pipe") << "a|b.txt" << 1003 << false;
        QTest::newRow("two dots") << ".." << 1003 << false;
        QTest::newRow("dots and spaces") << ". .." << 1003 << false;
        QTest::newRow("control character") << QStringLiteral("a\tb.txt") << 1003 << false;
        QTest::newRow("leading dot") << ".hidden" << 1003 << true;
        QTest::newRow("folder") << "sub" << 1003 << false;
        QTest::newRow("trailing slash") << "plain.txt/" << 1003 << false;
    }

    // What the service would refuse, and what is no file, is never built.
    void refusedPaths()
    {
        QFETCH(QString, name);
        QFETCH(int, folderId);
        QFETCH(bool, built);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QDir(dir.path()).mkdir(QStringLiteral("sub"));
        const QString fileName = name.endsWith(QLatin1Char('/')) ? name.chopped(1) : name;
        if (fileName != QLatin1String("sub") && fileName != QLatin1String("..")) {
            QFile f(dir.filePath(fileName));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
        const NetReqFile item =
            createUpFileRequest(dir.path() + QLatin1Char('/') + name, folderId, "/Uploads");
        QCOMPARE(!item.isNull(), built);
        if (built) {
            QCOMPARE(item.state(), NetReqFile::Queued);
            QCOMPARE(item.action(), NetRequester::Queue);
            QCOMPARE(item.fileName(), name);
            QCOMPARE(item.folderName(), QStringLiteral("Uploads"));
            QCOMPARE(item.size(), qint64(1));
        }
    }

    void reducedJpeg_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("reduce");
        QTest::addColumn<bool>("reduced");
        QTest::newRow("big jpeg") << "big.jpg" << QSize(4000, 3000) << true << true;
        QTest::newRow("capital suffix") << "BIG.JPEG" << QSize(4000, 3000) << true << true;
        QTest::newRow("fits the box") << "small.jpg" << QSize(800, 600) << true << false;
        QTest::newRow("png") << "big.png" << QSize(4000, 3000) << true << false;
        QTest::newRow("switched off") << "off.jpg" << QSize(4000, 3000) << false << false;
    }

    // With reduce-jpeg on a JPEG larger than the box is uploaded as its
    // reduced copy under its own name; the finished row shows the chosen
    // file again.
    void reducedJpeg()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QFETCH(bool, reduce);
        QFETCH(bool, reduced);
        TestUploader* w = start({{QStringLiteral("uploader/reduce-jpeg"), reduce},
                                 {QStringLiteral("uploader/reduce-jpeg-size"), QSize(1280, 1024)}},
                                false);
        QVERIFY(w);
        const QString path = picture(name, size);
        QVERIFY(!path.isEmpty());
        const qint64 chosenSize = QFileInfo(path).size();
        const NetReqFile item = w->queueUpload(path, demoUploadsFolder());
        QVERIFY(!item.isNull());
        QCOMPARE(item.fileName(), name);
        QCOMPARE(localFileName(item), name);
        QString uploaded = path;
        if (reduced) {
            QCOMPARE(item.userData("sourceFilePath").toString(), path);
            QCOMPARE(item.userData("sourceFileSize").toLongLong(), chosenSize);
            const QByteArray md5 = item.userData("MD5").toByteArray();
            QCOMPARE(md5.size(), 32);
            QCOMPARE(md5, md5.toLower());
            uploaded = item.localPath();
            QVERIFY(uploaded.startsWith(AppInfo::cachelocation));
            QCOMPARE(QImage(uploaded).size(), QSize(1280, 960));
            QCOMPARE(item.size(), QFileInfo(uploaded).size());
        } else {
            QVERIFY(!item.hasUserData("sourceFilePath"));
            QVERIFY(!item.hasUserData("MD5"));
            QCOMPARE(item.localPath(), path);
            QCOMPARE(item.size(), chosenSize);
        }
        const QByteArray sent = sha256(uploaded);
        QTRY_COMPARE_WITH_TIMEOUT(item.state(), NetReqFile::Transmited, 90000);
        QCOMPARE(storedSha(item.fileLinkId()), sent);
        QCOMPARE(item.localPath(), path);
        QCOMPARE(localFileName(item), name);
        QCOMPARE(item.size(), chosenSize);
    }
    // The file dialog: the last chosen file is queued first, the first one's
    // folder is remembered; while it is open another dialog only activates
    // the window.
    void filesDialog()
    {
        TestUploader* w = start();
        QVERIFY(w);
        QVERIFY(workFiles());
        _conf->set(QStringLiteral("uploader/last-source-folder"), QStringLiteral("/nowhere"));
        FileDialogFake dialogs;
        dialogs.files = QStringList{_dir.filePath("x"), _dir.filePath("a:b"), _dir.filePath("stuff/s1.txt"),
                                    _dir.filePath("z")};
        dialogs.whileOpen = [&] {
            QVERIFY(w->isFileDialogOpen());
            w->addFilesDialog();
            w->addDirectoryDialog();
        };
        w->addFilesDialog();
        QCOMPARE(dialogs.asked, QStringList{"files /nowhere"});
        QCOMPARE(dialogs.caption, QStringLiteral("Choose files from disk"));
        QVERIFY(!w->isFileDialogOpen());
        QVERIFY(w->isVisible());
        QCOMPARE(rows(w, {"x", "s1.txt", "z", "a:b"}),
                 QStringList({"z:1006:Q", "s1.txt:1006:Q", "x:1006:Q"}));
        QCOMPARE(conf0->getString("uploader", "last-source-folder"), _dir.path());
        QVERIFY(!conf0->isModified());

        // Nothing chosen: nothing changes.
        dialogs.files.clear();
        w->addFilesDialog();
        QCOMPARE(dialogs.asked.last(), QStringLiteral("files ") + _dir.path());
        QCOMPARE(w->view()->fileCount(), 3);
    }

    void hddModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("caption");
        // clang-format off
        QTest::newRow("below zero") << -1 << "files " << "Choose files from disk";
        QTest::newRow("files") << 0 << "files " << "Choose files from disk";
        QTest::newRow("folders") << 1 << "folder 1" << "Choose a folder to upload";
        QTest::newRow("folders and files") << 2 << "folder 0" << "Choose a folder to upload with its files";
        // clang-format on
    }

    // Each mode opens its dialog; a chosen folder goes to the folder scan
    // into the current folder; the scan status text is cleared.
    void hddModes()
    {
        QFETCH(int, mode);
        QFETCH(QString, asked);
        QFETCH(QString, caption);
        TestUploader* w = start();
        QVERIFY(w);
        QVERIFY(workFiles());
        FileDialogFake dialogs;
        dialogs.folder = _dir.filePath(QStringLiteral("stuff"));
        w->queueStatusText()->setText(QStringLiteral("old"));
        w->uploadHdd(UploaderWindow::HddMode(mode));
        QCOMPARE(dialogs.asked, QStringList{asked});
        // A folder dialog says it wants a folder.
        QCOMPARE(dialogs.caption, caption);
        if (mode <= 0) {
            QCOMPARE(w->queueStatusText()->text(), QString());
            return;
        }
        const QString destination = _proto->folderPath(demoUploadsFolder());
        QTRY_COMPARE_WITH_TIMEOUT(w->view()->fileCount(), 2, 60000);
        for (qint64 id = -2; id >= w->nextUploadId(); --id) {
            const NetReqFile item = w->row(id);
            if (item.isNull())
                continue;
            QVERIFY(item.folderPath().startsWith(destination));
            QCOMPARE(item.action(), NetRequester::Queue);
        }
    }

    void addUrls_data()
    {
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<bool>("temporary");
        QTest::addColumn<QStringList>("second");
        QTest::addColumn<QList<int>>("answers"); // one per question asked, in order; -1 cancels
        QTest::addColumn<QStringList>("loose");
        QTest::addColumn<QStringList>("scanned"); // "name@folder": queued below that folder
        const QStringList none;
        const QList<int> noQuestion;
        // clang-format off
        QTest::newRow("queued last to first") << QStringList{"x", "y", "z"} << false << none << QList<int>{1003} << QStringList{"z:1003:Q", "y:1003:Q", "x:1003:Q"} << none;
        QTest::newRow("second call while the chooser is open") << QStringList{"x"} << false << QStringList{"y", "z"} << QList<int>{1003} << QStringList{"z:1003:Q", "y:1003:Q", "x:1003:Q"} << none;
        QTest::newRow("own folder") << QStringList{"x@1006", "y"} << false << none << QList<int>{1003} << QStringList{"y:1003:Q", "x:1006:Q"} << none;
        QTest::newRow("own folder in the second call") << QStringList{"x"} << false << QStringList{"y@1006"} << QList<int>{1003} << QStringList{"y:1006:Q", "x:1003:Q"} << none;
        QTest::newRow("unknown own folder") << QStringList{"x@424242", "y@-1", "z@abc"} << false << none << QList<int>{1003} << QStringList{"z:1003:Q", "y:1003:Q", "x:1003:Q"} << none;
        // Addresses that name their folder (a second start's "-u -f
        // FOLDER file") are no question, also when the user wants to be
        // asked every time.
        QTest::newRow("every address names its folder: no question") << QStringList{"x@1006", "y@1003"} << false << none << noQuestion << QStringList{"y:1003:Q", "x:1006:Q"} << none;
        QTest::newRow("a folder naming its own: no question") << QStringList{"stuff@1006"} << false << none << noQuestion << none << QStringList{"s1.txt@1006", "s2.txt@1006"};
        // Cancel calls off only the addresses it was asked for.
        QTest::newRow("chooser cancelled: those naming a folder go") << QStringList{"x", "y@1006"} << false << none << QList<int>{-1} << QStringList{"y:1006:Q"} << none;
        QTest::newRow("chooser cancelled: a call that came meanwhile is asked on its own") << QStringList{"x"} << false << QStringList{"z"} << QList<int>{-1, 1003} << QStringList{"z:1003:Q"} << none;
        QTest::newRow("temporary files with a folder") << QStringList{"x", "stuff", "y"} << true << none << QList<int>{1003} << QStringList{"y:1003:T", "x:1003:T"} << QStringList{"s1.txt@1003", "s2.txt@1003"};
        QTest::newRow("folder in the second call") << QStringList{"x"} << false << QStringList{"stuff@1006"} << QList<int>{1003} << QStringList{"x:1003:Q"} << QStringList{"s1.txt@1006", "s2.txt@1006"};
        QTest::newRow("web address and forbidden name skipped") << QStringList{"web", "x", "a:b"} << false << none << QList<int>{1003} << QStringList{"x:1003:Q"} << none;
        // clang-format on
    }

    // File addresses: queued last to first into the folder they name, the
    // others into the folder chosen for them; calls that arrive while the
    // chooser is open return at once and are queued by the running call;
    // folders go to the scan as ordinary items.
    void addUrls()
    {
        QFETCH(QStringList, first);
        QFETCH(bool, temporary);
        QFETCH(QStringList, second);
        QFETCH(QList<int>, answers);
        QFETCH(QStringList, loose);
        QFETCH(QStringList, scanned);
        TestUploader* w = start({{QStringLiteral("uploader/always-ask-for-folder"), true}});
        QVERIFY(w);
        QVERIFY(workFiles());
        bool returnedAtOnce = true;
        // Every folder question is answered (one that no answer was set
        // for is cancelled), so that a wrong question fails the case
        // instead of leaving a box open.
        int questions = 0;
        QTimer chooser;
        chooser.setInterval(5);
        connect(&chooser, &QTimer::timeout, this, [&] {
            QDialog* box = ModalBox::active();
            if (!box || !box->isVisible() || !qobject_cast<FolderWindow*>(box))
                return;
            const int answer = answers.value(questions, -1);
            if (questions++ == 0 && !second.isEmpty()) {
                w->addUrls(addresses(second), false);
                returnedAtOnce =
                    w->view()->fileCount() == 0 && w->pendingUrls().size() == first.size() + second.size();
            }
            if (answer == -1 || !FolderChooser::select(box, answer))
                box->reject();
            else
                ModalBox::press(QDialogButtonBox::Ok);
        });
        chooser.start();
        w->addUrls(addresses(first), temporary);
        QCOMPARE(questions, answers.size());
        QVERIFY(returnedAtOnce);
        QVERIFY(w->pendingUrls().isEmpty());
        QCOMPARE(rows(w, {"x", "y", "z", "a:b"}), loose);
        for (const QString& spec : scanned) {
            const QString name = spec.section(QLatin1Char('@'), 0, 0);
            const QString destination = _proto->folderPath(spec.section(QLatin1Char('@'), 1).toInt());
            QTRY_COMPARE_WITH_TIMEOUT(rows(w, {name}).size(), 1, 60000);
            for (qint64 id = -2; id >= w->nextUploadId(); --id) {
                const NetReqFile item = w->row(id);
                if (item.isNull() || item.fileName() != name)
                    continue;
                QCOMPARE(item.action(), NetRequester::Queue);
                QVERIFY2(item.folderPath().startsWith(destination), qPrintable(item.folderPath()));
            }
        }
    }

    // One address: a folder goes by its absolute path with its query kept,
    // even when its name holds characters special in addresses.
    void addUrlOfAFolder()
    {
        TestUploader* w = start();
        QVERIFY(w);
        QDir(_dir.path()).mkpath(QStringLiteral("odd #1 100%"));
        QVERIFY(!file(QStringLiteral("odd #1 100%/inner.txt"), 10).isEmpty());
        QUrl url = QUrl::fromLocalFile(_dir.filePath(QStringLiteral("odd #1 100%")) + QStringLiteral("/"));
        url.setQuery(QStringLiteral("folderId=1003"));
        w->addUrl(url);
        QTRY_COMPARE_WITH_TIMEOUT(rows(w, {"inner.txt"}).size(), 1, 60000);
        const NetReqFile item = w->row(w->nextUploadId() + 1);
        QCOMPARE(item.localPath(), _dir.filePath(QStringLiteral("odd #1 100%/inner.txt")));
        QVERIFY(item.folderPath().startsWith(_proto->folderPath(1003)));
    }

    // A logged-out (closing) window keeps the addresses until the next call
    // after a login.
    void closingKeepsAddresses()
    {
        TestUploader* w = start();
        QVERIFY(w);
        QVERIFY(workFiles());
        w->loggedChanged(false);
        w->addUrls(addresses({"x"}), false);
        QCOMPARE(w->pendingUrls().size(), 1);
        QCOMPARE(w->view()->fileCount(), 0);
        w->loggedChanged(true);
        w->addUrls(addresses({"y"}), false);
        QVERIFY(w->pendingUrls().isEmpty());
        QCOMPARE(rows(w, {"x", "y"}), QStringList({"y:1006:Q", "x:1006:Q"}));
    }

    void drops_data()
    {
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<bool>("copy");
        QTest::addColumn<QStringList>("queued");
        // clang-format off
        QTest::newRow("files") << QStringList{"x", "y", "z"} << true << QStringList{"z:1006:Q", "y:1006:Q", "x:1006:Q"};
        QTest::newRow("file and web address") << QStringList{"x", "web"} << false << QStringList{"x:1006:Q"};
        QTest::newRow("no addresses") << QStringList{} << false << QStringList{};
        // clang-format on
    }

    // Drops: taken only once queueing is possible; a drag of anything but
    // local files shows the ignore action.
    void drops()
    {
        QFETCH(QStringList, urls);
        QFETCH(bool, copy);
        QFETCH(QStringList, queued);
        QMimeData data;
        if (urls.isEmpty())
            data.setText(QStringLiteral("just text"));
        else
            data.setUrls(addresses(urls));

        // Before the account's folders are there nothing is taken.
        setUpCase();
        {
            TestUploader early;
            early.setNetProtoKiv(makeProto());
            QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            enter.ignore();
            QCoreApplication::sendEvent(&early, &enter);
            QVERIFY(!enter.isAccepted());
        }
        tearDownCase();

        TestUploader* w = start();
        QVERIFY(w);
        QVERIFY(workFiles());
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        enter.ignore();
        QCoreApplication::sendEvent(w, &enter);
        QVERIFY(enter.isAccepted());
        QDragMoveEvent move(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &move);
        QCOMPARE(move.dropAction(), copy ? Qt::CopyAction : Qt::IgnoreAction);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        drop.ignore();
        QCoreApplication::sendEvent(w, &drop);
        QCOMPARE(drop.isAccepted(), !urls.isEmpty());
        QCOMPARE(rows(w, {"x", "y", "z"}), queued);
    }
};

QTEST_MAIN(TestUploadIntake)
#include "tst_uploadintake.moc"
