/*
 * A test header of recording subclasses and accessors. Each recording class mixes in CallLog,
 * whose list grows by one text line per overridden call, in call order. The download and upload
 * recorders log first and then forward to the real window, so the window still acts. The player,
 * settings and mascot recorders only log. registerAll() puts these classes behind the
 * application's factories, and the accessors cast back from what the application holds.
 */
#pragma once

// The module windows, the settings window and the mascot that the shell's
// suites give the client in place of the program's own: the real download
// and upload windows, which also record what the shell hands them, and small
// stand-ins of the player, the settings window and the mascot that only
// record. The shell reaches each of them through its typed interfaces only,
// so what is recorded here is what the shell asked for.
//
// Registered with ShellTestModules::registerAll() before the application
// object is built. Header only: the suites that use it link the module
// libraries, the support library does not.

#include "application.h"
#include "grabwidget.h"
#include "downloaderwindow.h"
#include "mascotbase.h"
#include "moduletargets.h"
#include "modulewindow.h"
#include "settingswindowbase.h"
#include "uploaderwindow.h"

#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QStringList>
#include <QUrl>

namespace ShellTestModules {

// Joins the addresses with single spaces so that one call makes one log line: two addresses give
// "a b", and an empty list gives an empty string, leaving "addDrommelUrls " with its trailing
// space.
inline QString urlTexts(const QList<QUrl>& urls)
{
    QStringList texts;
    for (const QUrl& u : urls)
        texts << u.toString();
    return texts.join(QLatin1Char(' '));
}

} // namespace ShellTestModules

// What the shell asked of a window, one line per call.
class CallLog
{
public:
    // Returns a copy, so a list a test took earlier does not change when more calls are recorded.
    QStringList calls() const { return _calls; }
    void record(const QString& call) { _calls << call; }

private:
    QStringList _calls;
};

// Every override here records before it forwards, so a call is in the log even when the base
// window's own handling of it goes on to do more.
class RecordingDownloaderWindow : public DownloaderWindow, public CallLog
{
public:
    using DownloaderWindow::DownloaderWindow;

    void setNetProtoKiv(NetProtoKiv* proto) override
    {
        record(QStringLiteral("setNetProtoKiv"));
        DownloaderWindow::setNetProtoKiv(proto);
    }
    void addDrommelUrls(const QList<QUrl>& urls) override
    {
        record(QStringLiteral("addDrommelUrls ") + ShellTestModules::urlTexts(urls));
        DownloaderWindow::addDrommelUrls(urls);
    }
    void setShutdownSystem(bool on) override
    {
        record(QStringLiteral("setShutdownSystem %1").arg(on));
        DownloaderWindow::setShutdownSystem(on);
    }
    void setShutdownSystemMode(int mode) override
    {
        record(QStringLiteral("setShutdownSystemMode %1").arg(mode));
        DownloaderWindow::setShutdownSystemMode(mode);
    }
    void setShutdownSystemEnabled(bool enabled) override
    {
        record(QStringLiteral("setShutdownSystemEnabled %1").arg(enabled));
        DownloaderWindow::setShutdownSystemEnabled(enabled);
    }
    void forceDropQueue() override
    {
        record(QStringLiteral("forceDropQueue"));
        DownloaderWindow::forceDropQueue();
    }
};

// For a context menu only the type is logged; the menu and the action are passed on unlogged.
class RecordingUploaderWindow : public UploaderWindow, public CallLog
{
public:
    using UploaderWindow::UploaderWindow;

    void setForcedFileServer(const QString& name) override
    {
        record(QStringLiteral("setForcedFileServer ") + name);
        UploaderWindow::setForcedFileServer(name);
    }
    void setShutdownSystem(bool on) override
    {
        record(QStringLiteral("setShutdownSystem %1").arg(on));
        UploaderWindow::setShutdownSystem(on);
    }
    void setShutdownSystemMode(int mode) override
    {
        record(QStringLiteral("setShutdownSystemMode %1").arg(mode));
        UploaderWindow::setShutdownSystemMode(mode);
    }
    void setShutdownSystemEnabled(bool enabled) override
    {
        record(QStringLiteral("setShutdownSystemEnabled %1").arg(enabled));
        UploaderWindow::setShutdownSystemEnabled(enabled);
    }
    void contextMenuCreated(QMenu* menu, int type, QAction* before) override
    {
        record(QStringLiteral("contextMenuCreated %1").arg(type));
        UploaderWindow::contextMenuCreated(menu, type, before);
    }
};

// Has no real player behind it: nothing is forwarded, and the only state kept besides the log is
// the protocol object last handed over.
class RecordingPlayerWindow : public ModuleWindow,
                              public ServiceLinkTarget,
                              public MusicTarget,
                              public CallLog
{
public:
    RecordingPlayerWindow(const QString& name, QWidget* panel, ModuleHost* host)
        : ModuleWindow(name, QStringLiteral("Music"), panel, host)
    {
    }

    // Gives back exactly the pointer setNetProtoKiv() stored, so a test can compare it with the
    // shell's protocol object; null until the shell sets one.
    NetProtoKiv* netProtoKiv() const { return _proto; }
    void setNetProtoKiv(NetProtoKiv* proto) override
    {
        _proto = proto;
        record(QStringLiteral("setNetProtoKiv"));
    }
    void addDrommelUrls(const QList<QUrl>& urls) override
    {
        record(QStringLiteral("addDrommelUrls ") + ShellTestModules::urlTexts(urls));
    }
    // Accepts every link, so whether a link reaches addFile or addDrommelUrls depends on the shell
    // alone.
    bool canUseLink(const QUrl&) const override { return true; }
    // The play flag comes before the address, so the address is always the line's tail.
    void addFile(const QString& url, bool play) override
    {
        record(QStringLiteral("addFile %1 ").arg(play) + url);
    }
    void oneShortcutChanged(const QString& name, const BKeySequence& keys) override
    {
        record(QStringLiteral("oneShortcutChanged ") + name + QLatin1Char(' ') + keys.toString());
    }

private:
    NetProtoKiv* _proto = nullptr;
};

// Only records: none of these overrides calls SettingsWindowBase.
class RecordingSettingsWindow : public SettingsWindowBase, public CallLog
{
public:
    explicit RecordingSettingsWindow(ModuleHost* host)
        : SettingsWindowBase(QStringLiteral("settingsWindow"), QStringLiteral("Settings"), host)
    {
    }

    void updateUI() override { record(QStringLiteral("updateUI")); }
    void activatePage(const QString& name) override { record(QStringLiteral("activatePage ") + name); }
    void spyWidget(QWidget* widget) override
    {
        // A null widget is logged as "spyWidget " with nothing after it, the same as a widget
        // whose object name is empty.
        record(QStringLiteral("spyWidget ") + (widget ? widget->objectName() : QString()));
    }
};

class RecordingMascot : public MascotBase, public CallLog
{
public:
    // The fixed 128 by 128 size and the frameless, stay-on-top flags are set here, since no real
    // mascot class supplies them.
    explicit RecordingMascot(ModuleHost* host) : MascotBase(host)
    {
        setObjectName(QStringLiteral("animation"));
        setFixedSize(128, 128);
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    }

    // Hands out a reference to its own table, which starts empty, so whatever the caller writes
    // into it stays with this mascot.
    QHash<QString, int>& eventWeights() override { return _weights; }
    // Uses the same "moduleStatusChanged" prefix as the one-argument form below; only the trailing
    // module name tells the two calls apart.
    void showModuleStatus(const QString& status, const QString& module) override
    {
        record(QStringLiteral("moduleStatusChanged ") + status + QLatin1Char(' ') + module);
    }
    // Logs only when the remapped widget is the mascot itself; remaps of any other widget leave no
    // line.
    void windowRemapped(QWidget* widget) override
    {
        if (widget == this)
            record(QStringLiteral("windowRemapped"));
    }
    void moduleStatusChanged(const QString& status) override
    {
        record(QStringLiteral("moduleStatusChanged ") + status);
    }
    void addEvent(const QString& name, bool once) override
    {
        record(QStringLiteral("addEvent %1 ").arg(once) + name);
    }
    void removeEvent(const QString& name) override { record(QStringLiteral("removeEvent ") + name); }

protected:
    // The signal is sent before the base class handles the event, so a slot runs first.
    void enterEvent(QEvent* event) override
    {
        emit entered(true);
        MascotBase::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override
    {
        emit entered(false);
        MascotBase::leaveEvent(event);
    }
    // Activation needs a left-button release that lands inside the mascot, so a press dragged off
    // before release does not count.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->pos()))
            emit activated();
        MascotBase::mouseReleaseEvent(event);
    }

private:
    QHash<QString, int> _weights;
};

namespace ShellTestModules {

// How many mascots the application had made so far.
inline int& mascotsMade()
{
    // A function-local static: a single count for the whole test process that nothing here resets,
    // so a suite compares the value before and after it builds an application.
    static int count = 0;
    return count;
}

inline void registerAll()
{
    // The names "uploader", "player" and "downloader" are the keys the application looks the
    // module factories up by.
    Application::setModuleFactory(QStringLiteral("uploader"),
                                  [](const QString& name, QWidget* panel, ModuleHost* host) {
                                      return new RecordingUploaderWindow(name, panel, host);
                                  });
    Application::setModuleFactory(QStringLiteral("player"),
                                  [](const QString& name, QWidget* panel, ModuleHost* host) {
                                      return new RecordingPlayerWindow(name, panel, host);
                                  });
    Application::setModuleFactory(QStringLiteral("downloader"),
                                  [](const QString& name, QWidget* panel, ModuleHost* host) {
                                      return new RecordingDownloaderWindow(name, panel, host);
                                  });
    Application::setSettingsWindowFactory([](ModuleHost* host) { return new RecordingSettingsWindow(host); });
    // The counter goes up before the mascot is made, on every call of the animation factory.
    Application::setAnimationFactory([](ModuleHost* host) {
        ++mascotsMade();
        return new RecordingMascot(host);
    });
}

// dynamic_cast gives null when the application has no such window or another factory made it, so a
// test can check for null before using the log.
inline RecordingDownloaderWindow* downloader(Application* application)
{
    return dynamic_cast<RecordingDownloaderWindow*>(application->modules()->downloaderWindow());
}

inline RecordingUploaderWindow* uploader(Application* application)
{
    return dynamic_cast<RecordingUploaderWindow*>(application->modules()->uploaderWindow());
}

inline RecordingPlayerWindow* player(Application* application)
{
    return dynamic_cast<RecordingPlayerWindow*>(application->modules()->playerWindow());
}

inline RecordingSettingsWindow* settingsWindow(Application* application)
{
    return dynamic_cast<RecordingSettingsWindow*>(application->settingsWindow());
}

inline RecordingMascot* mascot(Application* application)
{
    return dynamic_cast<RecordingMascot*>(application->animation());
}

} // namespace ShellTestModules
