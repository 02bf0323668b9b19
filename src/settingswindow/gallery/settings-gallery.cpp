// Shows the settings window page by page, for a person to look at:
//
//   vantor-settings-gallery [--skin NAME] [--screenshot FOLDER]
//
// With --screenshot it saves settings-<page>-<mode>.png for every page and
// tab in simple and in advanced mode, settings-highlight.png with a
// control pointed at by a settings link, and settings-size-kept.png (a new
// window at the size the user gave the last one) into the folder, and ends. Runs
// from the build tree with throw-away settings.
#include "animatediconcontroller.h"
#include "baseapplication.h"
#include "copyprogressdialog.h"
#include "bwindow.h"
#include "gallerystart.h"
#include "galleryhost.h"
#include "settings.h"
#include "settingswindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace {

bool save(QWidget* window, const QString& file)
{
    QCoreApplication::processEvents();
    const bool ok = window->grab().save(file, "PNG");
    std::printf("%s %s (%dx%d)\n", ok ? "saved" : "could not save", qPrintable(file), window->width(),
                window->height());
    return ok;
}

// The whole screen, to see which window stands above which.
bool saveScreen(const QString& file)
{
    QCoreApplication::processEvents();
    QScreen* screen = QGuiApplication::primaryScreen();
    const bool ok = screen && screen->grabWindow(0).save(file, "PNG");
    std::printf("%s %s (screen)\n", ok ? "saved" : "could not save", qPrintable(file));
    return ok;
}

// Turns every switch of the pages on or off, so that the controls that
// depend on them show both states.
void setSwitches(SettingsWindow* window, bool on)
{
    for (const char* name :
         {"panelTransparent", "animationTransparent", "uploadLimit", "uploaderReduceJpeg", "downloadLimit",
          "forceDownload", "volUpcheckBox", "volDowncheckBox", "mutecheckBox", "playcheckBox", "prevcheckBox",
          "nextcheckBox", "stopcheckBox", "spyBorder"}) {
        if (auto* box = window->findChild<QAbstractButton*>(QLatin1String(name)))
            box->setChecked(on);
    }
    for (const char* name : {"webServiceRedirect", "spy", "playerShortcutsGroupBox"}) {
        if (auto* box = window->findChild<QGroupBox*>(QLatin1String(name)))
            box->setChecked(on);
    }
    if (auto* radio = window->findChild<QRadioButton*>(on ? QStringLiteral("dwShowSize")
                                                          : QStringLiteral("dwShowAlways")))
        radio->setChecked(true);
}

// Lets the event loop run for a while (the upload test works through it).
void runFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

int main(int argc, char** argv)
{
    QString skin = QStringLiteral("green2");
    QString shot;
    readGalleryArguments(argc, argv, &skin, &shot);
    GalleryApplication gallery(argv[0], skin);
    BaseApplication& app = gallery.app();
    AnimatedIconController::addDefinitionFile(QStringLiteral("animicon-common.ini"));
    Settings::loginAutoLogin.set(true);
    QCursor::setPos(5, 5);

    auto host = std::make_unique<GalleryHost>();
    auto window = std::make_unique<SettingsWindow>(host.get());
    app.initSettingsChange();
    window->move(40, 40);
    window->show();
    if (shot.isEmpty())
        return app.exec();

    int failures = 0;
    QTimer::singleShot(500, &app, [&] {
        QDir().mkpath(shot);
        const QStringList pages = {QStringLiteral("appearance"), QStringLiteral("uploader"),
                                   QStringLiteral("player"), QStringLiteral("downloader"),
                                   QStringLiteral("h4x0r")};
        for (const char* mode : {"simple", "advanced"}) {
            const bool advanced = qstrcmp(mode, "advanced") == 0;
            if (advanced) {
                // Advanced mode with the start option that shows the H4x0r page.
                host->expert = true;
                Settings::applicationAdvancedSettings.set(true);
                window.reset(new SettingsWindow(host.get()));
                window->move(40, 40);
                window->show();
                QCoreApplication::processEvents();
            }
            window->activatePage(QStringLiteral("general"));
            auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("generalTabs"));
            for (int i = 0; i < tabs->count(); ++i) {
                tabs->setCurrentIndex(i);
                const QString name = tabs->currentWidget()->objectName().remove(QStringLiteral("Page"));
                if (!save(window.get(), QStringLiteral("%1/settings-%2-%3.png").arg(shot, name, mode)))
                    ++failures;
            }
            for (const QString& page : pages) {
                window->activatePage(page);
                if (page == QLatin1String("h4x0r") && !advanced)
                    continue;
                if (!save(window.get(), QStringLiteral("%1/settings-%2-%3.png").arg(shot, page, mode)))
                    ++failures;
            }
        }
        // Every page with its switches on, then off.
        for (const char* state : {"enabled", "disabled"}) {
            for (const QString& page : pages) {
                window->activatePage(page);
                setSwitches(window.get(), qstrcmp(state, "enabled") == 0);
                if (!save(window.get(), QStringLiteral("%1/settings-%2-%3.png").arg(shot, page, state)))
                    ++failures;
            }
        }

        // The upload connection test against a sink of the gallery's own.
        QTcpServer sink;
        QObject::connect(&sink, &QTcpServer::newConnection, &sink, [&sink] {
            while (QTcpSocket* s = sink.nextPendingConnection())
                QObject::connect(s, &QTcpSocket::readyRead, s, [s] { s->readAll(); });
        });
        if (sink.listen(QHostAddress::LocalHost)) {
            Settings::debugUploadConnectionTestPort.set(int(sink.serverPort()));
            Settings::debugUploadConnectionTestPeriod.set(6);
            window->activatePage(QStringLiteral("general/connection"));
            window->findChild<QAbstractButton*>(QStringLiteral("debugUploadConnectionTestLo"))->click();
            // The test's rows at the bottom of the tab, in view.
            QWidget* bar =
                window->findChild<QWidget*>(QStringLiteral("debugUploadConnectionTestProgressBar"));
            for (QWidget* w = bar; w; w = w->parentWidget()) {
                if (auto* area = qobject_cast<QScrollArea*>(w)) {
                    area->ensureWidgetVisible(bar);
                    break;
                }
            }
            runFor(3200);
            if (!save(window.get(), shot + QStringLiteral("/settings-uploadtest-running.png")))
                ++failures;
            window->findChild<QAbstractButton*>(QStringLiteral("debugUploadConnectionTestAbort"))->click();
            while (window->uploadTestSocket())
                runFor(50);
            std::printf(
                "abort enabled after the test: %d\n",
                window->findChild<QWidget*>(QStringLiteral("debugUploadConnectionTestAbort"))->isEnabled());
            if (!save(window.get(), shot + QStringLiteral("/settings-uploadtest-rate.png")))
                ++failures;
        }

        // The cache move's progress window, moving and done.
        {
            CopyProgressDialog dialog(QObject::tr("Copying cache files in progress..."), window.get());
            dialog.setState(CopyProgressDialog::Run);
            dialog.setValue(40);
            dialog.show();
            runFor(200);
            if (!save(&dialog, shot + QStringLiteral("/settings-cachemove-running.png")))
                ++failures;
            dialog.copySuccFinished();
            runFor(200);
            if (!save(&dialog, shot + QStringLiteral("/settings-cachemove-done.png")))
                ++failures;
        }

        // The questions and refusals of the window, as the user meets them:
        // the next modal box is saved, then dismissed.
        auto grabNextBox = [&](const QString& file, bool wholeScreen = false) {
            auto* timer = new QTimer(&app);
            timer->setInterval(20);
            QObject::connect(timer, &QTimer::timeout, timer, [timer, file, wholeScreen, &failures] {
                auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                if (!box || !box->isVisible())
                    return;
                timer->stop();
                timer->deleteLater();
                runFor(300);
                if (!(wholeScreen ? saveScreen(file) : save(box, file)))
                    ++failures;
                box->reject();
            });
            timer->start();
        };
        window->activatePage(QStringLiteral("general"));
        grabNextBox(shot + QStringLiteral("/settings-factory-question.png"));
        window->findChild<QAbstractButton*>(QStringLiteral("factorySettings"))->click();

        QTemporaryDir shared;
        QFile::setPermissions(shared.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                 QFileDevice::WriteOther | QFileDevice::ExeOther);
        host->folderAnswer = shared.path();
        window->activatePage(QStringLiteral("player"));
        grabNextBox(shot + QStringLiteral("/settings-cache-refused.png"));
        window->findChild<QAbstractButton*>(QStringLiteral("chooseFolderButton"))->click();
        host->folderAnswer.clear();

        Settings::proxyEnabled.set(true);
        Settings::proxyPort.set(QStringLiteral("99999"));
        window->activatePage(QStringLiteral("general/connection"));
        grabNextBox(shot + QStringLiteral("/settings-port-refused.png"));
        window->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))
            ->button(QDialogButtonBox::Save)
            ->click();
        runFor(200);
        if (!save(window.get(), shot + QStringLiteral("/settings-port-marked.png")))
            ++failures;
        window->close();
        Settings::proxyPort.remove();
        Settings::proxyEnabled.remove();

        // A module window that stays on top of others, where the settings
        // window opens: the settings window and its question stay above.
        BWindow player;
        player.setObjectName(QStringLiteral("playerWindow"));
        player.setTitle(QStringLiteral("Player (always on top)"));
        player.setOnTop(true);
        host->panel.setOnTop(true);
        host->modules.insert(QStringLiteral("player"), &player);
        player.resize(460, 420);
        player.move(window->x() + window->width() - 300, window->y() + 60);
        player.show();
        player.raise();
        player.activateWindow();
        runFor(500);
        window->show();
        window->activatePage(QStringLiteral("appearance"));
        runFor(500);
        if (!saveScreen(shot + QStringLiteral("/settings-on-top.png")))
            ++failures;
        grabNextBox(shot + QStringLiteral("/settings-on-top-question.png"), true);
        window->findChild<QAbstractButton*>(QStringLiteral("skinDefault"))->setFocus();
        window->activatePage(QStringLiteral("general"));
        window->findChild<QAbstractButton*>(QStringLiteral("factorySettings"))->click();
        host->modules.clear();

        window->settingsUrl(QUrl(QStringLiteral("settings://player/dontAskRemovePlaylistItem")));
        if (!save(window.get(), shot + QStringLiteral("/settings-highlight.png")))
            ++failures;
        window->settingsUrl(QUrl(QStringLiteral("settings://*/uploaderFolderNameConflictLabel")));
        if (!save(window.get(), shot + QStringLiteral("/settings-highlight-any-page.png")))
            ++failures;

        // A size the user gives the window comes back with a new window (as
        // after a restart: the size is kept in the settings).
        window->activatePage(QStringLiteral("player"));
        window->resize(1120, 700);
        runFor(300);
        window->close();
        window.reset(new SettingsWindow(host.get()));
        app.initSettingsChange();
        window->move(40, 40);
        window->show();
        window->activatePage(QStringLiteral("player"));
        runFor(500);
        if (!save(window.get(), shot + QStringLiteral("/settings-size-kept.png")))
            ++failures;
        app.exit(failures ? 1 : 0);
    });
    return app.exec();
}
