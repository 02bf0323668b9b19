// vk-test-labels: integration gui
// Whole local folders uploaded through the uploader window against the local
// stand-in: the subfolder question, the remote tree made folder by folder,
// the name-conflict policies and their box, the files queued in reverse scan
// order in batches and uploaded whole; cancelling during the scan and during
// the folder tree, a logout or a time-out while an "AddFolder" hangs, links
// that loop or lead out of the tree, and names the service forbids.

#include "uploaderfixture.h"

#include "standintree.h"

#include "kivfolder.h"

#include "elidinglabel.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QLabel>
#include <QJsonObject>
#include <QMimeData>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <algorithm>
#include <memory>

using namespace UploaderFixture;

namespace {

const int kWait = 60000;

// Its folder-tree wait gives up soon, so a hung request ends it.
class ScanUploader : public TestUploader
{
public:
    using Ui_uploaderWindow::infoLabel;
    using Ui_uploaderWindow::uploadQueueStatusCancel;
    using Ui_uploaderWindow::uploadQueueStatusFrame;
    using UploaderWindow::_closing;
    int treeWaitMs = 0;

protected:
    int folderTreeWaitMs() const override
    {
        return treeWaitMs > 0 ? treeWaitMs : TestUploader::folderTreeWaitMs();
    }
};

// A file of a few bytes that tell it apart from every other.
bool makeFile(const QString& path, const QByteArray& content = QByteArray())
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    const QByteArray data = content.isEmpty() ? path.toUtf8() : content;
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

} // namespace

class TestUploadScan : public QObject, public ProtoSuite
{
    Q_OBJECT

    std::unique_ptr<ScanUploader> _window;
    QTemporaryDir _data;
    QTemporaryDir _local;

    ScanUploader* start(const QVariantMap& settings = QVariantMap())
    {
        QVariantMap all = settings;
        // Every upload goes to Uploads without asking.
        all.insert(QStringLiteral("uploader/always-ask-for-folder"), false);
        setUpCase(all);
        return openWindow(_window, loggedIn(), demoUploadsFolder());
    }

    QString local(const QString& relative) const { return _local.filePath(relative); }

    // The service's folders by their path below the account's root folder
    // ("/Uploads/Tree/2010").
    QHash<QString, QJsonObject> serviceFolders()
    {
        return StandInTree::folders(_svc, QStringLiteral("demo"));
    }
    QStringList folderNames(const QString& prefix)
    {
        QStringList out;
        for (const QString& p : serviceFolders().keys())
            if (p.startsWith(prefix))
                out << p;
        out.sort();
        return out;
    }
    // The SHA-256 of each file the service holds in the folder, by name.
    QHash<QString, QByteArray> storedFiles(const QString& folderPath)
    {
        return StandInTree::storedFiles(_svc, QStringLiteral("demo"), folderPath);
    }
    // The id the client knows a folder of the service by.
    int clientId(const QString& path) { return serviceFolders().value(path).value("clientId").toInt(); }
    // The service's internal id of a folder, for changes behind the client's back.
    qint64 serviceId(const QString& path)
    {
        return qint64(serviceFolders().value(path).value("id").toDouble());
    }

    NetReqFileList rows() const { return _window->view()->_fileModel->list(); }
    QStringList rowNames() const
    {
        QStringList out;
        for (const NetReqFile& r : rows())
            out << r.fileName();
        return out;
    }
    bool allUploaded() const
    {
        const NetReqFileList list = rows();
        return !list.isEmpty() && std::all_of(list.begin(), list.end(), [](const NetReqFile& r) {
            return r.state() == NetReqFile::Transmited;
        });
    }
    bool idle() const { return !_window->isScanRunning() && _window->waitingScans() == 0; }

    // Runs the action from the event loop once an "AddFolder" is on its way
    // after `made` folders of the tree were made. The test's own code cannot
    // run meanwhile: the window waits for its tree in a loop of its own, so
    // nothing here may start a loop of its own before the action.
    void whenAddingFolder(int made, std::function<void()> action)
    {
        auto count = std::make_shared<int>(0);
        const QMetaObject::Connection counting =
            connect(_proto.get(), &NetProtoKiv::replaceFolderPseudoId, this, [count] { ++*count; });
        auto* timer = new QTimer(this);
        timer->setInterval(20);
        connect(timer, &QTimer::timeout, this, [this, timer, action, made, count, counting] {
            const QList<NetReplyData> pending = _proto->pendingMessages();
            const bool adding = std::any_of(pending.begin(), pending.end(), [](const NetReplyData& r) {
                return r.getString("soap:method") == QLatin1String("AddFolder");
            });
            if (!adding || *count < made)
                return;
            timer->stop();
            timer->deleteLater();
            disconnect(counting);
            action();
        });
        timer->start();
    }

    // Uploads the local folder and answers the subfolder question, which
    // comes only when it has subfolders.
    void upload(const QString& path, QDialogButtonBox::StandardButton answer = QDialogButtonBox::Yes)
    {
        if (QDirIterator(path, QDir::AllDirs | QDir::NoDotAndDotDot).hasNext())
            ModalBox::answer(answer);
        _window->addSubdirectoryFiles(path, nullptr);
    }

    // Expects every file of the local folder (relative names) stored under
    // the remote folder with equal bytes.
    void expectStored(const QString& remoteFolder, const QString& localFolder, const QStringList& names)
    {
        const QHash<QString, QByteArray> stored = storedFiles(remoteFolder);
        QCOMPARE(stored.size(), names.size());
        for (const QString& n : names)
            QCOMPARE(stored.value(n), sha256(localFolder + QLatin1Char('/') + n));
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

    // Yes: the whole tree is made under Uploads and the files go into their
    // folders; No: only the folder itself with its own files. Hidden
    // folders are never part of it. The queue holds the deeper folder's
    // file first.
    void treeUploaded_data()
    {
        QTest::addColumn<bool>("whole");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void treeUploaded()
    {
        QFETCH(bool, whole);
        ScanUploader* w = start();
        QVERIFY(w);
        const QString name = QStringLiteral("Photos ") + QLatin1String(QTest::currentDataTag());
        const QString root = local(name);
        for (const char* f : {"a.jpg", "b.jpg", "2010/c.jpg", "2010/May/d.jpg", ".cache/e.jpg"})
            QVERIFY(makeFile(root + QLatin1Char('/') + QLatin1String(f)));
        upload(root, whole ? QDialogButtonBox::Yes : QDialogButtonBox::No);
        QVERIFY(w->isScanRunning());
        QCOMPARE(w->queueStatusText()->text(), QStringLiteral("#1: Adding files"));
        QTRY_VERIFY_WITH_TIMEOUT(allUploaded() && idle(), kWait);

        const QString remote = QStringLiteral("/Uploads/") + name;
        QStringList folders{remote};
        if (whole)
            folders << remote + QStringLiteral("/2010") << remote + QStringLiteral("/2010/May");
        QCOMPARE(folderNames(remote), folders);
        expectStored(remote, root, {QStringLiteral("a.jpg"), QStringLiteral("b.jpg")});
        if (whole) {
            expectStored(remote + QStringLiteral("/2010"), root + QStringLiteral("/2010"),
                         {QStringLiteral("c.jpg")});
            expectStored(remote + QStringLiteral("/2010/May"), root + QStringLiteral("/2010/May"),
                         {QStringLiteral("d.jpg")});
        }
        const QStringList order = rowNames();
        QCOMPARE(order.size(), whole ? 4 : 2);
        if (whole) {
            QCOMPARE(order.mid(0, 2), (QStringList{QStringLiteral("d.jpg"), QStringLiteral("c.jpg")}));
            QCOMPARE(rows().first().folderId(), clientId(remote + QStringLiteral("/2010/May")));
        }
        QCOMPARE(rows().last().folderId(), clientId(remote));
        // The status line goes once the last scan is done.
        QTRY_VERIFY_WITH_TIMEOUT(w->uploadQueueStatusFrame->isHidden(), kWait);
    }

    // 250 files in one folder reach the queue in three appends of 100, 100
    // and 50, the last scanned file first.
    void queuedInBatches()
    {
        ScanUploader* w = start({{QStringLiteral("uploader/global-pause"), true}});
        QVERIFY(w);
        QVERIFY(w->isGloballyPaused());
        const QString root = local(QStringLiteral("Many"));
        for (int i = 0; i < 250; ++i)
            QVERIFY(makeFile(root + QStringLiteral("/f%1.bin").arg(i, 3, 10, QLatin1Char('0'))));
        QList<int> appends;
        connect(w->view()->_fileModel, &QAbstractItemModel::rowsInserted, this,
                [&appends](const QModelIndex&, int first, int last) { appends << last - first + 1; });
        upload(root);
        QTRY_VERIFY_WITH_TIMEOUT(rows().size() == 250 && idle(), kWait);
        QCOMPARE(appends, (QList<int>{100, 100, 50}));
        // The scan lists the folder in the order the disk gives: the queue
        // holds that order reversed.
        QStringList listing;
        QDirIterator it(root, QDir::Files);
        while (it.hasNext())
            listing.prepend(QFileInfo(it.next()).fileName());
        QCOMPARE(rowNames(), listing);
        QCOMPARE(serviceFolders().value(QStringLiteral("/Uploads/Many")).isEmpty(), false);
    }

    // Three folders asked for at once are scanned one after the other.
    void scansWaitTheirTurn()
    {
        ScanUploader* w = start({{QStringLiteral("uploader/global-pause"), true}});
        QVERIFY(w);
        QVERIFY(w->isGloballyPaused());
        for (const char* n : {"One", "Two", "Three"})
            QVERIFY(makeFile(local(QStringLiteral("Turns/%1/x.bin").arg(QLatin1String(n)))));
        for (const char* n : {"One", "Two", "Three"})
            upload(local(QStringLiteral("Turns/%1").arg(QLatin1String(n))));
        QVERIFY(w->isScanRunning());
        QCOMPARE(w->waitingScans(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(rows().size() == 3 && idle(), kWait);
        QCOMPARE(folderNames(QStringLiteral("/Uploads/T")),
                 (QStringList{QStringLiteral("/Uploads/Three"), QStringLiteral("/Uploads/Two")}));
        QStringList paths;
        for (const NetReqFile& r : rows())
            paths << r.folderPath();
        QCOMPARE(paths,
                 (QStringList{QStringLiteral("/Demo/Uploads/One/"), QStringLiteral("/Demo/Uploads/Two/"),
                              QStringLiteral("/Demo/Uploads/Three/")}));
    }

    // A top folder whose name exists: renamed to the first free name, merged
    // into the existing folder, or asked about; the box shows the name as
    // text and Cancel makes nothing.
    void nameConflict_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("choice");   // the box: rename, merge or cancel
        QTest::addColumn<QString>("expected"); // the folder that gets the files; empty: none
        // clang-format off
        QTest::newRow("rename") << "rename" << QString() << " 1";
        QTest::newRow("merge") << "merge" << QString() << "";
        QTest::newRow("ask rename") << "ask" << "rename" << " 1";
        QTest::newRow("ask merge") << "ask" << "merge" << "";
        QTest::newRow("ask cancel") << "ask" << "cancel" << QString();
        QTest::newRow("unknown value asks") << "always" << "rename" << " 1";
        // clang-format on
    }
    void nameConflict()
    {
        QFETCH(QString, setting);
        QFETCH(QString, choice);
        QFETCH(QString, expected);
        // "&lt;" in a name is text, not an entity.
        const QString name = QStringLiteral("Clash &lt;%1&gt;").arg(QLatin1String(QTest::currentDataTag()));
        const QString remote = QStringLiteral("/Uploads/") + name;
        // The folder and one subfolder exist before the client logs in.
        QJsonObject added =
            _svc.control(QStringLiteral("tree"), QUrlQuery{{"login", "demo"},
                                                           {"op", "add"},
                                                           {"parent", QString::number(serviceId("/Uploads"))},
                                                           {"name", name}})
                .object();
        QVERIFY(added.value("id").toDouble() > 0);
        _svc.control(QStringLiteral("tree"),
                     QUrlQuery{{"login", "demo"},
                               {"op", "add"},
                               {"parent", QString::number(qint64(added.value("id").toDouble()))},
                               {"name", "old"}});
        ScanUploader* w = start({{QStringLiteral("uploader/folder-name-conflict"), setting}});
        QVERIFY(w);
        const QString root = local(QStringLiteral("conflict/") + name);
        for (const char* f : {"x.bin", "old/y.bin", "new/z.bin"})
            QVERIFY(makeFile(root + QLatin1Char('/') + QLatin1String(f)));
        const qint64 since = _svc.lastCallId();

        QString boxText, description;
        bool descriptionEnabled = false;
        // The subfolder question comes first; the conflict box after it.
        ModalBox::answer(QDialogButtonBox::Yes, [&](QDialog*) {
            if (choice.isEmpty())
                return;
            const auto button =
                choice == QLatin1String("cancel") ? QDialogButtonBox::Cancel : QDialogButtonBox::Ok;
            ModalBox::answer(button, [&](QDialog* box) {
                QCOMPARE(box->objectName(), QStringLiteral("existingFolderPolicy"));
                boxText = static_cast<BMessageBox*>(box)->text();
                auto* rename = box->findChild<QRadioButton*>(QStringLiteral("existingFolderPolicyRename"));
                auto* merge = box->findChild<QRadioButton*>(QStringLiteral("existingFolderPolicyMerge"));
                auto* label = box->findChild<QLabel*>(QStringLiteral("existingFolderPolicyDescription"));
                QVERIFY(rename && merge && label);
                QVERIFY(rename->isChecked());
                // A '&' in the name is no shortcut.
                QCOMPARE(rename->text(), QStringLiteral("Change folder name to ") +
                                             QString(name).replace('&', QLatin1String("&&")) +
                                             QStringLiteral(" 1"));
                QVERIFY(!label->isEnabled());
                if (choice == QLatin1String("merge"))
                    merge->click();
                descriptionEnabled = label->isEnabled();
                description = label->text();
            });
        });
        w->addSubdirectoryFiles(root, nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), kWait);
        if (!choice.isEmpty()) {
            QCOMPARE(boxText, QStringLiteral("Folder <b>") + name.toHtmlEscaped() +
                                  QStringLiteral("</b> already exists in a given location."));
            QCOMPARE(descriptionEnabled, choice == QLatin1String("merge"));
        }
        if (expected.isNull()) {
            QVERIFY(_svc.calls(QStringLiteral("AddFolder"), QString(), since).isEmpty());
            QVERIFY(rows().isEmpty());
            QCOMPARE(folderNames(remote), (QStringList{remote, remote + QStringLiteral("/old")}));
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(allUploaded(), kWait);
        const QString top = remote + expected;
        expectStored(top, root, {QStringLiteral("x.bin")});
        expectStored(top + QStringLiteral("/old"), root + QStringLiteral("/old"), {QStringLiteral("y.bin")});
        expectStored(top + QStringLiteral("/new"), root + QStringLiteral("/new"), {QStringLiteral("z.bin")});
        // Merging makes only what is missing.
        QCOMPARE(_svc.calls(QStringLiteral("AddFolder"), QString(), since).size(),
                 expected.isEmpty() ? 1 : 3);
    }

    // Cancel while the folder is being scanned: nothing made, nothing queued.
    void cancelDuringScan()
    {
        ScanUploader* w = start();
        QVERIFY(w);
        const QString root = local(QStringLiteral("Cancelled scan"));
        for (int i = 0; i < 20; ++i)
            QVERIFY(makeFile(root + QStringLiteral("/d%1/f.bin").arg(i)));
        const qint64 since = _svc.lastCallId();
        upload(root);
        QVERIFY(w->isScanRunning());
        QVERIFY(!w->uploadQueueStatusCancel->isHidden() && w->uploadQueueStatusCancel->isEnabled());
        // Before the window sees the scan's end: its result is dropped.
        w->uploadQueueStatusCancel->click();
        QTRY_VERIFY_WITH_TIMEOUT(idle(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(w->uploadQueueStatusFrame->isHidden(), kWait);
        QVERIFY(rows().isEmpty());
        QVERIFY(_svc.calls(QStringLiteral("AddFolder"), QString(), since).isEmpty());
        QVERIFY(!serviceFolders().contains(QStringLiteral("/Uploads/Cancelled scan")));
    }

    // While the tree is made the queue is still empty: its page counts the
    // folders instead of inviting a drop, and the invitation is back after.
    void folderTreeProgressOnTheEmptyQueue()
    {
        ScanUploader* w = start();
        QVERIFY(w);
        const QString invitation = w->infoLabel->text();
        QVERIFY(!invitation.isEmpty());
        const QString root = local(QStringLiteral("Counted tree"));
        for (const char* f : {"a.bin", "s1/b.bin", "s2/c.bin", "s3/d.bin"})
            QVERIFY(makeFile(root + QLatin1Char('/') + QLatin1String(f)));
        // The third folder waits until the page was read.
        _svc.addFault(QStringLiteral("AddFolder"), QStringLiteral("hang"), QString(), -1, QString(), 2);
        QString shown;
        bool pageShown = false;
        bool pending = false;
        whenAddingFolder(2, [&] {
            // Nothing transfers yet, but a quit would lose the folder upload.
            pending = w->hasPendingWork() && !w->isBusy();
            shown = w->infoLabel->text();
            pageShown = w->stackedWidget()->currentWidget() == w->infoLabel && w->infoLabel->isVisibleTo(w);
            _svc.clearFaults();
        });
        upload(root);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), kWait);
        QCOMPARE(shown, QStringLiteral("Creating folders: 2 of 4"));
        QVERIFY(pageShown);
        QVERIFY(pending);
        QCOMPARE(rows().size(), 4);
        QCOMPARE(w->infoLabel->text(), invitation);
    }

    // Cancel while the second folder is on its way: what was made stays,
    // nothing is queued and the tree is read again.
    void cancelDuringFolderTree()
    {
        ScanUploader* w = start();
        QVERIFY(w);
        const QString root = local(QStringLiteral("Cancelled tree"));
        for (const char* f : {"a.bin", "s1/b.bin", "s2/c.bin", "s3/d.bin"})
            QVERIFY(makeFile(root + QLatin1Char('/') + QLatin1String(f)));
        _svc.addFault(QStringLiteral("AddFolder"), QStringLiteral("hang"), QString(), -1, QString(), 1);
        const qint64 since = _svc.lastCallId();
        qint64 beforeAnswer = 0;
        whenAddingFolder(1, [&] {
            w->uploadQueueStatusCancel->click();
            beforeAnswer = _svc.lastCallId();
            _svc.clearFaults();
        });
        upload(root);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), kWait);
        QVERIFY(beforeAnswer > 0);
        QVERIFY(_svc.waitForCalls(QStringLiteral("Folders"), 1, beforeAnswer));
        QCOMPARE(_svc.calls(QStringLiteral("AddFolder"), QString(), since).size(), 2);
        QCOMPARE(folderNames(QStringLiteral("/Uploads/Cancelled tree")).size(), 2);
        QVERIFY(rows().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(w->uploadQueueStatusFrame->isHidden(), kWait);
    }

    // An "AddFolder" that never answers: a logout, or the wait's time-out,
    // ends the wait as failed, and the next folder upload goes through.
    void hungFolderTree_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("logout") << "logout";
        QTest::newRow("closing") << "closing";
        QTest::newRow("time-out") << "time-out";
    }
    void hungFolderTree()
    {
        QFETCH(QString, end);
        const bool logout = end == QLatin1String("logout");
        ScanUploader* w = start();
        QVERIFY(w);
        if (end == QLatin1String("time-out"))
            w->treeWaitMs = 500;
        const QString tag = QLatin1String(QTest::currentDataTag());
        const QString root = local(QStringLiteral("Hung ") + tag);
        QVERIFY(makeFile(root + QStringLiteral("/a.bin")));
        _svc.addFault(QStringLiteral("AddFolder"), QStringLiteral("hang"));
        const qint64 beforeHang = _svc.lastCallId();
        bool hung = false;
        whenAddingFolder(0, [&] {
            hung = true;
            if (logout)
                _proto->logout();
            else if (end == QLatin1String("closing"))
                w->moduleClosing();
        });
        upload(root);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), kWait);
        QVERIFY(hung);
        QVERIFY(rows().isEmpty());
        const qint64 beforeAnswer = _svc.lastCallId();
        _svc.clearFaults();
        if (!logout) {
            // The chain given up is stopped at its late answer, and the tree
            // read again.
            QVERIFY(_svc.waitForCalls(QStringLiteral("Folders"), 1, beforeAnswer));
            // The module opens again as at the next login.
            if (end == QLatin1String("closing"))
                w->loggedChanged(true);
        } else {
            // The old session ends on the service before the new one starts.
            QVERIFY(_svc.waitForCalls(QStringLiteral("Logout"), 1, beforeHang));
            QTRY_VERIFY_WITH_TIMEOUT(_proto->pendingMessages().isEmpty(), kWait);
            _proto->login();
            QTRY_VERIFY_WITH_TIMEOUT(_proto->isQueuingPossible() && !w->_closing, kWait);
        }

        const QString next = local(QStringLiteral("After ") + tag);
        QVERIFY(makeFile(next + QStringLiteral("/b.bin")));
        upload(next);
        QTRY_VERIFY_WITH_TIMEOUT(allUploaded() && idle(), kWait);
        QCOMPARE(rows().size(), 1);
        expectStored(QStringLiteral("/Uploads/After ") + tag, next, {QStringLiteral("b.bin")});
    }

    // A tree given up on answers late, while the next tree is being made:
    // its end must not end the next one's wait.
    void lateAnswerOfAnAbandonedTree()
    {
        ScanUploader* w = start();
        QVERIFY(w);
        w->treeWaitMs = 500;
        const QString first = local(QStringLiteral("Abandoned"));
        const QString next = local(QStringLiteral("Made meanwhile"));
        QVERIFY(makeFile(first + QStringLiteral("/a.bin")));
        QVERIFY(makeFile(next + QStringLiteral("/b.bin")));
        _svc.addFault(QStringLiteral("AddFolder"), QStringLiteral("hang"));
        upload(first);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), kWait);
        QVERIFY(rows().isEmpty());

        // Both requests hang until the next one is on its way; then both
        // are answered, the abandoned one first.
        w->treeWaitMs = 0;
        bool released = false;
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, this, [&] {
            const QList<NetReplyData> pending = _proto->pendingMessages();
            if (std::count_if(pending.begin(), pending.end(), [](const NetReplyData& r) {
                    return r.getString("soap:method") == QLatin1String("AddFolder");
                }) < 2)
                return;
            poll.stop();
            released = true;
            _svc.clearFaults();
        });
        poll.start();
        upload(next);
        QTRY_VERIFY_WITH_TIMEOUT(allUploaded() && idle(), kWait);
        QVERIFY(released);
        QCOMPARE(rowNames(), QStringList{QStringLiteral("b.bin")});
        expectStored(QStringLiteral("/Uploads/Made meanwhile"), next, {QStringLiteral("b.bin")});
    }

    // Links: one back to the folder itself, one to a folder outside and one
    // to a file outside are not followed; a link to a file inside is.
    void linksStayInside()
    {
        ScanUploader* w = start();
        QVERIFY(w);
        const QString root = local(QStringLiteral("Linked"));
        const QString outside = local(QStringLiteral("outside"));
        QVERIFY(makeFile(root + QStringLiteral("/a.bin")));
        QVERIFY(makeFile(root + QStringLiteral("/sub/b.bin")));
        QVERIFY(makeFile(outside + QStringLiteral("/secret.bin")));
        QVERIFY(QFile::link(root, root + QStringLiteral("/sub/loop")));
        QVERIFY(QFile::link(outside, root + QStringLiteral("/away")));
        QVERIFY(QFile::link(outside + QStringLiteral("/secret.bin"), root + QStringLiteral("/secret.bin")));
        QVERIFY(QFile::link(root + QStringLiteral("/a.bin"), root + QStringLiteral("/sub/again.bin")));
        upload(root);
        QTRY_VERIFY_WITH_TIMEOUT(allUploaded() && idle(), kWait);
        QCOMPARE(folderNames(QStringLiteral("/Uploads/Linked")),
                 (QStringList{QStringLiteral("/Uploads/Linked"), QStringLiteral("/Uploads/Linked/sub")}));
        expectStored(QStringLiteral("/Uploads/Linked"), root, {QStringLiteral("a.bin")});
        expectStored(QStringLiteral("/Uploads/Linked/sub"), root + QStringLiteral("/sub"),
                     {QStringLiteral("b.bin"), QStringLiteral("again.bin")});
    }

    // Names the service refuses are left out; the rest goes up.
    void forbiddenNamesSkipped()
    {
        ScanUploader* w = start();
        QVERIFY(w);
        const QString root = local(QStringLiteral("Names"));
        for (const char* f : {"ok.bin", "bad:name.bin", "ask?.bin", ". .", "sub/fine.bin", "a*b/x.bin",
                              "q?/y.bin", "pipe|/z.bin"})
            QVERIFY(makeFile(root + QLatin1Char('/') + QLatin1String(f)));
        upload(root);
        QTRY_VERIFY_WITH_TIMEOUT(allUploaded() && idle(), kWait);
        QCOMPARE(folderNames(QStringLiteral("/Uploads/Names")),
                 (QStringList{QStringLiteral("/Uploads/Names"), QStringLiteral("/Uploads/Names/sub")}));
        expectStored(QStringLiteral("/Uploads/Names"), root, {QStringLiteral("ok.bin")});
        expectStored(QStringLiteral("/Uploads/Names/sub"), root + QStringLiteral("/sub"),
                     {QStringLiteral("fine.bin")});
    }
};

QTEST_MAIN(TestUploadScan)
#include "tst_uploadscan.moc"
