// vk-test-labels: integration
// A scanned local tree created on the local stand-in of the service through
// the protocol object: the folders of the scan become real folders, their
// pseudo ids are replaced in the scan's requests, and a scanned folder that
// exists already is merged. With a failing k-th "AddFolder" the tree fails
// and nothing after that step is created.
#include "directoryscan.h"
#include "foldermodel.h"
#include "localservicerunner.h"
#include "protofixture.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>

namespace {

const char* const kFixture = R"(
account demo password=demo id=1 name=Demo root=Demo
folder /Docs
folder /Docs/Photos
)";

enum { Docs = 1002, Photos = 1003 };

bool makeFile(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write("x", 1) == 1;
}

// "/Docs/Photos/2010" style paths of the service's folders, by id.
void collect(const QJsonObject& folder, const QString& prefix, QHash<int, QString>* out)
{
    for (const QJsonValue& v : folder.value(QStringLiteral("folders")).toArray()) {
        const QJsonObject child = v.toObject();
        const QString path = prefix + QLatin1Char('/') + child.value(QStringLiteral("name")).toString();
        out->insert(child.value(QStringLiteral("clientId")).toInt(), path);
        collect(child, path, out);
    }
}

} // namespace

class TestDirectoryScanTree : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    QString _fixture;
    std::unique_ptr<LocalServiceRunner> _svc;
    std::unique_ptr<FakeShell> _shell;
    std::unique_ptr<TempConf> _conf;
    std::unique_ptr<ProbeProto> _proto;

    QHash<int, QString> serviceFolders()
    {
        QHash<int, QString> out;
        collect(_svc->control(QStringLiteral("tree"), QUrlQuery({{"login", "demo"}}), false).object(),
                QString(), &out);
        return out;
    }

    // The scan of Photos (a.jpg; 2010/b.jpg; 2010/May/c.jpg) into Docs, as
    // the uploader starts it.
    ScanDirectoryResult scan()
    {
        ScanDrirectoryArgs args(_dir.filePath(QStringLiteral("Photos")), Docs, _proto->folderPath(Docs),
                                false, false);
        args.rootFolder = _proto->rootFolder();
        args.cancel = makeScanCancelFlag();
        return QtConcurrent::run(scanDirectoryTree, args).result();
    }

    // What the uploader does while the tree is made: every replaced pseudo id
    // goes into the scan's requests.
    bool createTree(const ScanDirectoryResult& result, int* failed)
    {
        QSignalSpy done(_proto.get(), &NetProtoKiv::createFolderTreeDone);
        QSignalSpy fail(_proto.get(), &NetProtoKiv::createFolderTreeFailed);
        QMetaObject::Connection c =
            connect(_proto.get(), &NetProtoKiv::replaceFolderPseudoId, this, [result](int pseudo, int id) {
                for (NetReqFile f : result.files)
                    if (f.folderId() == pseudo)
                        f.setFolderId(id);
            });
        NetReplyData record = _proto->createFolderTree(result.folders);
        bool ok = true;
        if (!record.isNull()) {
            record.set("uploader:scanStamp", 99);
            ok = QTest::qWaitFor([&] { return done.count() + fail.count() > 0; }, 30000) && fail.isEmpty();
        }
        disconnect(c);
        *failed = fail.count();
        return ok;
    }

private slots:
    void initTestCase()
    {
        NetReqFile::registerMetaType();
        _fixture = LocalServiceRunner::writeFixture(_dir.path(), kFixture);
        const QString p = _dir.filePath(QStringLiteral("Photos/"));
        QVERIFY(makeFile(p + QStringLiteral("a.jpg")));
        QVERIFY(makeFile(p + QStringLiteral("2010/b.jpg")));
        QVERIFY(makeFile(p + QStringLiteral("2010/May/c.jpg")));
    }

    void init()
    {
        _svc.reset(new LocalServiceRunner(_fixture));
        QVERIFY2(_svc->start(), qPrintable(_svc->errorString()));
        _shell.reset(new FakeShell);
        QVariantMap values = _svc->clientSettings();
        values.insert(QStringLiteral("proto-kiv/check-events-period"), 300);
        _conf.reset(new TempConf(values));
        _proto.reset(new ProbeProto(QStringLiteral("vantor.test")));
        _proto->folderModel();
        QSignalSpy available(_proto.get(), &NetProtoKiv::foldersAvailable);
        _proto->setUser(QStringLiteral("demo"), QStringLiteral("demo"));
        _proto->login();
        QVERIFY(available.wait(20000));
        QTRY_VERIFY_WITH_TIMEOUT(_proto->waitingForFolders() == 0, 20000);
    }

    void cleanup()
    {
        _proto.reset();
        _conf.reset();
        _shell.reset();
        _svc.reset();
    }

    // "Photos" exists under Docs: merged, only 2010 and May are created, and
    // every request points at the real folder of its own path.
    void scannedTreeCreated()
    {
        const ScanDirectoryResult result = scan();
        QCOMPARE(result.folders.size(), 3);
        QCOMPARE(result.files.size(), 3);
        int failed = 0;
        QVERIFY(createTree(result, &failed));
        const QHash<int, QString> folders = serviceFolders();
        QCOMPARE(folders.value(Photos), QStringLiteral("/Docs/Photos"));
        for (const NetReqFile& f : result.files) {
            QVERIFY2(f.folderId() > 0, qPrintable(f.localPath()));
            QCOMPARE(folders.value(f.folderId()), QStringLiteral("/Docs/") + f.folderPath());
        }
        QCOMPARE(_svc->calls(QStringLiteral("AddFolder")).size(), 2);
    }

    // The second "AddFolder" fails: the tree fails, May is never asked for,
    // and the requests of the folders not made keep their pseudo ids.
    void kthAddFolderFails()
    {
        _svc->addFault(QStringLiteral("AddFolder"), QStringLiteral("status"), QStringLiteral("InvalidName"),
                       1, QString(), 1);
        const ScanDirectoryResult result = scan();
        int failed = 0;
        QVERIFY(!createTree(result, &failed));
        QCOMPARE(failed, 1);
        QTRY_VERIFY_WITH_TIMEOUT(_proto->waitingForFolders() == 0, 20000);
        const QStringList made = serviceFolders().values();
        QVERIFY(made.contains(QStringLiteral("/Docs/Photos/2010")));
        QVERIFY(!made.contains(QStringLiteral("/Docs/Photos/2010/May")));
        QCOMPARE(_svc->calls(QStringLiteral("AddFolder")).size(), 2);
        for (const NetReqFile& f : result.files)
            QCOMPARE(f.folderId() > 0, !f.localPath().endsWith(QLatin1String("c.jpg")));
    }
};

QTEST_GUILESS_MAIN(TestDirectoryScanTree)
#include "tst_directoryscantree.moc"
