// Starts the client as the program does, logged in to the local stand-in,
// and saves screenshots of the panel with the tray menu open over a drawn
// tray strip (a virtual X server has no tray), a pop-up notification, and
// the panel's own menu, and the tray while a transfer waits for the
// connection, for a person to look at:
//
//   vantor-tray-gallery <output-folder> [client options...]
//
// Run it on a (virtual) X display; scripts/tray-gallery.sh does.
#include "application.h"
#include "gallerytools.h"
#include "modulebusy.h"
#include "bnotification.h"
#include "modules.h"
#include "modulewindow.h"
#include "netreqfiletreeview.h"
#include "uploaderwindow.h"
#include "vantorkiv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QToolTip>

#include <cstdio>
#include <functional>

using namespace GalleryTools;

namespace {

// A strip at the bottom of the screen where a desktop's tray would be,
// showing the client's tray picture and, above it, its tooltip.
class TrayStrip : public QWidget
{
public:
    explicit TrayStrip(QSystemTrayIcon* tray)
        : QWidget(nullptr,
                  Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint),
          _tray(tray)
    {
        setStyleSheet(QStringLiteral("background: #2b2f2d;"));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(6, 3, 6, 3);
        layout->addStretch();
        _icon = new QLabel(this);
        _icon->setFixedSize(22, 22);
        layout->addWidget(_icon);
        auto* clock = new QLabel(QStringLiteral("12:00"), this);
        clock->setStyleSheet(QStringLiteral("color: #e8efe9;"));
        layout->addWidget(clock);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        setGeometry(screen.left(), screen.bottom() - 27, screen.width(), 28);
        refresh();
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] { refresh(); });
        timer->start(100);
    }

    QPoint iconPos() const { return _icon->mapToGlobal(QPoint(0, 0)); }

private:
    void refresh() { _icon->setPixmap(_tray->icon().pixmap(22, 22)); }

    QSystemTrayIcon* _tray;
    QLabel* _icon;
};

} // namespace

int main(int argc, char** argv)
{
    const QString out = GalleryTools::takeOutputFolder(argc, argv, "vantor-tray-gallery");
    if (out.isEmpty())
        return 2;

    BaseApplication::mainInit(QStringLiteral("VantorKivGallery"), QStringLiteral("2.0.5"));
    registerApplicationModules();
    Application application(argc, argv, true);
    application.init(argc, argv);
    if (application.isQuitRequested())
        return 1;
    // The pictures show the modules: made now, not after the panel's paint.
    application.ensureModules();
    if (!waitFor([&] { return application.isLogged(); }, 30000))
        std::fprintf(stderr, "not logged in: the pictures show the logged-out client\n");

    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    VantorKiv* panel = application.panel();
    application.activatePanelWindow();
    panel->move(screen.right() - 60 - panel->width(), screen.top() + 80);

    TrayStrip strip(application.tray()->systray());
    strip.show();

    // Work in progress shows in the tray picture and its tooltip.
    if (auto* uploader = qobject_cast<UploaderWindow*>(application.modules()->uploaderWindow())) {
        ModuleBusy::set(uploader, true);
        uploader->changeModuleStatus(QStringLiteral("Sending holiday-photos.zip (42%)"));
    }

    BNotification note(QStringLiteral("file-uploaded"), &application);
    note.setTitle(QT_TRANSLATE_NOOP("Application", "File uploaded"));
    note.setText(QT_TRANSLATE_NOOP("Application", "%1 is in the folder %2."),
                 {QStringLiteral("holiday-photos.zip"), QStringLiteral("Photos")},
                 BNotification::allPlain({QStringLiteral("holiday-photos.zip"), QStringLiteral("Photos")}));
    application.postNotification(note);
    settle(1500);

    int failures = 0;
    // The login flow builds the tray menu again on every login change; built
    // here too, so the picture shows the logged-in menu either way.
    QMenu* tray = application.buildContextMenu(TrayMenu, nullptr);
    if (tray) {
        const QSize size = tray->sizeHint();
        const QPoint at = strip.iconPos();
        tray->popup(QPoint(at.x() + 22 - size.width(), strip.y() - size.height()));
    }
    settle(800);
    failures += !shoot(out + QStringLiteral("/tray-menu.png"));
    if (tray)
        tray->hide();

    // Drawn as a tooltip window: a real tooltip goes away without a pointer
    // over the icon.
    QLabel tip(nullptr, Qt::ToolTip);
    tip.setPalette(QToolTip::palette());
    tip.setMargin(4);
    auto shootTip = [&](const QString& name) {
        tip.setText(application.tray()->systray()->toolTip());
        tip.adjustSize();
        tip.move(strip.iconPos().x() + 22 - tip.width(), strip.y() - tip.height() - 4);
        tip.show();
        settle(600);
        failures += !shoot(out + QLatin1Char('/') + name);
        tip.hide();
    };
    shootTip(QStringLiteral("tray-tooltip.png"));

    QMenu* panelMenu = application.buildContextMenu(PanelMenu, panel);
    panelMenu->popup(panel->mapToGlobal(QPoint(20, 40)));
    settle(800);
    failures += !shoot(out + QStringLiteral("/tray-panel-menu.png"));
    panelMenu->hide();
    delete panelMenu;

    // An outage: a transfer waits for the connection to come back; the tray
    // picture and the first line of its tooltip say so.
    if (auto* uploader = qobject_cast<UploaderWindow*>(application.modules()->uploaderWindow())) {
        NetReqFile waiting = NetReqFile::upReqFile(QStringLiteral("/nowhere/holiday-photos.zip"));
        waiting.setFileLinkId(-950);
        uploader->netReqFileTreeView()->append(waiting, NetReqFile::Queued);
        uploader->TransmissionWindow::startTransmission(waiting, true);
        uploader->netReqFileTreeView()->updateFileState(waiting, NetReqFile::Suspended);
        uploader->TransmissionWindow::updateTransmissionFile(waiting, QStringLiteral("suspend"), false);
    }
    settle(600);
    shootTip(QStringLiteral("tray-outage.png"));

    application.close(true, 0);
    return failures ? 1 : 0;
}
