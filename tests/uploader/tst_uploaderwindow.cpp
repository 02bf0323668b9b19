// vk-test-labels: integration gui
// The uploader window's own rules, with a protocol object logged in at the
// local stand-in: loading a queue file, the file-modified question, the
// queue and folder menus, the remove confirmations, row field clicks, the
// copy actions, temporary copies, the split of the upload limit, the
// progress line, the tray entry and the eliding status label.

#include "uploaderfixture.h"

#include "elidinglabel.h"
#include "greenskin.h"
#include "headeriodevice.h"
#include "kivfolder.h"
#include "netfile.h"
#include "netreqfilelist.h"
#include "netreqfilestyleditemdelegate.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTabBar>
#include <QTemporaryDir>

#include <memory>
#include <utime.h>

using namespace UploaderFixture;

namespace {

// The progress line's cases set the session's counts to what no real queue
// on this machine reaches (two thousand million files).
class SessionUploader : public TestUploader
{
public:
    // Hands out the transfer queue's session record by reference, so a case can write the byte and
    // file counts the progress line is built from and then call updateProgressUI to see the
    // result.
    TransferQueue::Session& sessionCounts() { return transferQueue()->sessionForTest(); }
};

} // namespace

// Each private slot below is a case. start builds a fresh window for the case, and cleanup
// destroys it and deletes the stored upload queue file. Because of that, no case sees rows,
// settings or a queue file left by an earlier one.
class TestUploaderWindow : public QObject, public ProtoSuite
{
    Q_OBJECT

    std::unique_ptr<SessionUploader> _window;
    // Holds the data and cache folders and every file a case writes, for the whole run;
    // initTestCase fails at once if the temporary folder could not be made.
    QTemporaryDir _data;

    // Returns null, failing the caller's QVERIFY, when no logged-in protocol object appears or
    // queuing does not become possible within 20 seconds. paused defaults to true so no upload
    // starts unless a case asks for it.
    SessionUploader* start(const QVariantMap& settings = QVariantMap(), bool paused = true)
    {
        // Copies the caller's settings and adds the global-pause key, overriding any global-pause
        // value the caller passed.
        QVariantMap all = settings;
        all.insert(QStringLiteral("uploader/global-pause"), paused);
        setUpCase(all);
        ProbeProto* proto = loggedIn();
        if (!proto || !QTest::qWaitFor([proto] { return proto->isQueuingPossible(); }, 20000))
            return nullptr;
        // The window is owned by _window, so cleanup or a case that resets it destroys it; the raw
        // pointer returned must not be used after that.
        _window.reset(new SessionUploader);
        _window->resize(400, 500);
        // The protocol object is handed over before loggedChanged(true) announces the login, so
        // the window sees a ready protocol object when it reacts to the login.
        _window->setNetProtoKiv(proto);
        _window->loggedChanged(true);
        return _window.get();
    }

    // Moves a file's modification time one minute into the past.
    static bool touchBack(const QString& path)
    {
        // Reads the current time in whole seconds and subtracts 60. For example, a file stamped at
        // 1000 s gets 940 s for both its access and modification times.
        const qint64 t = QFileInfo(path).lastModified().toSecsSinceEpoch() - 60;
        struct utimbuf times = {time_t(t), time_t(t)};
        // Returns false when utime fails, so callers can QVERIFY that the file really looks
        // changed since it was queued.
        return utime(QFile::encodeName(path).constData(), &times) == 0;
    }

    // Matches rows by their fileLinkId, read through ItemRole from column 0 of the view's proxy
    // model, and selects each match as a whole row. Ids not found are ignored, and an empty list
    // leaves nothing selected.
    static void selectRows(TestUploader* w, const QList<qint64>& ids)
    {
        // Any earlier selection is dropped first, so only the listed rows end up selected.
        w->view()->clearSelection();
        QAbstractItemModel* proxy = w->view()->model();
        for (int r = 0; r < proxy->rowCount(); ++r) {
            const QModelIndex i = proxy->index(r, 0);
            if (ids.contains(i.data(NetReqFileModel::ItemRole).value<NetReqFile>().fileLinkId()))
                w->view()->selectionModel()->select(i,
                                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    // The tab as a click shows it (its page follows the change).
    static void showTab(TestUploader* w, int tab)
    {
        // QTabBar signals currentChanged only on a real change. Switching first to the other tab
        // (1 when 0 is wanted, else 0) makes the final call emit even when the wanted tab is
        // already current, so the page follows as on a click.
        w->tabBar()->setCurrentIndex(tab == 0 ? 1 : 0);
        w->tabBar()->setCurrentIndex(tab);
    }

    // Goes through the window's rowIndex, so the index belongs to the view's model and can be
    // handed to the view's signals.
    static QModelIndex indexOf(TestUploader* w, qint64 id) { return w->rowIndex(id); }

    // An uploaded row, as the runner leaves it.
    static NetReqFile uploaded(TestUploader* w, qint64 fileId, const QString& path)
    {
        // A ten-byte row with all ten bytes sent, in the Uploads folder, with the given
        // fileLinkId. Cases choose ids such as 12 and 13, apart from the negative local ids that
        // queued files get.
        NetReqFile item = NetReqFile::upReqFile(path);
        item.setFileLinkId(fileId);
        item.setFileName(QFileInfo(path).fileName());
        item.setFolderId(demoUploadsFolder());
        item.setFolderPath(QStringLiteral("/Uploads"));
        item.setSize(10);
        item.setBytesTransmited(10);
        item.setAction(NetRequester::Queue);
        // Finished as the runner finishes: the newest at the block's end.
        w->view()->append(item, NetReqFile::Queued);
        // Appending as Queued and then changing to Transmited moves the row the way a real finish
        // does, rather than inserting it already finished.
        w->view()->updateFileState(item, NetReqFile::Transmited);
        return item;
    }

private slots:
    // Points the application's data and cache locations into the temporary folder before any
    // window exists, so queue files and temporary copies land there. The test service must start
    // or the whole run stops here.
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
        // The window goes first, while the protocol object it uses still exists; then the stored
        // queue file is deleted so the next case starts with no loaded rows.
        _window.reset();
        QFile::remove(AppInfo::datalocation + QStringLiteral("/queue-upload-1.ini"));
        tearDownCase();
    }

    // What loading a queue file repairs, and the next local id.
    void reloadQueueRules()
    {
        // A 1234-byte file that exists on disk. The rows below point at it, except one row that
        // points at a path never created.
        const QString present = file(QStringLiteral("present.bin"), 1234);
        NetReqFileList list;
        // Each row carries a retry-skip count of 5, so the case can check that loading drops that
        // per-session value.
        auto add = [&](qint64 id, NetReqFile::State state, const QString& path, qint64 size) {
            NetReqFile item = NetReqFile::upReqFile(path);
            item.setFileLinkId(id);
            item.setFileName(QFileInfo(path).fileName());
            item.setState(state);
            item.setSize(size);
            item.setFolderId(demoUploadsFolder());
            item.setAction(NetRequester::Queue);
            item.setUserData("send-retry-skip", 5);
            list << item;
        };
        // Four rows cover four repairs: a row saved mid-send, a suspended row with no recorded
        // size, a row whose file is gone, and a server-side id left Queued.
        add(-2, NetReqFile::Transmiting, present, 1234);
        add(-7, NetReqFile::Suspended, present, 0);
        add(-4, NetReqFile::Queued, _data.filePath(QStringLiteral("gone.bin")), 0);
        add(12, NetReqFile::Queued, present, 1234);
        QVERIFY(list.write(AppInfo::datalocation + QStringLiteral("/queue-upload-1.ini")));

        // The window loads the queue file written just above while starting; the checks below read
        // what that loading did to each row.
        SessionUploader* w = start();
        QVERIFY(w);
        // A row saved while sending comes back Queued, so it can be sent again.
        QCOMPARE(w->row(-2).state(), NetReqFile::Queued);
        QCOMPARE(w->row(-7).state(), NetReqFile::Queued);
        // The suspended row's size comes back as the 1234 bytes the file has on disk, in place of
        // the stored 0.
        QCOMPARE(w->row(-7).size(), qint64(1234));
        // The row whose file does not exist is marked Error.
        QCOMPARE(w->row(-4).state(), NetReqFile::Error);
        // A row with a positive id counts as already uploaded: it becomes Transmited with all 1234
        // bytes counted as sent.
        QCOMPARE(w->row(12).state(), NetReqFile::Transmited);
        QCOMPARE(w->row(12).bytesTransmited(), qint64(1234));
        QVERIFY(!w->row(-2).hasUserData("send-retry-skip"));
        // Loaded rows take the logged-in protocol object's drommelName.
        QCOMPARE(w->row(-2).drommelName(), _proto->drommelName());
        // The lowest local id loaded is -7, so the next new upload gets -8.
        QCOMPARE(w->nextUploadId(), -8);
        // Only the two rows left Queued (-2 and -7) count toward the session total; the Error row
        // and the Transmited row do not.
        QCOMPARE(w->session().filesTotal, qint64(2));
        // Paused globally: nothing started.
        QVERIFY(!w->isBusy());
    }

    void emptyQueueLowersTheCounter()
    {
        // With no queue file the first local id handed out is -3. Later cases rely on this: the
        // first file they queue is row -3.
        SessionUploader* w = start();
        QVERIFY(w);
        QCOMPARE(w->nextUploadId(), -3);
    }

    // The stored modification time survives the queue file at the precision
    // it is compared with: a restart asks nothing about an unchanged file.
    void unchangedFileIsNotQuestioned()
    {
        // Writes a 2000-byte file to upload.
        const QString path = file(QStringLiteral("unchanged.bin"), 2000);
        {
            SessionUploader* w = start();
            QVERIFY(w);
            w->queue(path, demoUploadsFolder());
            // Writes the queue file at once. Tearing down the window and the case then plays the
            // part of quitting the application.
            w->view()->_fileModel->writeList(true);
            _window.reset();
            tearDownCase();
        }
        // The restarted window is unpaused, so the pass run by slotAvailable may start the upload
        // right away.
        SessionUploader* w = start({}, false);
        QVERIFY(w);
        // The file queued before the restart comes back under the same local id, -3.
        const NetReqFile item = w->row(-3);
        QVERIFY(!item.isNull());
        w->runner()->slotAvailable();
        // Right after the pass, no modal box is open: the stored time matched the file's time.
        QVERIFY(!ModalBox::active());
        QTRY_COMPARE_WITH_TIMEOUT(item.state(), NetReqFile::Transmited, 60000);
    }

    // The open question about changed files: the box in front of the
    // window, which the pass left open behind it.
    static BMessageBox* openQuestion(TestUploader* w)
    {
        // Waits up to 20 seconds for any modal box. It then returns the box only if it is a
        // BMessageBox, its parent is this window and it is visible; in every other case it returns
        // null.
        if (!QTest::qWaitFor([] { return ModalBox::active() != nullptr; }, 20000))
            return nullptr;
        auto* box = qobject_cast<BMessageBox*>(ModalBox::active());
        return box && box->parentWidget() == w && box->isVisible() ? box : nullptr;
    }

    // A file changed since it was queued: the pass asks and returns with
    // the box open; the button the user presses decides.
    void modifiedFileQuestion_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("no removes") << false;
        QTest::newRow("yes renews and starts") << true;
    }

    void modifiedFileQuestion()
    {
        QFETCH(bool, yes);
        // The folder name has a space and the file name has HTML-like characters, so the case can
        // check how both are written into the box's rich text.
        QDir().mkpath(_data.filePath(QStringLiteral("a b")));
        const QString path = _data.filePath(QStringLiteral("a b/x&lt;b&gt;.bin"));
        QVERIFY(writeRandomFile(path, 500, 1));
        // One upload slot and no global pause: the pass started by slotAvailable can reach this
        // file and run the changed-file check on it.
        SessionUploader* w = start({{QStringLiteral("uploader/available-slots"), 1}}, false);
        QVERIFY(w);
        const NetReqFile item = w->queue(path, demoUploadsFolder());
        // Done after queuing, so the stored modification time is one minute newer than the file's
        // time now.
        QVERIFY(touchBack(path));
        w->runner()->slotAvailable();
        BMessageBox* box = openQuestion(w);
        QVERIFY(box);
        // Window-modal, so the box blocks this window while the rest of the application stays
        // usable.
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        QCOMPARE(box->title(), QStringLiteral("File modified"));
        const QString text = box->text();
        // The name is escaped, the folder percent-encoded in the link.
        QVERIFY2(text.startsWith(QStringLiteral("File x&amp;lt;b&amp;gt;.bin (<a href=\"file://")),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("/a%20b\">open containing folder</a>")), qPrintable(text));
        // While the box is open the item is still Queued and nothing is running; the answer alone
        // decides what happens next.
        QCOMPARE(item.state(), NetReqFile::Queued);
        QVERIFY(!w->isBusy());
        // Fails when no box with that button can be pressed.
        QVERIFY(ModalBox::press(yes ? QDialogButtonBox::Yes : QDialogButtonBox::No));
        if (!yes) {
            // "No" removes the changed file from the queue. The removal may finish after the press
            // returns, so the count is polled.
            QTRY_COMPARE_WITH_TIMEOUT(w->view()->fileCount(), 0, 20000);
            return;
        }
        // "Yes" stores the file's current modification time on the item, to the millisecond, so
        // the same change is not asked about again.
        QCOMPARE(item.userData("modificationDate").toDateTime().toMSecsSinceEpoch(),
                 QFileInfo(path).lastModified().toMSecsSinceEpoch());
        QTRY_COMPARE_WITH_TIMEOUT(item.state(), NetReqFile::Transmited, 60000);
        // Once the renewed upload has finished, the box is gone as well.
        QTRY_VERIFY_WITH_TIMEOUT(!ModalBox::active(), 20000);
    }

    // Two changed files: one box in its form for several files, and one
    // answer for both.
    void modifiedFilesShareOneBox()
    {
        SessionUploader* w = start({}, false);
        QVERIFY(w);
        const QString a = file(QStringLiteral("changed-a.bin"), 300);
        const QString b = file(QStringLiteral("changed-b.bin"), 400);
        w->queue(a, demoUploadsFolder());
        w->queue(b, demoUploadsFolder());
        QVERIFY(touchBack(a));
        QVERIFY(touchBack(b));
        w->runner()->slotAvailable();
        BMessageBox* box = openQuestion(w);
        QVERIFY(box);
        QCOMPARE(box->title(), QStringLiteral("Files modified"));
        QVERIFY2(box->text().startsWith(QStringLiteral("Multiple files were modified")),
                 qPrintable(box->text()));
        // Exactly one box exists under the window, not one per changed file.
        QCOMPARE(w->findChildren<BMessageBox*>().size(), 1);
        QVERIFY(ModalBox::press(QDialogButtonBox::No));
        // One "No" removes both changed files.
        QTRY_COMPARE_WITH_TIMEOUT(w->view()->fileCount(), 0, 20000);
    }

    // A logout, or the window going, while the box is open closes it
    // unanswered: the file stays queued as it was (nothing sent) and is
    // asked about again at the next login, also by a new window.
    void questionOpenAtLogoutIsAskedAgain()
    {
        const QString path = file(QStringLiteral("asked-again.bin"), 700);
        SessionUploader* w = start({}, false);
        QVERIFY(w);
        const qint64 id = w->queue(path, demoUploadsFolder()).fileLinkId();
        QVERIFY(touchBack(path));
        // Remembers the last call the service saw, so that later only upload calls made after this
        // point are checked.
        const qint64 since = _svc.lastCallId();
        w->runner()->slotAvailable();
        QVERIFY(openQuestion(w));
        // Logging out closes the open box without an answer and leaves the row Queued.
        w->loggedChanged(false);
        QVERIFY(!ModalBox::active());
        QCOMPARE(w->row(id).state(), NetReqFile::Queued);

        // Logging in again and running another pass asks the same question again.
        w->loggedChanged(true);
        w->runner()->slotAvailable();
        QVERIFY(openQuestion(w));
        // Destroying the window while the box is open also closes the box.
        _window.reset();
        QVERIFY(!ModalBox::active());
        tearDownCase();

        // A new window loads the queue file again. The row keeps its id and its Queued state, and
        // the pass asks once more.
        w = start({}, false);
        QVERIFY(w);
        QCOMPARE(w->row(id).state(), NetReqFile::Queued);
        w->runner()->slotAvailable();
        QVERIFY(openQuestion(w));
        // No upload call was made at any point after the first question opened.
        QVERIFY(_svc.calls(QStringLiteral("file"), QStringLiteral("upload"), since).isEmpty());
        QVERIFY(ModalBox::press(QDialogButtonBox::No));
        QTRY_COMPARE_WITH_TIMEOUT(w->view()->fileCount(), 0, 20000);
    }

    void queueMenu_data()
    {
        // The tab to show, the space-separated fileLinkIds to select, and the menu entries the
        // window builds, as the fixture records them in lastMenu.
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("select");
        QTest::addColumn<QStringList>("expected");
        const QString folder = QStringLiteral("&Folder>[&Open|&Show at vantor.test|Copy &address]");
        // clang-format off
        QTest::newRow("nothing selected on Queue") << "Queue" << "" << QStringList{"&Clear queue", "-", "&Add files", "Add files from &folder"};
        // Row ids follow the order in queueMenu: -3 queued, -4 paused, -5 Error, then 12 and 13
        // uploaded.
        QTest::newRow("one queued") << "Queue" << "-3" << QStringList{"&Open", "&Show at vantor.test*", "Copy &address*", folder, "-", "&Remove file from queue", "&Clear queue", "-", "&Change destination folder", "-"};
        QTest::newRow("queued and paused") << "Queue" << "-3 -4" << QStringList{"&Remove 2 selected files from queue", "&Clear queue",    "-", "&Change destination folder",          "Resu&me sending", "-"};
        QTest::newRow("error") << "Queue" << "-5" << QStringList{"&Open*", "&Show at vantor.test*", "Copy &address*", "&Folder>[&Open|&Show at vantor.test|Copy &address]", "-", "&Remove file from queue", "&Clear queue", "-", "&Change destination folder", "Resu&me sending", "Send &again", "-"};
        QTest::newRow("one uploaded") << "Uploaded" << "12" << QStringList{"&Open", "&Show at vantor.test",   "Copy &address", folder, "-",     "&Remove file from list", "&Clear list",   "-"};
        // Selecting every uploaded row leaves only the entries for the whole list.
        QTest::newRow("every uploaded") << "Uploaded" << "12 13" << QStringList{"&Clear list", "-"};
        QTest::newRow("nothing on Uploaded") << "Uploaded" << "" << QStringList{"&Clear list", "-"};
        // clang-format on
    }

    void queueMenu()
    {
        QFETCH(QString, tab);
        QFETCH(QString, select);
        QFETCH(QStringList, expected);
        // Paused globally, so the queued row -3 stays Queued and is not sent while the menu is
        // built.
        SessionUploader* w = start();
        QVERIFY(w);
        const QString a = file(QStringLiteral("menu-a.bin"), 10);
        w->queue(a, demoUploadsFolder());
        w->queue(a, demoUploadsFolder(), NetReqFile::Paused);
        // The path is never created; the row is then marked Error by hand and takes id -5.
        NetReqFile error = w->queue(_data.filePath(QStringLiteral("missing.bin")), demoUploadsFolder());
        w->view()->updateFileState(error, NetReqFile::Error);
        uploaded(w, 12, a);
        uploaded(w, 13, a);
        showTab(w, w->tabIndex(tab));
        QList<qint64> ids;
        for (const QString& s : select.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            ids << s.toLongLong();
        selectRows(w, ids);
        // Emitting the view's signal opens the window's context menu as a right click at that
        // point would.
        emit w->view()->customContextMenuRequested(QPoint(5, 5));
        QCOMPARE(w->lastMenu, expected);
    }

    void removeConfirmation_data()
    {
        QTest::addColumn<QString>("tab");
        // count is the number of files to be removed, compared with the rows on the shown tab:
        // three paused queued rows and two uploaded rows.
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("dontAsk");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text"); // empty: no question
        const QString link =
            QStringLiteral(" <a href=\"settings://general/dontAskRemoveFinished\">Don't ask about "
                           "removing finished files</a>.");
        // clang-format off
        QTest::newRow("queue one") << "Queue" << 1 << true << "Removing file from queue" << "File will be removed from queue.\n Are you sure you want to continue?";
        // With two of the three queued rows, the text names the number of files.
        QTest::newRow("queue some") << "Queue" << 2 << false << "Removing files from queue" << "2 files will be removed from queue.\n Are you sure you want to continue?";
        // When count equals all three queued rows, the text says "All".
        QTest::newRow("queue all") << "Queue" << 3 << false << "Removing files from queue" << "All files will be removed from queue.\n Are you sure you want to continue?";
        // On the uploaded list the question also offers a link to the setting that stops it.
        QTest::newRow("list one") << "Uploaded" << 1 << false << "Removing file from list" << "File will be removed from list.\n Are you sure you want to continue?" + link;
        // On the uploaded list the setting skips the question for some of the rows.
        QTest::newRow("list one, not asked") << "Uploaded" << 1 << true << "" << "";
        // Removing every uploaded row is asked about even with the setting on, and that text has
        // no settings link.
        QTest::newRow("list all, asked anyway") << "Uploaded" << 2 << true << "Removing files from list" << "All files will be removed from list.\n Are you sure you want to continue?";
        // clang-format on
    }

    void removeConfirmation()
    {
        QFETCH(QString, tab);
        QFETCH(int, count);
        QFETCH(bool, dontAsk);
        QFETCH(QString, title);
        QFETCH(QString, text);
        // The don't-ask setting is given at start, so the window reads it as a stored setting.
        SessionUploader* w = start({{QStringLiteral("general-settings/dontask-remove-finished"), dontAsk}});
        QVERIFY(w);
        const QString a = file(QStringLiteral("remove.bin"), 10);
        for (int i = 0; i < 3; ++i)
            w->queue(a, demoUploadsFolder(), NetReqFile::Paused);
        uploaded(w, 12, a);
        uploaded(w, 13, a);
        showTab(w, w->tabIndex(tab));
        QString shownTitle, shownText;
        bool asked = false;
        // The fixture answers "No" to the next box and records its title and text. For rows with
        // an empty text no answer is prepared, so a box there would not be answered.
        if (!text.isEmpty())
            ModalBox::answer(QDialogButtonBox::No, [&](QDialog* d) {
                asked = true;
                shownTitle = d->windowTitle();
                shownText = static_cast<BMessageBox*>(d)->text();
            });
        // True means the removal may go ahead: no question was asked. A question answered "No"
        // gives false.
        const bool result = w->removeFromQueueMsgBox(count);
        QCOMPARE(asked, !text.isEmpty());
        QCOMPARE(result, text.isEmpty());
        if (asked) {
            QCOMPARE(shownTitle, title);
            // The shown text starts with an empty bold pair before the expected sentence.
            QCOMPARE(shownText, QStringLiteral("<b></b>") + text);
        }
    }

    // Removing deletes temporary copies only when they really lie in the
    // cache folder: a linked folder inside it leads elsewhere.
    void removeDeletesTemporaryCopiesInsideTheCache()
    {
        // The don't-ask setting is on, yet a box is still answered "Yes" below.
        SessionUploader* w = start({{QStringLiteral("general-settings/dontask-remove-finished"), true}});
        QVERIFY(w);
        const QString inside = AppInfo::cachelocation + QStringLiteral("/uploader/copy.png");
        QDir().mkpath(QFileInfo(inside).absolutePath());
        QVERIFY(writeRandomFile(inside, 10, 2));
        const QString outsideFolder = _data.filePath(QStringLiteral("precious"));
        QDir().mkpath(outsideFolder);
        const QString outside = outsideFolder + QStringLiteral("/keep.png");
        QVERIFY(writeRandomFile(outside, 10, 3));
        const QString link = AppInfo::cachelocation + QStringLiteral("/linked");
        // A symbolic link inside the cache folder that points at a folder outside it. throughLink
        // reaches keep.png by a path that starts with the cache folder.
        QVERIFY(QFile::link(outsideFolder, link));
        const QString throughLink = link + QStringLiteral("/keep.png");
        QVERIFY(QFile::exists(throughLink));

        NetReqFileList items;
        // All three rows are marked TemporaryFile, so removing them may delete the file on disk.
        for (const QString& p : {inside, outside, throughLink}) {
            NetReqFile item = w->queue(p, demoUploadsFolder(), NetReqFile::Paused);
            item.setAction(NetRequester::TemporaryFile);
            items << item;
        }
        ModalBox::answer(QDialogButtonBox::Yes);
        w->doQueueAction(QStringLiteral("remove"), items);
        QCOMPARE(w->view()->fileCount(), 0);
        // Only the copy whose real location is inside the cache is deleted. The file reached
        // through the link survives both by its own path and through the link.
        QVERIFY(!QFile::exists(inside));
        QVERIFY(QFile::exists(outside));
        QVERIFY(QFile::exists(throughLink));
        // The session total drops to zero along with the removed rows.
        QCOMPARE(w->session().filesTotal, qint64(0));
    }

    void rowFields_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<bool>("clickable");
        // The state is an int so the enum fits in a test column.
        QTest::addColumn<int>("expected"); // the state afterwards; -1 removed
        // clang-format off
        QTest::newRow("button2 plays paused") << "button2" << int(NetReqFile::Paused) << true << false << int(NetReqFile::Transmiting);
        // For a paused row whose file does not exist, the play button leaves the row Paused.
        QTest::newRow("button2 without file only repaints") << "button2" << int(NetReqFile::Paused) << false << false << int(NetReqFile::Paused);
        QTest::newRow("button1 removes") << "button1" << int(NetReqFile::Paused) << true << false << -1;
        // Even with clickable addresses on, a click on the file name changes nothing.
        QTest::newRow("file name does nothing") << "fileName" << int(NetReqFile::Paused) << true << true << int(NetReqFile::Paused);
        QTest::newRow("path without link does nothing") << "path" << int(NetReqFile::Paused) << true << false << int(NetReqFile::Paused);
        // clang-format on
    }

    void rowFields()
    {
        QFETCH(QString, field);
        QFETCH(int, state);
        QFETCH(bool, fileExists);
        QFETCH(bool, clickable);
        QFETCH(int, expected);
        // Unpaused globally, so the play button can really start the upload. The don't-ask setting
        // keeps button1's removal from asking about finished files.
        SessionUploader* w = start({{QStringLiteral("uploader/list-item-url-clickable"), clickable},
                                    {QStringLiteral("general-settings/dontask-remove-finished"), true}},
                                   false);
        QVERIFY(w);
        // Keeps the upload from finishing before the state is read.
        _svc.addFault(QStringLiteral("upload"), QStringLiteral("throttle"), QStringLiteral("1000"), 1);
        // A 100000-byte file, or a path that does not exist.
        const QString path = fileExists ? file(QStringLiteral("field.bin"), 100000)
                                        : _data.filePath(QStringLiteral("no-such-file.bin"));
        const NetReqFile item = w->queue(path, demoUploadsFolder(), NetReqFile::State(state));
        // Button1 asks before removing, so a "Yes" is prepared only for that row.
        if (expected == -1)
            ModalBox::answer(QDialogButtonBox::Yes);
        // Emitting sendField is what a click on that field of the row does.
        emit w->view()->sendField(field, indexOf(w, item.fileLinkId()));
        if (expected == -1)
            QTRY_COMPARE_WITH_TIMEOUT(w->view()->fileCount(), 0, 20000);
        else
            QCOMPARE(int(item.state()), expected);
        // Pauses the row again so no upload is still running when cleanup destroys the window.
        w->doQueueAction(QStringLiteral("pause"), NetReqFileList({item}));
    }

    // "play" on a paused item starts it without a free slot and clears the
    // global pause; "pause" on the only running upload sets it again.
    void playAndPause()
    {
        // One slot, and paused globally at start.
        SessionUploader* w = start({{QStringLiteral("uploader/available-slots"), 1}});
        QVERIFY(w);
        QVERIFY(w->isGloballyPaused());
        _svc.addFault(QStringLiteral("upload"), QStringLiteral("throttle"),
                      QStringLiteral("2000")); // until cleared
        const QString path = file(QStringLiteral("play.bin"), 100000);
        const NetReqFile a = w->queue(path, demoUploadsFolder(), NetReqFile::Paused);
        const NetReqFile b = w->queue(path, demoUploadsFolder(), NetReqFile::Paused);
        // Both rows start even though only one slot exists, and the global pause is lifted.
        w->doQueueAction(QStringLiteral("play"), NetReqFileList({a, b}));
        QCOMPARE(a.state(), NetReqFile::Transmiting);
        QCOMPARE(b.state(), NetReqFile::Transmiting);
        QVERIFY(!w->isGloballyPaused());
        w->doQueueAction(QStringLiteral("pause"), NetReqFileList({a}));
        // Pausing a while b still runs leaves the global pause off.
        QVERIFY(!w->isGloballyPaused());
        // Pausing b, now the only running upload, turns the global pause back on.
        w->doQueueAction(QStringLiteral("pause"), NetReqFileList({b}));
        QVERIFY(w->isGloballyPaused());
        QCOMPARE(b.state(), NetReqFile::Paused);
        // Removes the throttle, which otherwise has no end.
        _svc.clearFaults();
    }

    void copyAddresses()
    {
        SessionUploader* w = start();
        QVERIFY(w);
        const QString a = file(QStringLiteral("copy.bin"), 10);
        // Two uploaded rows with addresses, and one paused queued row that has none yet.
        const NetReqFile one = uploaded(w, 12, a);
        const NetReqFile two = uploaded(w, 13, a);
        const NetReqFile queued = w->queue(a, demoUploadsFolder(), NetReqFile::Paused);
        QApplication::clipboard()->setText(QStringLiteral("before"));
        // Copying only rows without an address leaves the clipboard as it was.
        w->doQueueAction(QStringLiteral("copyFileWebAddress"), NetReqFileList({queued}));
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));
        // In a mixed selection the queued row is skipped, and the two addresses keep their order
        // in the list.
        w->doQueueAction(QStringLiteral("copyFileWebAddress"), NetReqFileList({one, queued, two}));
        const QMimeData* data = QApplication::clipboard()->mimeData();
        const QString first = one.fileUrl(false, QString());
        const QString second = two.fileUrl(false, QString());
        QVERIFY(!first.isEmpty());
        // The plain text joins the addresses with one newline and no newline at the end.
        QCOMPARE(data->text(), first + QLatin1Char('\n') + second);
        QCOMPARE(data->urls(), (QList<QUrl>{QUrl(first), QUrl(second)}));
        // The HTML holds one anchor per address, each with the escaped address as both target and
        // label, with nothing between them.
        QVERIFY(data->html().contains(QStringLiteral("<a href=\"%1\">%1</a><a href=\"%2\">%2</a>")
                                          .arg(first.toHtmlEscaped(), second.toHtmlEscaped())));
    }

    // The upload limit is shared by the running uploads, rounded up.
    void limitIsSplit()
    {
        SessionUploader* w = start();
        QVERIFY(w);
        const QString path = file(QStringLiteral("limit.bin"), 10);
        QList<HeaderIODevice*> bodies;
        QList<NetReqFile> items;
        // An empty buffer is enough to read from: only the read limits set on the three bodies are
        // checked, and no data moves.
        QBuffer source;
        for (int i = 0; i < 3; ++i) {
            // Each NetFile is a child of the window and owns its HeaderIODevice, so destroying the
            // window frees them.
            auto* netFile = new NetFile(w);
            auto* body = new HeaderIODevice(&source, 0, 0, netFile);
            netFile->setLocalDevice(body);
            NetReqFile item = w->queue(path, demoUploadsFolder(), NetReqFile::Paused);
            item.setNetFile(netFile);
            // The TransmissionWindow base's startTransmission is called directly; each of the
            // three items then counts as a running upload.
            w->TransmissionWindow::startTransmission(item, true);
            bodies << body;
            items << item;
        }
        // 32 K is 32768 bytes per second. Shared by three, that is 10922.67, rounded up to 10923
        // for each body.
        w->setTransmissionLimitK(32);
        for (HeaderIODevice* b : bodies)
            QCOMPARE(b->readLimit(), qint64(10923));
        // With one upload stopped, the two still running get 32768 / 2 = 16384 each.
        w->TransmissionWindow::stopTransmission(items.first(), NetReqFile::Paused, false);
        QCOMPARE(bodies.at(1)->readLimit(), qint64(16384));
        QCOMPARE(bodies.at(2)->readLimit(), qint64(16384));
        // A limit of 0 gives the body a read limit of 0.
        w->setTransmissionLimitK(0);
        QCOMPARE(bodies.at(2)->readLimit(), qint64(0));
    }

    void progressLine()
    {
        SessionUploader* w = start();
        QVERIFY(w);
        const QString path = file(QStringLiteral("progress.bin"), 10);
        for (int i = 0; i < 3; ++i)
            w->queue(path, demoUploadsFolder(), NetReqFile::Paused);
        // 400 of 1000 bytes is 40%. The file count, 3, comes from the three queued rows; 1 is set
        // as done.
        w->sessionCounts().bytesTotal = 1000;
        w->sessionCounts().bytesTransmitted = 400;
        w->sessionCounts().filesDone = 1;
        w->updateProgressUI();
        w->updateProgressUI();
        QCOMPARE(w->progressText()->text(), QStringLiteral("40% (1 out of 3 file(s))"));
        // The window's status carries only the percentage.
        QCOMPARE(w->status(), QStringLiteral("40%"));
    }

    // At the size the window first opens with, in the default skin: the
    // progress line's total and the time of a waiting upload's next try
    // show whole, beside a scroll bar that takes room from the rows.
    void defaultSizeShowsWholeTexts()
    {
        // Applies the default skin's style sheet; the guard restores the plain style when the case
        // ends, even after a failed check.
        QVERIFY(GreenSkin::applyStyleSheet());
        const auto plain = qScopeGuard([] { GreenSkin::applyStyleSheet(false); });
        SessionUploader* w = start();
        QVERIFY(w);
        const QString path = file(QStringLiteral("next try.bin"), 1000);
        // Twelve rows plus the waiting row are more than fit at this height, so the list gets a
        // vertical scroll bar.
        for (int i = 0; i < 12; ++i)
            w->queue(path, demoUploadsFolder(), NetReqFile::Paused);
        NetReqFile waiting = w->queue(path, demoUploadsFolder(), NetReqFile::Paused);
        waiting.setBytesTransmited(250);
        // The next-try time and the long folder path make this row's caption long, so the check
        // below has real text to fit.
        waiting.setUserData(NetReqFile::nextTryKey, QStringLiteral("11:35:30"));
        waiting.setFolderPath(QStringLiteral("/demo/Backup 2026/folder500"));
        // Suspended with 250 bytes sent, as an upload waiting to try again.
        w->view()->updateFileState(waiting, NetReqFile::Suspended);
        // Opens at its first size (359 pixels wide), or at the least that
        // its other lines take with this platform's fonts.
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // The window is no wider than the stored default geometry, or than the width its minimum
        // size hint asks for if that is larger.
        QVERIFY2(w->width() <=
                     qMax(Settings::uploaderGeometry.defaultValue().width(), w->minimumSizeHint().width()),
                 qPrintable(QString::number(w->width())));
        w->sessionCounts().filesTotal = 1000;
        w->sessionCounts().filesDone = 301;
        w->sessionCounts().bytesTotal = 1000;
        // 520 of 1000 bytes is 52%, with 301 of 1000 files done: the widest kind of numbers the
        // line shows here.
        w->sessionCounts().bytesTransmitted = 520;
        w->updateProgressUI();
        w->updateProgressUI();
        // Flushes pending layout requests so the label's width is current before its shown text is
        // read.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCOMPARE(w->progressText()->text(), QStringLiteral("52% (301 out of 1000 file(s))"));
        // The shown text equals the full text: the line is not shortened.
        QCOMPARE(w->progressText()->shownText(), w->progressText()->text());

        const QModelIndex row = indexOf(w, waiting.fileLinkId());
        QVERIFY(row.isValid());
        w->view()->scrollTo(row);
        QVERIFY(w->view()->verticalScrollBar()->isVisible());
        // The caption as the delegate draws it at the row's visual rect, which the scroll bar has
        // made narrower.
        const QString caption = w->view()->_fileDelegate->shownCaption(row, w->view()->visualRect(row));
        QVERIFY2(caption.contains(QStringLiteral("next try at 11:35:30")), qPrintable(caption));
        w->hide();
    }

    // The window keeps the width the user gave it while its progress line
    // and speed grow: the values shorten, their whole text in the tool tip.
    void widthStaysWhileStatusGrows()
    {
        SessionUploader* w = start();
        QVERIFY(w);
        const QString path = file(QStringLiteral("grow.bin"), 10);
        for (int i = 0; i < 3; ++i)
            w->queue(path, demoUploadsFolder(), NetReqFile::Paused);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // A narrow window, as a user may leave it.
        w->resize(qMax(w->minimumSizeHint().width(), 340), 500);
        QTRY_VERIFY(w->width() >= 340);
        const int width = w->width();
        w->sessionCounts().bytesTotal = 1000;
        w->sessionCounts().bytesTransmitted = 0;
        w->sessionCounts().filesDone = 0;
        w->updateProgressUI();
        w->updateProgressUI();
        // With filesDone = total / 3 these give 1 of 3, 6661 of 19985 and 666666661 of 1999999985
        // files. The longest of these no real queue here would reach.
        for (qint64 total : {qint64(3), qint64(19985), qint64(1999999985)}) {
            w->sessionCounts().filesTotal = total;
            w->sessionCounts().filesDone = total / 3;
            // 410 of 1000 bytes, so every line reads 41%.
            w->sessionCounts().bytesTransmitted = 410;
            w->updateProgressUI();
            // Long speed and remaining-time texts are set directly, so that they also compete for
            // the width.
            w->speedText()->setText(QStringLiteral("123,456,789.0 KB/s"));
            w->remainingText()->setText(QStringLiteral("27 m 23 s"));
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            // The window keeps its width, and its minimum width never grows past it.
            QCOMPARE(w->width(), width);
            QVERIFY(w->minimumWidth() <= width);
            const QString line = QStringLiteral("41% (%1 out of %2 file(s))").arg(total / 3).arg(total);
            QCOMPARE(w->progressText()->text(), line);
            // The tool tip always holds the whole line, even when the label shows a shortened one.
            QCOMPARE(w->progressText()->toolTip(), line);
            QVERIFY(w->progressText()->isVisible());
            QVERIFY(w->progressText()->width() > 0);
            // Whatever is shown fits inside the label's contents rect.
            QVERIFY(w->progressText()->fontMetrics().horizontalAdvance(w->progressText()->shownText()) <=
                    w->progressText()->contentsRect().width());
        }
        w->hide();
    }

    void progressShowsTheLastReport_data()
    {
        QTest::addColumn<QList<qint64>>("reports");
        QList<qint64> burst;
        // 140 reports, from 5 to 700 bytes in steps of 5.
        for (qint64 sent = 5; sent <= 700; sent += 5)
            burst << sent;
        QTest::newRow("one report") << QList<qint64>{300};
        QTest::newRow("a burst") << burst;
        // The same burst followed by the full 1000 bytes.
        QTest::newRow("a burst to the end") << (QList<qint64>(burst) << 1000);
    }

    // Reports of one upload reach the record at once; the row and the
    // progress line may skip some of a burst but end with the last one.
    void progressShowsTheLastReport()
    {
        QFETCH(QList<qint64>, reports);
        SessionUploader* w = start();
        QVERIFY(w);
        const QString path = file(QStringLiteral("burst.bin"), 1000);
        const NetReqFile queued = w->queue(path, demoUploadsFolder(), NetReqFile::Paused);
        w->sessionCounts().bytesTotal = 1000;
        w->sessionCounts().bytesTransmitted = 0;
        w->sessionCounts().filesDone = 0;
        w->updateProgressUI();
        // A NetFile on the stack is attached to the row, so that uploadProgress can find the row
        // from the NetFile pointer.
        NetFile netFile;
        NetReqFile row = w->row(queued.fileLinkId());
        row.setNetFile(&netFile);
        for (qint64 sent : reports)
            w->runner()->uploadProgress(&netFile, sent, 1000);

        const qint64 last = reports.last();
        // The row's record and the session hold the last report right after the loop; the text on
        // screen is polled below.
        QCOMPARE(w->row(queued.fileLinkId()).bytesTransmited(), last);
        QCOMPARE(w->sessionCounts().bytesTransmitted, last);
        // The percentage is last * 100 / 1000: 300 gives 30%, 700 gives 70% and 1000 gives 100%.
        // No file is counted as done.
        const QString line = QStringLiteral("%1% (0 out of %2 file(s))")
                                 .arg(last * 100 / 1000)
                                 .arg(w->sessionCounts().filesTotal);
        QTRY_COMPARE_WITH_TIMEOUT(w->progressText()->text(), line, 10000);
        QCOMPARE(w->status(), QStringLiteral("%1%").arg(last * 100 / 1000));
    }

    void uploadedListLimit_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("kept");
        // limit is the setting, rows the uploaded rows added, and kept the rows left: 100 of 101
        // with the default.
        QTest::newRow("default") << 100 << 101 << 100;
        // A setting of 2 still keeps 3 rows, and 5000 keeps only 1000, so the setting is held
        // within those bounds.
        QTest::newRow("below the bound") << 2 << 5 << 3;
        QTest::newRow("above the bound") << 5000 << 1001 << 1000;
    }

    void uploadedListLimit()
    {
        QFETCH(int, limit);
        QFETCH(int, rows);
        QFETCH(int, kept);
        SessionUploader* w = start({{QStringLiteral("uploader/uploaded-list-limit"), limit}});
        QVERIFY(w);
        // Each path does not exist; only the row itself is needed.
        for (int i = 0; i < rows; ++i)
            uploaded(w, 100 + i, QStringLiteral("/nowhere/u%1.bin").arg(i));
        w->limitUploadedList();
        QCOMPARE(w->view()->fileCount(), kept);
        // The oldest rows went.
        QVERIFY(w->row(100).isNull());
        QVERIFY(!w->row(100 + rows - 1).isNull());
    }

    // The tray entry works and reads like the pause button.
    void trayEntryFollowsThePauseButton()
    {
        SessionUploader* w = start({}, false);
        QVERIFY(w);
        QMenu tray;
        QAction* quit = tray.addAction(QStringLiteral("Quit"));
        // Index 0 together with the quit action puts the window's entry first in the tray menu.
        w->contextMenuCreated(&tray, 0, quit);
        // QPointer turns null if the entry is deleted, so the check below catches an entry that
        // never appeared or was already deleted.
        QPointer<QAction> entry = w->trayPauseAction();
        QVERIFY(entry);
        QCOMPARE(tray.actions().first(), entry.data());
        // With nothing queued the entry is hidden; a queued row and a progress update make it
        // visible.
        QVERIFY(!entry->isVisible());
        const QString path = file(QStringLiteral("tray.bin"), 10);
        w->queue(path, demoUploadsFolder(), NetReqFile::Paused);
        w->updateProgressUI();
        QVERIFY(entry->isVisible());
        QCOMPARE(entry->text(), QStringLiteral("Pause upload"));
        // Triggering it works like the pause button: the button becomes checked and the global
        // pause turns on.
        entry->trigger();
        QVERIFY(w->pauseButton()->isChecked());
        QVERIFY(w->isGloballyPaused());
        QCOMPARE(entry->text(), QStringLiteral("Continue upload"));
        // The entry's text follows the pause button's tool tip.
        QCOMPARE(entry->text(), w->pauseButton()->toolTip());
        QMenu other;
        // For index 1 with no quit action nothing is added.
        w->contextMenuCreated(&other, 1, nullptr);
        QVERIFY(other.actions().isEmpty());
    }

    void defaultFolderMenu()
    {
        SessionUploader* w = start();
        QVERIFY(w);
        // With no default folder yet, the menu has no entry to remove one.
        w->defaultFolderMenu(QPoint());
        QCOMPARE(w->lastMenu,
                 (QStringList{"Show &folder at vantor.test*", "&Change...", "Always &ask for folder"}));
        w->setCurrentFolder(demoUploadsFolder());
        // The chosen folder is stored as default-folder-id in the data-1 section.
        QCOMPARE(_conf->ini()->getInt("data-1", "default-folder-id", -1), demoUploadsFolder());
        QCOMPARE(w->folderLink()->text(), QStringLiteral("<a href=\"dummy\">Uploads</a>"));
        // The fixture triggers the entry with this text the next time a menu opens.
        w->triggerEntry = QStringLiteral("Always &ask for folder");
        w->defaultFolderMenu(QPoint());
        // With a default folder set, the menu gains a separator and the remove entry.
        QCOMPARE(w->lastMenu,
                 (QStringList{"Show &folder at vantor.test", "&Change...", "Always &ask for folder", "-",
                              "&Remove default folder selection"}));
        // The entry changes the setting itself, not a control of another window.
        QVERIFY(_conf->ini()->getBool("uploader", "always-ask-for-folder", false));
        w->triggerEntry = QStringLiteral("&Remove default folder selection");
        w->defaultFolderMenu(QPoint());
        // Removing the selection leaves id -1 and the link text "(unset)".
        QCOMPARE(w->currentFolder().id, -1);
        QCOMPARE(w->folderLink()->text(), QStringLiteral("(unset)"));
    }

    // The destination of an intake: the default folder without a question,
    // else the chooser with the last chosen folder preselected.
    void destinationOfAnIntake()
    {
        // The use-last-selected-folder setting is on, so the chooser opens at the last folder
        // chosen.
        SessionUploader* w = start({{QStringLiteral("folderwindow/use-last-selected-folder"), true}});
        QVERIFY(w);
        w->setCurrentFolder(demoUploadsFolder());
        // With a default folder and no always-ask setting, the default is returned without any
        // dialog.
        QCOMPARE(w->uploadingFolder(nullptr).id, demoUploadsFolder());
        _conf->set(QStringLiteral("uploader/always-ask-for-folder"), true);
        int preselected = -2;
        // The fixture answers the chooser with OK, first recording which folder it preselected and
        // then selecting folder 1003.
        ModalBox::answer(QDialogButtonBox::Ok, [&](QDialog* d) {
            preselected = FolderChooser::current(d);
            FolderChooser::select(d, 1003);
        });
        QCOMPARE(w->uploadingFolder(nullptr).id, 1003);
        QCOMPARE(preselected, demoUploadsFolder());
        // The folder just chosen becomes the folder window's default.
        QCOMPARE(w->defaultFolderInFolderWindow(), 1003);
        // A last folder that is gone is forgotten.
        _conf->set(QStringLiteral("data-1/last-selected-folder"), 424242);
        QCOMPARE(w->defaultFolderInFolderWindow(), demoUploadsFolder());
        QVERIFY(!_conf->ini()->hasVariable(QStringLiteral("data-1"), QStringLiteral("last-selected-folder")));
        // Cancelling the chooser gives -1: no destination.
        ModalBox::escape();
        QCOMPARE(w->uploadingFolder(nullptr).id, -1);
    }

    // A new destination drops a queued item's resume address; a running
    // item keeps its folder.
    void changeDestination()
    {
        SessionUploader* w = start();
        QVERIFY(w);
        const QString path = file(QStringLiteral("dest.bin"), 10);
        NetReqFile queued = w->queue(path, demoUploadsFolder());
        // A resume address stored on the queued row, which a new destination must clear.
        queued.setDirectUrl(QStringLiteral("http://127.0.0.1:1/file/?key=k&stamp=s"));
        NetReqFile running = w->queue(path, demoUploadsFolder());
        // Marked Transmiting by hand, so it counts as running.
        w->view()->updateFileState(running, NetReqFile::Transmiting);
        selectRows(w, {queued.fileLinkId(), running.fileLinkId()});
        // The fixture answers the next folder chooser with folder 1003.
        chooseFolder(1003);
        w->changeDestinationFolder();
        QCOMPARE(queued.folderId(), 1003);
        // The folder path is taken from the protocol object for the new id.
        QCOMPARE(queued.folderPath(), _proto->folderPath(1003));
        QVERIFY(queued.directUrl().isEmpty());
        QCOMPARE(running.folderId(), demoUploadsFolder());
        // The chosen folder goes from the tree before the window returns it.
        ModalBox::answer(QDialogButtonBox::Ok, [this](QDialog* d) {
            FolderChooser::select(d, 1004);
            QObject::connect(qobject_cast<FolderWindow*>(d), &FolderWindow::folderSelected, d,
                             [this](int id) { _proto->folderModel()->folderRemoved(id); });
        });
        QString warning;
        // The second prepared answer takes the warning that follows.
        ModalBox::answer(QDialogButtonBox::Ok, [&](QDialog* d) { warning = d->windowTitle(); });
        w->changeDestinationFolder();
        QCOMPARE(warning, QStringLiteral("No folder"));
        // After the warning the queued row keeps 1003.
        QCOMPARE(queued.folderId(), 1003);
    }

    void elidingLabel()
    {
        // A label only 200 pixels wide, so the long text must be shortened.
        ElidingLabel label;
        label.resize(200, 20);
        const QString text =
            QStringLiteral("Scanning /home/someone/a/very/long/folder/name/that/goes/on/file.txt");
        label.setText(text);
        label.show();
        // text() keeps the full string; shownText() is what fits.
        QCOMPARE(label.text(), text);
        const QString shown = label.shownText();
        // U+2026 is the horizontal ellipsis. The text is shortened in the middle, keeping its
        // start and the file name.
        QVERIFY(shown.contains(QChar(0x2026)));
        QVERIFY(shown.startsWith(QStringLiteral("Scan")));
        QVERIFY(shown.endsWith(QStringLiteral("file.txt")));
        QVERIFY(label.fontMetrics().horizontalAdvance(shown) <= label.contentsRect().width());
        label.resize(2000, 20);
        // At 2000 pixels wide the whole text shows.
        QCOMPARE(label.shownText(), text);
        // A text set while hidden is shortened when the label shows again.
        label.resize(200, 20);
        label.hide();
        const QString later = QStringLiteral("Sending /another/long/folder/name/that/goes/on/and/on/b.txt");
        label.setText(later);
        QCOMPARE(label.text(), later);
        // The full text is set as the tool tip at once, even while the label is hidden.
        QCOMPARE(label.toolTip(), later);
        label.show();
        // What the label paints, not what it would shorten on demand.
        const QString painted = label.QLabel::text();
        QVERIFY(painted.endsWith(QStringLiteral("b.txt")));
        QVERIFY(painted.contains(QChar(0x2026)));
    }
};

// Creates the application object that the window and clipboard cases need, then runs every case.
QTEST_MAIN(TestUploaderWindow)
#include "tst_uploaderwindow.moc"
