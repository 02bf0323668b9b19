// Second starts through the real single-instance peer: the sender's quoted
// message crosses the local socket, is split back into its arguments and
// queued; what needs the folder tree waits for it, and commands behind a
// waiting one wait too.
#include "remotecommandqueue.h"
#include "singleinstance.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

namespace {

// Stands in for the program's host: it resolves only folder id 11 and the path "/Photos" (both to
// 11, otherwise -1), and records each upload, route and play call as a line in `calls`, so a test
// can check what ran and in which order.
class RecordingHost : public RemoteCommandHost
{
public:
    RemoteCommand::LoginState state = RemoteCommand::NoLoginState;
    QStringList calls;

    // A state counts as reached when it is ordered at or before `state`, so raising `state` to
    // FolderTreeState also satisfies every state ordered before it.
    bool isLoginState(RemoteCommand::LoginState s) const override { return s <= state; }
    bool isModuleEnabled(const QString&) const override { return true; }
    int folderById(int id) const override { return id == 11 ? 11 : -1; }
    int folderByPath(const QString& path) const override { return path == "/Photos" ? 11 : -1; }
    QString webAddress() const override { return QString(); }
    void uploadUrls(const QList<QUrl>& urls) override
    {
        for (const QUrl& url : urls)
            calls << "upload " + url.toString();
    }
    void routeUrl(const QUrl& url) override { calls << "route " + url.toString(); }
    void playFile(const QString& text, bool start) override
    {
        // A bool argument formats as 0 or 1, so a play without starting is recorded as "play
        // <text> 0".
        calls << QString("play %1 %2").arg(text).arg(start);
    }
    void addFolder(int, const QString&) override {}
    void removeFolder(int, bool) override {}
    void forceFileServer(const QString&) override {}
};

// Sends on another thread as a second start would: the listener answers on
// this one.
bool sendFromSecondStart(const QString& id, const QStringList& args)
{
    // -1 means the sender is still running, 1 that delivery succeeded and 0 that it failed; the
    // loop below waits only on -1.
    std::atomic<int> result{-1};
    const QString path = SingleInstance::socketPath(id);
    const QByteArray message = RemoteMessage::join(args).toUtf8();
    std::thread sender([&] { result = SingleInstance::deliver(path, message, 30000) ? 1 : 0; });
    // The listener lives on this thread, so the event loop must keep running here while the sender
    // blocks; joining at once would leave the connection unanswered until the 30 s delivery
    // timeout.
    while (result < 0)
        QTest::qWait(10);
    sender.join();
    return result == 1;
}

} // namespace

class TestRemotePeer : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    QString _file, _song;

private slots:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        // The first file name holds quotes and a space, so the test checks that quoting survives
        // the trip over the socket.
        for (QString* p : {&_file, &_song}) {
            *p = _dir.filePath(p == &_file ? "photo \"one\".jpg" : "song.mp3");
            QFile f(*p);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
    }

    void messagesWaitForTheirStateInOrder()
    {
        // The process id keeps the socket name apart from other runs of this test.
        const QString id = QStringLiteral("vk-remote-peer %1").arg(QCoreApplication::applicationPid());
        SingleInstance peer(id);
        QVERIFY(!peer.isClient());
        RecordingHost host;
        RemoteCommandQueue queue(&host);
        // Queued, so each message is enqueued from this thread's event loop rather than inside the
        // peer's handler.
        connect(&peer, &SingleInstance::messageReceived, &queue, &RemoteCommandQueue::enqueueMessage,
                Qt::QueuedConnection);
        QSignalSpy dispatched(&queue, &RemoteCommandQueue::dispatched);

        QVERIFY(sendFromSecondStart(id, {"-u", _file, "-f", "/Photos"}));
        QVERIFY(sendFromSecondStart(id, {"-u", "-f", "/Photos", _file}));
        QVERIFY(sendFromSecondStart(id, {"-p", _song}));
        QTRY_COMPARE_WITH_TIMEOUT(queue.size(), 3, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(dispatched.count() >= 3, 30000);
        // Dispatch was tried on all three, but with no login state nothing ran and all stayed
        // queued.
        QVERIFY(host.calls.isEmpty());
        QCOMPARE(QStringList(queue.entries().at(1).second), QStringList({"-u", "-f", "/Photos", _file}));

        // The folder tree arrives.
        host.state = RemoteCommand::FolderTreeState;
        queue.dispatch();
        QCOMPARE(queue.size(), 0);
        // The upload whose folder follows the file arrives without a folder id, while the one
        // whose folder comes first carries folderId=11.
        QCOMPARE(host.calls, QStringList({"upload " + QUrl::fromLocalFile(_file).toString(),
                                          "upload " + QUrl::fromLocalFile(_file).toString() + "?folderId=11",
                                          "play file://" + _song + " 0"}));

        // A bare link, as a link opened in a browser arrives, runs at once now.
        QVERIFY(sendFromSecondStart(id, {"vantor://file:77"}));
        QTRY_COMPARE_WITH_TIMEOUT(host.calls.size(), 4, 30000);
        // The link's "file:77" form is recorded as the route "file/77".
        QCOMPARE(host.calls.last(), QString("route vantor://file/77"));
    }
};

QTEST_GUILESS_MAIN(TestRemotePeer)
#include "tst_remotepeer.moc"
