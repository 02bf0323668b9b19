// Shows a stack of notification pop-ups in a hint skin of the runnable tree,
// for people to look at:
//
//   vantor-hint-gallery [--skin NAME] [--burst N] [--music] [--screen [--compositor PROGRAM]]
//                       [--screenshot FILE]
//
// --burst N adds N distinct notifications at once (a batch of failed
// uploads), of which a bounded number become pop-ups and the rest one more.
// --music shows, in the desktop's bottom-right corner instead, what the
// player says when music files are added: several at once (a title
// alone), and one by one in a large batch (a long name first, then the
// count of the whole batch in the same pop-up).
//
// With --screenshot it waits until the pop-ups have faded in, draws them at
// their places and opacities over a plain desktop (so the picture does not
// depend on a compositing window manager), saves FILE and quits. With
// --screen as well the picture is what the display shows instead: the
// pop-ups over a desktop window, blended by a compositing manager where the
// display has one, in their own shapes where it has none (it says which).
// --compositor PROGRAM starts that compositing manager once the pop-ups have
// come, shown in their shapes, and takes the picture when it blends them:
// the pop-ups follow it as it comes.
#include "appinfo.h"
#include "baseapplication.h"
#include "bnotificationhintmanager.h"
#include "bnotificationhintmanager_p.h"
#include "bnotificationhintwidget.h"
#include "inifile.h"
#include "settings.h"
#include "windowmanager.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace {

QPixmap sampleIcon()
{
    QPixmap pm(96, 96);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor("#4e90c8"));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(4, 4, 88, 88), 16, 16);
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygonF({QPointF(30, 52), QPointF(48, 28), QPointF(66, 52)}));
    p.drawRect(QRectF(40, 50, 16, 22));
    return pm;
}

void post(QObject* sender)
{
    BNotification up(QStringLiteral("file-uploaded"), sampleIcon(), sender);
    up.setTitle("Upload finished");
    up.setText("<b>%1</b> is in your Drommel now.", {QStringLiteral("Holiday <2026>.jpg")}, {0});
    BNotificationAction open(QStringLiteral("open"));
    open.button = QDialogButtonBox::Open;
    up.actions << open;
    hintManager->showMessage(up);

    for (int i = 0; i < 3; ++i) {
        BNotification down(QStringLiteral("file-downloaded"), sender);
        down.setTitle("Download finished");
        down.setText("%1 was saved.", {QStringLiteral("report.pdf")}, {0});
        down.setGroupedTitle("Downloaded %n files");
        down.setGroupedText("%n files were saved in your downloads folder.");
        down.group = true;
        hintManager->showMessage(down);
    }

    BNotification tip(QStringLiteral("tutorial"), sender);
    tip.persistent = true;
    tip.setTitle("Welcome to VantorKiv");
    tip.setText("Drop files on the panel to upload them.<br>"
                "<a href=\"tooltipaction://next/\">What is where?</a>&nbsp;&nbsp;&nbsp;"
                "<a href=\"tooltipaction://skip/\">Don't show again</a>");
    hintManager->showMessage(tip);
}

void postMusic(QObject* sender)
{
    BNotification several(QStringLiteral("add-music-files"), sender);
    several.setTitle("Added %n music files", {QStringLiteral("12")});
    hintManager->showMessage(several);
    BNotification first(QStringLiteral("add-music-file"), sender);
    first.group = true;
    first.setTitle("Added %n music file", {QStringLiteral("1")});
    first.setText("%1",
                  {QStringLiteral("Sunrise over the harbour of Valletta (live at the old opera "
                                  "house, second night, remastered).flac")},
                  {0});
    first.setGroupedTitle("Added music files");
    first.setGroupedText("Added %n music files");
    hintManager->showMessage(first);
}

// The rest of the batch, one file at a time, joins the first one's pop-up.
void postMusicBatch(QObject* sender, int count)
{
    for (int i = 0; i < count; ++i) {
        BNotification next(QStringLiteral("add-music-file"), sender);
        next.group = true;
        next.setTitle("Added %n music file", {QStringLiteral("1")});
        next.setText("%1", {QStringLiteral("track %1.flac").arg(i + 2)}, {0});
        next.setGroupedTitle("Added music files");
        next.setGroupedText("Added %n music files");
        hintManager->showMessage(next);
    }
}

void postBurst(QObject* sender, int count)
{
    for (int i = 0; i < count; ++i) {
        BNotification failed(QStringLiteral("upload-failed-%1").arg(i), sender);
        failed.setTitle("Upload failed");
        failed.setText("%1 could not be uploaded.", {QStringLiteral("photo-%1.jpg").arg(i + 1)}, {0});
        hintManager->showMessage(failed);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QString skin = QStringLiteral("simple");
    QString shot;
    int burst = 0;
    bool music = false;
    bool screenGrab = false;
    QString compositor;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == QLatin1String("--skin") && i + 1 < argc)
            skin = QString::fromLocal8Bit(argv[++i]);
        else if (a == QLatin1String("--burst") && i + 1 < argc)
            burst = QString::fromLocal8Bit(argv[++i]).toInt();
        else if (a == QLatin1String("--music"))
            music = true;
        else if (a == QLatin1String("--screen"))
            screenGrab = true;
        else if (a == QLatin1String("--compositor") && i + 1 < argc)
            compositor = QString::fromLocal8Bit(argv[++i]);
        else if (a == QLatin1String("--screenshot") && i + 1 < argc)
            shot = QString::fromLocal8Bit(argv[++i]);
    }
    AppInfo::appreslocation =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/vantorkiv")) +
        QLatin1Char('/');
    AppInfo::datalocation = AppInfo::appreslocation; // nothing is written
    BaseApplication::_silent = true;
    IniFile::Ini settings;
    conf0 = &settings;
    Settings::notificationpProcessQueueInterval.set(150);
    Settings::notificationHintHintTimeout.set(60);
    // As in the client: the pop-ups ask it whether a compositor blends them.
    LinuxWindowManager windowManager;
    // Asked once, it follows the display's compositing manager from then on.
    const bool composited = windowManager.hasCompositeManager();
    QProcess compositing;

    // The desktop the display shows behind the pop-ups: light, so that a
    // black corner would stand out.
    QWidget desktop(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint);
    if (screenGrab) {
        const QRect screen = app.primaryScreen()->geometry();
        QImage backdrop(screen.size(), QImage::Format_RGB32);
        QPainter p(&backdrop);
        QLinearGradient g(0, 0, 0, screen.height());
        g.setColorAt(0, QColor("#8fa9bf"));
        g.setColorAt(1, QColor("#d8e1e8"));
        p.fillRect(backdrop.rect(), g);
        p.end();
        QPalette palette = desktop.palette();
        palette.setBrush(QPalette::Window, QPixmap::fromImage(backdrop));
        desktop.setPalette(palette);
        desktop.setAutoFillBackground(true);
        // A window manager keeps a desktop beneath every other window.
        desktop.setAttribute(Qt::WA_X11NetWmWindowTypeDesktop);
        desktop.setGeometry(screen);
        desktop.show();
    }

    BNotificationHintManager::init();
    hintManager->loadHintSkin(skin);
    if (!hintManager->setHintRegion(music ? BNotificationHintManager::BottomRight
                                          : BNotificationHintManager::TopRight)) {
        std::fprintf(stderr, "hint skin %s not found below %s\n", qPrintable(skin),
                     qPrintable(AppInfo::appreslocation));
        return 1;
    }
    QObject sender;
    if (music) {
        postMusic(&sender);
        QTimer::singleShot(600, &sender, [&sender] { postMusicBatch(&sender, 40); });
    } else {
        post(&sender);
        postBurst(&sender, burst);
    }

    // What the display shows around the pop-ups, saved.
    const auto grabScreen = [&] {
        QRect used;
        for (BNotificationHintWidget* w : qAsConst(hintManager->d()->shown)) {
            used |= w->frameGeometry();
            const QRegion mask = w->windowHandle() ? w->windowHandle()->mask() : QRegion();
            std::printf("pop-up %s: %dx%d at %d,%d, opacity %.2f, %s\n", qPrintable(w->name()), w->width(),
                        w->height(), w->x(), w->y(), w->windowOpacity(),
                        mask.isEmpty() ? "no shape of its own" : "shaped as it paints");
        }
        const QRect crop = used.adjusted(-40, -20, 20, 40).intersected(app.primaryScreen()->geometry());
        QDir().mkpath(QFileInfo(shot).absolutePath());
        const bool ok =
            app.primaryScreen()->grabWindow(0, crop.x(), crop.y(), crop.width(), crop.height()).save(shot);
        std::printf("%s %s (%d pop-ups, %s)\n", ok ? "saved" : "could not save", qPrintable(shot),
                    hintManager->d()->shown.size(),
                    windowManager.hasCompositeManager() ? "a compositor blends them" : "no compositor");
        app.exit(ok ? 0 : 1);
    };

    if (!shot.isEmpty()) {
        QTimer::singleShot(1500, [&] {
            const QRect screen = app.primaryScreen()->geometry();
            if (screenGrab && compositor.isEmpty()) {
                grabScreen();
                return;
            }
            if (screenGrab) {
                // The pop-ups have faded in; the compositing manager comes
                // now, and has its picture drawn a moment after it took the
                // screen.
                if (composited) {
                    std::printf("a compositing manager runs already\n");
                    app.exit(1);
                    return;
                }
                QObject::connect(&windowManager, &WindowManager::compositingChanged, &app, [&](bool on) {
                    if (on)
                        QTimer::singleShot(1000, &app, grabScreen);
                });
                compositing.start(compositor, QStringList());
                QTimer::singleShot(15000, &app, [&] {
                    std::printf("no compositing manager came\n");
                    app.exit(1);
                });
                return;
            }
            // A dark margin beyond the screen's right and bottom edges shows
            // any pop-up that would reach past them.
            QImage canvas(screen.size() + QSize(60, 60), QImage::Format_ARGB32_Premultiplied);
            QPainter p(&canvas);
            p.fillRect(canvas.rect(), QColor("#3a3a3a"));
            QLinearGradient g(0, 0, 0, screen.height());
            g.setColorAt(0, QColor("#8fa9bf"));
            g.setColorAt(1, QColor("#d8e1e8"));
            p.fillRect(QRect(QPoint(0, 0), screen.size()), g);
            QRect used;
            for (BNotificationHintWidget* w : qAsConst(hintManager->d()->shown)) {
                p.setOpacity(w->opacity());
                p.drawPixmap(w->pos(), w->grab());
                used |= w->frameGeometry();
                const QRect f = w->frameGeometry();
                std::printf("pop-up %s: %dx%d at %d,%d on a %dx%d screen, opacity %.2f\n",
                            qPrintable(w->name()), f.width(), f.height(), f.x(), f.y(), screen.width(),
                            screen.height(), w->opacity());
            }
            p.end();
            const QRect crop = used.adjusted(-40, -20, 20, 40).intersected(canvas.rect());
            QDir().mkpath(QFileInfo(shot).absolutePath());
            const bool ok = canvas.copy(crop).save(shot);
            std::printf("%s %s (%d pop-ups)\n", ok ? "saved" : "could not save", qPrintable(shot),
                        hintManager->d()->shown.size());
            app.exit(ok ? 0 : 1);
        });
    }
    const int rc = app.exec();
    if (compositing.state() != QProcess::NotRunning) {
        compositing.terminate();
        compositing.waitForFinished(5000);
    }
    BNotificationHintManager::deinit();
    conf0 = nullptr;
    return rc;
}
