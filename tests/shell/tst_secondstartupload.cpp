// A local folder uploaded by a second start of the program, "-u --folder-id
// ID FOLDER", while the client runs in this process: the started program
// hands its arguments over the single-instance socket and ends, the running
// client's remote command reaches its uploader, the subfolder question is
// answered Yes (the whole tree) or No (the folder's own files), the tree is
// made under folder ID on the stand-in and every file arrives there with
// its bytes. Files of a command that names its folder go there without a
// question; a command without one asks once for them all.
// vk-test-labels: integration gui process
// vk-test-sources: ../../resources/default/defconf.qrc
#include "application.h"
#include "folderchooser.h"
#include "modalbox.h"
#include "netreqfilemodel.h"
#include "netreqfiletreeview.h"
#include "remotecommand.h"
#include "remoterouting.h"
#include "secondstart.h"
#include "shelltestapp.h"
#include "standintree.h"
#include "uploaderwindow.h"

#include <QDir>
#include <QFile>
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
        SecondStart::handOver(args, kWait);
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

    // Three files made in the folder, their names ending in the tag; those
    // that could be made.
    QStringList threeFiles(const QString& folder, const QString& tag)
    {
        QStringList paths;
        for (const char* name : {"first of three", "second of three", "third of three"}) {
            const QString path = _local.filePath(folder + QLatin1String(name) + tag + QStringLiteral(".txt"));
            if (makeFile(path))
                paths << path;
        }
        return paths;
    }

    // The files of the uploader's queue that are among the paths, in the
    // order they joined it.
    static QStringList queuedOf(const QStringList& paths)
    {
        QStringList out;
        for (const NetReqFile& item : uploader()->netReqFileTreeView()->_fileModel->list())
            if (paths.contains(item.localPath()))
                out << item.localPath();
        return out;
    }

    // Which of the paths, by name, the stand-in holds in the remote folder.
    static QStringList storedOf(const QString& remote, const QStringList& paths)
    {
        const QHash<QString, QByteArray> stored =
            StandInTree::storedFiles(*service, QStringLiteral("demo"), remote);
        QStringList out;
        for (const QString& path : paths)
            if (stored.value(QFileInfo(path).fileName()) == StandInTree::sha256(path))
                out << path;
        return out;
    }

    // Answers every folder question the uploader asks with the folder at
    // the path (an empty path cancels), and counts them.
    void answerFolderQuestions(QTimer* chooser, int* questions, const QString& answer)
    {
        chooser->setInterval(5);
        connect(chooser, &QTimer::timeout, this, [questions, answer] {
            QDialog* box = ModalBox::active();
            if (!box || !box->isVisible() || box->objectName() != QLatin1String("folderWindow"))
                return;
            ++*questions;
            const int folder = answer.isEmpty() ? -1 : app->remoteRouting()->folderByPath(answer);
            if (folder == -1 || !FolderChooser::select(box, folder))
                box->reject();
            else
                ModalBox::press(QDialogButtonBox::AcceptRole);
        });
        chooser->start();
    }

    void commandNamingAFolderAsksNothing_data()
    {
        QTest::addColumn<bool>("alwaysAsk");
        QTest::newRow("no default folder") << false;
        QTest::newRow("always ask for the folder") << true;
    }

    // "-u -f FOLDER a b c" without a default folder, or while the client
    // asks for the folder every time: the command names the folder, so no
    // question comes and every file goes there, in the command's order.
    void commandNamingAFolderAsksNothing()
    {
        QFETCH(bool, alwaysAsk);
        const QString tag = QLatin1String(alwaysAsk ? " (ask)" : " (no default)");
        const QStringList paths = threeFiles(QStringLiteral("named folder/"), tag);
        QCOMPARE(paths.size(), 3);
        const int previous = uploader()->currentFolder().id;
        uploader()->setCurrentFolder(-1);
        app->configuration()->set("uploader", "always-ask-for-folder", alwaysAsk);
        const auto restore = qScopeGuard([previous] {
            app->configuration()->set("uploader", "always-ask-for-folder", false);
            uploader()->setCurrentFolder(previous);
        });
        int questions = 0;
        QTimer chooser;
        answerFolderQuestions(&chooser, &questions, QString());
        SecondStart::handOver(
            QStringList{QStringLiteral("-u"), QStringLiteral("-f"), QStringLiteral("/Documents")} + paths,
            kWait);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(storedOf(QStringLiteral("/Documents"), paths), paths, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(app->remoteRouting()->queue()->isEmpty(), kWait);
        QCOMPARE(questions, 0);
        QCOMPARE(queuedOf(paths), paths);
    }

    void commandWithoutAFolderAsksOnce_data()
    {
        QTest::addColumn<QString>("answer"); // the folder picked; empty: cancelled
        QTest::newRow("a folder picked") << QStringLiteral("/Documents");
        QTest::newRow("cancelled") << QString();
    }

    // "-u a b c" without a default folder: one question for the whole
    // command, and the files go to the folder picked, in the command's
    // order; cancelled, none of them is queued.
    void commandWithoutAFolderAsksOnce()
    {
        QFETCH(QString, answer);
        const QString tag = answer.isEmpty() ? QStringLiteral(" (cancelled)") : QStringLiteral(" (picked)");
        const QStringList paths = threeFiles(QStringLiteral("no folder/"), tag);
        QCOMPARE(paths.size(), 3);
        const int previous = uploader()->currentFolder().id;
        uploader()->setCurrentFolder(-1);
        const auto restore = qScopeGuard([previous] { uploader()->setCurrentFolder(previous); });
        int questions = 0;
        QTimer chooser;
        answerFolderQuestions(&chooser, &questions, answer);
        SecondStart::handOver(QStringList{QStringLiteral("-u")} + paths, kWait);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(questions > 0, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(app->remoteRouting()->queue()->isEmpty(), kWait);
        if (answer.isEmpty()) {
            QVERIFY(uploader()->pendingUrls().isEmpty());
            QCOMPARE(queuedOf(paths), QStringList());
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(storedOf(answer, paths), paths, kWait);
            QCOMPARE(queuedOf(paths), paths);
        }
        QCOMPARE(questions, 1);
    }
};

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    if (!SecondStart::useOwnRuntimeFolder(dir.path()))
        return 1;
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
