// The player window where things go wrong, for people to look at: a list of
// songs whose files are gone, walked to its end (the status says why it
// stopped); the message of a playlist file that holds no entry (the list
// stays as it was); and the cache error box for a cache folder that others
// can write, which says so; and the message for a link to another
// account's folder. With --screenshot FILE it saves FILE (the walk), and
// its "-load", "-cache" and "-link" twins, each as the screen shows it.
#include "baseapplication.h"
#include "bmessagebox.h"
#include "galleryshots.h"
#include "gallerystart.h"
#include "netprotokiv.h"
#include "playerservices.h"
#include "playerwindow.h"
#include "settings.h"
#include "ui_playerwindow.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

// The screen around the window, so that a box shows in front of it.
bool save(QWidget* window, const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QRect around = window->frameGeometry()
                             .adjusted(-200, -20, 200, 60)
                             .intersected(QGuiApplication::primaryScreen()->geometry());
    const bool ok = QGuiApplication::primaryScreen()
                        ->grabWindow(0, around.x(), around.y(), around.width(), around.height())
                        .save(path);
    std::printf("%s %s\n", ok ? "saved" : "could not save", qPrintable(path));
    return ok;
}

// Closes the box by its button of the role.
void press(BMessageBox* box, QDialogButtonBox::ButtonRole role)
{
    for (QDialogButtonBox* bb : box->findChildren<QDialogButtonBox*>())
        for (QAbstractButton* b : bb->buttons())
            if (bb->buttonRole(b) == role) {
                b->click();
                return;
            }
}

} // namespace

int main(int argc, char** argv)
{
    QString skin = QStringLiteral("green2");
    QString shot;
    readGalleryArguments(argc, argv, &skin, &shot);
    GalleryApplication gallery(argv[0], skin);
    BaseApplication& app = gallery.app();
    QGStreamer::setAudioSinkDescription(QStringLiteral("fakesink sync=true"));

    // Songs whose files were moved away since the list was made.
    const QString gone = gallery.filePath(QStringLiteral("gone"));
    QStringList songs;
    for (int i = 1; i <= 40; ++i)
        songs << gone + QStringLiteral("/Track %1 of an album that was moved.mp3").arg(i);
    const QString empty = gallery.filePath(QStringLiteral("empty.pls"));
    QFile pls(empty);
    if (!pls.open(QIODevice::WriteOnly) || pls.write("[playlist]\nNumberOfEntries=0\nVersion=2\n") < 0)
        return 1;
    pls.close();
    // A cache folder anyone may write.
    const QString shared = gallery.filePath(QStringLiteral("shared-cache"));
    QDir().mkpath(shared);
    QFile::setPermissions(shared, QFileDevice::Permissions(0x7777));
    Settings::playerCacheDirectory.set(shared + QLatin1Char('/'));

    // Logged in nowhere: every folder link is another account's.
    NetProtoKiv proto(PlayerServices::serviceDomain());
    PlayerWindow window(QStringLiteral("player"), nullptr);
    window.setNetProtoKiv(&proto);
    window.init();
    window.addFiles(songs, false);
    window.show();
    window.move(60, 60);
    window.togglePlaylist(true);
    window.resize(window.width(), 420);
    window.indexDoubleClicked(window.form()->playlist->model()->index(0, 0));

    if (shot.isEmpty())
        return app.exec();

    bool ok = true;
    QTimer::singleShot(2500, &window, [&] {
        ok = save(&window, shot) && ok;
        whenGalleryDialogShown<BMessageBox>([&](BMessageBox* box) {
            QTimer::singleShot(500, box, [&, box] {
                ok = save(&window, galleryTwin(shot, QStringLiteral("-load"))) && ok;
                press(box, QDialogButtonBox::AcceptRole);
                // A song of the service, with the cache in the shared folder.
                whenGalleryDialogShown<BMessageBox>([&](BMessageBox* cacheBox) {
                    QTimer::singleShot(500, cacheBox, [&, cacheBox] {
                        ok = save(&window, galleryTwin(shot, QStringLiteral("-cache"))) && ok;
                        press(cacheBox, QDialogButtonBox::RejectRole);
                        // A link to another account's folder: told, not played.
                        QTimer::singleShot(500, &window, [&] {
                            window.addDrommelUrls({QUrl(QStringLiteral("vantor://folder/2;1008;0"))});
                            QTimer::singleShot(800, &window, [&] {
                                ok = save(&window, galleryTwin(shot, QStringLiteral("-link"))) && ok;
                                app.exit(ok ? 0 : 1);
                            });
                        });
                    });
                });
                QTimer::singleShot(0, &window, [&] {
                    window.addDrommelUrls({QUrl(QStringLiteral("vantor://file/77;1;Harbour%20lights.mp3"))});
                });
            });
        });
        window.openPlaylistFile(empty);
    });
    return app.exec();
}
