// vk-test-labels: integration gui
// vk-test-sources: downloaderfixture.h
// A stored queue file taken up by a new window: its items download at once
// through an ordinary and a small-file slot, each over four connections of
// its own, and end with the bytes the service holds.

#include "downloaderfixture.h"
#include "bdebug.h"
#include "netfile.h"

#include <QtTest>

#include <QSet>

class TestDownloadQueueFile : public QObject, public DownloaderFixture
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        DownloadPartsList::registerMetaType();
        NetFile::setResumeDelay(50);
        if (qEnvironmentVariableIsSet("VK_DL_DEBUG"))
            BDebug::_bDebugLevel = qEnvironmentVariableIntValue("VK_DL_DEBUG");
        QVERIFY2(startService(), qPrintable(_svc.errorString()));
    }

    void cleanup()
    {
        closeWindow();
        _svc.clearFaults();
    }

    void queueFileItemsDownload()
    {
        DownloaderWindow* w = openWindow({{QStringLiteral("downloader/available-slots"), 2},
                                          {QStringLiteral("downloader/force-download"), true},
                                          {QStringLiteral("downloader/force-download-size"), 1},
                                          {QStringLiteral("downloader/force-download-slots"), 1},
                                          {QStringLiteral("downloader/connection-count"), 4},
                                          {QStringLiteral("downloader/max-connection-count"), 4},
                                          {QStringLiteral("downloader/multiconnect-min-file-size"), 64}});
        QVERIFY(w);
        const QString queueFile = w->queueIniFileName();
        _window.reset();

        // Large ones for the ordinary slots, a small one that the small-file
        // slot lets start first, whatever the ordinary slots hold.
        NetReqFileList stored;
        stored << makeItem(QStringLiteral("first.bin"), 3 * 1048576 + 11)
               << makeItem(QStringLiteral("second.bin"), 2 * 1048576 + 7)
               << makeItem(QStringLiteral("small.bin"), 700000);
        QHash<qint64, QByteArray> expected;
        for (const NetReqFile& item : stored)
            expected.insert(item.fileLinkId(), reference(item));
        for (NetReqFile& item : stored)
            item.setState(NetReqFile::Queued);
        QVERIFY(stored.write(queueFile, true));
        NetReqFileList check;
        QVERIFY(check.read(queueFile));
        QCOMPARE(check.size(), 3);
        QVERIFY(!downloadedNames().size());
        // Slow enough that the slots are seen taken.
        _svc.addFault(QStringLiteral("get"), QStringLiteral("throttle"), QStringLiteral("400000"));
        const qint64 since = _svc.lastCallId();

        _window.reset(new DownloaderWindow(QStringLiteral("downloader"), nullptr));
        _window->setNetProtoKiv(_proto.get());
        _window->loggedChanged(true);
        NetReqFileTreeView* view = _window->netReqFileTreeView();
        QCOMPARE(_window->queueIniFileName(), queueFile);
        const NetReqFile first = view->fileWithId(stored.at(0).fileLinkId());
        const NetReqFile second = view->fileWithId(stored.at(1).fileLinkId());
        const NetReqFile small = view->fileWithId(stored.at(2).fileLinkId());
        QVERIFY(!first.isNull() && !second.isNull() && !small.isNull());
        // Both slot kinds at once: the small item started through its own
        // walk, the first large one took the ordinary slot left; the second
        // large one waits for a slot.
        QTRY_VERIFY_WITH_TIMEOUT(
            first.state() == NetReqFile::Transmiting && small.state() == NetReqFile::Transmiting, 30000);
        QCOMPARE(int(second.state()), int(NetReqFile::Queued));
        _svc.clearFaults();

        for (const NetReqFile& item : {first, second, small})
            QTRY_VERIFY_WITH_TIMEOUT(item.state() == NetReqFile::Transmited, 120000);
        QCOMPARE(downloadedNames(), (QStringList{QStringLiteral("first.bin"), QStringLiteral("second.bin"),
                                                 QStringLiteral("small.bin")}));
        QHash<qint64, QSet<int>> ports;
        for (const QJsonValue& c : getCalls(since)) {
            const QJsonObject args = c.toObject().value("args").toObject();
            if (c.toObject().value("action").toString() == QLatin1String("file"))
                ports[qint64(args.value("link").toDouble())].insert(args.value("port").toInt());
        }
        for (const NetReqFile& item : {first, second, small}) {
            QCOMPARE(sha256(item.localPath()), expected.value(item.fileLinkId()));
            // Four connections of its own, told apart by their ports.
            QVERIFY2(ports.value(item.fileLinkId()).size() >= 4,
                     qPrintable(QStringLiteral("%1: %2 connections")
                                    .arg(item.fileName())
                                    .arg(ports.value(item.fileLinkId()).size())));
        }
    }
};

QTEST_MAIN(TestDownloadQueueFile)
#include "tst_downloadqueuefile.moc"
