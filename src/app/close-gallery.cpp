// Starts the client as the program does, with a transfer running, and saves
// screenshots of the boxes around quitting, for a person to look at: the
// question before a quit ends running transfers, the question that turns on
// the shutdown when all work is done, and the countdown before it. Every box
// is cancelled; the power service is a stand-in that touches nothing.
//
//   vantor-close-gallery <output-folder> [client options...]
//
// Run it on a (virtual) X display; scripts/close-gallery.sh does.
#include "application.h"
#include "gallerytools.h"
#include "modulebusy.h"
#include "bmessagebox.h"
#include "downloaderwindow.h"
#include "fakes.h"
#include "modules.h"
#include "settings.h"
#include "vantorkiv.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimeLine>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

using namespace GalleryTools;

namespace {

// Once a modal box shows and has been drawn for a moment, `prepare` readies
// it, the screen is saved into `file` and the box gets its `answer`.
void whenBoxShows(const QString& file, QDialogButtonBox::StandardButton answer, int* failures,
                  const std::function<void(QDialog*)>& prepare = {})
{
    auto* timer = new QTimer(qApp);
    timer->setInterval(50);
    auto seen = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        if ((*seen)++ == 0 && prepare)
            prepare(box);
        if (*seen < 15) // let the window manager and the skin settle
            return;
        timer->stop();
        timer->deleteLater();
        *failures += !shoot(file);
        for (QDialogButtonBox* bb : box->findChildren<QDialogButtonBox*>()) {
            if (QAbstractButton* b = bb->button(answer)) {
                b->click();
                return;
            }
        }
        // The quit question's cancel button is one of its own.
        box->reject();
    });
    timer->start();
}

} // namespace

int main(int argc, char** argv)
{
    const QString out = GalleryTools::takeOutputFolder(argc, argv, "vantor-close-gallery");
    if (out.isEmpty())
        return 2;

    Platform::FakePlatform fakes;
    BaseApplication::mainInit(QStringLiteral("VantorKivCloseGallery"), QStringLiteral("2.0.5"));
    registerApplicationModules();
    Application application(argc, argv, true);
    application.init(argc, argv);
    if (application.isQuitRequested())
        return 1;
    // The pictures show the modules: made now, not after the panel's paint.
    application.ensureModules();
    application.activatePanelWindow();
    auto* down = qobject_cast<DownloaderWindow*>(application.modules()->downloaderWindow());
    if (!down)
        return 1;
    int failures = 0;

    // A download runs: quitting asks first.
    ModuleBusy::set(down, true);
    whenBoxShows(out + QStringLiteral("/close-question.png"), QDialogButtonBox::NoButton, &failures);
    application.close(false, 0);

    // Shut down when the work is done: the question, then the countdown.
    whenBoxShows(out + QStringLiteral("/shutdown-question.png"), QDialogButtonBox::Yes, &failures);
    application.setShutdownSystem(true);
    Settings::generalShutDownTime.set(30);
    whenBoxShows(out + QStringLiteral("/shutdown-countdown.png"), QDialogButtonBox::Cancel, &failures,
                 [&application](QDialog*) {
                     // A few seconds into the count.
                     if (auto* line =
                             application.findChild<QTimeLine*>(QStringLiteral("shutdownCountdown"))) {
                         line->setPaused(true);
                         line->setCurrentTime(3500);
                     }
                 });
    ModuleBusy::set(down, false);

    std::printf("power requests: %d\n", int(fakes.power.calls.size()));
    application.close(true, 0);
    return failures || !fakes.power.calls.isEmpty() ? 1 : 0;
}
