// Draws the installer's progress dialog and its error dialogs into PNG files
// for a person to look at (scripts/installer-screens.sh runs it under a
// virtual X server). Not a test.
#include "installer.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

namespace {

// Shows and raises the widget, then handles events for about 200 ms (20 rounds of 10 ms) so that
// it is laid out and painted before the grab. It hides the widget afterwards so the next dialog is
// drawn alone, and returns whether the PNG was written.
bool save(QWidget* w, const QString& path)
{
    w->show();
    w->raise();
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    const bool ok = w->grab().save(path);
    w->hide();
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The first argument names the output folder; without one, "screenshots" is used relative to
    // the working directory, and mkpath also creates any missing parents.
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(out);
    QTemporaryDir tmp;
    const QString inst = tmp.path() + QStringLiteral("/inst");
    const QString client = inst + QStringLiteral("/bin/VantorKiv");
    Installer update(
        {tmp.path() + QStringLiteral("/update/files-to-copy"), QString(40, QLatin1Char('0')), client, inst});

    QProgressDialog* progress = update.createProgressDialog();
    // Both signals are emitted before the grab, so whatever the dialog has connected to them is
    // drawn with a file name and 42.
    emit update.updateStatus(QStringLiteral("Installing file: libvkcore.so"));
    emit update.updateProgress(42);
    bool ok = save(progress, out + QStringLiteral("/installer-progress.png"));
    delete progress;

    const QStringList errors = {
        QStringLiteral(
            "Could not copy file from /home/ada/.cache/vantorkiv/update/lib/a to /opt/vantorkiv/lib/a\n"),
        QStringLiteral("Error in command /opt/vantorkiv/bin/post-install: exit code 3"),
        QStringLiteral("  first line of its output\n  second line of its output\n"),
        QStringLiteral(
            "Refused to run /opt/vantorkiv/bin/post-install with arguments the signed package list "
            "does not give\n"),
        QStringLiteral("/opt/vantorkiv/packages.xml skipped due to previous errors\n"),
        QStringLiteral("Forbidden file operation on /etc/passwd\n"),
        QStringLiteral("Destination directory: /opt/vantorkiv/")};
    QDialog* error = update.createErrorDialog(errors);
    // save runs before the && so every picture is still attempted after an earlier failure, while
    // ok keeps any earlier false.
    ok = save(error, out + QStringLiteral("/installer-error.png")) && ok;
    delete error;

    // A second installer built from an argument list holding "--plugmode" produces the plugin
    // variant of the error dialog.
    Installer plugins({QStringLiteral("--plugmode")});
    QDialog* pluginError = plugins.createErrorDialog(
        {QStringLiteral("Could not remove plugin /usr/lib/browser/plugins/vk.plugin")});
    ok = save(pluginError, out + QStringLiteral("/installer-plugin-error.png")) && ok;
    delete pluginError;
    // Exits with 1 when any of the three pictures could not be saved.
    return ok ? 0 : 1;
}
