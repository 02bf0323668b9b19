// Service links handed to the running client from a second start, through the
// whole path: the remote command, the URL routing, the download window's
// intake, the agreement dialog, the queue and the transfer from the stand-in.
// vk-test-labels: integration gui
// vk-test-sources: ../../resources/default/defconf.qrc
#include "application.h"
#include "arglist.h"
#include "downloadagreementwindow.h"
#include "downloaderwindow.h"
#include "localservicerunner.h"
#include "netreqfilemodel.h"
#include "netreqfiletreeview.h"
#include "remoterouting.h"
#include "shelltestapp.h"
#include "vantorkiv.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

LocalServiceRunner* service = nullptr;

DownloaderWindow* downloader()
{
    return qobject_cast<DownloaderWindow*>(app->moduleWindow(QStringLiteral("downloader")));
}

QList<DownloadAgreementWindow*> visibleDialogs()
{
    QList<DownloadAgreementWindow*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<DownloadAgreementWindow*>(w))
            if (d->isVisible())
                out << d;
    return out;
}

// A folder of the demo account by name, from the stand-in's tree.
QJsonObject demoFolder(const QJsonObject& folder, const QString& name)
{
    if (folder.value(QStringLiteral("name")).toString() == name)
        return folder;
    for (const QJsonValue& c : folder.value(QStringLiteral("folders")).toArray()) {
        const QJsonObject found = demoFolder(c.toObject(), name);
        if (!found.isEmpty())
            return found;
    }
    return QJsonObject();
}

QJsonObject demoFolder(const QString& name)
{
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("login"), QStringLiteral("demo"));
    return demoFolder(service->control(QStringLiteral("tree"), q, false).object(), name);
}

qint64 demoFileId(const QString& folder, const QString& name)
{
    for (const QJsonValue& f : demoFolder(folder).value(QStringLiteral("files")).toArray())
        if (f.toObject().value(QStringLiteral("name")).toString() == name)
            return qint64(f.toObject().value(QStringLiteral("id")).toDouble());
    return 0;
}

// Relative paths of the files below a folder, sorted.
QStringList filesBelow(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

} // namespace

class TestDownloadLinks : public QObject
{
    Q_OBJECT

    // Whether a dialog was ever visible since the watch began.
    bool _dialogSeen = false;
    QTimer _watch;

private slots:
    void initTestCase()
    {
        QVERIFY(service);
        QTRY_VERIFY_WITH_TIMEOUT(app->isLogged(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(app->isQueuingPossible(), 60000);
        QVERIFY(downloader());
        _watch.setInterval(5);
        connect(&_watch, &QTimer::timeout, this,
                [this] { _dialogSeen = _dialogSeen || !visibleDialogs().isEmpty(); });
    }

    // The first download of a start shows the download window docked beside
    // the panel at its stored size. Nothing made its native window while it
    // was hidden: a window manager shows such a window at the size it had
    // then, and the panel jumped to stay docked to it.
    void firstDownloadShowsTheWindowDockedAtItsSize()
    {
        DownloaderWindow* w = downloader();
        QVERIFY(!w->isVisible());
        QVERIFY(!w->testAttribute(Qt::WA_WState_Created));
        const QSize stored = app->configuration()->getSize("downloader", "geometry", QSize());
        QVERIFY(stored.isValid());
        bool madeWhileHidden = false;
        QTimer watch;
        watch.setInterval(1);
        connect(&watch, &QTimer::timeout, this, [w, &madeWhileHidden] {
            madeWhileHidden = madeWhileHidden || (!w->isVisible() && w->testAttribute(Qt::WA_WState_Created));
        });
        watch.start();
        QTemporaryDir out;
        const qint64 id = demoFileId(QStringLiteral("Documents"), QStringLiteral("readme.txt"));
        app->remoteCommand(ArgList(QStringList{QStringLiteral("-d"), QStringLiteral("-O"), out.path(),
                                               QStringLiteral("vantor://files/%1").arg(id)}));
        QTRY_VERIFY_WITH_TIMEOUT(w->isVisible(), 60000);
        watch.stop();
        QVERIFY(!madeWhileHidden);
        // Its size, unless what it shows needs more (the fonts of the suite).
        QCOMPARE(w->size(), stored.expandedTo(w->minimumSize()));
        const QRect panel = app->panel()->windowFrameGeometry();
        const QRect frame = w->windowFrameGeometry();
        QCOMPARE(frame.top(), panel.top());
        QVERIFY2(frame.right() + 1 + w->panelMargin() == panel.left() ||
                     panel.right() + 1 + w->panelMargin() == frame.left(),
                 qPrintable(QStringLiteral("panel %1,%2 window %3,%4")
                                .arg(panel.left())
                                .arg(panel.right())
                                .arg(frame.left())
                                .arg(frame.right())));
        QTRY_COMPARE_WITH_TIMEOUT(filesBelow(out.path()), QStringList{"readme.txt"}, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(downloader()->agreementWindowCount(), 0, 20000);
    }

    void secondStartWithOutputFolderIsSilent()
    {
        QTemporaryDir out;
        const qint64 id = demoFileId(QStringLiteral("Documents"), QStringLiteral("readme.txt"));
        QVERIFY(id > 0);
        _dialogSeen = false;
        _watch.start();
        app->remoteCommand(ArgList(QStringList{QStringLiteral("-d"), QStringLiteral("-O"), out.path(),
                                               QStringLiteral("vantor://files/%1").arg(id)}));
        QTRY_COMPARE_WITH_TIMEOUT(filesBelow(out.path()), QStringList{"readme.txt"}, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(out.filePath(QStringLiteral("readme.txt.tmp"))), 60000);
        _watch.stop();
        QVERIFY(!_dialogSeen);
        QFile f(out.filePath(QStringLiteral("readme.txt")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("Files of the demo account."));
        QTRY_COMPARE_WITH_TIMEOUT(downloader()->agreementWindowCount(), 0, 20000);
    }

    void theSameLinkOpenedAsUrlAsks()
    {
        const qint64 id = demoFileId(QStringLiteral("Documents"), QStringLiteral("readme.txt"));
        // The link itself carries a folder: an outside link never picks one.
        app->remoteCommand(
            ArgList(QStringList{QStringLiteral("vantor://files/%1?silenceDownloadPath=%2")
                                    .arg(id)
                                    .arg(QString::fromLatin1(QUrl::toPercentEncoding(QDir::tempPath())))}));
        QTRY_COMPARE_WITH_TIMEOUT(visibleDialogs().size(), 1, 60000);
        DownloadAgreementWindow* dialog = visibleDialogs().first();
        QVERIFY(dialog->silentPath().isEmpty());
        QCOMPARE(dialog->requestUrl().toString(), QStringLiteral("vantor://files/%1").arg(id));
        // Routed again while it is open: the same dialog.
        app->remoteCommand(
            ArgList(QStringList{QStringLiteral("-d"), QStringLiteral("vantor://files/%1").arg(id)}));
        QTRY_VERIFY_WITH_TIMEOUT(app->remoteRouting()->queue()->isEmpty(), 60000);
        QCOMPARE(downloader()->agreementWindowCount(), 1);
        QCOMPARE(visibleDialogs().size(), 1);
        QPointer<DownloadAgreementWindow> gone(dialog);
        dialog->rejectAction();
        QTRY_VERIFY_WITH_TIMEOUT(gone.isNull(), 20000);
        QCOMPARE(downloader()->agreementWindowCount(), 0);
    }

    void folderRequestLandsInItsOwnFolder()
    {
        QTemporaryDir out;
        const QJsonObject tones = demoFolder(QStringLiteral("Tones"));
        QVERIFY(!tones.isEmpty());
        const qint64 folderId = qint64(tones.value(QStringLiteral("clientId")).toDouble());
        QStringList expected;
        for (const QJsonValue& f : tones.value(QStringLiteral("files")).toArray())
            expected << QStringLiteral("Tones (Demo)/") +
                            f.toObject().value(QStringLiteral("name")).toString();
        expected.sort();
        QCOMPARE(expected.size(), 3);
        app->remoteCommand(ArgList(QStringList{QStringLiteral("-d"), QStringLiteral("-O"), out.path(),
                                               QStringLiteral("vantor://files/1/%1").arg(folderId)}));
        QTRY_COMPARE_WITH_TIMEOUT(filesBelow(out.path()), expected, 60000);
    }
};

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    ShellSuiteOptions options;
    options.settings = {{"panel", "panel-at-start", "show"},
                        // No update check of an outside repository.
                        {"repository", "updater", false}};
    options.service = &service;
    return runShellSuite<TestDownloadLinks>("VkDownloadLinksTest", dir.path(), options, argc, argv);
}

#include "tst_downloadlinks.moc"
