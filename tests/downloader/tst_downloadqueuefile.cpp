// vk-test-labels: integration gui
// vk-test-sources: downloaderfixture.h downloadwaits.h
// A stored queue file taken up by a new window: its items download at once
// through an ordinary and a small-file slot, each over four connections of
// its own, and end with the bytes the service holds. A finished item whose
// final name the disk may have lost is finished again from its temporary
// file, or fetched again.

#include "downloaderfixture.h"
#include "downloadwaits.h"
#include "bdebug.h"
#include "netfile.h"

#include <QtTest>

#include <QSet>

#include <sys/xattr.h>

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
            (first.state() == NetReqFile::Transmiting && small.state() == NetReqFile::Transmiting) ||
                ended(first) || ended(small),
            30000);
        QVERIFY2(first.state() == NetReqFile::Transmiting, qPrintable(outcome(first)));
        QVERIFY2(small.state() == NetReqFile::Transmiting, qPrintable(outcome(small)));
        QCOMPARE(int(second.state()), int(NetReqFile::Queued));
        _svc.clearFaults();

        for (const NetReqFile& item : {first, second, small}) {
            QTRY_VERIFY_WITH_TIMEOUT(ended(item), 120000);
            QVERIFY2(item.state() == NetReqFile::Transmited, qPrintable(outcome(item)));
        }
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

    // A finished item stored with the temporary name its final name came
    // from (the folder could not be synced then): at the next start a
    // temporary file that holds every byte, and carries the item's note that
    // says so, takes the name again; one that is short or gone means the
    // file is not there, and the item is fetched again. A file under that
    // name without the item's note is not the engine's: it stays as it is,
    // and the item is fetched. Once the final name is there, or without the
    // mark (the user moved the file away), the item stays finished and
    // nothing is fetched.
    void finishedItemsChecked_data()
    {
        QTest::addColumn<bool>("marked");
        QTest::addColumn<bool>("finalThere");
        QTest::addColumn<int>("tempBytes"); // -1: no temporary file
        QTest::addColumn<bool>("noted");    // the temporary file carries the item's note
        QTest::addColumn<bool>("fetched");
        // clang-format off
        QTest::newRow("final name lost, the temporary file whole") << true << false << 300000 << true << false;
        QTest::newRow("final name lost, the temporary file short") << true << false << 100000 << true << true;
        QTest::newRow("final name lost, a whole file not the engine's") << true << false << 300000 << false << true;
        QTest::newRow("final name lost, no temporary file") << true << false << -1 << false << true;
        QTest::newRow("final name there") << true << true << -1 << false << false;
        QTest::newRow("no mark, final name gone") << false << false << -1 << false << false;
        // clang-format on
    }
    void finishedItemsChecked()
    {
        QFETCH(bool, marked);
        QFETCH(bool, finalThere);
        QFETCH(int, tempBytes);
        QFETCH(bool, noted);
        QFETCH(bool, fetched);
        DownloaderWindow* w = openWindow();
        QVERIFY(w);
        const QString queueFile = w->queueIniFileName();
        _window.reset();

        NetReqFile item = makeItem(QStringLiteral("finished.bin"), 300000);
        const QByteArray data = fetchWhole(item);
        QCOMPARE(data.size(), 300000);
        item.setState(NetReqFile::Transmited);
        item.setBytesTransmited(data.size());
        if (marked)
            item.setUserData("finishedFromTemp", QStringLiteral("finished.bin.tmp"));
        const QString tempPath = _downloads->filePath(QStringLiteral("finished.bin.tmp"));
        if (tempBytes >= 0) {
            QFile temp(tempPath);
            QVERIFY(temp.open(QIODevice::WriteOnly));
            temp.write(data.left(tempBytes));
        }
        if (noted) {
            // As the engine left it: every byte synced, then the note.
            const QByteArray token = "00112233445566778899aabbccddeeff";
            item.setUserData("rangesToken", QString::fromLatin1(token));
            const QByteArray note = "3 " + Platform::systemInfo()->bootId() + ' ' + token + " 300000 -";
            QCOMPARE(::lsetxattr(QFile::encodeName(tempPath).constData(), DownloadEngine::rangeNoteName(),
                                 note.constData(), size_t(note.size()), 0),
                     0);
        }
        if (finalThere) {
            QFile done(item.localPath());
            QVERIFY(done.open(QIODevice::WriteOnly));
            done.write(data);
        }
        QVERIFY(NetReqFileList(QList<NetReqFile>{item}).write(queueFile, true));
        const qint64 since = _svc.lastCallId();

        _window.reset(new DownloaderWindow(QStringLiteral("downloader"), nullptr));
        _window->setNetProtoKiv(_proto.get());
        _window->loggedChanged(true);
        const NetReqFile taken = _window->netReqFileTreeView()->fileWithId(item.fileLinkId());
        QVERIFY(!taken.isNull());
        if (fetched) {
            QVERIFY(taken.state() != NetReqFile::Transmited);
            QTRY_VERIFY_WITH_TIMEOUT(ended(taken), 60000);
            QVERIFY2(taken.state() == NetReqFile::Transmited, qPrintable(outcome(taken)));
            QVERIFY(!getCalls(since).isEmpty());
        } else {
            QCOMPARE(int(taken.state()), int(NetReqFile::Transmited));
        }
        if (marked || finalThere) {
            QFile done(taken.localPath());
            QVERIFY(done.open(QIODevice::ReadOnly));
            QVERIFY(done.readAll() == data);
            QStringList names{QStringLiteral("finished.bin")};
            // A file that is not the engine's stays where it is.
            if (tempBytes >= 0 && !noted)
                names << QStringLiteral("finished.bin.tmp");
            QCOMPARE(downloadedNames(), names);
        } else {
            QCOMPARE(downloadedNames(), QStringList());
        }
        if (!fetched) {
            // Nothing asked of the service, a moment later either.
            QTest::qWait(300);
            QVERIFY(getCalls(since).isEmpty());
        }
        QVERIFY(!taken.hasUserData("finishedFromTemp"));
    }
};

QTEST_MAIN(TestDownloadQueueFile)
#include "tst_downloadqueuefile.moc"
