// Shows a stack of notification pop-ups in a hint skin of the runnable tree,
// for people to look at:
//
//   vantor-hint-gallery [--skin NAME] [--burst N] [--music] [--screenshot FILE]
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
// depend on a compositing window manager), saves FILE and quits.
#include "appinfo.h"
#include "baseapplication.h"
#include "bnotificationhintmanager.h"
#include "bnotificationhintmanager_p.h"
#include "bnotificationhintwidget.h"
#include "inifile.h"
#include "settings.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QTimer>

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
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == QLatin1String("--skin") && i + 1 < argc)
            skin = QString::fromLocal8Bit(argv[++i]);
        else if (a == QLatin1String("--burst") && i + 1 < argc)
            burst = QString::fromLocal8Bit(argv[++i]).toInt();
        else if (a == QLatin1String("--music"))
            music = true;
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

    if (!shot.isEmpty()) {
        QTimer::singleShot(1500, [&] {
            const QRect screen = app.primaryScreen()->geometry();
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
    BNotificationHintManager::deinit();
    conf0 = nullptr;
    return rc;
}
