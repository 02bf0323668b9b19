// The download window with rows in several states in the chosen skin
// (default "green2"): running, paused, queued, suspended, failed and
// finished, with the balance line. With --screenshot FILE it saves the
// window once it has been painted, then the window at its default size with
// the progress line of a long session as FILE's name with "-default" added.
#include "baseapplication.h"
#include "downloaderwindow.h"
#include "gallerystart.h"
#include "elidinglabel.h"
#include "netreqfiletreeview.h"
#include "settings.h"
#include "transmissiongallery.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTabBar>
#include <QTimer>

#include <cstdio>

namespace {

NetReqFile row(const QString& folder, qint64 id, const QString& name, qint64 size, qint64 done)
{
    NetReqFile r = NetReqFile::downReqFile(id);
    r.setAction(NetRequester::Queue);
    r.setFileName(name);
    r.setLocalFileName(name);
    r.setLocalFolderName(folder);
    r.setDrommelName(QStringLiteral("anna"));
    r.setFolderId(3);
    r.setFolderName(QStringLiteral("Holiday 2026"));
    r.setFolderPath(QStringLiteral("/Photos/Holiday 2026"));
    r.setSize(size);
    r.setBytesTransmited(done);
    return r;
}

// Logged in as far as the progress line is concerned: it shows only then.
class GalleryDownloader : public DownloaderWindow
{
public:
    GalleryDownloader() : DownloaderWindow(QStringLiteral("downloader"), nullptr) {}
    using TransmissionWindow::transferQueue;

private:
    bool isLoggedIn() const override { return true; }
};

} // namespace

int main(int argc, char** argv)
{
    QString skin = QStringLiteral("green2");
    QString shot;
    readGalleryArguments(argc, argv, &skin, &shot);
    GalleryApplication gallery(argv[0], skin);
    BaseApplication& app = gallery.app();
    const QString folder = gallery.filePath(QStringLiteral("downloads"));
    QDir().mkpath(folder);

    GalleryDownloader window;
    NetReqFileTreeView* view = window.netReqFileTreeView();
    const struct
    {
        const char* name;
        qint64 size, done;
        NetReqFile::State state;
    } rows[] = {
        {"sunset over the bay.mov", 84000000, 31000000, NetReqFile::Transmiting},
        {"concert recording.mp3", 9000000, 4500000, NetReqFile::Suspended},
        {"notes.pdf", 560000, 120000, NetReqFile::Paused},
        {"album.zip", 120000000, 0, NetReqFile::Queued},
        {"broken-link.iso", 700000000, 0, NetReqFile::Error},
        {"beach.jpg", 2400000, 2400000, NetReqFile::Transmited},
    };
    qint64 id = 1;
    for (const auto& r : rows) {
        NetReqFile item = row(folder, id++, QString::fromUtf8(r.name), r.size, r.done);
        if (r.state == NetReqFile::Error)
            item.setUserData("errorCode", QStringLiteral("Server replied: 404 Not Found"));
        view->append(item, r.state);
        window.updateTransmissionFile(item, QStringLiteral("add"), false);
    }
    window.show();
    window.resize(398, 531);
    QMetaObject::invokeMethod(&window, "currentTabChanged", Q_ARG(int, 0));

    if (!shot.isEmpty()) {
        QTimer::singleShot(800, &window, [&] {
            QDir().mkpath(QFileInfo(shot).absolutePath());
            const bool ok = window.grab().save(shot);
            std::printf("%s %s\n", ok ? "saved" : "could not save", qPrintable(shot));
            if (!ok) {
                app.exit(1);
                return;
            }
            // The window at the size it first opens with, in the middle of
            // a long session: its whole progress line.
            window.resize(Settings::downloaderGeometry.defaultValue());
            showLongSession(window);
            window.downloadSpeedValue()->setText(QStringLiteral("812.4 KB/s"));
            window.downloadETAProgress()->setText(QStringLiteral("27 m 23 s"));
            QTimer::singleShot(500, &window, [&] {
                const QFileInfo info(shot);
                const QString name = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() +
                                     QStringLiteral("-default.png");
                const bool saved = window.grab().save(name);
                std::printf("%s %s\n", saved ? "saved" : "could not save", qPrintable(name));
                app.exit(saved ? 0 : 1);
            });
        });
    }
    return app.exec();
}
