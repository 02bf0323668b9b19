#pragma once

#include "bnotificationhintmanager.h"

#include <QHash>
#include <QList>
#include <QMultiMap>
#include <QMutex>
#include <QPair>
#include <QPoint>
#include <QPointer>
#include <QScopedPointer>
#include <QTimer>

class BNotificationHintWidget;
class BSystemTrayTarget;

class BNotificationHintManagerPrivate : public QObject
{
    Q_OBJECT
public:
    explicit BNotificationHintManagerPrivate(BNotificationHintManager* manager);
    ~BNotificationHintManagerPrivate() override;

    BNotificationHintManager* manager;
    QString skinFolder = QStringLiteral("skins/hint/");
    QString skinSuffix = QStringLiteral(".hintskin");
    QString resourceRoot = QStringLiteral("/hintskin");
    BNotificationHintManager::Region region = BNotificationHintManager::TopRight;
    BNotificationTray* tray = nullptr;
    QPointer<QWidget> placementWidget;
    bool content = false;
    // Where the followed widget was last seen, to move pop-ups along.
    QPoint placementPos;
    QPoint anchor;
    QList<BNotificationHintWidget*> shown;
    QList<BNotificationHintWidget*> waiting;
    int maxShown = 0;
    QTimer queueTimer;
    QList<QPair<BNotificationId, BNotification>> queue;
    QMutex queueLock;
    BNotificationId nextId = 0;
    QHash<int, QPoint> offsets;
    QSize spacing = QSize(5, 5);
    QMultiMap<QString, BNotificationEventWatcher*> watchers;
    QString skinName;
    QString registeredFile;
    // The wrapper of the application's tray icon, when that is the target.
    QScopedPointer<BSystemTrayTarget> systemTray;

    // A burst of distinct notifications (thousands of failed items at once)
    // must not build a pop-up for each: at most this many pop-ups exist at a
    // time, shown or waiting, and the rest are counted into one more pop-up,
    // "and N more", until that one has gone.
    static constexpr int kMaxHints = 24;
    QPointer<BNotificationHintWidget> overflow;
    int overflowCount = 0;
    // Whether another pop-up may be built now.
    bool hasRoomForHint() const;
    // Counts notifications that found no room into the "and N more" pop-up.
    void foldIntoOverflow(int count, QWidget* parent);
    // Gives a new pop-up its connections and style and places it.
    void adopt(BNotificationHintWidget* hint);

    // The top-left chosen for the pop-up; *placed is false when there is no
    // room (a separate flag: (0, 0) is a real place on most desktops).
    QPoint calculateHintWidgetPosition(BNotificationHintWidget* hint, bool* placed);
    bool placeHint(BNotificationHintWidget* hint);
    // Places the shown pop-ups again after one of them changed its size.
    void restack();
    // While pop-ups are being placed, their resizes are the placement's.
    bool placing = false;
    void resetVisibleHints();
    QPoint getRegionOffset(int region) const;
    bool findSkin(const QString& name);
    bool registerSkinFile(const QString& path);
    void loadStyleSheet();
    void applyStyle(QWidget* w);
    void addWaiting(BNotificationHintWidget* hint);
    // Serves the queue one interval from now unless that is already due.
    void serveQueueSoon();
    void placeWaiting();

public slots:
    void hintHidden();
    void eventWatcherDestroyed();
    void reloadHintWidgetCss();
    void processNotificationQueue();
    void visibleHintObjectDestroyed(QObject* object);
    void waitingHintObjectDestroyed(QObject* object);
    void overflowGone();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
