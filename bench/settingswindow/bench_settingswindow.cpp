// One measurement of the settings window, in a fresh process so that the
// first open pays what a first open pays:
//
//   bench_settingswindow plain      a QDialog built from the same form, shown
//   bench_settingswindow settings   the settings window constructed (with the
//                                   whole form and its settings) and shown;
//                                   then 20 later opens and a Save with one
//                                   change
//   bench_settingswindow settings first   the first open alone
//   bench_settingswindow startup    nothing but the application: with the
//                                   two above, what a profiler (an
//                                   instruction count) gives each open
//
// Prints "first-open-ms N" and, for the window, "later-open-ms N" (median),
// "save-ms N", "save-bytes N" and "save-writes N".
#include "animatediconcontroller.h"
#include "baseapplication.h"
#include "bwindow.h"
#include "gallerystart.h"
#include "inifile.h"
#include "galleryhost.h"
#include "settingswindow.h"
#include "ui_settingswindow.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Until the window has been painted once.
void settle(QWidget* w)
{
    QCoreApplication::processEvents();
    w->repaint();
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char** argv)
{
    const QString mode = argc > 1 ? QString::fromLatin1(argv[1]) : QStringLiteral("settings");
    QString skin = QStringLiteral("green2");
    GalleryApplication gallery(argv[0], skin);
    BaseApplication& app = gallery.app();
    AnimatedIconController::addDefinitionFile(QStringLiteral("animicon-common.ini"));
    conf0->setFileName(gallery.filePath(QStringLiteral("conf.ini")));
    conf0->set(QStringLiteral("window"), QStringLiteral("title"), QStringLiteral("bench"));
    conf0->forceWrite();

    QElapsedTimer t;
    if (mode == QLatin1String("startup"))
        return 0;
    if (mode == QLatin1String("plain")) {
        t.start();
        QDialog dialog;
        auto* layout = new QVBoxLayout(&dialog);
        auto* frame = new BFrame(&dialog);
        layout->addWidget(frame);
        Ui_settingsWindow ui;
        ui.setupUi(frame);
        dialog.show();
        settle(&dialog);
        std::printf("first-open-ms %.2f\n", t.nsecsElapsed() / 1e6);
        // Both outputs are checked: the plain dialog holds the same form.
        return dialog.findChildren<QWidget*>().size() > 200 ? 0 : 1;
    }

    GalleryHost host;
    t.start();
    SettingsWindow window(&host);
    app.initSettingsChange();
    window.show();
    settle(&window);
    std::printf("first-open-ms %.2f\n", t.nsecsElapsed() / 1e6);
    if (window.findChildren<QWidget*>().size() <= 200)
        return 1;
    if (argc > 2 && qstrcmp(argv[2], "first") == 0)
        return 0;

    std::vector<double> later;
    for (int i = 0; i < 20; ++i) {
        window.close();
        QCoreApplication::processEvents();
        t.start();
        app.initSettingsChange();
        window.show();
        window.activatePage(QStringLiteral("general"));
        settle(&window);
        later.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(later.begin(), later.end());
    std::printf("later-open-ms %.2f\n", later[later.size() / 2]);

    int writes = 0;
    QObject::connect(&app, &BaseApplication::settingsChangeAccepted, [&] { ++writes; });
    window.findChild<QSpinBox*>(QStringLiteral("uploadLimitValue"))->setValue(77);
    t.start();
    window.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Save)->click();
    std::printf("save-ms %.2f\n", t.nsecsElapsed() / 1e6);
    std::printf("save-bytes %lld\n", static_cast<long long>(QFileInfo(conf0->fileName()).size()));
    std::printf("save-writes %d\n", writes);
    IniFile::Ini disk(conf0->fileName());
    return disk.getInt("uploader", "limit-upload-value") == 77 && writes == 1 ? 0 : 1;
}
