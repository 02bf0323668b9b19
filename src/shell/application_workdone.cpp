// Shutting the computer down, putting it to sleep or quitting once every
// transfer has finished: the one shared option, its question, the modules'
// controls kept in step, and the cancellable countdown before the action.
#include "application.h"

#include "bdebug.h"
#include "bdesktop.h"
#include "bmessagebox.h"
#include "modulewindow.h"
#include "settings.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimeLine>
#include <QTimer>

#include <limits>

namespace {

// The longest countdown the time line can count in milliseconds.
const int maxShutdownSeconds = std::numeric_limits<int>::max() / 1000;

// Mode 1 is suspend, 2 is closing the application, and any other value, 0 included, is shutdown.
// The other helpers below use the same mapping.
QString questionTitle(int mode)
{
    switch (mode) {
    case 1:
        return Application::tr("Turn on suspending",
                               "message box title when enabling system auto suspending on all work done");
    case 2:
        return Application::tr("Turn on close",
                               "message box title when enabling application auto close on all work done");
    default:
        return Application::tr("Turn on shutting down",
                               "message box title when enabling auto shutdown on all work done");
    }
}

QString questionText(int mode)
{
    switch (mode) {
    case 1:
        return Application::tr(
            "Are you sure that you want to turn on suspending system after finishing all tasks?");
    case 2:
        return Application::tr(
            "Are you sure that you want to turn on application close after finishing all tasks?");
    default:
        return Application::tr(
            "Are you sure that you want to turn on shutting down system after finishing all tasks?");
    }
}

QString countdownTitle(int mode)
{
    switch (mode) {
    case 1:
        return Application::tr("System suspend",
                               "message box title with timer before system is auto suspended");
    case 2:
        return Application::tr("Application close",
                               "message box title with timer before application is auto closed");
    default:
        return Application::tr("System shutdown",
                               "message box title with timer before system is auto shutdown");
    }
}

// The countdown's text; `first` chooses the translators' comment of the
// text the box opens with, else that of the updates.
QString countdownText(int mode, int seconds, bool first)
{
    switch (mode) {
    case 1:
        return first ? Application::tr(
                           "System is going to be suspended in %n second/s.\nYou may still cancel it.",
                           "message box text with time left to auto suspend", seconds)
                     : Application::tr(
                           "System is going to be suspended in %n second/s.\nYou may still cancel it.",
                           "Info shown when all work is done and user selected auto suspending", seconds);
    case 2:
        return first ? Application::tr(
                           "Application is going to be closed in %n second/s.\nYou may still cancel it.",
                           "message box text with time left to auto close", seconds)
                     : Application::tr(
                           "Application is going to be closed in %n second/s.\nYou may still cancel it.",
                           "Info shown when all work is done and user selected app close", seconds);
    default:
        return first
                   ? Application::tr("System is going to shutdown in %n second/s.\nYou may still cancel it.",
                                     "message box text with time left to auto shutdown", seconds)
                   : Application::tr("System is going to shutdown in %n second/s.\nYou may still cancel it.",
                                     "Info shown when all work is done and user selected auto shutdown",
                                     seconds);
    }
}

// The value sent with the "shutdown" event once the countdown has run out.
QString shutdownEventValue(int mode)
{
    switch (mode) {
    case 1:
        return QStringLiteral("suspend");
    case 2:
        return QStringLiteral("quit");
    default:
        return QStringLiteral("poweroff");
    }
}

} // namespace

// An unchanged value returns before any window is touched. Turning the option on asks first, and a
// No, or no module at work, leaves the flag off and sets every module window's control back to
// off. Turning it off asks nothing.
void Application::setShutdownSystem(bool on)
{
    if (on == _shutdownSystem)
        return;
    if (on) {
        const int answer = BMessageBox::question(nullptr, questionTitle(_shutdownSystemMode),
                                                 questionText(_shutdownSystemMode),
                                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        // With nothing at work there is nothing to wait for.
        if (answer != QMessageBox::Yes || !anyModuleIsWorking()) {
            for (ModuleWindow* w : _modules->windows())
                w->setShutdownSystem(false);
            return;
        }
    }
    // The flag changes before the windows, so every window ends up showing the application's
    // value.
    _shutdownSystem = on;
    for (ModuleWindow* w : _modules->windows())
        w->setShutdownSystem(on);
}

// Modes outside 0..2, e.g. 3, are ignored, as is the current mode. A new mode is saved as the
// default before it is applied and passed on to every module window.
void Application::setShutdownSystemMode(int mode)
{
    if (mode < 0 || mode > 2 || mode == _shutdownSystemMode)
        return;
    Settings::applicationDefaultShutdownMode.set(mode);
    Settings::save();
    _shutdownSystemMode = mode;
    for (ModuleWindow* w : _modules->windows())
        w->setShutdownSystemMode(mode);
}

// Blocks in a modal box until the count runs out or the user cancels. Either way, the option is
// then turned off and every window's control is unticked and disabled, and the action runs only
// when the count ran out.
void Application::requestSystemShutdown()
{
    // Work that starts and ends again while the countdown runs reports the
    // end once more: one countdown is enough.
    if (_shutdownCountdown)
        return;

    // A countdown of no time could not be cancelled.
    int seconds = Settings::generalShutDownTime.get();
    if (seconds < 1)
        seconds = Settings::generalShutDownTime.defaultValue(); // none that can be cancelled
    // maxShutdownSeconds is INT_MAX / 1000, i.e. 2147483, so seconds * 1000 below still fits in an
    // int.
    seconds = qMin(seconds, maxShutdownSeconds);
    const int mode = _shutdownSystemMode;

    // Parented to the application but deleted explicitly once the box closes.
    auto* timeLine = new QTimeLine(seconds * 1000, this);
    timeLine->setObjectName(QStringLiteral("shutdownCountdown"));
    timeLine->setEasingCurve(QEasingCurve::Linear);
    // The linear curve from seconds down to 0 makes frameChanged report the seconds left. For 10
    // seconds the frames step 10, 9, … 0, about once per second.
    timeLine->setFrameRange(seconds, 0);
    // Set before exec, so calls that arrive while the box's event loop runs see it and return at
    // once.
    _shutdownCountdown = timeLine;

    auto* box = new BMessageBox(QMessageBox::Information, QString(), QString(), QMessageBox::Cancel, nullptr,
                                Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box->setObjectName(QStringLiteral("shutdownCountdownBox"));
    box->setTextWordWrap(false);
    box->setTitle(countdownTitle(mode));
    box->setText(countdownText(mode, seconds, true));

    // updateShutdownText receives only the frame, so it finds the box and the mode through these
    // properties on the sender.
    timeLine->setProperty("msgbox", QVariant::fromValue<QObject*>(box));
    // The text keeps telling what the countdown ends with.
    timeLine->setProperty("mode", mode);
    connect(timeLine, &QTimeLine::finished, box, &QDialog::accept);
    connect(timeLine, &QTimeLine::frameChanged, this, &Application::updateShutdownText);

    timeLine->start();
    // exec runs a nested event loop, and the time line's signals are delivered there.
    box->exec();
    // Cancel and Escape reject the box; only the end of the count accepts it.
    const bool accepted = box->result() == QDialog::Accepted;
    // Stopped first, so no frameChanged reaches the box after it is deleted.
    timeLine->stop();

    // setShutdownSystem returns early when the flag is already off, so the loop below also unticks
    // every window explicitly.
    setShutdownSystem(false);
    for (ModuleWindow* w : _modules->windows()) {
        w->setShutdownSystem(false);
        w->setShutdownSystemEnabled(false);
    }

    delete box;
    delete timeLine;

    if (!accepted) {
        bDebug(6) << "Application::requestSystemShutdown: cancelled";
        return;
    }

    // The event is sent only after the count has run out, and a local one-second loop then lets it
    // be delivered.
    kivEvent(QStringLiteral("shutdown"), shutdownEventValue(mode));
    {
        // Gives the event its chance to leave before the machine goes.
        QEventLoop wait;
        QTimer::singleShot(1000, &wait, &QEventLoop::quit);
        wait.exec();
    }

    // Uses the mode captured at the start, so a mode change during the countdown does not change
    // the action.
    switch (mode) {
    case 1:
        // A nonzero return is taken as failure and is only logged.
        if (const int error = BDesktop::suspendSystem())
            qWarning() << "Application::requestSystemShutdown: suspending failed" << error;
        break;
    case 2:
        close(true, 0);
        break;
    default:
        if (const int error = BDesktop::shutdownSystem())
            qWarning() << "Application::requestSystemShutdown: shutting down failed" << error;
        break;
    }
}

// Works only as a slot: a direct call has no sender and returns. A box that is gone fails the cast
// and leaves nothing to update.
void Application::updateShutdownText(int frame)
{
    QObject* timeLine = sender();
    if (!timeLine)
        return;
    auto* box = qobject_cast<BMessageBox*>(timeLine->property("msgbox").value<QObject*>());
    if (box)
        box->setText(countdownText(timeLine->property("mode").toInt(), frame, false));
}
