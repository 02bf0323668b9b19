// Shows the mascot with the mini menu faded in above it, one module shown
// (its button "on"), for a person to look at:
//
//   vantor-mascot-gallery [--skin NAME] [--screenshot FILE]
//
// With --screenshot it saves the screen round the mascot and ends. Runs from
// the build tree with throw-away settings.
#include "animatediconcontroller.h"
#include "animation.h"
#include "baseapplication.h"
#include "gallerystart.h"
#include "inifile.h"
#include "minimenu.h"

#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QString skin = QStringLiteral("green2");
    QString shot;
    readGalleryArguments(argc, argv, &skin, &shot);
    GalleryApplication gallery(argv[0], skin);
    BaseApplication& app = gallery.app();
    AnimatedIconController::addDefinitionFile(QStringLiteral("animicon-common.ini"));

    // The pointer of a fresh virtual screen sits in its middle, where a
    // button's hover look would show: out of the way.
    QCursor::setPos(5, 5);
    Animation mascot(nullptr);
    mascot.move(560, 420);
    auto* menu = new MiniMenu(nullptr);
    for (const char* name : {"uploader", "player", "downloader"}) {
        menu->addHiddenModule(QLatin1String(name));
        menu->setModuleVisible(QLatin1String(name), true);
    }
    menu->moduleActivate(QStringLiteral("player"), true);
    menu->setAnchor(&mascot);
    mascot.show();
    // The mouse resting on the mascot: the menu fades in.
    QTimer::singleShot(300, menu, [menu] { QMetaObject::invokeMethod(menu, "startAnimation"); });

    if (!shot.isEmpty()) {
        QTimer::singleShot(1800, &app, [&] {
            QDir().mkpath(QFileInfo(shot).absolutePath());
            const QRect around =
                mascot.frameGeometry().united(menu->frameGeometry()).adjusted(-40, -40, 40, 40);
            const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(
                0, around.x(), around.y(), around.width(), around.height());
            const bool ok = picture.save(shot, "PNG");
            std::printf("%s %s (menu %s at %d,%d %dx%d, opacity %.2f)\n", ok ? "saved" : "could not save",
                        qPrintable(shot), menu->isVisible() ? "shown" : "hidden", menu->x(), menu->y(),
                        menu->width(), menu->height(), menu->windowOpacity());
            app.exit(ok ? 0 : 1);
        });
    }
    return app.exec();
}
