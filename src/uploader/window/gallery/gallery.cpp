// Shows the uploader window with a queue in every state, for a person to
// look at.
//
//   vantor-uploaderwindow-gallery --screenshot FOLDER [--skin NAME]
//
// Saves uploader-window-queue.png (the "Queue" tab),
// uploader-window-uploaded.png (the "Uploaded" tab),
// uploader-window-paused.png (the queue paused as a whole),
// uploader-window-modified-file.png and uploader-window-modified-files.png
// (the question about files changed since they were queued, for one file
// and for several, in front of the window: the screen around it) and
// uploader-window-making-folders.png (a folder upload making its remote
// folders before any file is queued) and uploader-window-default.png (the
// window at the size it first opens with, its progress line in the middle
// of a long session), uploader-window-outage.png (uploads during an
// outage at that size: tries that connect or ask the service how much it
// holds, one that waits for its next try) and uploader-window-stalled.png
// (an upload whose bytes stopped moving in the middle of its post) into the
// folder and ends. Runs from the build tree with throw-away settings and
// files.
#include "elidinglabel.h"
#include "gallerystart.h"
#include "netreqfiletreeview.h"
#include "settings.h"
#include "transmissiongallery.h"
#include "uploaderwindow.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>

#include <cstdio>

namespace {

// Opens the protected parts the picture needs.
class GalleryUploader : public UploaderWindow
{
public:
    GalleryUploader() : UploaderWindow(QStringLiteral("uploader"), nullptr) {}
    using TransmissionWindow::currentTabChanged;
    using TransmissionWindow::transferQueue;
    using Ui_uploaderWindow::defaultFolderLink;
    using Ui_uploaderWindow::uploadQueue;
    using Ui_uploaderWindow::uploadQueueStatus;
    using Ui_uploaderWindow::uploadQueueStatusFrame;
    using UploaderWindow::_foldersMade;
    using UploaderWindow::_foldersToMake;
    using UploaderWindow::askUploadModifiedFiles;
    using UploaderWindow::dropModifiedFilesQuestion;
    using UploaderWindow::showFolderProgress;

    // The progress line shows only while logged in.
    bool logged = false;

protected:
    bool isLoggedIn() const override { return logged; }
};

// The screen around a window and what stands in front of it.
QImage screenAround(const QWidget& window)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect r = window.frameGeometry().adjusted(-24, -24, 24, 24).intersected(screen->geometry());
    return screen->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
}

bool save(const QImage& image, const QString& file)
{
    const bool ok = image.save(file);
    std::printf("%s %s\n", ok ? "saved" : "could not save", qPrintable(file));
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QString skin = QStringLiteral("green2"), folder;
    readGalleryArguments(argc, argv, &skin, &folder);
    if (folder.isEmpty()) {
        std::fprintf(stderr, "usage: vantor-uploaderwindow-gallery --screenshot FOLDER [--skin NAME]\n");
        return 2;
    }
    GalleryApplication gallery(argv[0], skin);
    QDir().mkpath(folder);
    const QString files = gallery.dataPath() + QStringLiteral("/files");
    QDir().mkpath(files);

    GalleryUploader w;
    w.resize(420, 560);
    struct Row
    {
        const char* name;
        NetReqFile::State state;
        qint64 size, done;
        const char* error;
        // Where it goes on the service, from the top of the space.
        const char* folderPath;
        // Waits after its connection stalled.
        bool stalled;
    };
    QList<NetReqFile> queued;
    const Row rows[] = {
        {"holiday photo 0412.jpg", NetReqFile::Transmiting, 4200000, 1890000, nullptr,
         "/anna/Pictures/Holidays 2026", false},
        {"quarterly report (final).pdf", NetReqFile::Queued, 880000, 0, nullptr, "/anna/Uploads", false},
        {"Grüße aus Köln – Video.mp4", NetReqFile::Suspended, 73000000, 31000000, nullptr,
         "/anna/Backup 2026/folder500", false},
        {"camera roll 2026-12.zip", NetReqFile::Suspended, 48000000, 12000000, nullptr, "/anna/Backup 2026",
         true},
        {"notes.txt", NetReqFile::Paused, 12000, 4000, nullptr, "/anna/Uploads", false},
        {"backup.tar.gz", NetReqFile::Error, 5300000, 0, "3: E2:  The storage is full", "/anna/Uploads",
         false},
        {"song.wav", NetReqFile::Transmited, 3100000, 3100000, nullptr, "/anna/Backup 2026/folder500/Music",
         false},
        {"screenshot 2026-12-14.png", NetReqFile::Transmited, 420000, 420000, nullptr, "/anna", false},
    };
    qint64 id = -2;
    qint64 uploadedId = 5000000101LL;
    auto makeItem = [&](const Row& r) {
        const QString path = files + QLatin1Char('/') + QString::fromUtf8(r.name);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(QByteArray(64, 'x'));
        NetReqFile item = NetReqFile::upReqFile(path);
        item.setFileName(QString::fromUtf8(r.name));
        item.setFileLinkId(r.state == NetReqFile::Transmited ? uploadedId++ : id--);
        item.setFolderId(1006);
        const QString folderPath = QString::fromUtf8(r.folderPath);
        item.setFolderName(folderPath.section(QLatin1Char('/'), -1));
        item.setFolderPath(folderPath);
        item.setDrommelName(QStringLiteral("anna"));
        // A connection problem: the row says when the next try comes.
        if (r.state == NetReqFile::Suspended)
            item.setUserData(NetReqFile::nextTryKey, QStringLiteral("14:35:10"));
        if (r.stalled)
            item.setUserData(UploadRunner::stalledKey, true);
        item.setSize(r.size);
        item.setBytesTransmited(r.done);
        if (r.error)
            item.setUserData("errorCode", QString::fromUtf8(r.error));
        return item;
    };
    for (const Row& r : rows) {
        NetReqFile item = makeItem(r);
        w.uploadQueue->append(item, r.state);
        queued << item;
    }
    w.defaultFolderLink->setText(QStringLiteral("<a href=\"dummy\">Uploads</a>"));
    w.uploadQueueStatus->setText(
        QStringLiteral("Scanning /home/someone/Pictures/2026/holidays/a very long folder name/IMG_0412.jpg"));
    w.uploadQueueStatusFrame->show();
    w.show();
    bool ok = QTest::qWaitForWindowExposed(&w);
    // As once the account's folders are in: the toolbar is usable.
    w.queuingPossible(true);
    // The module window starts at its stored size; the picture wants room
    // for every row.
    w.setMinimumSize(420, 640);
    w.resize(420, 640);
    QTest::qWait(300);
    w.currentTabChanged(0);
    QTest::qWait(300);
    ok = save(w.grab().toImage(), folder + QStringLiteral("/uploader-window-queue.png")) && ok;
    w.currentTabChanged(1);
    QTest::qWait(300);
    ok = save(w.grab().toImage(), folder + QStringLiteral("/uploader-window-uploaded.png")) && ok;

    // The whole queue paused: its button stays pressed in.
    w.currentTabChanged(0);
    if (auto* pause = w.findChild<QAbstractButton*>(QStringLiteral("toggleUpload"))) {
        pause->setEnabled(true);
        pause->setChecked(true);
    }
    QTest::qWait(300);
    ok = save(w.grab().toImage(), folder + QStringLiteral("/uploader-window-paused.png")) && ok;

    // Files changed since they were queued: the question for one, then
    // for several once a second one joins it.
    w.askUploadModifiedFiles({queued.at(1)});
    QTest::qWait(600);
    ok = save(screenAround(w), folder + QStringLiteral("/uploader-window-modified-file.png")) && ok;
    w.askUploadModifiedFiles({queued.at(1), queued.at(3)});
    QTest::qWait(600);
    ok = save(screenAround(w), folder + QStringLiteral("/uploader-window-modified-files.png")) && ok;
    w.dropModifiedFilesQuestion();

    // A folder upload making 1,000 remote folders: nothing is queued yet.
    GalleryUploader empty;
    empty.setMinimumSize(420, 640);
    empty.resize(420, 640);
    empty.show();
    ok = QTest::qWaitForWindowExposed(&empty) && ok;
    empty.queuingPossible(true);
    empty._foldersToMake = 1000;
    empty._foldersMade = 240;
    empty.showFolderProgress();
    empty.uploadQueueStatus->setText(QStringLiteral("Folder added: 2019-08 Krak\u00f3w"));
    empty.uploadQueueStatusFrame->show();
    empty.currentTabChanged(0);
    QTest::qWait(300);
    ok = save(empty.grab().toImage(), folder + QStringLiteral("/uploader-window-making-folders.png")) && ok;
    empty.hide();

    // The queue at the size the window first opens with, in the middle of
    // a long session: the progress line and the row that says when its
    // upload tries again.
    w.currentTabChanged(0);
    w.setMinimumSize(0, 0);
    w.resize(Settings::uploaderGeometry.defaultValue());
    w.logged = true;
    // Out of the paused picture's state: the line starts afresh.
    if (auto* pause = w.findChild<QAbstractButton*>(QStringLiteral("toggleUpload"))) {
        pause->setChecked(false);
        pause->setEnabled(false);
    }
    showLongSession(w);
    if (auto* speed = w.findChild<ElidingLabel*>(QStringLiteral("uploadSpeedValue")))
        speed->setText(QStringLiteral("812.4 KB/s"));
    if (auto* eta = w.findChild<ElidingLabel*>(QStringLiteral("uploadETAProgress")))
        eta->setText(QStringLiteral("27 m 23 s"));
    w.uploadQueue->scrollToFile(queued.at(2));
    QTest::qWait(300);
    ok = save(w.grab().toImage(), folder + QStringLiteral("/uploader-window-default.png")) && ok;
    w.hide();

    // Windows at the window's first size where nothing moves: each row
    // runs in its phase (none: it waits, as its state says), the progress
    // line follows.
    auto standstill = [&](const QList<Row>& standRows, const QList<const char*>& phases,
                          const QString& picture) {
        GalleryUploader still;
        still.resize(Settings::uploaderGeometry.defaultValue());
        still.logged = true;
        TransferQueue* transfers = still.transferQueue();
        for (int i = 0; i < standRows.size(); ++i) {
            NetReqFile item = makeItem(standRows.at(i));
            still.uploadQueue->append(item, standRows.at(i).state);
            if (phases.at(i)) {
                transfers->setConnecting(item, phases.at(i));
                transfers->start(item);
            } else {
                transfers->change(item, TransferQueue::Change::Add);
            }
        }
        still.show();
        bool shown = QTest::qWaitForWindowExposed(&still);
        still.queuingPossible(true);
        still.currentTabChanged(0);
        still.updateProgressUI();
        still.updateProgressUI();
        QTest::qWait(300);
        return save(still.grab().toImage(), folder + QLatin1Char('/') + picture) && shown;
    };

    // An outage: no row says it uploads. One try asks the service how much
    // of its file it holds, one connects for its post, one waits for its
    // next try; the progress line says the uploads connect.
    const QList<Row> outageRows{
        {"holiday video 2026-12.mp4", NetReqFile::Transmiting, 73000000, 19000000, nullptr,
         "/anna/Backup 2026/folder500", false},
        {"camera roll 2026-12.zip", NetReqFile::Transmiting, 48000000, 23000000, nullptr, "/anna/Backup 2026",
         false},
        {"Grüße aus Köln – Video.mp4", NetReqFile::Suspended, 73000000, 31000000, nullptr,
         "/anna/Backup 2026/folder500", false},
        {"quarterly report (final).pdf", NetReqFile::Queued, 880000, 0, nullptr, "/anna/Uploads", false},
    };
    const QList<const char*> outagePhases{TransferQueue::checkingWithService,
                                          TransferQueue::connectingToService, nullptr, nullptr};
    ok = standstill(outageRows, outagePhases, QStringLiteral("uploader-window-outage.png")) && ok;

    // An upload whose connection stopped moving in the middle of its post:
    // the service takes none of its bytes, the row says the try waits for
    // it and the progress line shows no speed.
    const QList<Row> stalledRows{
        {"holiday video 2026-12.mp4", NetReqFile::Transmiting, 73000000, 21900000, nullptr,
         "/anna/Backup 2026/folder500", false},
        {"camera roll 2026-12.zip", NetReqFile::Queued, 48000000, 0, nullptr, "/anna/Backup 2026", false},
        {"quarterly report (final).pdf", NetReqFile::Queued, 880000, 0, nullptr, "/anna/Uploads", false},
    };
    const QList<const char*> stalledPhases{TransferQueue::waitingForService, nullptr, nullptr};
    ok = standstill(stalledRows, stalledPhases, QStringLiteral("uploader-window-stalled.png")) && ok;
    return ok ? 0 : 1;
}
