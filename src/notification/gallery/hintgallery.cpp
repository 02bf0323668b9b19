// Shows a stack of notification pop-ups in a hint skin of the runnable tree,
// for people to look at:
//
//   vantor-hint-gallery [--skin NAME] [--burst N] [--screenshot FILE]
//
// --burst N adds N distinct notifications at once (a batch of failed
// uploads), of which a bounded number become pop-ups and the rest one more.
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
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == QLatin1String("--skin") && i + 1 < argc)
            skin = QString::fromLocal8Bit(argv[++i]);
        else if (a == QLatin1String("--burst") && i + 1 < argc)
            burst = QString::fromLocal8Bit(argv[++i]).toInt();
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
    if (!hintManager->setHintRegion(BNotificationHintManager::TopRight)) {
        std::fprintf(stderr, "hint skin %s not found below %s\n", qPrintable(skin),
                     qPrintable(AppInfo::appreslocation));
        return 1;
    }
    QObject sender;
    post(&sender);
    postBurst(&sender, burst);

    if (!shot.isEmpty()) {
        QTimer::singleShot(1500, [&] {
            const QRect screen = app.primaryScreen()->geometry();
            QImage canvas(screen.size(), QImage::Format_ARGB32_Premultiplied);
            QPainter p(&canvas);
            QLinearGradient g(0, 0, 0, screen.height());
            g.setColorAt(0, QColor("#8fa9bf"));
            g.setColorAt(1, QColor("#d8e1e8"));
            p.fillRect(canvas.rect(), g);
            QRect used;
            for (BNotificationHintWidget* w : qAsConst(hintManager->d()->shown)) {
                p.setOpacity(w->opacity());
                p.drawPixmap(w->pos(), w->grab());
                used |= w->frameGeometry();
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
