// vk-test-labels: integration
// Folder actions against the local stand-in of the service: the whole tree
// fetched and merged, folders added, renamed, moved by a drop and removed
// (also the forced removal of a folder that is not empty), the stamp rules,
// the refresh of an account without stamps, folder trees created one
// "AddFolder" at a time, merged with existing folders, cancelled half way or
// while a step hangs, failing at the k-th step or at a refused name, and
// ended by a logout while a step gets no answer; folder files, a folder link,
// a playlist saved as a folder, and changes behind the client's back.

#include "foldermodel.h"
#include "kivfolder.h"
#include "localservicerunner.h"
#include "protofixture.h"
#include "settings.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

const char* const kFixture = R"(
account demo password=demo id=1 name=Demo root=Demo
folder /A
folder /A/Sub
folder /B
folder /Music
folder /Full
file /Music/a.wav wav=1
file /Music/b.wav wav=1
file /Full/x.txt text=hello
account plain password=plain id=2 name=Plain stamps=0
folder /X
)";

// Ids by the fixture's order (the root of demo is 1001).
enum { A = 1002, Sub = 1003, B = 1004, Music = 1005, Full = 1006 };

void collect(const QJsonObject& folder, const QString& prefix, QStringList* out)
{
    for (const QJsonValue& v : folder.value(QStringLiteral("folders")).toArray()) {
        const QJsonObject child = v.toObject();
        const QString path = prefix + QLatin1Char('/') + child.value(QStringLiteral("name")).toString();
        out->append(path);
        collect(child, path, out);
    }
}

// "/A/Sub" style paths of the client's tree, below the root.
void collect(const KivFolder* folder, const QString& prefix, QStringList* out)
{
    for (const KivFolder* child : folder->childList) {
        const QString path = prefix + QLatin1Char('/') + child->name();
        out->append(path);
        collect(child, path, out);
    }
}

} // namespace

class TestFolderActions : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir _fixtureDir;
    QString _fixture;
    std::unique_ptr<LocalServiceRunner> _svc;
    std::unique_ptr<FakeShell> _shell;
    std::unique_ptr<TempConf> _conf;
    std::unique_ptr<ProbeProto> _proto;
    FolderModel* _model = nullptr;
    std::unique_ptr<QAbstractItemModelTester> _tester;

    QStringList serviceTree(const QString& login = QStringLiteral("demo"))
    {
        QStringList out;
        collect(_svc->control(QStringLiteral("tree"), QUrlQuery({{"login", login}}), false).object(),
                QString(), &out);
        out.sort();
        return out;
    }
    QStringList clientTree()
    {
        QStringList out;
        collect(_proto->rootFolder(), QString(), &out);
        out.sort();
        return out;
    }
    // The service's record of one folder by the client's id.
    QJsonObject serviceFolder(int id)
    {
        QList<QJsonObject> todo{
            _svc->control(QStringLiteral("tree"), QUrlQuery({{"login", "demo"}}), false).object()};
        while (!todo.isEmpty()) {
            const QJsonObject f = todo.takeFirst();
            if (f.value(QStringLiteral("clientId")).toInt() == id)
                return f;
            for (const QJsonValue& v : f.value(QStringLiteral("folders")).toArray())
                todo.append(v.toObject());
        }
        return QJsonObject();
    }
    qint64 serviceStamp(const QString& login = QStringLiteral("demo"))
    {
        const QJsonObject a = _svc->account(login);
        for (const QString& key : {QStringLiteral("folderModifyTime"), QStringLiteral("stamp")})
            if (a.contains(key))
                return qint64(a.value(key).toDouble());
        return -1;
    }
    int callCount(const QString& action, qint64 since)
    {
        return _svc->calls(action, QString(), since).size();
    }
    void behindTheBack(const QUrlQuery& query)
    {
        QUrlQuery q = query;
        q.addQueryItem(QStringLiteral("login"), QStringLiteral("demo"));
        _svc->control(QStringLiteral("tree"), q);
    }
    // Logs in and waits for the first tree and the first poll. The poll
    // must be in: answered late, after a case's own action, its newer stamp
    // would ask for the whole tree.
    void loginAndLoad(const QString& user = QStringLiteral("demo"))
    {
        QSignalSpy available(_proto.get(), &NetProtoKiv::foldersAvailable);
        _proto->setUser(user, user);
        QSignalSpy logged(_proto.get(), &NetModule::logged);
        _proto->login();
        QVERIFY(logged.wait(15000));
        QVERIFY(available.count() > 0 || available.wait(15000));
        QTRY_VERIFY_WITH_TIMEOUT(_proto->routedCount(QStringLiteral("CheckEvents")) >= 1, 15000);
    }
    // Waits until nothing of the folder actions is on its way.
    bool settle(int timeoutMs = 15000)
    {
        QElapsedTimer t;
        t.start();
        while (_proto->waitingForFolders() > 0 && t.elapsed() < timeoutMs)
            QTest::qWait(20);
        return _proto->waitingForFolders() == 0;
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<NetReqFileList>("NetReqFileList");
        _fixture = LocalServiceRunner::writeFixture(_fixtureDir.path(), kFixture);
    }

    void init()
    {
        // Each case starts from the fixture's state, with a fresh data folder.
        _svc.reset(new LocalServiceRunner(_fixture));
        QVERIFY2(_svc->start(), qPrintable(_svc->errorString()));
        _shell.reset(new FakeShell);
        QVariantMap values = _svc->clientSettings();
        values.insert(QStringLiteral("proto-kiv/check-events-period"), 300);
        _conf.reset(new TempConf(values));
        _proto.reset(new ProbeProto(QStringLiteral("vantor.test")));
        _model = _proto->folderModel();
        _tester.reset(
            new QAbstractItemModelTester(_model, QAbstractItemModelTester::FailureReportingMode::QtTest));
    }

    void cleanup()
    {
        _tester.reset();
        _proto.reset();
        _conf.reset();
        _shell.reset();
        _svc.reset();
    }

    void wholeTreeFetchedAndMerged()
    {
        QSignalSpy queuing(_proto.get(), &NetProtoKiv::queuingPossible);
        loginAndLoad();
        QCOMPARE(clientTree(), serviceTree());
        QCOMPARE(clientTree(), QStringList({"/A", "/A/Sub", "/B", "/Full", "/Music"}));
        QCOMPARE(_model->index(0, 0).data().toString(), QStringLiteral("Demo"));
        QCOMPARE(_proto->rootFolder()->drommelId(), 1);
        QVERIFY(_proto->rootFolder()->folderModifyTime > 0);
        QVERIFY(!_proto->refreshFoldersTimer());
        QVERIFY(_proto->isQueuingPossible());
        QVERIFY(!queuing.isEmpty() && queuing.last().at(0).toBool());
    }

    // Add, rename, move by a drop and remove; with stamps, the client's own
    // actions need no tree of the whole account.
    void folderActions()
    {
        loginAndLoad();
        QVERIFY(settle());
        const qint64 since = _svc->lastCallId();
        QSignalSpy finished(_proto.get(), &NetProtoKiv::folderOperationFinished);
        QSignalSpy failed(_proto.get(), &NetProtoKiv::folderOperationFailed);

        const int pseudo = _model->newFolder(_model->index(A), QStringLiteral("New"));
        QVERIFY(pseudo < -1);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
        QVERIFY(!_proto->rootFolder()->folder(pseudo));
        QVERIFY(_proto->rootFolder()->folderByPath(QStringLiteral("/A/New")));

        QVERIFY(_model->setData(_model->index(B), QStringLiteral("Bee")));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 15000);

        FolderModelMimeData drag(QList<int>() << B);
        QVERIFY(_model->dropMimeData(&drag, Qt::CopyAction, -1, 0, _model->index(A)));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 3, 15000);

        QVERIFY(_model->removeFolder(_model->index(Sub)));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 4, 15000);
        QVERIFY(settle());
        QCOMPARE(failed.count(), 0);
        QCOMPARE(serviceTree(), QStringList({"/A", "/A/Bee", "/A/New", "/Full", "/Music"}));
        QTRY_COMPARE_WITH_TIMEOUT(clientTree(), serviceTree(), 15000);
        QCOMPARE(_proto->rootFolder()->folderModifyTime, serviceStamp());
        // Only the drop asked for a tree: the moved folder's new parent
        // (again when its first answer could predate the move).
        const QJsonArray folders = _svc->calls(QStringLiteral("Folders"), QString(), since);
        QVERIFY(!folders.isEmpty());
        for (const QJsonValue& call : folders) {
            const QJsonObject args = call.toObject().value(QStringLiteral("args")).toObject();
            QCOMPARE(args.value(QStringLiteral("folderId")).toString(), QString::number(A));
        }
        QCOMPARE(_model->messageCount(), 0);
    }

    // Options change through the model; the password is sent only when it
    // changes.
    void optionsChanged()
    {
        loginAndLoad();
        QVERIFY(settle());
        QSignalSpy modified(_proto.get(), &NetProtoKiv::folderModified);
        QVERIFY(_model->setData(_model->index(B), true, FolderModel::HiddenRole));
        QVERIFY(modified.wait(15000));
        KivFolderModifyInfo info(_proto->rootFolder()->folder(A));
        info.password = QStringLiteral("secret");
        QVERIFY(_model->setData(A, info));
        QTRY_COMPARE_WITH_TIMEOUT(modified.count(), 2, 15000);
        const QJsonObject a = serviceFolder(A), b = serviceFolder(B);
        QVERIFY(b.value(QStringLiteral("hidden")).toBool());
        QCOMPARE(a.value(QStringLiteral("password")).toString(), QStringLiteral("secret"));
        QVERIFY(_proto->rootFolder()->folder(B)->info.hidden);
        QVERIFY(_proto->rootFolder()->folder(A)->hasPassword());
        QVERIFY(_model->flags(_model->index(A)) & Qt::ItemIsEnabled);
        QCOMPARE(_proto->rootFolder()->folderModifyTime, serviceStamp());
    }

    // An options change the service refuses is reported with its reason;
    // the folder keeps its options and is usable again.
    void refusedOptionsChange_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        // The service's own words, where it gives them.
        // clang-format off
        QTest::newRow("service's message") << "status" << "Folders of this account are read-only." << "B" << "Folders of this account are read-only.";
        // The stand-in's own refusal, a status without words.
        QTest::newRow("refused name") << "" << "" << "B:2" << "The service does not accept this folder name.";
        QTest::newRow("folder gone") << "gone" << "" << "B" << "The folder no longer exists.";
        // clang-format on
    }
    void refusedOptionsChange()
    {
        QFETCH(QString, mode);
        QFETCH(QString, message);
        QFETCH(QString, name);
        QFETCH(QString, reason);
        loginAndLoad();
        QVERIFY(settle());
        KivFolderModifyInfo info(_proto->rootFolder()->folder(B));
        if (mode == QLatin1String("gone"))
            behindTheBack(QUrlQuery({{"op", "delete"}, {"folder", QString::number(B)}, {"stamp", "0"}}));
        else if (!mode.isEmpty())
            _svc->addFault(QStringLiteral("ModifyFolder"), mode, QStringLiteral("AccessDenied"), 1, message);
        QSignalSpy failed(_proto.get(), &NetProtoKiv::folderOperationFailed);
        QSignalSpy modified(_proto.get(), &NetProtoKiv::folderModified);
        info.name = name;
        info.hidden = true;
        info.adult = true;
        info.password = QStringLiteral("secret");
        QVERIFY(_model->setData(B, info));
        QVERIFY(failed.wait(15000));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toString(),
                 QStringLiteral("Could not change the options of folder B.\n") + reason);
        QCOMPARE(failed.at(0).at(1).toInt(), int(B));
        QVERIFY(modified.isEmpty());
        // The old values stay, and the folder is usable again; then the
        // tree that follows brings the service's own.
        const KivFolder* b = _proto->rootFolder()->folder(B);
        QVERIFY(b);
        QCOMPARE(b->name(), QStringLiteral("B"));
        QVERIFY(!b->info.hidden && !b->info.adult && !b->hasPassword());
        QVERIFY(_model->flags(_model->index(B)) & Qt::ItemIsEnabled);
        QTRY_COMPARE_WITH_TIMEOUT(clientTree(), serviceTree(), 15000);
        if (mode != QLatin1String("gone"))
            QVERIFY(!serviceFolder(B).value(QStringLiteral("hidden")).toBool());
    }

    // A folder that is not empty is refused first; the browser's forced
    // removal then goes through.
    void forcedRemoval()
    {
        loginAndLoad();
        QSignalSpy forcibly(_proto.get(), &NetProtoKiv::folderRemoveForcibly);
        QSignalSpy removed(_proto.get(), &NetProtoKiv::folderRemoved);
        QVERIFY(_model->removeFolder(_model->index(Full)));
        QVERIFY(forcibly.wait(15000));
        QCOMPARE(forcibly.at(0).at(0).toInt(), int(Full));
        QVERIFY(_proto->rootFolder()->folder(Full)->removing);
        _proto->sendFolderRemove(Full, true);
        QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, 15000);
        QVERIFY(!_proto->rootFolder()->folder(Full));
        QVERIFY(!serviceTree().contains(QStringLiteral("/Full")));
    }

    // A refused rename is reported and never removes the folder.
    void refusedRenameKeepsTheFolder()
    {
        loginAndLoad();
        QVERIFY(settle());
        _svc->addFault(QStringLiteral("RenameFolder"), QStringLiteral("status"),
                       QStringLiteral("NotEmptyOrNotExistsFolder"), 1);
        QSignalSpy forcibly(_proto.get(), &NetProtoKiv::folderRemoveForcibly);
        QSignalSpy failed(_proto.get(), &NetProtoKiv::folderOperationFailed);
        QVERIFY(_model->setData(_model->index(Full), QStringLiteral("Other")));
        QVERIFY(failed.wait(15000));
        QCOMPARE(failed.at(0).at(0).toString(),
                 QStringLiteral(
                     "Could not rename folder Full to Other.\nScripted status NotEmptyOrNotExistsFolder"));
        QCOMPARE(forcibly.count(), 0);
        // The tree that follows brings the service's name back.
        QTRY_COMPARE_WITH_TIMEOUT(clientTree(), serviceTree(), 15000);
        QVERIFY(serviceTree().contains(QStringLiteral("/Full")));
    }

    // A change elsewhere: the next action's previous stamp differs, and the
    // whole tree is fetched.
    void stampOfAnotherChange()
    {
        loginAndLoad();
        QVERIFY(settle());
        behindTheBack(QUrlQuery({{"op", "add"}, {"parent", "0"}, {"name", "Elsewhere"}}));
        const qint64 since = _svc->lastCallId();
        QSignalSpy finished(_proto.get(), &NetProtoKiv::folderOperationFinished);
        QVERIFY(_model->setData(_model->index(Music), QStringLiteral("Tunes")));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
        QVERIFY(_svc->waitForCalls(QStringLiteral("Folders"), 1, since));
        QTRY_COMPARE_WITH_TIMEOUT(clientTree(), serviceTree(), 15000);
        QVERIFY(clientTree().contains(QStringLiteral("/Elsewhere")));
        QTRY_COMPARE_WITH_TIMEOUT(_proto->rootFolder()->folderModifyTime, serviceStamp(), 15000);
    }

    void changesBehindTheBackAfterThePoll()
    {
        loginAndLoad();
        QVERIFY(settle());
        behindTheBack(QUrlQuery({{"op", "rename"}, {"folder", QString::number(B)}, {"name", "Renamed"}}));
        behindTheBack(QUrlQuery({{"op", "move"}, {"folder", QString::number(Sub)}, {"parent", "0"}}));
        QVERIFY(!clientTree().contains(QStringLiteral("/Renamed")));
        QSignalSpy available(_proto.get(), &NetProtoKiv::foldersAvailable);
        _proto->sendCheckEvents();
        QVERIFY(available.wait(15000));
        QCOMPARE(clientTree(), serviceTree());
        QVERIFY(clientTree().contains(QStringLiteral("/Renamed")));
        QVERIFY(clientTree().contains(QStringLiteral("/Sub")));
    }

    // Without stamps the tree is fetched again by a timer.
    void refreshWithoutStamps()
    {
        loginAndLoad(QStringLiteral("plain"));
        QCOMPARE(_proto->rootFolder()->folderModifyTime, 0);
        QVERIFY(_proto->refreshFoldersTimer());
        QCOMPARE(_proto->refreshFoldersTimer()->interval(),
                 Settings::protoKivRefreshFoldersPeriod.defaultValue() * 1000);
        QVERIFY(settle());
        _svc->control(QStringLiteral("tree"),
                      QUrlQuery({{"login", "plain"}, {"op", "add"}, {"parent", "0"}, {"name", "Late"}}));
        QSignalSpy available(_proto.get(), &NetProtoKiv::foldersAvailable);
        // What the timer runs.
        _proto->refreshFolders();
        QVERIFY(available.wait(15000));
        QCOMPARE(clientTree(), serviceTree(QStringLiteral("plain")));
        QVERIFY(clientTree().contains(QStringLiteral("/Late")));
    }

    void folderTreeCreated()
    {
        loginAndLoad();
        QVERIFY(settle());
        const qint64 since = _svc->lastCallId();
        NetProtoKiv::CreateFolderList list;
        list << NetProtoKiv::CreateFolderElem(0, "a/b/c", -1)
             << NetProtoKiv::CreateFolderElem(A, "Sub/d", -1);
        QSignalSpy done(_proto.get(), &NetProtoKiv::createFolderTreeDone);
        QVERIFY(!_proto->createFolderTree(list).isNull());
        QCOMPARE(_proto->rootFolder()->folderByPath(QStringLiteral("/a/b/c"))->id() < -1, true);
        QVERIFY(done.wait(20000));
        QVERIFY(settle());
        const QJsonArray adds = _svc->calls(QStringLiteral("AddFolder"), QString(), since);
        QCOMPARE(adds.size(), 4);
        QVERIFY(serviceTree().contains(QStringLiteral("/a/b/c")));
        QVERIFY(serviceTree().contains(QStringLiteral("/A/Sub/d")));
        QCOMPARE(clientTree(), serviceTree());
        QVERIFY(_proto->rootFolder()->folderByPath(QStringLiteral("/a/b/c"))->id() > 0);
    }

    void folderTreeCancelledHalfWay()
    {
        loginAndLoad();
        QVERIFY(settle());
        NetProtoKiv::CreateFolderList list;
        list << NetProtoKiv::CreateFolderElem(0, "p/q/r/s", -1);
        NetReplyData first = _proto->createFolderTree(list);
        first.set("uploader:scanStamp", 4242);
        int cancelled = 0;
        // Cancelled once the first answer has sent the second "AddFolder".
        connect(
            _proto.get(), &NetProtoKiv::replaceFolderPseudoId, this,
            [&] {
                if (!cancelled++)
                    _proto->requestCancelAddFolderTree(4242);
            },
            Qt::QueuedConnection);
        QSignalSpy failed(_proto.get(), &NetProtoKiv::createFolderTreeFailed);
        QSignalSpy done(_proto.get(), &NetProtoKiv::createFolderTreeDone);
        QVERIFY(failed.wait(20000));
        QVERIFY(settle());
        QCOMPARE(done.count(), 0);
        // The second folder was on its way and is created; nothing after it.
        QTRY_VERIFY_WITH_TIMEOUT(serviceTree().contains(QStringLiteral("/p/q")), 15000);
        QVERIFY(!serviceTree().contains(QStringLiteral("/p/q/r")));
        QVERIFY(_proto->rootFolder()->folderByPath(QStringLiteral("/p/q"))->id() > 0);
        QVERIFY(_proto->cancelledFolderTrees().isEmpty());
    }

    // Folders that exist already are taken at once by their pseudo ids; only
    // what is missing is created.
    void folderTreeMerged()
    {
        loginAndLoad();
        QVERIFY(settle());
        QSignalSpy replaced(_proto.get(), &NetProtoKiv::replaceFolderPseudoId);
        NetProtoKiv::CreateFolderList list;
        list << NetProtoKiv::CreateFolderElem(0, "A", -9) << NetProtoKiv::CreateFolderElem(0, "A/Sub", -10);
        QVERIFY(_proto->createFolderTree(list).isNull());
        QCOMPARE(replaced.count(), 2);
        QCOMPARE(replaced.at(0), (QList<QVariant>{-9, int(A), QStringLiteral("A")}));
        QCOMPARE(replaced.at(1), (QList<QVariant>{-10, int(Sub), QStringLiteral("Sub")}));

        replaced.clear();
        QSignalSpy done(_proto.get(), &NetProtoKiv::createFolderTreeDone);
        list << NetProtoKiv::CreateFolderElem(0, "A/New", -11);
        QVERIFY(!_proto->createFolderTree(list).isNull());
        QVERIFY(done.wait(20000));
        QCOMPARE(replaced.count(), 3);
        QCOMPARE(replaced.at(2).at(0).toInt(), -11);
        QVERIFY(replaced.at(2).at(1).toInt() > 0);
        QVERIFY(settle());
        QVERIFY(serviceTree().contains(QStringLiteral("/A/New")));
    }

    // The k-th "AddFolder" of a tree refused, broken or dropped: the tree
    // fails, nothing after it is sent, and a stamp cancelled meanwhile does
    // not stay behind.
    void folderTreeStepFails_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("reason");
        // clang-format off
        QTest::newRow("refused") << "status" << "FolderExists" << "Scripted status FolderExists";
        QTest::newRow("http 500") << "http500" << QString() << "The service's answer could not be read.";
        QTest::newRow("broken reply") << "brokenxml" << QString() << "The service's answer could not be read.";
        // clang-format on
    }
    void folderTreeStepFails()
    {
        QFETCH(QString, mode);
        QFETCH(QString, value);
        QFETCH(QString, reason);
        loginAndLoad();
        QVERIFY(settle());
        _svc->addFault(QStringLiteral("AddFolder"), mode, value, -1, QString(), 1);
        const qint64 since = _svc->lastCallId();
        NetProtoKiv::CreateFolderList list;
        list << NetProtoKiv::CreateFolderElem(0, "k/l/m", -1);
        NetReplyData first = _proto->createFolderTree(list);
        first.set("uploader:scanStamp", 777);
        _proto->requestCancelAddFolderTree(778);
        QSignalSpy failed(_proto.get(), &NetProtoKiv::createFolderTreeFailed);
        QSignalSpy done(_proto.get(), &NetProtoKiv::createFolderTreeDone);
        QSignalSpy message(_proto.get(), &NetProtoKiv::folderOperationFailed);
        // Cancelled once the first answer has sent the failing step.
        connect(
            _proto.get(), &NetProtoKiv::replaceFolderPseudoId, this,
            [this] { _proto->requestCancelAddFolderTree(777); }, Qt::QueuedConnection);
        QVERIFY(failed.wait(20000));
        QVERIFY(settle());
        _svc->clearFaults();
        QCOMPARE(failed.count(), 1);
        QCOMPARE(done.count(), 0);
        QCOMPARE(message.count(), 1);
        QCOMPARE(message.at(0).at(0).toString(), QStringLiteral("Could not add new folder l.\n") + reason);
        // The failed step may have been sent again by the engine; nothing
        // after it was.
        QStringList sent;
        for (const QJsonValue& v : _svc->calls(QStringLiteral("AddFolder"), QString(), since))
            sent << v.toObject()
                        .value(QStringLiteral("args"))
                        .toObject()
                        .value(QStringLiteral("name"))
                        .toString();
        sent.removeDuplicates();
        QCOMPARE(sent, (QStringList{"k", "l"}));
        QVERIFY(serviceTree().contains(QStringLiteral("/k")));
        QVERIFY(!serviceTree().contains(QStringLiteral("/k/l")));
        QCOMPARE(_proto->cancelledFolderTrees(), QList<uint>{778});
    }

    // A logout while an "AddFolder" of a tree gets no answer: the tree ends
    // as failed at once, the held request is abandoned, and after the next
    // login a tree is created as usual.
    void folderTreeEndsAtLogout()
    {
        loginAndLoad();
        QVERIFY(settle());
        _svc->addFault(QStringLiteral("AddFolder"), QStringLiteral("hang"), QString(), 1);
        NetProtoKiv::CreateFolderList list;
        list << NetProtoKiv::CreateFolderElem(0, "h/i", -1);
        NetReplyData first = _proto->createFolderTree(list);
        first.set("uploader:scanStamp", 4343);
        QTRY_COMPARE_WITH_TIMEOUT(_svc->hangingCount(), 1, 20000);
        QSignalSpy failed(_proto.get(), &NetProtoKiv::createFolderTreeFailed);
        QSignalSpy done(_proto.get(), &NetProtoKiv::createFolderTreeDone);
        _proto->logout();
        QCOMPARE(failed.count(), 1);
        QCOMPARE(done.count(), 0);
        QCOMPARE(_proto->waitingForFolders(), 0);
        // The service sees the client go and never carries the request out.
        QTRY_COMPARE_WITH_TIMEOUT(_svc->hangingCount(), 0, 20000);
        QVERIFY(!serviceTree().contains(QStringLiteral("/h")));

        QSignalSpy logged(_proto.get(), &NetModule::logged);
        _proto->login();
        QVERIFY(logged.wait(15000));
        QTRY_VERIFY_WITH_TIMEOUT(_proto->isLogged(), 15000);
        QVERIFY(settle());
        QSignalSpy doneAgain(_proto.get(), &NetProtoKiv::createFolderTreeDone);
        list.clear();
        list << NetProtoKiv::CreateFolderElem(0, "h2/i2", -1);
        QVERIFY(!_proto->createFolderTree(list).isNull());
        QVERIFY(doneAgain.wait(20000));
        QCOMPARE(failed.count(), 1);
        QVERIFY(settle());
        QVERIFY(serviceTree().contains(QStringLiteral("/h2/i2")));
    }

    // A cancel while the step hangs takes effect with its late answer.
    void folderTreeCancelledWhileHanging()
    {
        loginAndLoad();
        QVERIFY(settle());
        _svc->addFault(QStringLiteral("AddFolder"), QStringLiteral("hang"), QString(), 1);
        const qint64 since = _svc->lastCallId();
        NetProtoKiv::CreateFolderList list;
        list << NetProtoKiv::CreateFolderElem(0, "c1/c2", -1);
        NetReplyData first = _proto->createFolderTree(list);
        first.set("uploader:scanStamp", 5151);
        QTRY_COMPARE_WITH_TIMEOUT(_svc->hangingCount(), 1, 20000);
        QSignalSpy failed(_proto.get(), &NetProtoKiv::createFolderTreeFailed);
        _proto->requestCancelAddFolderTree(5151);
        // The answer may come while the stand-in is told to let the request
        // go (its control request runs the event loop): counted, not waited for.
        _svc->clearFaults();
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 20000);
        QVERIFY(settle());
        QCOMPARE(_svc->calls(QStringLiteral("AddFolder"), QString(), since).size(), 1);
        QVERIFY(serviceTree().contains(QStringLiteral("/c1")));
        QVERIFY(!serviceTree().contains(QStringLiteral("/c1/c2")));
        QVERIFY(_proto->cancelledFolderTrees().isEmpty());
    }

    // A name the service refuses, deeper in a path: the service answers
    // InvalidName, the tree fails and nothing below it is sent. A last
    // segment of such a name (no pseudo id wanted) is never sent at all.
    void folderTreeForbiddenSegment()
    {
        loginAndLoad();
        QVERIFY(settle());
        const qint64 since = _svc->lastCallId();
        QSignalSpy failed(_proto.get(), &NetProtoKiv::createFolderTreeFailed);
        QSignalSpy done(_proto.get(), &NetProtoKiv::createFolderTreeDone);
        NetProtoKiv::CreateFolderList list;
        list << NetProtoKiv::CreateFolderElem(0, "fine/a:b/deeper", -1)
             << NetProtoKiv::CreateFolderElem(0, ".dot", -1);
        QVERIFY(!_proto->createFolderTree(list).isNull());
        QVERIFY(failed.wait(20000));
        QVERIFY(settle());
        QCOMPARE(done.count(), 0);
        QStringList sent;
        for (const QJsonValue& v : _svc->calls(QStringLiteral("AddFolder"), QString(), since)) {
            const QJsonObject call = v.toObject();
            sent << call.value(QStringLiteral("args")).toObject().value(QStringLiteral("name")).toString() +
                        "=" + call.value(QStringLiteral("status")).toString();
        }
        QCOMPARE(sent, (QStringList{"fine=Ok", "a:b=InvalidName"}));
        QVERIFY(serviceTree().contains(QStringLiteral("/fine")));
    }

    void folderFilesAndLink()
    {
        loginAndLoad();
        QSignalSpy files(_proto.get(), &NetProtoKiv::folderFiles);
        _proto->sendGetFolderFiles(NetProtoKiv::DispositionDownload, Music);
        QVERIFY(files.wait(15000));
        const NetReqFileList list = files.at(0).at(1).value<NetReqFileList>();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(0).folderName(), QStringLiteral("Music"));
        QVERIFY(list.at(0).fileLinkId() > Q_INT64_C(5000000000));
        QVERIFY(list.at(0).size() > 0);

        QVERIFY(!_proto->applyDrommelUrl(QUrl(QStringLiteral("vantor://folder/2;%1;1").arg(Music))));
        QVERIFY(_proto->applyDrommelUrl(QUrl(QStringLiteral("vantor://folder/1;%1;1").arg(Music))));
        QVERIFY(files.wait(15000));
        QCOMPARE(files.at(1).at(1).value<NetReqFileList>().size(), 2);
        QCOMPARE(files.at(1).at(2).value<NetProtoKiv::Action>(), NetProtoKiv::Action(2));
    }

    void playlistSavedAsFolder()
    {
        loginAndLoad();
        QVERIFY(settle());
        QSignalSpy files(_proto.get(), &NetProtoKiv::folderFiles);
        _proto->sendGetFolderFiles(NetProtoKiv::DispositionPlayer, Music);
        QVERIFY(files.wait(15000));
        QList<NetRequester::FileId> ids;
        for (const NetReqFile& f : files.at(0).at(1).value<NetReqFileList>())
            ids << NetRequester::FileId(f.fileLinkId(), 0);
        QSignalSpy saved(_proto.get(), &NetProtoKiv::playlistSaved);
        _proto->sendSavePlaylist(QStringLiteral("Mix"), ids);
        QVERIFY(saved.wait(15000));
        const int id = saved.at(0).at(0).toInt();
        QCOMPARE(_proto->folderName(id), QStringLiteral("Mix"));
        QVERIFY(serviceTree().contains(QStringLiteral("/Mix")));
        files.clear();
        _proto->sendGetFolderFiles(NetProtoKiv::DispositionPlayer, id);
        QVERIFY(files.wait(15000));
        QCOMPARE(files.at(0).at(1).value<NetReqFileList>().size(), 2);
    }
};

QTEST_MAIN(TestFolderActions)
#include "tst_folderactions.moc"
