// Starts the client as the program does and saves screenshots of the panel
// with a module window docked left of it and one docked right of it, and of
// the mascot at rest and while the player plays a tone the gallery makes,
// for a person to look at:
//
//   vantor-shell-gallery <output-folder> [client options...]
//
// Run it on a (virtual) X display; scripts/shell-gallery.sh does.
#include "animation.h"
#include "application.h"
#include "gallerytone.h"
#include "gallerytools.h"
#include "modules.h"
#include "moduletargets.h"
#include "modulewindow.h"
#include "qgstreamer.h"
#include "vantorkiv.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUrl>
#include <QEventLoop>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <cstdio>

using namespace GalleryTools;

int main(int argc, char** argv)
{
    const QString out = GalleryTools::takeOutputFolder(argc, argv, "vantor-shell-gallery");
    if (out.isEmpty())
        return 2;

    BaseApplication::mainInit(QStringLiteral("VantorKivGallery"), QStringLiteral("2.0.5"));
    // The virtual display has no sound device.
    QGStreamer::setAudioSinkDescription(QStringLiteral("fakesink sync=true"));
    registerApplicationModules();
    Application application(argc, argv, true);
    application.init(argc, argv);
    if (application.isQuitRequested())
        return 1;
    // The pictures show the modules: made now, not after the panel's paint.
    application.ensureModules();
    VantorKiv* panel = application.panel();
    application.activatePanelWindow();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    int failures = 0;

    panel->move(screen.right() - 40 - panel->width(), screen.top() + 50);
    application.moduleActivate(QStringLiteral("uploader"), true);
    settle(1500);
    failures += !shoot(out + QStringLiteral("/shell-docked-left.png"));

    // The user drags the panel: the docked module follows.
    panel->move(panel->pos() + QPoint(-200, 120));
    settle(500);
    failures += !shoot(out + QStringLiteral("/shell-moved-together.png"));

    panel->move(screen.left() + 10, screen.top() + 50);
    application.moduleActivate(QStringLiteral("downloader"), true);
    // A module with work reports it on its button.
    if (ModuleWindow* w = application.modules()->downloaderWindow())
        w->changeModuleStatus(QStringLiteral("3 files"));
    settle(800);
    failures += !shoot(out + QStringLiteral("/shell-docked-right.png"));

    // The mascot at rest beside the panel, then hearing the player.
    application.moduleActivate(QStringLiteral("downloader"), false);
    application.animationEnable(true);
    auto* mascot = qobject_cast<Animation*>(application.animation());
    if (mascot)
        mascot->move(screen.right() - 300, screen.bottom() - 300);
    waitFor([mascot] { return mascot && mascot->currentPackage(); }, 5000);
    settle(1500);
    failures += !shoot(out + QStringLiteral("/shell-mascot-idle.png"));
    QTemporaryDir media;
    const QString tone = media.filePath(QStringLiteral("tone.wav"));
    application.moduleActivate(QStringLiteral("player"), true);
    MusicTarget* player = application.modules()->player();
    if (player && writeGalleryTone(tone, 30, 440))
        player->addFile(QUrl::fromLocalFile(tone).toString(), true);
    const bool heard = waitFor(
        [mascot] { return mascot && mascot->events().contains(QStringLiteral("player-playing")); }, 10000);
    std::printf("the mascot %s \"player-playing\"\n", heard ? "heard" : "did not hear");
    failures += !heard;
    settle(1500);
    failures += !shoot(out + QStringLiteral("/shell-mascot-player.png"));

    application.close(true, 0);
    return failures ? 1 : 0;
}
