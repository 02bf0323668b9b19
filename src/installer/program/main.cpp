// The installer program: started with administrator rights by the client to
// install an update, switch the update channel or install browser plug-ins.
#include "installer.h"
#include "windowmanager.h"

#include <QApplication>
#include <QFileInfo>
#include <QLocale>
#include <QProgressDialog>
#include <QTextCodec>
#include <QTranslator>

#include <clocale>
#include <memory>
#include <unistd.h>

namespace {

// The program's own application object: the job it was started for.
class Application : public QApplication
{
public:
    Application(int& argc, char** argv) : QApplication(argc, argv), installer(arguments().mid(1)) {}
    Installer installer;
};

// Before the application exists, so that even the display's plug-in comes
// only from folders nobody but root can change when we run as root.
void setToolkitPluginFolders()
{
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        qunsetenv("QT_PLUGIN_PATH");
        qunsetenv("QT_QPA_PLATFORM_PLUGIN_PATH");
    }
    const QString own = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    QCoreApplication::setLibraryPaths(
        Installer::pluginFolders(QCoreApplication::libraryPaths(), own, asRoot));
}

} // namespace

int main(int argc, char** argv)
{
    setToolkitPluginFolders();
    Application app(argc, argv);
    std::setlocale(LC_ALL, "");
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));

    Installer& installer = app.installer;
    // With no display anybody sees, no box could ever be answered.
    const QString platform = QGuiApplication::platformName();
    installer.setUnattended(platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"));

    QTranslator translator;
    if (translator.load(QStringLiteral(":/lang_") + QLocale::system().name().left(2)))
        QCoreApplication::installTranslator(&translator);

    if (!installer.start())
        return installer.exitCode();

    std::unique_ptr<QProgressDialog> progress(installer.createProgressDialog());
    LinuxWindowManager windowManager;
    if (installer.mode() == Installer::UpdateMode) {
        progress->show();
        WindowManager::_instance->setForegroundWindow(progress.get());
    }
    QObject::connect(&installer, &Installer::finished, &app, [](int code) { QCoreApplication::exit(code); });
    return app.exec();
}
