// vk-test-labels: integration gui
// vk-test-sources: downloaderfixture.h downloadwaits.h
// The download window around its queue: the queue file per account, what a
// login does with stored items, the forced list, the shared limit, the
// balance line, progress, drags, the shutdown controls and the stored form
// of unfinished ranges.

#include "downloaderfixture.h"
#include "downloadwaits.h"
#include "elidinglabel.h"
#include "greenskin.h"
#include "ibutton.h"
#include "inifile.h"
#include "netfile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMimeData>
#include <QScopeGuard>
#include <QtTest>

// Drives DownloaderWindow against a local test service through the fixture. Most tests open a
// window with openWindow, queue items built by makeItem, and wait on ended and outcome; drags and
// loginLoadsTheQueue build their windows themselves. initTestCase starts the service once and
// registers the parts list type, and cleanup closes the window after every test, so only the
// running service carries over. Throttle faults added to the service slow transfers so running
// states can be observed, and service account controls set the values the balance line reads.
class TestDownloaderWindow : public QObject, public DownloaderFixture
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Registers the type before QFETCH and the QVariant round trip in partsStream need it.
        DownloadPartsList::registerMetaType();
        // Every later test talks to this service, so a failed start stops the run here with the
        // service's own error text.
        QVERIFY2(startService(), qPrintable(_svc.errorString()));
    }

    // Runs after each test function and each data row, so every test begins without a window left
    // open.
    void cleanup() { closeWindow(); }

    void partsStream_data()
    {
        QTest::addColumn<DownloadPartsList>("list");
        QTest::newRow("empty") << DownloadPartsList();
        // Three offset and length pairs, six values, so the stream must hold 4 + 8 * 6 = 52 bytes.
        QTest::newRow("three pairs") << DownloadPartsList{0, 3495254, 3495254, 3495253, 6990507, 3495253};
        // Values beyond 32 bits check that each value is stored as a full 64-bit number.
        QTest::newRow("large values") << DownloadPartsList{Q_INT64_C(5000000000), Q_INT64_C(1) << 40};
    }
    void partsStream()
    {
        QFETCH(DownloadPartsList, list);
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << list;
        }
        // The stream holds a 32-bit count and then one 64-bit value per entry; an empty list
        // writes the count alone, 4 bytes.
        QCOMPARE(bytes.size(), 4 + 8 * list.size());
        // Starts with a value already present, so the comparison below shows whether reading keeps
        // it or clears it.
        DownloadPartsList back{7};
        QDataStream in(bytes);
        in >> back;
        // Reading appends.
        QCOMPARE(back, DownloadPartsList{7} + list);
        // Through a variant, as the queue file stores it.
        QByteArray variantBytes;
        {
            QDataStream out(&variantBytes, QIODevice::WriteOnly);
            out << QVariant::fromValue(list);
        }
        QVariant v;
        QDataStream vin(variantBytes);
        vin >> v;
        QCOMPARE(v.value<DownloadPartsList>(), list);
    }

    // A count that promises more values than the stream holds.
    void partsStreamShort()
    {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        // The count claims a million values but only one follows.
        out << qint32(1000000) << qint64(5);
        DownloadPartsList back;
        QDataStream in(bytes);
        in >> back;
        // Reading stops where the stream ends and keeps the one value it managed to read, without
        // adding placeholders for the rest.
        QCOMPARE(back, DownloadPartsList{5});
    }

    void queueFileName()
    {
        DownloaderWindow* w = openWindow();
        QVERIFY(w);
        // While an account is logged in, the queue file name carries that account's suffix.
        QCOMPARE(w->queueIniFileName(), _data->path() + QStringLiteral("/queue-download-1.ini"));
        // After the queue is dropped, the name has no account suffix.
        w->forceDropQueue();
        QCOMPARE(w->queueIniFileName(), _data->path() + QStringLiteral("/queue-download.ini"));
    }

    // Stored items at login: running ones restart first, the others wait,
    // items without a queue action go.
    void loginLoadsTheQueue()
    {
        setUpCase();
        QTemporaryDir downloads;
        // Fresh data and download directories, with AppInfo::datalocation pointed at the new one,
        // so the queue file written below is the only one the window can find.
        _data.reset(new QTemporaryDir);
        AppInfo::datalocation = _data->path();
        _downloads.reset(new QTemporaryDir);
        NetReqFileList stored;
        auto add = [&](const QString& name, NetReqFile::State state, NetRequester::Action action) {
            NetReqFile item = makeItem(name, 1000);
            item.setState(state);
            item.setAction(action);
            stored << item;
            return item;
        };
        // Five stored items cover each case: running, paused, no queue action, temporary file, and
        // already finished.
        add(QStringLiteral("running.bin"), NetReqFile::Transmiting, NetRequester::Queue);
        add(QStringLiteral("paused.bin"), NetReqFile::Paused, NetRequester::Queue);
        add(QStringLiteral("nothing.bin"), NetReqFile::Queued, NetRequester::DoNothing);
        add(QStringLiteral("temporary.bin"), NetReqFile::Queued, NetRequester::TemporaryFile);
        add(QStringLiteral("done.bin"), NetReqFile::Transmited, NetRequester::Queue);
        // Written under the first account's queue file name, which queueFileName shows is the name
        // the window reads for this session.
        QVERIFY(stored.write(_data->path() + QStringLiteral("/queue-download-1.ini"), true));

        ProbeProto* proto = loggedIn(Ready::Session);
        QVERIFY(proto);
        _window.reset(new DownloaderWindow(QStringLiteral("downloader"), nullptr));
        _window->setNetProtoKiv(proto);
        // Login reads the queue file for the session's account.
        _window->loggedChanged(true);
        NetReqFileTreeView* view = _window->netReqFileTreeView();
        // The DoNothing and TemporaryFile items are dropped, so three remain: running, paused and
        // finished.
        QCOMPARE(view->fileCount(), 3);
        QVERIFY(view->fileWithId(stored.at(2).fileLinkId()).isNull());
        QVERIFY(view->fileWithId(stored.at(3).fileLinkId()).isNull());
        const NetReqFile running = view->fileWithId(stored.at(0).fileLinkId());
        // An item that was transmitting when stored comes back marked TransmitNow, so it restarts
        // ahead of items that only wait in the queue.
        QCOMPARE(int(running.action()), int(NetRequester::TransmitNow));
        QCOMPARE(int(running.state()), int(NetReqFile::Transmiting));
        const NetReqFile paused = view->fileWithId(stored.at(1).fileLinkId());
        QCOMPARE(int(paused.state()), int(NetReqFile::Paused));
        // Only the running and paused items count toward the session total; the finished item is
        // listed but not counted.
        QCOMPARE(_window->session().filesTotal, qint64(2));
        QTRY_VERIFY_WITH_TIMEOUT(ended(running), 60000);
        QVERIFY2(running.state() == NetReqFile::Transmited, qPrintable(outcome(running)));
        // The same account again: nothing is read or reset.
        const qint64 total = _window->session().filesTotal;
        // Reloading for the same account must neither read the file again nor reset the session
        // counters.
        _window->reloadQueue();
        QCOMPARE(_window->session().filesTotal, total);
        QCOMPARE(view->fileCount(), 3);
    }

    void forcedList_data()
    {
        QTest::addColumn<bool>("force");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("listed");
        // A force-download-size of 1 gives a bound of 1048576 bytes, and an item exactly that
        // large is still included.
        QTest::newRow("exactly the bound") << true << qint64(1048576) << true;
        QTest::newRow("one byte more") << true << qint64(1048577) << false;
        // With forcing switched off, even a small item stays off the list.
        QTest::newRow("switched off") << false << qint64(1000) << false;
    }
    void forcedList()
    {
        QFETCH(bool, force);
        QFETCH(qint64, size);
        QFETCH(bool, listed);
        DownloaderWindow* w = openWindow({{QStringLiteral("downloader/force-download"), force},
                                          {QStringLiteral("downloader/force-download-size"), 1}});
        QVERIFY(w);
        NetReqFile item = NetReqFile::downReqFile(qint64(42));
        item.setSize(size);
        // Adding the item puts it on the forced list only when forcing is on and its size is
        // within the bound.
        w->updateTransmissionFile(item, QStringLiteral("add"), false);
        QCOMPARE(w->forcedList().contains(item), listed);
        // Removing the item always takes it off the list, whatever the row's expected result.
        w->updateTransmissionFile(item, QStringLiteral("remove"), false);
        QVERIFY(!w->forcedList().contains(item));
    }

    // The limit is shared among the running transfers, rounded up.
    void limitIsShared()
    {
        DownloaderWindow* w = openWindow();
        QVERIFY(w);
        // Each get is throttled, so all three transfers are still running when the limit is set.
        _svc.addFault(QStringLiteral("get"), QStringLiteral("throttle"), QStringLiteral("50000"));
        NetReqFileList items;
        for (int i = 0; i < 3; ++i) {
            items << makeItem(QStringLiteral("limit%1.bin").arg(i), 2000000);
            queue(items.last());
        }
        w->slotAvailable();
        // Waits until all three transfers are active, because the limit is divided only among
        // running transfers.
        QTRY_COMPARE_WITH_TIMEOUT(w->session().activeFiles.size(), 3, 30000);
        w->setTransmissionLimitK(100);
        for (const NetReqFile& item : items)
            QCOMPARE(item.netFile()->readLimit(), qint64(34134));
        w->setTransmissionLimitK(0);
        for (const NetReqFile& item : items)
            QCOMPARE(item.netFile()->readLimit(), qint64(0));
    }

    void balance_data()
    {
        QTest::addColumn<int>("transfer");
        QTest::addColumn<int>("extra");
        QTest::addColumn<QString>("text");
        // Account values are in kilobytes: 1536 / 1024 gives 1.5 MB.
        QTest::newRow("one and a half") << 1536 << 0 << "1.5 MB";
        // A zero balance is shown without a decimal place.
        QTest::newRow("nothing") << 0 << 0 << "0 MB";
        // The line shows the sum of transfer and extra: 1024 + 2048 = 3072 kilobytes, shown as 3.0
        // MB.
        QTest::newRow("sum") << 1024 << 2048 << "3.0 MB";
    }
    void balance()
    {
        QFETCH(int, transfer);
        QFETCH(int, extra);
        QFETCH(QString, text);
        DownloaderWindow* w = openWindow();
        QVERIFY(w);
        QUrlQuery q;
        q.addQueryItem(QStringLiteral("login"), QStringLiteral("demo"));
        q.addQueryItem(QStringLiteral("transfer"), QString::number(transfer));
        q.addQueryItem(QStringLiteral("extra"), QString::number(extra));
        // Sets the account values the service reports the next time events are checked.
        _svc.control(QStringLiteral("account"), q);
        QSignalSpy changed(_proto.get(), &NetProtoKiv::accountBalanceChanged);
        // Asks the service for events, which delivers the new balance to the window.
        _proto->sendCheckEvents();
        QTRY_COMPARE_WITH_TIMEOUT(w->availableTransferValue()->text(), text, 30000);
        QVERIFY(w->availableTransferValue()->toolTip().startsWith(
            QStringLiteral("Transfer available this week:")));
    }

    void drags_data()
    {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<int>("action");
        // clang-format off
        QTest::newRow("service links") << QList<QUrl>{QUrl("vantor://files/1"), QUrl("vantor://files/2")} << int(Qt::CopyAction);
        QTest::newRow("mixed") << QList<QUrl>{QUrl("vantor://files/1"), QUrl("http://example.org/x")} << int(Qt::IgnoreAction);
        QTest::newRow("none") << QList<QUrl>{} << int(Qt::IgnoreAction);
        // clang-format on
    }
    void drags()
    {
        QFETCH(QList<QUrl>, urls);
        QFETCH(int, action);
        // Subclass only to make the protected dragMoveEvent callable from the test.
        struct Dragged : DownloaderWindow
        {
            using DownloaderWindow::DownloaderWindow;
            using DownloaderWindow::dragMoveEvent;
        };
        setUpCase();
        Dragged window(QStringLiteral("downloader"), nullptr);
        QMimeData data;
        // Without links the data gets plain text, so the drag still carries something but has no
        // URLs.
        if (!urls.isEmpty())
            data.setUrls(urls);
        else
            data.setText(QStringLiteral("text"));
        QDragMoveEvent move(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                            Qt::NoModifier);
        window.dragMoveEvent(&move);
        // The drag is accepted as a copy only when every URL is a service link; a single foreign
        // link or no links at all gets IgnoreAction.
        QCOMPARE(int(move.dropAction()), action);
        QCOMPARE(move.isAccepted(), action == int(Qt::CopyAction));
    }

    void shutdownControls()
    {
        DownloaderWindow* w = openWindow();
        QVERIFY(w);
        w->setShutdownSystemMode(2);
        QCOMPARE(w->shutdownOptions()->currentIndex(), 2);
        w->setShutdownSystemMode(3);
        // Mode 3 selects entry 0 instead of leaving the previous selection.
        QCOMPARE(w->shutdownOptions()->currentIndex(), 0);
        w->setShutdownSystemEnabled(false);
        // Disabling the feature disables both the checkbox and the option list.
        QVERIFY(!w->shutdownSystemBox()->isEnabled() && !w->shutdownOptions()->isEnabled());
        w->setShutdownSystem(true);
        // Checking still works while the controls are disabled.
        QVERIFY(w->shutdownSystemBox()->isChecked());
    }

    // The progress area shows while a session runs and hides at its end.
    void progressArea()
    {
        DownloaderWindow* w = openWindow();
        QVERIFY(w);
        // With an empty queue there is nothing to pause.
        QVERIFY(!w->pauseAllButton()->isEnabled());
        NetReqFile item = makeItem(QStringLiteral("progress.bin"), 500000);
        // Throttles only the first get, so the transfer lasts long enough for its progress text to
        // be seen.
        _svc.addFault(QStringLiteral("get"), QStringLiteral("throttle"), QStringLiteral("1000000"), 1);
        queue(item);
        // Queueing an item enables pause-all even before the session has started.
        QVERIFY(w->pauseAllButton()->isEnabled());
        QCOMPARE(w->pauseAllButton()->toolTip(), QStringLiteral("Pause download"));
        w->slotAvailable();
        QTRY_VERIFY_WITH_TIMEOUT(w->downloadProgress()->text().contains(QStringLiteral("out of 1 file")),
                                 30000);
        QTRY_VERIFY_WITH_TIMEOUT(ended(item), 60000);
        QVERIFY2(item.state() == NetReqFile::Transmited, qPrintable(outcome(item)));
        QVERIFY(!w->pauseAllButton()->isEnabled());
        // When the session ends, the pause button is disabled, the progress line is hidden and the
        // status text is cleared.
        QVERIFY(w->downloadProgress()->isHidden());
        QCOMPARE(w->status(), QString());
    }

    // At the size the window first opens with, in the default skin, a long
    // session's total shows whole: the line beside the speed leaves it too
    // little room.
    void defaultSizeShowsWholeTotal()
    {
        QVERIFY(GreenSkin::applyStyleSheet());
        // Restores the plain style even if a check below fails, so later tests do not inherit the
        // skin.
        const auto plain = qScopeGuard([] { GreenSkin::applyStyleSheet(false); });
        DownloaderWindow* w = openWindow();
        QVERIFY(w);
        // A paused item gives the window a queue without starting a transfer.
        queue(makeItem(QStringLiteral("total.bin"), 1000), NetReqFile::Paused);
        // Opens at its first size (359 pixels wide), or at the least that
        // its other lines take with this platform's fonts.
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QVERIFY2(w->width() <=
                     qMax(Settings::downloaderGeometry.defaultValue().width(), w->minimumSizeHint().width()),
                 qPrintable(QString::number(w->width())));
        // Sets the session counters directly, so the text below is a known long total without
        // running a thousand transfers.
        TransferQueue::Session& session = w->transferQueue()->sessionForTest();
        session.filesTotal = 1000;
        session.filesDone = 301;
        session.bytesTotal = 1000;
        // 520 of 1000 bytes gives 52%, and 301 of 1000 files gives the counts in the text.
        session.bytesTransmitted = 520;
        w->updateProgressUI();
        w->updateProgressUI();
        // Runs pending layout requests so the label has its final width before its elided text is
        // read.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCOMPARE(w->downloadProgress()->text(), QStringLiteral("52% (301 out of 1000 file(s))"));
        QVERIFY(w->downloadProgress()->isVisible());
        // If the shown text matches the full text, nothing was elided at this width.
        QCOMPARE(w->downloadProgress()->shownText(), w->downloadProgress()->text());
        w->hide();
    }

    void retranslatedTexts()
    {
        DownloaderWindow* w = openWindow();
        QVERIFY(w);
        // Checks the translated texts and object names that are set up when the window is built.
        QCOMPARE(w->tabBar()->count(), 2);
        QCOMPARE(w->tabBar()->tabText(0), QStringLiteral("&Queue"));
        QCOMPARE(w->tabBar()->tabText(1), QStringLiteral("&Downloaded"));
        QCOMPARE(w->netReqFileTreeView()->fieldToolTipText(QStringLiteral("button2"), NetReqFile::Transmited),
                 QStringLiteral("Download file again"));
        QVERIFY(w->infoLabel()->text().startsWith(QStringLiteral("There are no files in queue.")));
        QCOMPARE(w->objectName(), QStringLiteral("downloaderWindow"));
        QVERIFY(w->findChild<QWidget*>(QStringLiteral("downloadTreeView")));
        QCOMPARE(w->processingWindow()->objectName(), QStringLiteral("ProcessingDownloadWindow"));
    }
};

QTEST_MAIN(TestDownloaderWindow)
#include "tst_downloaderwindow.moc"
