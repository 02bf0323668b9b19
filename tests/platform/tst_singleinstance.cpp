// The single-instance peer: private folder, lock, one message with its
// acknowledgement, left-over sockets, peers of other users.
#include "singleinstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <csignal>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Returns only the permission bits of the path, or -1 when it cannot be examined; lstat reports on
// a link itself rather than on its target, and the tests mask the result with 077 so that only
// group and other bits count.
int modeOf(const QString& path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 0777);
}

// Delivers on another thread: the listener answers on this one.
struct AsyncDeliver
{
    // Stays -1 while the delivery runs, then becomes 1 or 0; it is atomic because the worker
    // thread writes it while the test thread polls it.
    std::atomic<int> result{-1};
    std::thread thread;
    AsyncDeliver(const QString& path, const QByteArray& data, int timeoutMs)
    {
        // The lambda captures path, data and the timeout by value, so the thread does not depend
        // on the constructor's arguments once they go out of scope.
        thread = std::thread([this, path, data, timeoutMs] {
            result = SingleInstance::deliver(path, data, timeoutMs) ? 1 : 0;
        });
    }
    // Polls with qWait so that the event loop of this thread keeps running and the listener
    // created here can accept and answer; a plain join would hold the listener back for the whole
    // delivery timeout.
    int wait()
    {
        while (result < 0)
            QTest::qWait(10);
        thread.join();
        return result;
    }
};

// A child process that holds the lock of the id (without listening) until
// killed. Its pid, or -1.
pid_t lockingChild(const QString& id)
{
    // The pipe lets the parent learn whether the child took the lock before the test goes on.
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    const pid_t pid = ::fork();
    // In the child, a gate with an empty message and timeout 0 that returns NotRunning has taken
    // the lock; the child reports 'y' or 'n', then pauses forever, so the lock stays held until
    // the parent kills it.
    if (pid == 0) {
        ::close(fds[0]);
        const bool ok = SingleInstance::gate(id, QString(), 0) == SingleInstance::NotRunning;
        const char c = ok ? 'y' : 'n';
        (void)::write(fds[1], &c, 1);
        for (;;)
            ::pause();
    }
    ::close(fds[1]);
    // The parent's write end is closed above, so read sees end of file when the child exits
    // without writing or when fork failed.
    char c = 0;
    // If nothing or 'n' arrives, a started child is killed and reaped and -1 is returned; after a
    // failed fork, pid is negative and only -1 is returned.
    const bool ok = ::read(fds[0], &c, 1) == 1 && c == 'y';
    ::close(fds[0]);
    if (!ok && pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

} // namespace

// Every test runs with XDG_RUNTIME_DIR set to _runtime; a test that changes the environment puts
// it back before any check that could return early.
class TestSingleInstance : public QObject
{
    Q_OBJECT

    QByteArray _savedRuntime;
    // Made owner-only in initTestCase so that runtimeFolder accepts it as the runtime folder.
    QTemporaryDir _runtime;
    // Counter for freshId: together with the pid it keeps ids apart within a run and between runs
    // at the same time; the ids deliberately contain spaces.
    int _n = 0;

    QString freshId()
    {
        return QStringLiteral("vk-si-test %1 %2").arg(QCoreApplication::applicationPid()).arg(++_n);
    }

private slots:
    // Saves the previous XDG_RUNTIME_DIR for cleanupTestCase and sets the folder's mode to 0700
    // before using it, since a folder others may enter is not accepted.
    void initTestCase()
    {
        _savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        QVERIFY(_runtime.isValid());
        QVERIFY(
            QFile::setPermissions(_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(_runtime.path()));
    }

    void cleanupTestCase() { qputenv("XDG_RUNTIME_DIR", _savedRuntime); }

    // Checks that the folder is returned with a trailing slash and that neither the socket nor the
    // lock file grants anything to group or others.
    void folderIsPrivate()
    {
        QCOMPARE(SingleInstance::runtimeFolder(), _runtime.path() + "/");
        const QString id = freshId();
        QVERIFY(SingleInstance::socketPath(id).startsWith(_runtime.path() + "/"));
        SingleInstance server(id);
        QVERIFY(!server.isClient());
        QVERIFY(server.isListening());
        QCOMPARE(modeOf(SingleInstance::socketPath(id)) & 077, 0);
        QCOMPARE(modeOf(SingleInstance::lockPath(id)) & 077, 0);
    }

    // Without a usable runtime folder (none, or one others may enter) the
    // peer meets in a private folder of the user's own cache, whatever the
    // shared temporary folder holds: a folder of the old fallback's name made
    // there first by another user, or a link, no longer leaves every start
    // a full instance of its own.
    void fallbackFolderInTheUsersCache_data()
    {
        QTest::addColumn<QString>("runtime"); // "open": a folder others may enter; "": none
        QTest::addColumn<QString>("inTemp");  // what the temporary folder holds under the old name
        // clang-format off
        QTest::newRow("runtime folder open to others") << "open" << "";
        QTest::newRow("no runtime folder") << "" << "";
        QTest::newRow("another user's folder in the temporary folder") << "" << "foreign";
        QTest::newRow("a link in the temporary folder") << "" << "link";
        // clang-format on
    }

    void fallbackFolderInTheUsersCache()
    {
        QFETCH(QString, runtime);
        QFETCH(QString, inTemp);
        QTemporaryDir tmp, cache, open;
        // Mode 0705 lets others read and enter the folder, which makes it unusable as a runtime
        // folder.
        QVERIFY(QFile::setPermissions(open.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                       QFile::ReadOther | QFile::ExeOther));
        // The name is built from the temporary folder and the effective uid, so the "foreign" and
        // "link" rows occupy exactly that name.
        const QString oldName = tmp.path() + QStringLiteral("/vantorkiv-%1").arg(::geteuid());
        if (inTemp == "foreign") {
            if (::geteuid() != 0)
                QSKIP("needs root to make a folder of another user");
            QVERIFY(QDir().mkpath(oldName));
            // Needs root; the folder is handed to uid and gid 65534 so that it belongs to somebody
            // else.
            QCOMPARE(::chown(QFile::encodeName(oldName).constData(), 65534, 65534), 0);
        } else if (inTemp == "link") {
            QVERIFY(QFile::link(_runtime.path(), oldName));
        }
        const QByteArray savedTmp = qgetenv("TMPDIR");
        const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
        qputenv("TMPDIR", QFile::encodeName(tmp.path()));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
        if (runtime == "open")
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(open.path()));
        else
            qunsetenv("XDG_RUNTIME_DIR");
        const QString folder = SingleInstance::runtimeFolder();
        const QString id = freshId();
        bool firstIsClient = true, secondIsClient = false;
        {
            // Both objects live in an inner scope, so they are destroyed before the environment is
            // restored; the second must find the first listening and become a client.
            SingleInstance first(id), second(id);
            firstIsClient = first.isClient();
            secondIsClient = second.isClient();
        }
        // The environment is restored before the comparisons, because a failing QCOMPARE returns
        // from the function and would leave it changed for later tests.
        qputenv("TMPDIR", savedTmp);
        qputenv("XDG_CACHE_HOME", savedCache);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(_runtime.path()));

        // Whatever the row, the result is the cache folder plus vantorkiv-run, created with mode
        // 0700.
        QCOMPARE(folder, cache.path() + QStringLiteral("/vantorkiv-run/"));
        QCOMPARE(modeOf(folder.chopped(1)), 0700);
        QVERIFY(!firstIsClient);
        QVERIFY(secondIsClient);
    }

    void fallbackFolderOfSomebodyElseIsRefused()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to make a folder of another user");
        QTemporaryDir cache;
        const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
        qunsetenv("XDG_RUNTIME_DIR");
        const QString foreign = cache.path() + QStringLiteral("/vantorkiv-run");
        QVERIFY(QDir().mkpath(foreign));
        QCOMPARE(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        // With another user's folder under that name, runtimeFolder returns an empty string
        // instead of using it.
        const QString refused = SingleInstance::runtimeFolder();
        // A link to a folder of ours is refused too.
        QVERIFY(QDir().rmdir(foreign));
        // The folder is replaced by a link to our own private folder, which must be refused as
        // well.
        QVERIFY(QFile::link(_runtime.path(), foreign));
        const QString viaLink = SingleInstance::runtimeFolder();
        qputenv("XDG_CACHE_HOME", savedCache);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(_runtime.path()));
        QCOMPARE(refused, QString());
        QCOMPARE(viaLink, QString());
    }

    void oneMessageWithAcknowledgement_data()
    {
        QTest::addColumn<QString>("message");
        QTest::newRow("quoted arguments") << "\"--upload\" \"a b.txt\" \"vantor://x\"";
        QTest::newRow("utf-8") << QString::fromUtf8("\"zażółć gęślą jaźń\" \"日本\"");
        // A 300000-byte message checks that long messages arrive whole, and the empty row checks
        // that an empty message is still delivered as a message.
        QTest::newRow("long") << QString(300000, QLatin1Char('x'));
        QTest::newRow("empty") << QString();
    }

    void oneMessageWithAcknowledgement()
    {
        QFETCH(QString, message);
        const QString id = freshId();
        SingleInstance server(id);
        QVERIFY(!server.isClient());
        QSignalSpy received(&server, &SingleInstance::messageReceived);
        AsyncDeliver d(SingleInstance::socketPath(id), message.toUtf8(), 30000);
        // A result of 1 means deliver returned true within 30 s; the text then arrives through
        // messageReceived, decoded from the UTF-8 that was sent.
        QCOMPARE(d.wait(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 30000);
        QCOMPARE(received.at(0).at(0).toString(), message);
        // The holder cannot send to itself.
        QVERIFY(!server.sendMessage(QStringLiteral("self"), 100));
    }

    void startWithoutArgumentsIsAReopenNotice()
    {
        const QString id = freshId();
        SingleInstance server(id);
        QVERIFY(!server.isClient());
        QSignalSpy received(&server, &SingleInstance::messageReceived);
        QSignalSpy reopened(&server, &SingleInstance::reopenRequested);
        std::atomic<int> result{-1};
        // gate runs on another thread because the server in this thread must answer it, and QTRY
        // keeps the event loop turning while it waits.
        std::thread gate([&] { result = SingleInstance::gate(id, QString(), 30000); });
        QTRY_VERIFY_WITH_TIMEOUT(result >= 0, 30000);
        gate.join();
        // Once the server is running, a gate with an empty message returns Running, and the server
        // raises reopenRequested instead of messageReceived.
        QCOMPARE(result.load(), int(SingleInstance::Running));
        QTRY_COMPARE_WITH_TIMEOUT(reopened.count(), 1, 30000);
        QCOMPARE(received.count(), 0);
    }

    void noArgumentListReadsAsTheReopenNotice_data()
    {
        QTest::addColumn<QString>("message");
        // What later starts send: quoted arguments, never a NUL.
        QTest::newRow("the word") << "reopen";
        QTest::newRow("quoted word") << "\"reopen\"";
        QTest::newRow("empty argument") << "\"\"";
        QTest::newRow("empty text") << QString();
        // Adding a space makes the text differ from the exact notice, so it must arrive as an
        // ordinary message.
        QTest::newRow("notice with more") << SingleInstance::reopenNotice() + " ";
    }
    void noArgumentListReadsAsTheReopenNotice()
    {
        QFETCH(QString, message);
        // None of the rows starts with NUL, so none of them can equal the notice; each must arrive
        // through messageReceived unchanged.
        QVERIFY(SingleInstance::reopenNotice().startsWith(QChar(0)));
        const QString id = freshId();
        SingleInstance server(id);
        QVERIFY(!server.isClient());
        QSignalSpy received(&server, &SingleInstance::messageReceived);
        QSignalSpy reopened(&server, &SingleInstance::reopenRequested);
        AsyncDeliver d(SingleInstance::socketPath(id), message.toUtf8(), 30000);
        QCOMPARE(d.wait(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 30000);
        QCOMPARE(received.at(0).at(0).toString(), message);
        QCOMPARE(reopened.count(), 0);
    }

    void secondObjectIsClient()
    {
        const QString id = freshId();
        SingleInstance server(id);
        QVERIFY(!server.isClient());
        SingleInstance other(id);
        QVERIFY(other.isClient());
        QVERIFY(!other.isListening());
    }

    // When nobody is running, gate returns NotRunning and keeps the lock it took, so a later
    // object in the same process becomes the listening server rather than a client.
    void gateClaimsTheLockForTheLaterPeer()
    {
        const QString id = freshId();
        QCOMPARE(SingleInstance::gate(id, QStringLiteral("x"), 1000), SingleInstance::NotRunning);
        SingleInstance peer(id);
        QVERIFY(!peer.isClient());
        QVERIFY(peer.isListening());
    }

    void lockOfAnEndedProcessIsFree()
    {
        const QString id = freshId();
        // The child holds the lock but never listens, so with a 300 ms timeout the gate returns
        // DeliveryFailed for both an empty message and a real one.
        const pid_t child = lockingChild(id);
        QVERIFY(child > 0);
        // Held, nobody listens: neither a message nor the reopen notice of a
        // start without arguments is taken.
        QCOMPARE(SingleInstance::gate(id, QString(), 300), SingleInstance::DeliveryFailed);
        QCOMPARE(SingleInstance::gate(id, QStringLiteral("m"), 300), SingleInstance::DeliveryFailed);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        // After SIGKILL and waitpid the lock of the ended process is free again, and the new
        // object becomes the server.
        SingleInstance peer(id);
        QVERIFY(!peer.isClient());
    }

    void staleSocketIsReplaced()
    {
        const QString id = freshId();
        const QByteArray path = QFile::encodeName(SingleInstance::socketPath(id));
        // A socket file nobody listens on, as a crashed instance leaves it.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        struct sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        qstrncpy(addr.sun_path, path.constData(), sizeof addr.sun_path);
        // bind leaves a socket file behind, and because nobody calls listen on it, connections to
        // it fail; the server must replace it and listen on the same path.
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
        QVERIFY(QFile::exists(QFile::decodeName(path)));

        SingleInstance server(id);
        QVERIFY(!server.isClient());
        QVERIFY(server.isListening());
        QSignalSpy received(&server, &SingleInstance::messageReceived);
        AsyncDeliver d(QFile::decodeName(path), "after", 30000);
        QCOMPARE(d.wait(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 30000);
    }

    void brokenPeersAreDropped()
    {
        const QString id = freshId();
        SingleInstance server(id);
        QVERIFY(!server.isClient());
        QSignalSpy received(&server, &SingleInstance::messageReceived);
        const QByteArray path = QFile::encodeName(SingleInstance::socketPath(id));
        // Connects, sends the bytes and closes without waiting for any answer; MSG_NOSIGNAL keeps
        // the test from receiving SIGPIPE if the server has already closed its end.
        auto rawSend = [&](const QByteArray& bytes) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            struct sockaddr_un addr = {};
            addr.sun_family = AF_UNIX;
            qstrncpy(addr.sun_path, path.constData(), sizeof addr.sun_path);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
                (void)::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
            ::close(fd);
        };
        // Four 0xff bytes read as the length give 4294967295, which the server refuses with this
        // warning; it is registered before sending so that the warning is expected rather than
        // reported.
        QTest::ignoreMessage(QtWarningMsg, "SingleInstance: message of 4294967295 bytes refused");
        rawSend(QByteArray("\xff\xff\xff\xff", 4) + "too long");
        // This header announces more bytes than the three that follow before the connection
        // closes, so the message arrives cut short.
        rawSend(QByteArray("\x00\x00\x00\x10", 4) + "cut");
        // The wait gives the server time to handle both connections; neither may raise
        // messageReceived, and a proper delivery afterwards must still succeed.
        QTest::qWait(200);
        QCOMPARE(received.count(), 0);
        AsyncDeliver d(QFile::decodeName(path), "still fine", 30000);
        QCOMPARE(d.wait(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 30000);
        QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("still fine"));
    }

    // Runs only as root; the folder sits under /tmp so that another user can get through its
    // parent folders.
    void otherUsersCannotSend()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to act as another user");
        // A runtime folder whose parents another user may pass through.
        QTemporaryDir runtime(QStringLiteral("/tmp/vk-si-XXXXXX"));
        QVERIFY(runtime.isValid());
        QVERIFY(::chmod(QFile::encodeName(runtime.path()).constData(), 0700) == 0);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        const QString id = freshId();
        SingleInstance server(id);
        const QString path = SingleInstance::socketPath(id);
        const bool client = server.isClient();
        // The environment is restored right after the server and its path are obtained, before any
        // check could return early.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(_runtime.path()));
        QVERIFY(path.startsWith(runtime.path()));
        QVERIFY(!client);
        QSignalSpy received(&server, &SingleInstance::messageReceived);

        // The child sets its group first, since once its uid has dropped it can no longer change
        // the group; it exits with 2 if dropping fails and with deliver's result otherwise, and
        // uses _exit so that no exit handlers run in the forked copy. The parent polls with
        // WNOHANG and qWait so that the server here can still answer, and returns the exit code,
        // or -1 if the child did not exit normally.
        auto asNobody = [&]() -> int {
            const pid_t pid = ::fork();
            if (pid == 0) {
                if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                    ::_exit(2);
                ::_exit(SingleInstance::deliver(path, "from nobody", 2000) ? 1 : 0);
            }
            int status = 0;
            while (::waitpid(pid, &status, WNOHANG) == 0)
                QTest::qWait(10);
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        };
        // The private folder keeps the socket out of reach.
        QCOMPARE(asNobody(), 0);
        // Even with the folder and the socket opened up, the listener checks
        // who is connecting.
        QVERIFY(::chmod(QFile::encodeName(runtime.path()).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0777) == 0);
        // Even with the folder and socket opened up, the server checks who is connecting and
        // refuses the connection with this warning, so nothing is received.
        QTest::ignoreMessage(QtWarningMsg, "SingleInstance: connection of another user refused");
        const int result = asNobody();
        QCOMPARE(result, 0);
        QTest::qWait(100);
        QCOMPARE(received.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
