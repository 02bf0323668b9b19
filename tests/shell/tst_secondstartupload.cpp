// A local folder uploaded by a second start of the program, "-u --folder-id
// ID FOLDER", while the client runs in this process: the started program
// hands its arguments over the single-instance socket and ends, the running
// client's remote command reaches its uploader, the subfolder question is
// answered Yes (the whole tree) or No (the folder's own files), the tree is
// made under folder ID on the stand-in and every file arrives there with
// its bytes.
// vk-test-labels: integration gui process
// vk-test-sources: ../../resources/default/defconf.qrc
#include "application.h"
#include "modalbox.h"
#include "netreqfilemodel.h"
#include "netreqfiletreeview.h"
#include "remotecommand.h"
#include "remoterouting.h"
#include "shelltestapp.h"
#include "singleinstance.h"
#include "standintree.h"
#include "testenv.h"
#include "uploaderwindow.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const int kWait = 120000;
LocalServiceRunner* service = nullptr;

UploaderWindow* uploader()
{
    return qobject_cast<UploaderWindow*>(app->moduleWindow(QStringLiteral("uploader")));
}

bool makeFile(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    const QByteArray data = path.toUtf8();
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

} // namespace

class TestSecondStartUpload : public QObject
{
    Q_OBJECT

    QTemporaryDir _local;
    QStringList _routed;

    // Starts the built program a second time: it hands its arguments to the
    // running client of this process and ends once they are taken.
    void startSecond(const QStringList& args)
    {
        const int messagesBefore = app->remoteRouting()->receivedMessages().size();
        QProcess second;
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.start(TestEnv::binDir() + QStringLiteral("/VantorKiv"), args);
        // It waits for the running client's answer, which this loop gives.
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, kWait);
        QVERIFY2(second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0,
                 second.readAll().constData());
        QTRY_COMPARE_WITH_TIMEOUT(app->remoteRouting()->receivedMessages().mid(messagesBefore),
                                  QStringList{RemoteMessage::join(args)}, kWait);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(service && _local.isValid());
        QTRY_VERIFY_WITH_TIMEOUT(app->isQueuingPossible(), 60000);
        QVERIFY(uploader());
        // The default destination is another folder than the one the
        // command names.
        QVERIFY(app->remoteRouting()->folderByPath(QStringLiteral("/Music")) >= 0);
        uploader()->setCurrentFolder(app->remoteRouting()->folderByPath(QStringLiteral("/Music")));
        RemoteRouting::setObserver([this](const QString& module, const QStringList& items) {
            _routed << module + QStringLiteral(": ") + items.join(QLatin1Char(' '));
        });
    }

    void cleanupTestCase() { RemoteRouting::setObserver({}); }

    void uploadedIntoTheFolderGiven_data()
    {
        QTest::addColumn<bool>("whole");
        QTest::addColumn<QStringList>("folders"); // made below the folder's remote twin
        QTest::newRow("yes: whole tree") << true << QStringList{QString(), "/Zdjęcia", "/Zdjęcia/stare"};
        QTest::newRow("no: own files") << false << QStringList{QString()};
    }

    void uploadedIntoTheFolderGiven()
    {
        QFETCH(bool, whole);
        QFETCH(QStringList, folders);
        const QString name = QStringLiteral("Łódź trip ") + QLatin1String(whole ? "yes" : "no");
        const QString top = _local.filePath(name);
        for (const QString& f : {QStringLiteral("a.txt"), QStringLiteral("ünï.txt"),
                                 QStringLiteral("Zdjęcia/b.txt"), QStringLiteral("Zdjęcia/stare/c.txt")})
            QVERIFY(makeFile(top + QLatin1Char('/') + f));
        const int target = app->remoteRouting()->folderByPath(QStringLiteral("/Documents"));
        QVERIFY(target >= 0);
        const int routedBefore = _routed.size();

        bool asked = false;
        ModalBox::answer(whole ? QDialogButtonBox::Yes : QDialogButtonBox::No, [&](QDialog* box) {
            asked = box->windowTitle() == QLatin1String("Uploading folder");
        });
        const QStringList args{QStringLiteral("-u"), QStringLiteral("--folder-id"), QString::number(target),
                               top};
        startSecond(args);
        if (QTest::currentTestFailed())
            return;

        QTRY_COMPARE_WITH_TIMEOUT(_routed.size(), routedBefore + 1, kWait);
        QCOMPARE(_routed.last(),
                 QStringLiteral("uploader: ") + RemoteCommand::uploadUrl(top, target).toString());
        QTRY_VERIFY_WITH_TIMEOUT(asked, kWait);

        const QString remote = QStringLiteral("/Documents/") + name;
        QStringList remoteFolders;
        for (const QString& f : folders)
            remoteFolders << remote + f;
        QTRY_COMPARE_WITH_TIMEOUT(StandInTree::folderPaths(*service, QStringLiteral("demo"), remote),
                                  remoteFolders, kWait);
        for (const QString& f : folders)
            QTRY_COMPARE_WITH_TIMEOUT(StandInTree::storedFiles(*service, QStringLiteral("demo"), remote + f),
                                      StandInTree::localFiles(top + f), kWait);
        // Nothing went to the default folder.
        QCOMPARE(StandInTree::folderPaths(*service, QStringLiteral("demo"), QStringLiteral("/Music/") + name),
                 QStringList());
        QTRY_VERIFY_WITH_TIMEOUT(!uploader()->isScanRunning() && app->remoteRouting()->queue()->isEmpty(),
                                 kWait);
    }

    // "-u -f FOLDER file" while the client asks for the folder every time:
    // cancelling the folder choice calls the upload off, although the
    // command named a folder.
    void cancelledFolderChoiceUploadsNothing()
    {
        const QString path = _local.filePath(QStringLiteral("called off.txt"));
        QVERIFY(makeFile(path));
        app->configuration()->set("uploader", "always-ask-for-folder", true);
        const auto restore =
            qScopeGuard([] { app->configuration()->set("uploader", "always-ask-for-folder", false); });
        bool asked = false;
        ModalBox::escape([&](QDialog*) { asked = true; });
        const QStringList args{QStringLiteral("-u"), QStringLiteral("-f"), QStringLiteral("/Documents"),
                               path};
        startSecond(args);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(asked, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(app->remoteRouting()->queue()->isEmpty(), kWait);
        QVERIFY(uploader()->pendingUrls().isEmpty());
        for (const NetReqFile& item : uploader()->netReqFileTreeView()->_fileModel->list())
            QVERIFY2(item.localPath() != path, "the file was queued");
        QCOMPARE(StandInTree::storedFiles(*service, QStringLiteral("demo"), QStringLiteral("/Documents"))
                     .contains(QStringLiteral("called off.txt")),
                 false);
    }

    // "-u -f FOLDER a b c" while the client asks for the folder every time:
    // one folder choice for the whole command, not one per file, and every
    // file goes to the folder the command names.
    void oneFolderChoicePerCommand()
    {
        QStringList paths;
        for (const char* name : {"first of three.txt", "second of three.txt", "third of three.txt"}) {
            paths << _local.filePath(QStringLiteral("per command/") + QLatin1String(name));
            QVERIFY(makeFile(paths.last()));
        }
        app->configuration()->set("uploader", "always-ask-for-folder", true);
        int choices = 0;
        QTimer chooser;
        chooser.setInterval(5);
        connect(&chooser, &QTimer::timeout, this, [&] {
            QDialog* box = ModalBox::active();
            if (box && box->isVisible() && box->objectName() == QLatin1String("folderWindow") &&
                ModalBox::press(QDialogButtonBox::AcceptRole))
                ++choices;
        });
        chooser.start();
        // The order in which the files join the queue.
        QStringList queued;
        NetReqFileModel* model = uploader()->netReqFileTreeView()->_fileModel;
        const QMetaObject::Connection watch = connect(
            model, &QAbstractItemModel::rowsInserted, this, [&](const QModelIndex&, int first, int last) {
                for (int row = first; row <= last && row < model->list().size(); ++row)
                    if (paths.contains(model->list().at(row).localPath()))
                        queued << model->list().at(row).localPath();
            });
        const auto restore =
            qScopeGuard([] { app->configuration()->set("uploader", "always-ask-for-folder", false); });
        startSecond(QStringList{QStringLiteral("-u"), QStringLiteral("-f"), QStringLiteral("/Documents")} +
                    paths);
        if (QTest::currentTestFailed())
            return;
        const auto stored = [&] {
            const QHash<QString, QByteArray> stored =
                StandInTree::storedFiles(*service, QStringLiteral("demo"), QStringLiteral("/Documents"));
            const QHash<QString, QByteArray> local = StandInTree::localFiles(QFileInfo(paths.first()).path());
            int found = 0;
            for (auto it = local.cbegin(); it != local.cend(); ++it)
                found += stored.value(it.key()) == it.value() ? 1 : 0;
            return found;
        };
        QTRY_COMPARE_WITH_TIMEOUT(stored(), paths.size(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(app->remoteRouting()->queue()->isEmpty(), kWait);
        disconnect(watch);
        QCOMPARE(choices, 1);
        QCOMPARE(queued, paths);
    }
};

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    // The running client and the second starts meet in a runtime folder of
    // this suite alone: the client takes the program's own name there, so
    // that the built program started a second time finds it.
    const QString runtime = dir.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    if (SingleInstance::runtimeFolder() != runtime + QLatin1Char('/')) {
        qWarning("FAIL: the suite's runtime folder %s is not private", qPrintable(runtime));
        return 1;
    }
    ShellSuiteOptions options;
    options.applicationName = QStringLiteral("VantorKiv");
    options.settings = {{"panel", "panel-at-start", "show"},
                        // No update check of an outside repository.
                        {"repository", "updater", false},
                        {"uploader", "always-ask-for-folder", false}};
    options.service = &service;
    return runShellSuite<TestSecondStartUpload>("VkSecondStartUploadTest", dir.path(), options, argc, argv);
}

#include "tst_secondstartupload.moc"
