// Shows the mascot playing the packages the build drew, for a person to
// look at, in one of four states:
//
//   vantor-mascot-gallery [--skin NAME] [--screenshot FILE]
//                         [idle | drag | labels | menu]
//
// idle: the mascot at rest; drag: being dragged; labels: with three modules'
// status labels, one too long for the mascot; menu (the default): the mini
// menu faded in above it, one module shown (its button "on").
//
// With --screenshot it saves the screen round the mascot and ends. Runs from
// the build tree with throw-away settings.
#include "animatediconcontroller.h"
#include "animation.h"
#include "animationpackage.h"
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
    QStringList rest;
    readGalleryArguments(argc, argv, &skin, &shot, &rest);
    const QString state = rest.value(0, QStringLiteral("menu"));
    GalleryApplication gallery(argv[0], skin);
    BaseApplication& app = gallery.app();
    AnimatedIconController::addDefinitionFile(QStringLiteral("animicon-common.ini"));

    // The pointer of a fresh virtual screen sits in its middle, where a
    // button's hover look would show: out of the way.
    QCursor::setPos(5, 5);
    Animation mascot(nullptr);
    mascot.move(560, 420);
    MiniMenu* menu = nullptr;
    if (state == QLatin1String("menu")) {
        menu = new MiniMenu(nullptr);
        for (const char* name : {"uploader", "player", "downloader"}) {
            menu->addHiddenModule(QLatin1String(name));
            menu->setModuleVisible(QLatin1String(name), true);
        }
        menu->moduleActivate(QStringLiteral("player"), true);
        menu->setAnchor(&mascot);
        // The mouse resting on the mascot: the menu fades in.
        QTimer::singleShot(300, menu, [menu] { QMetaObject::invokeMethod(menu, "startAnimation"); });
    } else if (state == QLatin1String("drag")) {
        mascot.addEvent(QStringLiteral("mousePress"));
    } else if (state == QLatin1String("labels")) {
        mascot.showModuleStatus(QStringLiteral("Sending 3 files, 42%"), QStringLiteral("uploader"));
        // A status longer than the mascot is wide: elided.
        mascot.showModuleStatus(QStringLiteral("Downloading holiday-photos-2025-complete-collection.zip, 7%"),
                                QStringLiteral("downloader"));
        mascot.showModuleStatus(QStringLiteral("Playing: Morning Song"), QStringLiteral("player"));
    }
    mascot.show();

    if (!shot.isEmpty()) {
        QTimer::singleShot(1800, &app, [&] {
            QDir().mkpath(QFileInfo(shot).absolutePath());
            QRect around = mascot.frameGeometry();
            if (menu)
                around = around.united(menu->frameGeometry());
            around.adjust(-40, -40, 40, 40);
            const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(
                0, around.x(), around.y(), around.width(), around.height());
            const bool ok = picture.save(shot, "PNG");
            std::printf("%s %s (%s, playing %s)\n", ok ? "saved" : "could not save", qPrintable(shot),
                        qPrintable(state),
                        mascot.currentPackage() ? qPrintable(mascot.currentPackage()->getParam("name"))
                                                : "nothing");
            app.exit(ok ? 0 : 1);
        });
    }
    return app.exec();
}
