#pragma once

#include <QHash>
#include <QObject>
#include <QPalette>
#include <QString>

class QWidget;

// The one place through which the program asks the window manager for what
// Qt does not cover: bringing a window to the front, window hints, and
// task-bar notifications. One instance per process; each platform has its
// own subclass (LinuxWindowManager here).
class WindowManager : public QObject
{
    Q_OBJECT

public:
    // Interpreted by the platform hooks only, which may use any int value:
    // the fixed underlying type makes every such value a valid ViewMode.
    enum ViewMode : int { DefaultViewMode = 0 };

    struct ViewItem
    {
        QPalette palette;
        ViewMode mode = DefaultViewMode;

        ViewItem() = default;
        ViewItem(const QPalette& p, ViewMode m) : palette(p), mode(m) {}
    };

    // The one instance: set by the constructor, cleared by the destructor.
    static WindowManager* _instance;

    explicit WindowManager(QObject* parent = nullptr);
    ~WindowManager() override;

    // Registers a widget for task-bar notifications under a property name.
    // The widget must have the signals taskbarNotificationShow(const QString&)
    // and taskbarNotificationHide(const QString&).
    void taskbarNotificationRegister(QWidget* widget, const QString& propertyName, ViewMode mode,
                                     const QPalette& palette);

    virtual void setWindowStickyFlag(QWidget* widget, bool sticky);
    virtual void setWindowSkipTaskbar(QWidget* widget, bool skip);
    virtual void setWindowSkipPager(QWidget* widget, bool skip);
    // Shows, activates and raises the widget's top-level window; nothing for null.
    virtual void setForegroundWindow(QWidget* widget);
    virtual bool hasCompositeManager();
    virtual bool isOtherInFullScreenMode();
    virtual bool isWholeWindowVisible(QWidget* widget);
    virtual void taskbarNotificationShow(QObject* object, const QString& propertyName, const ViewItem& item);
    virtual void taskbarNotificationHide(QObject* object, const QString& propertyName, const ViewItem& item);
    virtual void taskbarNotificationInit(QObject* object, const QString& propertyName, const ViewItem& item);
    virtual void taskbarNotificationClose(QObject* object, const QString& propertyName, const ViewItem& item);

    // What is registered (for the hooks and for tests).
    bool hasViewDataItem(QObject* object, const QString& propertyName) const;

signals:
    // A compositing manager came or went. Told to those who asked
    // hasCompositeManager() once: the platform follows the display from
    // that first question on.
    void compositingChanged(bool composited);

private slots:
    void removeViewDataItem(QObject* object);
    void taskbarNotificationShow(const QString& propertyName);
    void taskbarNotificationHide(const QString& propertyName);

private:
    ViewItem senderItem(const QString& propertyName) const;

    QHash<QObject*, QHash<QString, ViewItem>> _viewData;
};

// The window manager of Linux desktops (X11 and Wayland through Qt).
// Window hints have no portable form here and are left to the window flags;
// bringing a window forward also restores it from the minimised state and
// asks the window system to activate it.
class LinuxWindowManager : public WindowManager
{
    Q_OBJECT

public:
    explicit LinuxWindowManager(QObject* parent = nullptr);
    ~LinuxWindowManager() override;

    void setForegroundWindow(QWidget* widget) override;
    // On X11: whether a compositing manager owns the screen's compositing
    // selection; Wayland always composites; other platforms (the offscreen
    // one of the tests among them) keep the base answer. On X11 the first
    // question starts following the selection's owner (the display tells
    // each change; nothing is polled), and compositingChanged() reports
    // each change from then on.
    bool hasCompositeManager() override;

private:
    class CompositorWatch;
    CompositorWatch* _compositorWatch = nullptr;
    bool _watchTried = false;
};
