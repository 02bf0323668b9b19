#include "transferqueue.h"

#include <QSignalSpy>
#include <QtTest>

// The session of a module's transfers without any window: its counts, the
// end of a burst, the shared limit and the items that wait for a connection.
class TestTransferQueue : public QObject
{
    Q_OBJECT

    static NetReqFile item(qint64 id, qint64 size, qint64 done = 0)
    {
        NetReqFile f = NetReqFile::downReqFile(id);
        f.setFileLinkId(id);
        f.setSize(size);
        f.setBytesTransmited(done);
        return f;
    }

private slots:
    // A script of changes, one "<change> <item>" a word pair, and what the
    // session counts after it: files total and done, bytes total, running
    // items, ends of the session.
    void counts_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QList<qint64>>("expected");
        QTest::newRow("added") << "add 1 add 2" << QList<qint64>{2, 0, 300, 0, 0};
        QTest::newRow("started joins") << "start 1" << QList<qint64>{1, 0, 100, 1, 0};
        QTest::newRow("one of two done") << "add 1 add 2 start 1 done 1" << QList<qint64>{2, 1, 300, 0, 0};
        QTest::newRow("all done ends") << "start 1 done 1" << QList<qint64>{0, 0, 0, 0, 1};
        QTest::newRow("failed leaves") << "add 1 add 2 start 2 error 2" << QList<qint64>{1, 0, 100, 0, 0};
        QTest::newRow("last failed ends") << "add 1 start 1 error 1" << QList<qint64>{0, 0, 0, 0, 1};
        QTest::newRow("suspended runs") << "start 1 suspend 1" << QList<qint64>{1, 0, 100, 1, 0};
        QTest::newRow("paused stays") << "start 1 pause 1" << QList<qint64>{1, 0, 100, 0, 0};
        QTest::newRow("removed waiting") << "add 1 add 2 remove 2" << QList<qint64>{1, 0, 100, 0, 0};
        QTest::newRow("outside removed") << "add 1 remove 2" << QList<qint64>{1, 0, 100, 0, 0};
        QTest::newRow("reset") << "add 1 start 2 reset 0" << QList<qint64>{0, 0, 0, 0, 0};
    }
    void counts()
    {
        QFETCH(QString, script);
        QFETCH(QList<qint64>, expected);
        TransferQueue q(QStringLiteral("downloader"));
        QSignalSpy ended(&q, &TransferQueue::sessionEnded);
        const QMap<qint64, NetReqFile> items{{0, NetReqFile()}, {1, item(1, 100)}, {2, item(2, 200)}};
        const QStringList words = script.split(QLatin1Char(' '));
        for (int i = 0; i + 1 < words.size(); i += 2) {
            TransferQueue::Change change;
            QVERIFY(TransferQueue::changeNamed(words.at(i), &change));
            QCOMPARE(TransferQueue::nameOf(change), words.at(i));
            q.change(items.value(words.at(i + 1).toLongLong()), change);
        }
        const TransferQueue::Session& s = q.session();
        const QList<qint64> seen{s.filesTotal, s.filesDone, s.bytesTotal, s.activeFiles.size(),
                                 ended.count()};
        QCOMPARE(seen, expected);
    }

    // The limit is shared among the running transfers, rounded up; while
    // nothing runs nobody is told.
    void limitShare()
    {
        TransferQueue q(QStringLiteral("uploader"));
        QSignalSpy shares(&q, &TransferQueue::limitShareChanged);
        q.setLimit(1000);
        QCOMPARE(shares.count(), 0);
        q.start(item(1, 10));
        q.start(item(2, 10));
        q.start(item(3, 10));
        QCOMPARE(shares.last().at(0).toLongLong(), qint64(334));
        q.stop(item(3, 10), NetReqFile::Paused);
        QCOMPARE(shares.last().at(0).toLongLong(), qint64(500));
        q.setLimit(0);
        QCOMPARE(shares.last().at(0).toLongLong(), qint64(0));
    }

    // Items suspended for a lost connection are waited for until they run
    // again, leave, or the session starts over.
    void waitingForConnection()
    {
        TransferQueue q(QStringLiteral("downloader"));
        QSignalSpy waiting(&q, &TransferQueue::waitingForConnectionChanged);
        NetReqFile a = item(1, 10);
        q.start(a);
        a.setState(NetReqFile::Suspended);
        q.change(a, TransferQueue::Change::Suspend);
        QVERIFY(q.isWaitingForConnection());
        q.change(a, TransferQueue::Change::Update);
        QVERIFY(q.isWaitingForConnection());
        q.change(a, TransferQueue::Change::Start);
        QVERIFY(!q.isWaitingForConnection());
        q.change(a, TransferQueue::Change::Suspend);
        q.reset();
        QVERIFY(!q.isWaitingForConnection());
        QCOMPARE(waiting.count(), 4);
    }

    // A transfer that connects (or asks the service first) moves nothing:
    // bytes moving now end that, a rebase does not, and a stop forgets it.
    // One that waited for the connection and tries again waits for it until
    // its bytes move, not only until it starts.
    void connectingIsNoMoving()
    {
        TransferQueue q(QStringLiteral("uploader"));
        QSignalSpy moving(&q, &TransferQueue::movingChanged);
        QSignalSpy waiting(&q, &TransferQueue::waitingForConnectionChanged);
        NetReqFile a = item(1, 1000, 100);
        a.setState(NetReqFile::Transmiting);
        q.setConnecting(a, TransferQueue::checkingWithService);
        q.start(a);
        QVERIFY(!q.isMoving());
        QVERIFY(q.isConnecting());
        QCOMPARE(a.userData(TransferQueue::connectingKey).toString(), QStringLiteral("check"));
        q.setConnecting(a, TransferQueue::connectingToService);
        q.setTransmittedBytes(a, 300, false);
        QVERIFY(!q.isMoving());
        q.setTransmittedBytes(a, 400);
        QVERIFY(q.isMoving());
        QVERIFY(!q.isConnecting());
        QVERIFY(!a.hasUserData(TransferQueue::connectingKey));
        QCOMPARE(moving.count(), 1);

        // A lost connection (as the engines stop a transfer that waits),
        // then a try that does not get through.
        auto lose = [&] {
            q.stop(a, NetReqFile::Paused);
            a.setState(NetReqFile::Suspended);
            q.change(a, TransferQueue::Change::Suspend);
        };
        lose();
        QVERIFY(!q.isMoving());
        QVERIFY(q.isWaitingForConnection());
        const int told = waiting.count();
        a.setState(NetReqFile::Transmiting);
        q.setConnecting(a, TransferQueue::checkingWithService);
        q.change(a, TransferQueue::Change::Start);
        QVERIFY(q.isWaitingForConnection());
        QCOMPARE(waiting.count(), told);
        QVERIFY(!q.isMoving());
        lose();
        QVERIFY(!a.hasUserData(TransferQueue::connectingKey));
        // The next one does.
        a.setState(NetReqFile::Transmiting);
        q.setConnecting(a, TransferQueue::connectingToService);
        q.change(a, TransferQueue::Change::Start);
        QVERIFY(q.isWaitingForConnection());
        q.setTransmittedBytes(a, 500);
        QVERIFY(!q.isWaitingForConnection());
        QCOMPARE(waiting.last().at(0).toBool(), false);
        QVERIFY(q.isMoving());

        // Whatever stops it, it connects no more.
        q.setConnecting(a, TransferQueue::connectingToService);
        q.stop(a, NetReqFile::Paused);
        QVERIFY(!a.hasUserData(TransferQueue::connectingKey));
        QVERIFY(!q.isMoving());
        QVERIFY(!q.isConnecting());
    }

    // A transfer whose bytes stopped moving on the way waits for the
    // service: it moves nothing and does not connect; it moves again as soon
    // as the engine says its bytes flow (before its count grows) or its
    // count grows, and a stop forgets it.
    void waitingForServiceIsNoMoving()
    {
        TransferQueue q(QStringLiteral("uploader"));
        NetReqFile a = item(1, 1000, 100);
        a.setState(NetReqFile::Transmiting);
        q.list()->append(NetReqFileList({a}), NetReqFile::None);
        q.start(a);
        q.setTransmittedBytes(a, 200);
        QVERIFY(q.isMoving());
        QSignalSpy moving(&q, &TransferQueue::movingChanged);
        QSignalSpy speed(&q, &TransferQueue::speedChanged);
        QSignalSpy rows(q.list(), &TransferList::rowChanged);

        q.setConnecting(a, TransferQueue::waitingForService);
        QVERIFY(!q.isMoving());
        QVERIFY(q.isWaitingForService());
        QVERIFY(!q.isConnecting());
        QVERIFY(!q.isWaitingForConnection());
        QCOMPARE(a.userData(TransferQueue::connectingKey).toString(), QStringLiteral("wait"));
        QCOMPARE(moving.count(), 1);
        QCOMPARE(moving.last().at(0).toBool(), false);
        QCOMPARE(speed.count(), 1);
        QCOMPARE(rows.count(), 1);

        q.setFlowing(a);
        QVERIFY(q.isMoving());
        QVERIFY(!q.isWaitingForService());
        QVERIFY(!a.hasUserData(TransferQueue::connectingKey));
        QCOMPARE(moving.count(), 2);
        QCOMPARE(moving.last().at(0).toBool(), true);
        QCOMPARE(rows.count(), 2);
        // Flowing already: nothing to tell.
        q.setFlowing(a);
        QCOMPARE(moving.count(), 2);
        QCOMPARE(rows.count(), 2);

        q.setConnecting(a, TransferQueue::waitingForService);
        q.setTransmittedBytes(a, 300);
        QVERIFY(q.isMoving());
        QVERIFY(!a.hasUserData(TransferQueue::connectingKey));

        // A second transfer that moves keeps the queue moving while the
        // first waits; the first one's stop forgets its wait.
        NetReqFile b = item(2, 1000, 0);
        b.setState(NetReqFile::Transmiting);
        q.start(b);
        q.setConnecting(a, TransferQueue::waitingForService);
        QVERIFY(q.isMoving());
        QVERIFY(q.isWaitingForService());
        q.stop(a, NetReqFile::Paused);
        QVERIFY(!a.hasUserData(TransferQueue::connectingKey));
        QVERIFY(!q.isWaitingForService());
        QVERIFY(q.isMoving());
    }

    // Bytes moved count in the session; a rebase moves nothing for the speed;
    // whether a count marks the stream's pace reaches the speed with it.
    void bytesMoved()
    {
        TransferQueue q(QStringLiteral("downloader"));
        QSignalSpy moved(&q, &TransferQueue::bytesMoved);
        NetReqFile a = item(1, 1000, 100);
        q.change(a, TransferQueue::Change::Add);
        q.setTransmittedBytes(a, 400);
        q.setTransmittedBytes(a, 600, false);
        QCOMPARE(q.session().bytesTransmitted, qint64(600));
        QCOMPARE(moved.count(), 1);
        QCOMPARE(moved.first().at(0).toLongLong(), qint64(300));
        QCOMPARE(moved.first().at(1).toBool(), true);
        q.showTransmittedBytes(a, 650, true, false);
        QCOMPARE(moved.count(), 2);
        QCOMPARE(moved.last().at(0).toLongLong(), qint64(50));
        QCOMPARE(moved.last().at(1).toBool(), false);
    }
};

QTEST_GUILESS_MAIN(TestTransferQueue)
#include "tst_transferqueue.moc"
