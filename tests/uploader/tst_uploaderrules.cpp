// vk-test-labels: integration gui
// The upload runner's rules against the local stand-in, beyond the whole
// uploads: retries of a server that cuts every post part way, each
// account's own queue file and default folder, an upload interrupted by a
// logout that resumes only once the next session's folder tree is there,
// and a long removal that lets events run every hundred rows.

#include "uploaderfixture.h"

#include "kivfolder.h"
#include "netreqfilelist.h"

#include <QCoreApplication>
#include <QEvent>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <functional>
#include <memory>

using namespace UploaderFixture;

namespace {

// Handles one event per pass of the event loop (it posts the next one while
// it handles the current one) and notes what `probe` says each time: which
// values are seen tells when the loop ran.
class EventPacer : public QObject
{
public:
    explicit EventPacer(std::function<int()> probe) : _probe(std::move(probe))
    {
        QCoreApplication::postEvent(this, new QEvent(kType));
    }
    void stop() { _running = false; }
    QSet<int> seen;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != kType)
            return QObject::event(e);
        seen.insert(_probe());
        if (_running)
            QCoreApplication::postEvent(this, new QEvent(kType));
        return true;
    }

private:
    static constexpr QEvent::Type kType = QEvent::Type(QEvent::User + 25);
    std::function<int()> _probe;
    bool _running = true;
};

} // namespace

class TestUploaderRules : public QObject, public ProtoSuite
{
    Q_OBJECT

    std::unique_ptr<TestUploader> _window;
    QTemporaryDir _data;

    TestUploader* start(const QVariantMap& settings = QVariantMap())
    {
        setUpCase(settings);
        ProbeProto* proto = loggedIn();
        if (!proto || !QTest::qWaitFor([proto] { return proto->isQueuingPossible(); }, 20000))
            return nullptr;
        _window.reset(new TestUploader);
        _window->setNetProtoKiv(proto);
        _window->loggedChanged(true);
        return _window.get();
    }

    bool switchAccount(const QString& login)
    {
        ProbeProto* proto = _proto.get();
        proto->logout();
        if (!QTest::qWaitFor([proto] { return !proto->isLogged(); }, 20000))
            return false;
        proto->setUser(login, login);
        proto->login();
        return QTest::qWaitFor([proto] { return proto->isLogged() && proto->isQueuingPossible(); }, 30000);
    }

    QByteArray storedSha(qint64 fileId) { return sha256(storedPath(fileId)); }

    // The calls of the given actions since `since`: (action, time in s).
    QList<QPair<QString, double>> calls(qint64 since, const QStringList& actions)
    {
        QList<QPair<QString, double>> out;
        for (const QJsonValue& v : _svc.calls(QString(), QString(), since)) {
            const QJsonObject c = v.toObject();
            const QString action = c.value(QStringLiteral("action")).toString();
            if (actions.contains(action))
                out << qMakePair(action, c.value(QStringLiteral("time")).toDouble());
        }
        return out;
    }

    static QStringList storedIds(const QString& queueFile)
    {
        NetReqFileList list;
        QStringList ids;
        if (list.read(queueFile))
            for (const NetReqFile& f : list)
                ids << QString::number(f.fileLinkId());
        return ids;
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
        for (const char* name : {"/queue-upload-1.ini", "/queue-upload-2.ini"})
            QFile::remove(AppInfo::datalocation + QLatin1String(name));
        tearDownCase();
    }

    // Every post is cut part way, the bytes before the cut kept: each
    // attempt resumes further on, so the error count starts again each time
    // (no new token even past send-retry-max errors), while every attempt
    // still waits its pause after the error before it.
    void partWayDropsFollowTheRetryRules()
    {
        TestUploader* w = start({{QStringLiteral("network/send-retry-count"), 2},
                                 {QStringLiteral("network/send-retry-break"), 2},
                                 {QStringLiteral("network/send-retry-max"), 4},
                                 {QStringLiteral("network/upload-retry-delay"), 1}});
        QVERIFY(w);
        const QString path = file(QStringLiteral("cutoff.bin"), 30000);
        _svc.addFault(QStringLiteral("upload:cutoff.bin"), QStringLiteral("cut"), QStringLiteral("6000"));
        const qint64 since = _svc.lastCallId();
        const NetReqFile item = w->queue(path, demoUploadsFolder());
        w->runner()->slotAvailable();
        QTRY_VERIFY_WITH_TIMEOUT(item.state() == NetReqFile::Transmited || item.state() == NetReqFile::Error,
                                 120000);
        _svc.clearFaults();
        QCOMPARE(int(item.state()), int(NetReqFile::Transmited));
        QCOMPARE(storedSha(item.fileLinkId()), sha256(path));

        const auto seen = calls(since, {QStringLiteral("UploadToken"), QStringLiteral("check")});
        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen.first().first, QStringLiteral("UploadToken"));
        int tokens = 0;
        for (const auto& c : seen)
            tokens += c.first == QLatin1String("UploadToken");
        QCOMPARE(tokens, 1);
        // More attempts than send-retry-max allows errors in a row.
        QVERIFY2(seen.size() > 5, qPrintable(QString::number(seen.size())));
        for (int i = 1; i < seen.size(); ++i)
            QVERIFY2(seen.at(i).second - seen.at(i - 1).second >= 0.9,
                     qPrintable(QStringLiteral("attempt %1 after %2 s")
                                    .arg(i)
                                    .arg(seen.at(i).second - seen.at(i - 1).second)));
    }

    // Each account has its own queue file and its own default folder; a
    // switch back finds both as they were.
    void accountsKeepTheirOwnQueuesAndFolders()
    {
        TestUploader* w = start();
        QVERIFY(w);
        w->setCurrentFolder(demoUploadsFolder());
        const NetReqFile demoItem =
            w->queue(file(QStringLiteral("demo-waits.bin"), 100), demoUploadsFolder(), NetReqFile::Paused);
        w->view()->_fileModel->writeList(true);
        const QString demoQueue = w->queueIniFileName();

        QVERIFY(switchAccount(QStringLiteral("friend")));
        QCOMPARE(w->view()->fileCount(), 0);
        const KivFolder* shared = _proto->rootFolder()->folder(QStringLiteral("Shared"));
        QVERIFY(shared);
        const int friendFolder = shared->id();
        QVERIFY(friendFolder != demoUploadsFolder());
        w->setCurrentFolder(friendFolder);
        const NetReqFile friendItem =
            w->queue(file(QStringLiteral("friend-waits.bin"), 100), friendFolder, NetReqFile::Paused);
        w->view()->_fileModel->writeList(true);
        const QString friendQueue = w->queueIniFileName();
        QVERIFY(friendQueue != demoQueue);
        QCOMPARE(_conf->ini()->getInt("data-2", "default-folder-id", -1), friendFolder);
        QCOMPARE(_conf->ini()->getInt("data-1", "default-folder-id", -1), demoUploadsFolder());

        QVERIFY(switchAccount(QStringLiteral("demo")));
        QTRY_COMPARE_WITH_TIMEOUT(w->currentFolder().id, demoUploadsFolder(), 20000);
        QCOMPARE(w->queueIniFileName(), demoQueue);
        QCOMPARE(w->view()->fileCount(), 1);
        QVERIFY(!w->row(demoItem.fileLinkId()).isNull());
        QCOMPARE(storedIds(demoQueue), QStringList{QString::number(demoItem.fileLinkId())});
        QCOMPARE(storedIds(friendQueue), QStringList{QString::number(friendItem.fileLinkId())});

        QVERIFY(switchAccount(QStringLiteral("friend")));
        QTRY_COMPARE_WITH_TIMEOUT(w->currentFolder().id, friendFolder, 20000);
        QCOMPARE(w->view()->fileCount(), 1);
        QVERIFY(!w->row(friendItem.fileLinkId()).isNull());
    }

    // A logout during an upload keeps it Queued with its address; when the
    // account's next session starts without a folder tree, nothing starts
    // before the tree is in, then the upload resumes at its address.
    void resumesOnceTheFolderTreeIsThere()
    {
        TestUploader* w = start();
        QVERIFY(w);
        const QString path = file(QStringLiteral("interrupted.bin"), 1500000);
        _svc.addFault(QStringLiteral("upload:interrupted.bin"), QStringLiteral("throttle"),
                      QStringLiteral("200000"), 1);
        const NetReqFile item = w->queue(path, demoUploadsFolder());
        w->runner()->slotAvailable();
        QTRY_VERIFY_WITH_TIMEOUT(item.state() == NetReqFile::Transmiting && !item.directUrl().isEmpty() &&
                                     item.bytesTransmited() > 0,
                                 60000);
        const QString address = item.directUrl();
        ProbeProto* proto = _proto.get();
        proto->logout();
        QTRY_VERIFY_WITH_TIMEOUT(!proto->isLogged(), 20000);
        QCOMPARE(int(item.state()), int(NetReqFile::Queued));
        QCOMPARE(item.directUrl(), address);
        auto storedQueued = [&] {
            NetReqFileList stored;
            return stored.read(w->queueIniFileName()) && stored.size() == 1 &&
                   stored.first().state() == NetReqFile::Queued && stored.first().directUrl() == address;
        };
        QTRY_VERIFY_WITH_TIMEOUT(storedQueued(), 20000);

        // Another account in between: the next session of this one starts
        // without a folder tree, and the stand-in holds that tree back.
        QVERIFY(switchAccount(QStringLiteral("friend")));
        QCOMPARE(w->view()->fileCount(), 0);
        proto->logout();
        QTRY_VERIFY_WITH_TIMEOUT(!proto->isLogged(), 20000);
        _svc.addFault(QStringLiteral("Folders"), QStringLiteral("hang"));
        const qint64 since = _svc.lastCallId();
        QVERIFY(loginDemo(proto));
        QVERIFY(!proto->isQueuingPossible());
        const NetReqFile again = w->row(item.fileLinkId());
        QVERIFY(!again.isNull());
        QCOMPARE(again.directUrl(), address);
        // The tree request is out: the session is as far as it gets
        // without its answer.
        auto treeAsked = [proto] {
            for (const NetReplyData& r : proto->pendingMessages())
                if (r.getString("soap:method") == QLatin1String("Folders"))
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(treeAsked(), 20000);
        w->runner()->slotAvailable();
        QCOMPARE(int(again.state()), int(NetReqFile::Queued));
        QVERIFY(calls(since, {QStringLiteral("UploadToken"), QStringLiteral("check")}).isEmpty());

        _svc.clearFaults();
        QTRY_VERIFY_WITH_TIMEOUT(proto->isQueuingPossible(), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(again.state(), NetReqFile::Transmited, 90000);
        QCOMPARE(storedSha(again.fileLinkId()), sha256(path));
        const auto seen = calls(since, {QStringLiteral("UploadToken"), QStringLiteral("check")});
        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen.first().first, QStringLiteral("check"));
        for (const auto& c : seen)
            QVERIFY(c.first != QLatin1String("UploadToken"));
    }

    // Removing many rows lets pending events run after every hundred rows,
    // and only then.
    void removalLetsEventsRunEveryHundredRows()
    {
        TestUploader* w = start({{QStringLiteral("uploader/global-pause"), true}});
        QVERIFY(w);
        const QString path = file(QStringLiteral("many.bin"), 10);
        const int count = 350;
        NetReqFileList items;
        for (int i = 0; i < count; ++i)
            items << w->queue(path, demoUploadsFolder(), NetReqFile::Paused);
        QCOMPARE(w->session().sessionFiles.size(), count);
        const int before = w->session().sessionFiles.size();
        EventPacer pacer([w, before] { return before - w->session().sessionFiles.size(); });
        ModalBox::answer(QDialogButtonBox::Yes);
        w->doQueueAction(QStringLiteral("remove"), items);
        pacer.stop();
        QCOMPARE(w->view()->fileCount(), 0);
        // Seen while the rows went: the counts at which events ran (0 is
        // the confirmation box's own loop).
        QSet<int> during = pacer.seen;
        during.remove(0);
        during.remove(count);
        QCOMPARE(during, (QSet<int>{100, 200, 300}));
    }
};

QTEST_MAIN(TestUploaderRules)
#include "tst_uploaderrules.moc"
