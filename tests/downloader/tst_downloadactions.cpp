// vk-test-labels: integration gui
// vk-test-sources: downloaderfixture.h downloadwaits.h
// The queue actions of the download window: remove with its confirmation
// wording, play, reload, pause with the expiry question, the desktop and
// clipboard actions, the context menu and the row-field clicks.

#include "downloaderfixture.h"
#include "downloadwaits.h"
#include "inifile.h"
#include "modalbox.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTabBar>
#include <QtTest>

// Each slot opens a download window through the fixture, puts items into its queue, drives one
// queue action and checks rows, files, item states, clipboard or captured URLs. cleanup closes the
// window and clears the file manager hook after every case, so a failed case leaves neither behind
// for the next one.
class TestDownloadActions : public QObject, public DownloaderFixture
{
    Q_OBJECT

    // Items in the queue without a transfer.
    NetReqFileList fill(int count, NetReqFile::State state, const QString& prefix = QStringLiteral("item"))
    {
        // Rows are named from the prefix plus the index and are 1000 bytes each. For example,
        // count 3 with the default prefix gives item0.bin, item1.bin and item2.bin. The items go
        // straight into the tree view in the given state with no transfer, and the returned list
        // lets callers find their rows again.
        NetReqFileList items;
        for (int i = 0; i < count; ++i) {
            NetReqFile item = makeItem(QStringLiteral("%1%2.bin").arg(prefix).arg(i), 1000);
            _window->netReqFileTreeView()->append(item, state);
            items << item;
        }
        return items;
    }

    // The texts of a menu's entries, submenus as "title>entry".
    static QStringList entries(QMenu* menu, const QString& prefix = QString())
    {
        QStringList out;
        // Recurses into submenus and carries the path in the prefix, so "&Open" under "&Folder"
        // reads "&Folder>&Open". Separators read "-" and disabled entries get " (off)", so a whole
        // menu compares as one string list.
        for (QAction* a : menu->actions()) {
            if (a->isSeparator())
                out << prefix + QStringLiteral("-");
            else if (a->menu())
                out << entries(a->menu(), prefix + a->text() + QStringLiteral(">"));
            else
                out << prefix + a->text() + (a->isEnabled() ? QString() : QStringLiteral(" (off)"));
        }
        return out;
    }

    // Opens the context menu and reads it, then closes it.
    QStringList contextMenu()
    {
        QStringList seen;
        bool shown = false;
        // The menu opens inside the invoke below, so reading it must be queued first. The zero
        // timer fires from the menu's own loop, waits up to 20 s for the popup, records it and
        // closes it, which lets the invoke return. If the wait fails, the macro returns from the
        // lambda and shown stays false.
        QTimer::singleShot(0, this, [&] {
            QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QMenu*>(QApplication::activePopupWidget()), 20000);
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            seen = entries(menu);
            shown = true;
            menu->close();
        });
        QMetaObject::invokeMethod(_window.get(), "queueContextMenuRequested", Q_ARG(QPoint, QPoint(5, 5)));
        // When no popup was read, as with an empty queue, the list holds "<no menu>", which the
        // context-menu data rows expect.
        return shown ? seen : QStringList{QStringLiteral("<no menu>")};
    }

    void select(const NetReqFileList& items)
    {
        NetReqFileTreeView* view = _window->netReqFileTreeView();
        view->clearSelection();
        // Compares each row's item, read through ItemRole, with the wanted list and selects whole
        // rows. Rows not listed stay unselected after the clear above.
        for (int row = 0; row < view->model()->rowCount(); ++row) {
            const QModelIndex index = view->model()->index(row, 0);
            if (items.contains(index.data(NetReqFileModel::ItemRole).value<NetReqFile>()))
                view->selectionModel()->select(index,
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

private slots:
    void initTestCase()
    {
        // The parts list type is registered before the service starts. If the service fails to
        // start, its error string becomes the failure message.
        DownloadPartsList::registerMetaType();
        QVERIFY2(startService(), qPrintable(_svc.errorString()));
    }

    void cleanup()
    {
        closeWindow();
        Platform::setFileManager(nullptr);
    }

    void removeWording_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("dontAsk");
        // Texts are compared as prefixes, so only the start of the box's label is fixed. An empty
        // text means no box is expected and the call must answer yes.
        QTest::addColumn<QString>("text"); // empty: no box, the answer is yes
        // clang-format off
        QTest::newRow("queue, one") << 0 << 1 << false << "File will be removed from queue.";
        QTest::newRow("queue, all") << 0 << 5 << false << "All files will be removed from queue.";
        QTest::newRow("queue, some") << 0 << 2 << false << "2 files will be removed from queue.";
        QTest::newRow("queue, some, don't ask") << 0 << 2 << true << "2 files will be removed from queue.";
        // On the downloaded tab, a single row still asks, with a settings link. With don't ask
        // set, two rows get no box but all five rows still do.
        QTest::newRow("downloaded, one") << 1 << 1 << false << "<b></b>File will be removed from list.\n Are you sure you want to continue? <a href=\"settings://general/dontAskRemoveFinished\">";
        QTest::newRow("downloaded, some, don't ask") << 1 << 2 << true << "";
        QTest::newRow("downloaded, all, don't ask") << 1 << 5 << true << "<b></b>All files will be removed from list.";
        // clang-format on
    }
    void removeWording()
    {
        QFETCH(int, tab);
        QFETCH(int, count);
        QFETCH(bool, dontAsk);
        QFETCH(QString, text);
        // The dontask setting goes to the window as it opens, so the question reads it from its
        // first use.
        DownloaderWindow* w =
            openWindow({{QStringLiteral("general-settings/dontask-remove-finished"), dontAsk}});
        QVERIFY(w);
        // Paused rows of the queue: queued ones could start, finish and
        // leave the tab before the question on a slow machine.
        fill(5, tab == 0 ? NetReqFile::Paused : NetReqFile::Transmited);
        w->tabBar()->setCurrentIndex(tab);
        QString shown;
        if (!text.isEmpty())
            ModalBox::answer(QDialogButtonBox::NoRole, [&](QDialog* box) {
                for (QLabel* l : box->findChildren<QLabel*>())
                    if (l->text().contains(QStringLiteral("removed")))
                        shown = l->text();
            });
        // Here the count is checked against the five filled rows. 1 gives "File", 5 (every row)
        // gives "All files", and 2 gives "2 files".
        const bool answer = w->removeFromQueueMsgBox(count);
        if (text.isEmpty()) {
            QVERIFY(answer);
        } else {
            QVERIFY(!answer);
            QVERIFY2(shown.startsWith(text), qPrintable(shown));
        }
    }

    void removeDropsRowsAndKeepsFiles()
    {
        DownloaderWindow* w = openWindow();
        QVERIFY(w);
        const NetReqFileList items = fill(3, NetReqFile::Transmited);
        // Creates an empty file at the first item's final path, so the check after removal shows
        // the row goes but the file stays.
        QFile f(items.first().localPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        w->tabBar()->setCurrentIndex(1);
        ModalBox::answer(QDialogButtonBox::YesRole);
        w->doQueueAction(QStringLiteral("remove"), NetReqFileList() << items.first());
        QCOMPARE(w->netReqFileTreeView()->fileCount(), 2);
        QVERIFY(QFile::exists(items.first().localPath()));
        // A No answer must leave the queue as it was: the count stays at 2 after the second
        // remove.
        ModalBox::answer(QDialogButtonBox::NoRole);
        w->doQueueAction(QStringLiteral("remove"), NetReqFileList() << items.at(1));
        QCOMPARE(w->netReqFileTreeView()->fileCount(), 2);
    }

    // A download taken out of the queue leaves no partial file behind; the
    // user's files (a finished download, a file the engine did not make,
    // also one under a name the engine gave, anything outside the download
    // folder) stay.
    void removeDeletesThePartialFile_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("tempName");
        // The engine gave the name; it made the file under it.
        QTest::addColumn<bool>("owned");
        QTest::addColumn<bool>("made");
        QTest::addColumn<bool>("tempGone");
        // clang-format off
        QTest::newRow("queued") << int(NetReqFile::Queued) << "part.bin.tmp" << true << true << true;
        QTest::newRow("paused") << int(NetReqFile::Paused) << "part.bin.tmp" << true << true << true;
        QTest::newRow("waiting for the connection") << int(NetReqFile::Suspended) << "part.bin.tmp" << true << true << true;
        QTest::newRow("failed") << int(NetReqFile::Error) << "part.bin.tmp" << true << true << true;
        QTest::newRow("not made by the engine") << int(NetReqFile::Paused) << "part.bin.tmp" << false << false << false;
        QTest::newRow("named by the engine, made by someone else") << int(NetReqFile::Queued) << "part.bin.tmp" << true << false << false;
        QTest::newRow("name leaving the folder") << int(NetReqFile::Paused) << "../outside.tmp" << true << true << false;
        QTest::newRow("finished") << int(NetReqFile::Transmited) << "part.bin.tmp" << true << true << false;
        // clang-format on
    }
    void removeDeletesThePartialFile()
    {
        QFETCH(int, state);
        QFETCH(QString, tempName);
        QFETCH(bool, owned);
        QFETCH(bool, made);
        QFETCH(bool, tempGone);
        DownloaderWindow* w = openWindow();
        QVERIFY(w);
        // The item sits in a sub folder, so "../outside.tmp" points one level up, into the
        // download folder itself rather than the item's folder.
        QDir(_downloads->path()).mkpath(QStringLiteral("sub"));
        NetReqFile item = makeItem(QStringLiteral("part.bin"), 1000);
        item.setLocalFolderName(_downloads->path() + QStringLiteral("/sub"));
        item.setUserData("tempFileName", tempName);
        // The two flags stay unset rather than false when a row does not want them. Only owned
        // plus made lets the remove delete the temp file, and even then only inside the folder and
        // before the download finishes.
        if (owned)
            item.setUserData("tempFileOwned", true);
        if (made)
            item.setUserData("tempFileMade", true);
        queue(item, NetReqFile::State(state));
        // For example, "part.bin.tmp" gives <downloads>/sub/part.bin.tmp, and "../outside.tmp"
        // gives <downloads>/sub/../outside.tmp, which is outside sub.
        const QString temp = QDir(item.localFolderName()).absoluteFilePath(tempName);
        // A file of the final name: a finished download, or the user's own.
        for (const QString& path : {temp, item.localPath()}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("partial");
        }
        // Finished items show on the second tab and all others on the queue tab. The remove acts
        // on the tab in view.
        w->tabBar()->setCurrentIndex(state == NetReqFile::Transmited ? 1 : 0);
        ModalBox::answer(QDialogButtonBox::YesRole);
        w->doQueueAction(QStringLiteral("remove"), NetReqFileList() << item);
        QCOMPARE(w->netReqFileTreeView()->fileCount(), 0);
        // Whatever happens to the temp file, the final-named file must survive in every row. Both
        // files are then removed so later cases start with an empty folder.
        QCOMPARE(QFile::exists(temp), !tempGone);
        QVERIFY(QFile::exists(item.localPath()));
        QFile::remove(temp);
        QFile::remove(item.localPath());
    }

    // A download in flight taken out of the queue: its transfer ends and no
    // partial file stays behind, over one connection or several.
    void removingARunningDownloadLeavesNoPartialFile_data()
    {
        QTest::addColumn<int>("connections");
        QTest::newRow("one connection") << 1;
        QTest::newRow("four connections") << 4;
    }
    void removingARunningDownloadLeavesNoPartialFile()
    {
        QFETCH(int, connections);
        DownloaderWindow* w = openWindow({{QStringLiteral("downloader/connection-count"), connections},
                                          {QStringLiteral("downloader/max-connection-count"), connections},
                                          {QStringLiteral("downloader/multiconnect-min-file-size"), 64}});
        QVERIFY(w);
        // GET is slowed so the download is still running when it is removed. The scope guard
        // clears the fault even when a check returns early.
        _svc.addFault(QStringLiteral("get"), QStringLiteral("throttle"), QStringLiteral("100000"));
        const auto unthrottle = qScopeGuard([this] { _svc.clearFaults(); });
        NetReqFile item = makeItem(QStringLiteral("cancelled.bin"), 2000000);
        queue(item);
        // Starting is synchronous here, so the next line can require Transmiting at once.
        w->slotAvailable();
        QCOMPARE(int(item.state()), int(NetReqFile::Transmiting));
        // While transferring, the local path is the .tmp partial, not the final name.
        const QString partial = QFileInfo(localFilePath(item)).absoluteFilePath();
        QVERIFY(partial.endsWith(QStringLiteral(".tmp")));
        // Waits until data has reached the partial or the item has ended. The ended case fails
        // just below, with the item's outcome as the message.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial).size() > 0 || ended(item), 30000);
        // Removed while it runs, not after it has ended.
        QVERIFY2(!ended(item), qPrintable(outcome(item)));
        ModalBox::answer(QDialogButtonBox::YesRole);
        w->doQueueAction(QStringLiteral("remove"), NetReqFileList() << item);
        QCOMPARE(w->netReqFileTreeView()->fileCount(), 0);
        // After removal the window must not be busy, and neither the partial nor the final file
        // may exist.
        QVERIFY(!w->isBusy());
        QVERIFY(!QFile::exists(partial));
        QVERIFY(!QFile::exists(item.localPath()));
        // Nothing of it comes back while the events of the ended transfer
        // are handled.
        QTRY_VERIFY_WITH_TIMEOUT(QDir(_downloads->path()).entryList(QDir::Files).isEmpty(), 5000);
        QCoreApplication::sendPostedEvents();
        QVERIFY(!QFile::exists(partial));
    }

    // "pause" asks only about links that expire between now and the
    // threshold.
    void expiringSplit_data()
    {
        // least is the smallest seconds left among the expiring items, or -1 when none expire.
        // Past and missing expiry times are never counted.
        QTest::addColumn<QList<int>>("secondsLeft"); // 0: no expiry time
        QTest::addColumn<int>("threshold");
        QTest::addColumn<int>("expiring");
        QTest::addColumn<int>("least");
        QTest::newRow("both within an hour") << QList<int>{600, 1200} << 3600 << 2 << 600;
        // 30 s is within the 60 s threshold and 600 s is not, so one item expires and least is 30.
        QTest::newRow("one minute bound") << QList<int>{30, 600} << 60 << 1 << 30;
        QTest::newRow("already past") << QList<int>{-100} << 3600 << 0 << -1;
        QTest::newRow("no expiry") << QList<int>{0} << 3600 << 0 << -1;
    }
    void expiringSplit()
    {
        QFETCH(QList<int>, secondsLeft);
        QFETCH(int, threshold);
        QFETCH(int, expiring);
        QFETCH(int, least);
        const QDateTime now = QDateTime::currentDateTime();
        NetReqFileList items;
        for (int s : secondsLeft) {
            // Ids 100, 101 and so on keep the items distinct.
            NetReqFile item = NetReqFile::downReqFile(qint64(100 + items.size()));
            if (s != 0)
                item.setExpire(now.addSecs(s));
            items << item;
        }
        qint64 got = 0;
        QCOMPARE(DownloaderWindow::expiringItems(items, now, threshold, &got).size(), expiring);
        // got receives the least seconds left through the pointer.
        QCOMPARE(got, qint64(least));
    }

    void pauseAsksAboutExpiry_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("endState");
        // clang-format off
        QTest::newRow("no keeps them running") << int(QDialogButtonBox::NoRole) << int(NetReqFile::Transmiting);
        QTest::newRow("yes pauses them") << int(QDialogButtonBox::YesRole) << int(NetReqFile::Paused);
        // clang-format on
    }
    void pauseAsksAboutExpiry()
    {
        QFETCH(int, button);
        QFETCH(int, endState);
        // The pause question covers links expiring within 3600 s.
        DownloaderWindow* w = openWindow({{QStringLiteral("downloader/warn-before-expire"), 3600}});
        QVERIFY(w);
        _svc.addFault(QStringLiteral("get"), QStringLiteral("throttle"), QStringLiteral("20000"));
        NetReqFile a = makeItem(QStringLiteral("a.bin"), 2000000);
        NetReqFile b = makeItem(QStringLiteral("b.bin"), 2000000);
        // The extra 30 s keeps the least remaining time between 10 and 11 minutes, so time spent
        // by the test does not change the "10 minute(s)" wording checked below.
        a.setExpire(QDateTime::currentDateTime().addSecs(600 + 30));
        b.setExpire(QDateTime::currentDateTime().addSecs(1200));
        queue(a);
        queue(b);
        // Both items start at once, so pause acts on running transfers.
        w->slotAvailable();
        QCOMPARE(int(a.state()), int(NetReqFile::Transmiting));
        QString text;
        // The callback keeps the label that mentions "expire" so its text can be checked after the
        // answer.
        ModalBox::answer(QDialogButtonBox::ButtonRole(button), [&](QDialog* box) {
            for (QLabel* l : box->findChildren<QLabel*>())
                if (l->text().contains(QStringLiteral("expire")))
                    text = l->text();
        });
        w->doQueueAction(QStringLiteral("pause"), NetReqFileList() << a << b);
        QVERIFY2(
            text.startsWith(QStringLiteral("2 file(s) are going to expire. If you don't resume them in 10 "
                                           "minute(s)")),
            qPrintable(text));
        QCOMPARE(int(a.state()), endState);
        QCOMPARE(int(b.state()), endState);
        // Pausing the last running items switches the global pause on.
        QCOMPARE(w->isGloballyPaused(), endState == NetReqFile::Paused);
    }

    void copyAddresses()
    {
        DownloaderWindow* w = openWindow();
        QVERIFY(w);
        // The static web page is set before addresses are built.
        NetReqFile::_drommelWebPage = QStringLiteral("www.vantor.test");
        NetReqFileList items = fill(2, NetReqFile::Transmited);
        NetReqFile external = NetReqFile::downReqFile(qint64(77));
        external.setExternal();
        external.setDirectUrl(QStringLiteral("http://example.org/file.zip"));
        items << external;
        NetReqFile none = NetReqFile::downReqFile(qint64(78));
        none.setExternal();
        items << none;
        // Two finished items and the external one with a direct URL give three addresses. The
        // external item without a URL gives none, and the direct URL comes last.
        const QStringList addresses =
            DownloaderWindow::webAddresses(QStringLiteral("copyFileWebAddress"), items);
        QCOMPARE(addresses.size(), 3);
        QCOMPARE(addresses.last(), QStringLiteral("http://example.org/file.zip"));
        w->doQueueAction(QStringLiteral("copyFileWebAddress"), items);
        const QMimeData* data = QApplication::clipboard()->mimeData();
        // The clipboard carries the addresses in three forms: newline-joined text, three URLs and
        // HTML with three anchors.
        QCOMPARE(data->text(), addresses.join(QLatin1Char('\n')));
        QCOMPARE(data->urls().size(), 3);
        QCOMPARE(data->html().count(QStringLiteral("<a href=")), 3);
    }

    void openFolderOnce()
    {
        DownloaderWindow* w = openWindow();
        QVERIFY(w);
        UrlCatcher catcher;
        const NetReqFileList items = fill(3, NetReqFile::Transmited);
        w->openFolder(items);
        // Three items in one folder open that folder once.
        QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(_downloads->path())});
        catcher.urls.clear();
        // The item made only from id 999 adds no URL, so only item 1's file is opened.
        w->openFiles(NetReqFileList() << items.at(1) << NetReqFile::downReqFile(qint64(999)));
        QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(items.at(1).localPath())});
    }

    void openFolderShowsTheFile()
    {
        DownloaderWindow* w = openWindow();
        QVERIFY(w);
        RecordingFileManager manager;
        // With a recording file manager set, openFolder hands it the file path. cleanup unsets it.
        Platform::setFileManager(&manager);
        const NetReqFileList items = fill(1, NetReqFile::Transmited);
        // The file must exist on disk for its path to be the one shown.
        QFile f(items.first().localPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        w->doQueueAction(QStringLiteral("openFolder"), items);
        QCOMPARE(manager.shown, QStringList{items.first().localPath()});
    }

    void rowFields_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("clickable");
        QTest::addColumn<QString>("opened"); // "page", "folder" or ""
        // "button2" on an error row opens the item's page. "path" opens the folder only when
        // clickable is set, and other fields open nothing.
        QTest::newRow("error row button") << "button2" << int(NetReqFile::Error) << true << "page";
        QTest::newRow("path, clickable") << "path" << int(NetReqFile::Queued) << true << "folder";
        QTest::newRow("path, not clickable") << "path" << int(NetReqFile::Queued) << false << "";
        QTest::newRow("other field") << "icon" << int(NetReqFile::Queued) << true << "";
    }
    void rowFields()
    {
        QFETCH(QString, field);
        QFETCH(int, state);
        QFETCH(bool, clickable);
        QFETCH(QString, opened);
        DownloaderWindow* w = openWindow({{QStringLiteral("downloader/list-item-url-clickable"), clickable}});
        QVERIFY(w);
        NetReqFile::_drommelWebPage = QStringLiteral("www.vantor.test");
        UrlCatcher catcher;
        const NetReqFileList items = fill(1, NetReqFile::State(state));
        const QModelIndex index = w->netReqFileTreeView()->model()->index(0, 0);
        QVERIFY(index.isValid());
        // The slot is called by name with the field and the row's index, as a click on that field
        // would.
        QMetaObject::invokeMethod(w, "queueItemField", Q_ARG(QString, field), Q_ARG(QModelIndex, index));
        if (opened.isEmpty()) {
            QVERIFY(catcher.urls.isEmpty());
        } else {
            QCOMPARE(catcher.urls.size(), 1);
            // Both URLs are built with the true argument and compared against the one captured
            // URL.
            const QString expected =
                opened == QLatin1String("page") ? items.first().fileUrl(true) : items.first().folderUrl(true);
            QCOMPARE(catcher.urls.first(), QUrl(expected));
        }
    }

    void rowButtonPlaysAndPauses()
    {
        DownloaderWindow* w = openWindow();
        QVERIFY(w);
        // The transfer is slowed so it is still running at the second click.
        _svc.addFault(QStringLiteral("get"), QStringLiteral("throttle"), QStringLiteral("20000"));
        NetReqFile item = makeItem(QStringLiteral("button.bin"), 2000000);
        w->netReqFileTreeView()->append(item, NetReqFile::Suspended);
        const QModelIndex index = w->netReqFileTreeView()->model()->index(0, 0);
        // The first click on the Suspended row starts it (Transmiting), and the second pauses it.
        QMetaObject::invokeMethod(w, "queueItemField", Q_ARG(QString, QStringLiteral("button2")),
                                  Q_ARG(QModelIndex, index));
        QCOMPARE(int(item.state()), int(NetReqFile::Transmiting));
        QMetaObject::invokeMethod(w, "queueItemField", Q_ARG(QString, QStringLiteral("button2")),
                                  Q_ARG(QModelIndex, index));
        QCOMPARE(int(item.state()), int(NetReqFile::Paused));
    }

    void contextMenus_data()
    {
        QTest::addColumn<QList<int>>("states");
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QStringList>("menu");
        // The show entry appears both at the top level and under "&Folder".
        const QString show = QStringLiteral("&Show at vantor.test");
        // clang-format off
        QTest::newRow("one paused") << QList<int>{NetReqFile::Paused, NetReqFile::Queued} << QList<int>{0} << 0 << QStringList{QStringLiteral("&Open (off)"), show, QStringLiteral("Copy &address"), QStringLiteral("&Folder>&Open"), QStringLiteral("&Folder>") + show, QStringLiteral("&Folder>Copy &address"), "-", "&Continue", "-", "&Remove file from queue", "&Clear queue", "-", "Select &All"};
        QTest::newRow("paused and queued") << QList<int>{NetReqFile::Paused, NetReqFile::Queued} << QList<int>{0, 1} << 0 << QStringList{"&Continue",    "&Start", "-",          "&Remove 2 selected files from queue", "&Clear queue", "-",      "Select &All"};
        // Suspended rows get neither Continue nor Start, only removal and selection.
        QTest::newRow("suspended only") << QList<int>{NetReqFile::Suspended, NetReqFile::Suspended} << QList<int>{0, 1} << 0 << QStringList{"-", "&Remove 2 selected files from queue", "&Clear queue", "-", "Select &All"};
        QTest::newRow("all of the downloaded tab") << QList<int>{NetReqFile::Transmited, NetReqFile::Transmited} << QList<int>{0, 1} << 1 << QStringList{"&Reload", "-", "&Clear list", "-", "Select &All"};
        // An empty queue shows no menu at all.
        QTest::newRow("nothing queued") << QList<int>{} << QList<int>{} << 0 << QStringList{"<no menu>"};
        // clang-format on
    }
    void contextMenus()
    {
        QFETCH(QList<int>, states);
        QFETCH(QList<int>, selected);
        QFETCH(int, tab);
        QFETCH(QStringList, menu);
        DownloaderWindow* w = openWindow();
        QVERIFY(w);
        NetReqFileList items;
        // The prefixes m0_, m1_ and so on come from the list size before each append. They give
        // m0_0.bin, m1_0.bin and so on, so names never clash.
        for (int s : states)
            items << fill(1, NetReqFile::State(s), QStringLiteral("m%1_").arg(items.size()));
        w->tabBar()->setCurrentIndex(tab);
        NetReqFileList chosen;
        for (int i : selected)
            chosen << items.at(i);
        select(chosen);
        // The selection is made before the menu opens, because the menu's entries depend on it.
        QCOMPARE(contextMenu(), menu);
    }
};

QTEST_MAIN(TestDownloadActions)
#include "tst_downloadactions.moc"
