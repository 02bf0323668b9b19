// The download window with rows in several states in the chosen skin
// (default "green2"): running, paused, queued, suspended, failed and
// finished, with the balance line. With --screenshot FILE it saves the
// window once it has been painted, then the window at its default size with
// the progress line of a long session as FILE's name with "-default" added,
// then the screen around it with the failed row's tool tip shown, as
// "-tooltip".
#include "baseapplication.h"
#include "downloadengine.h"
#include "downloaderwindow.h"
#include "gallerystart.h"
#include "elidinglabel.h"
#include "netreqfilemodel.h"
#include "netreqfiletreeview.h"
#include "settings.h"
#include "transmissiongallery.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTabBar>
#include <QTimer>
#include <QToolTip>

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
        {"cut-off.iso", 3300000, 0, NetReqFile::Error},
        {"beach.jpg", 2400000, 2400000, NetReqFile::Transmited},
    };
    qint64 id = 1;
    // The row that gave up on a server that keeps cutting it off: the
    // longest reason the window shows, and the one whose tool tip is shot.
    NetReqFile cutOff;
    for (const auto& r : rows) {
        NetReqFile item = row(folder, id++, QString::fromUtf8(r.name), r.size, r.done);
        if (qstrcmp(r.name, "cut-off.iso") == 0) {
            item.setUserData("errorCode", DownloadEngine::gaveUpReason(1540000, r.size));
            cutOff = item;
        } else if (r.state == NetReqFile::Error) {
            item.setUserData("errorCode", QStringLiteral("Server replied: 404 Not Found"));
        }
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
                if (!saved) {
                    app.exit(1);
                    return;
                }
                // The tool tip of the row that gave up, as hovering shows it.
                QAbstractItemModel* model = view->model();
                for (int i = 0; i < model->rowCount(); ++i) {
                    const QModelIndex index = model->index(i, 0);
                    if (!(index.data(NetReqFileModel::ItemRole).value<NetReqFile>() == cutOff))
                        continue;
                    view->scrollTo(index);
                    const QRect rect = view->visualRect(index);
                    QToolTip::showText(view->viewport()->mapToGlobal(rect.center()),
                                       index.data(Qt::ToolTipRole).toString(), view->viewport());
                    break;
                }
                QTimer::singleShot(500, &window, [&] {
                    const QFileInfo info(shot);
                    const QString tip = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() +
                                        QStringLiteral("-tooltip.png");
                    const QRect around = window.frameGeometry().adjusted(-200, -40, 200, 200);
                    const bool ok =
                        QGuiApplication::primaryScreen()
                            ->grabWindow(0, around.x(), around.y(), around.width(), around.height())
                            .save(tip);
                    std::printf("%s %s\n", ok ? "saved" : "could not save", qPrintable(tip));
                    app.exit(ok ? 0 : 1);
                });
            });
        });
    }
    return app.exec();
}
