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

    // The top-left chosen for the pop-up; *placed is false when there is no
    // room (a separate flag: (0, 0) is a real place on most desktops).
    QPoint calculateHintWidgetPosition(BNotificationHintWidget* hint, bool* placed);
    bool placeHint(BNotificationHintWidget* hint);
    void resetVisibleHints();
    QPoint getRegionOffset(int region) const;
    bool findSkin(const QString& name);
    bool registerSkinFile(const QString& path);
    void loadStyleSheet();
    void applyStyle(QWidget* w);
    void addWaiting(BNotificationHintWidget* hint);
    void placeWaiting();

public slots:
    void hintHidden();
    void eventWatcherDestroyed();
    void reloadHintWidgetCss();
    void processNotificationQueue();
    void visibleHintObjectDestroyed(QObject* object);
    void waitingHintObjectDestroyed(QObject* object);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
