#pragma once

#include "bnotification.h"

#include <QSize>
#include <QWidget>

class BNotificationHintManagerPrivate;
class BNotificationTray;
class QSystemTrayIcon;

// The one object through which the client shows notifications: queues them,
// turns them into pop-ups on a timer (merging grouped ones), places the
// pop-ups, loads the hint skins and passes pop-up events to watchers. Never
// shown itself: it carries the hint skin's style sheet and is the parent of
// pop-ups not placed at a widget.
class BNotificationHintManager : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int maxHintsVisible READ maxHintsVisible WRITE setMaxHintsVisible)
    Q_PROPERTY(QSize topLeftOffset READ topLeftOffset WRITE setTopLeftOffset)
    Q_PROPERTY(QSize topRightOffset READ topRightOffset WRITE setTopRightOffset)
    Q_PROPERTY(QSize bottomLeftOffset READ bottomLeftOffset WRITE setBottomLeftOffset)
    Q_PROPERTY(QSize bottomRightOffset READ bottomRightOffset WRITE setBottomRightOffset)
    Q_PROPERTY(QSize hintWidgetSpacing READ hintWidgetSpacing WRITE setHintWidgetSpacing)

public:
    enum Region { TopLeft = 0, TopRight = 1, BottomLeft = 2, BottomRight = 3 };
    Q_ENUM(Region)

    static void init();
    static void deinit();

    BNotificationId showMessage(const BNotification& notification);
    void hideMessage(unsigned long long id);
    void hideMessage(const QString& name);
    void instantHideMessage(const QString& name);
    // The receiver's watcher gets the raw events of every pop-up of the name
    // (newest registration first) until the receiver is destroyed.
    bool registerEventWatcher(const QString& name, QObject* receiver,
                              BNotificationEventWatcher::Handler handler);
    template <class Receiver, class Base>
    bool registerEventWatcher(const QString& name, Receiver* receiver,
                              void (Base::*watcher)(BNotificationId, QEvent*))
    {
        static_assert(std::is_base_of<Base, Receiver>::value, "the watcher is not the receiver's");
        if (!receiver)
            return false;
        return registerEventWatcher(
            name, static_cast<QObject*>(receiver),
            [receiver, watcher](BNotificationId id, QEvent* event) { (receiver->*watcher)(id, event); });
    }
    void loadHintSkin(const QString& name, const QString& fallback = QString());
    bool hasValidSkin();

    bool setHintRegion(Region region);
    bool setHintRegion(QWidget* widget);
    bool setHintRegion(QWidget* widget, Region region);
    bool setHintRegion(QSystemTrayIcon* icon);
    // The tray seam: the application's icon goes through the overload above.
    bool setHintRegion(BNotificationTray* tray);

    int maxHintsVisible() const;
    void setMaxHintsVisible(int max);
    QSize topLeftOffset() const { return offset(TopLeft); }
    void setTopLeftOffset(const QSize& s) { setOffset(TopLeft, s); }
    QSize topRightOffset() const { return offset(TopRight); }
    void setTopRightOffset(const QSize& s) { setOffset(TopRight, s); }
    QSize bottomLeftOffset() const { return offset(BottomLeft); }
    void setBottomLeftOffset(const QSize& s) { setOffset(BottomLeft, s); }
    QSize bottomRightOffset() const { return offset(BottomRight); }
    void setBottomRightOffset(const QSize& s) { setOffset(BottomRight, s); }
    QSize hintWidgetSpacing() const;
    void setHintWidgetSpacing(const QSize& s);

    Region region() const;
    QString skinName() const;
    int queueInterval() const;
    BNotificationHintManagerPrivate* d() const { return _d; }

public slots:
    void reloadHintSkin();

private:
    BNotificationHintManager();
    ~BNotificationHintManager() override;
    QSize offset(Region r) const;
    void setOffset(Region r, const QSize& s);
    void reapplyStyle();

    BNotificationHintManagerPrivate* _d;
    friend class BNotificationHintManagerPrivate;
};

extern BNotificationHintManager* hintManager;
