/*
 * Shows notifications as frameless pop-up windows at a desktop corner, beside or inside a widget,
 * or next to a tray icon. showMessage appends (id, notification) pairs to a queue under queueLock
 * from any thread and starts a single-shot timer on the manager's thread. processNotificationQueue
 * then merges grouped notifications into an existing pop-up with the same name, folds those beyond
 * the cap into one overflow pop-up, and creates the rest. calculateHintWidgetPosition assigns each
 * pop-up a free slot and records it in shown; one with no slot goes into waiting until a shown one
 * hides. The private object's event filter restacks on resizes, follows a moving placement widget
 * and passes every pop-up event to the registered watchers.
 */
#include "bnotificationhintmanager.h"

#include "baseapplication.h"
#include "bdebug.h"
#include "bdesktop.h"
#include "bnotificationhintmanager_p.h"
#include "bnotificationhintwidget.h"
#include "bnotificationtray.h"
#include "settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QMoveEvent>
#include <QMutexLocker>
#include <QResizeEvent>
#include <QResource>
#include <QScopedValueRollback>
#include <QStyle>
#include <QThread>

// Set by init and cleared by the destructor and deinit; it is null before init.
BNotificationHintManager* hintManager = nullptr;

namespace {

// The top-left of the rectangle moved, as little as it takes, into the
// area (its left and top edges first, where it does not fit).
QPoint keptInside(const QRect& r, const QRect& area)
{
    // For an area from x 0 to 99 and a 30-wide rectangle at x 80, min(80, 70) gives 70. A
    // rectangle wider than the area gets area.left(), keeping its left edge visible.
    const int x = qMax(area.left(), qMin(r.left(), area.right() - r.width() + 1));
    const int y = qMax(area.top(), qMin(r.top(), area.bottom() - r.height() + 1));
    return QPoint(x, y);
}

const char* regionName(int r)
{
    static const char* const names[] = {"TopLeft", "TopRight", "BottomLeft", "BottomRight"};
    // Any value outside 0..3 clamps to the nearest name.
    return names[qBound(0, r, 3)];
}

// Re-applies style rules that read dynamic properties, on the widget and
// everything in it.
void repolish(QWidget* w)
{
    QStyle* s = w->style();
    // Unpolish before polish makes the style read the changed dynamic properties again, which
    // polishing alone may not do.
    s->unpolish(w);
    s->polish(w);
    const auto children = w->findChildren<QWidget*>();
    for (QWidget* c : children) {
        c->style()->unpolish(c);
        c->style()->polish(c);
    }
}

} // namespace

// ---- private part -------------------------------------------------------

BNotificationHintManagerPrivate::BNotificationHintManagerPrivate(BNotificationHintManager* manager)
    : QObject(manager), manager(manager), queueTimer(this)
{
    BNotificationHintWidget::_uiLoaderOwner = this;
    // Started by the first notification of an empty queue: a burst within
    // one interval still becomes pop-ups together, and an empty queue wakes
    // nobody.
    queueTimer.setSingleShot(true);
    // The interval is read once here, already bounded to 150–5000 ms by queueInterval.
    queueTimer.setInterval(manager->queueInterval());
    connect(&queueTimer, &QTimer::timeout, this, &BNotificationHintManagerPrivate::processNotificationQueue);
}

void BNotificationHintManagerPrivate::serveQueueSoon()
{
    // The caller may be on any thread; a timer can only be started from its own thread.
    if (QThread::currentThread() != thread()) {
        // Handed in on another thread: the timer belongs to the manager's,
        // where this call goes.
        QMetaObject::invokeMethod(this, &BNotificationHintManagerPrivate::serveQueueSoon,
                                  Qt::QueuedConnection);
        return;
    }
    // A running timer is not restarted, so a steady stream of notifications is still served one
    // interval after the first.
    if (!queueTimer.isActive())
        queueTimer.start();
}

BNotificationHintManagerPrivate::~BNotificationHintManagerPrivate()
{
    // The watchers are owned here, whichever receiver they serve.
    qDeleteAll(watchers);
    watchers.clear();
    // The hint skin's resource file goes with the manager (Qt would keep it
    // past the end of its own tables at exit).
    if (!registeredFile.isEmpty()) {
        QResource::unregisterResource(registeredFile, resourceRoot);
        // The cached skin form came from the resource, so it goes with it.
        BNotificationHintWidget::_skinBuffer.clear();
    }
}

QPoint BNotificationHintManagerPrivate::getRegionOffset(int r) const
{
    // A region with no offset set gets (0, 0).
    return offsets.value(r, QPoint(0, 0));
}

void BNotificationHintManagerPrivate::applyStyle(QWidget* w)
{
    w->setStyleSheet(manager->styleSheet());
    // The sheet must be in effect before repolish so that property selectors are matched against
    // it.
    w->ensurePolished();
    repolish(w);
}

bool BNotificationHintManagerPrivate::registerSkinFile(const QString& path)
{
    if (QResource::registerResource(path, resourceRoot)) {
        // The cached form is cleared so that the next pop-up loads it from the newly registered
        // skin.
        BNotificationHintWidget::_skinBuffer.clear();
        registeredFile = path;
        return true;
    }
    bDebug(3) << "loadSkinResource"
              << "Hint skin not loaded!" << path << QFileInfo::exists(path);
    return false;
}

bool BNotificationHintManagerPrivate::findSkin(const QString& name)
{
    if (name.isEmpty())
        return false;
    const QString file = skinFolder + name + skinSuffix;
    // AppInfo::datalocation is tried first; AppInfo::appreslocation only when that registration
    // fails.
    return registerSkinFile(AppInfo::datalocation + file) || registerSkinFile(AppInfo::appreslocation + file);
}

void BNotificationHintManagerPrivate::loadStyleSheet()
{
    QFile f(QStringLiteral(":") + resourceRoot + QStringLiteral("/notificationhintwidget.css"));
    QString css;
    // A skin without the style sheet still sets an empty sheet and reapplies style, clearing any
    // earlier one.
    if (f.open(QIODevice::ReadOnly | QIODevice::Text))
        css = QString::fromUtf8(f.readAll());
    manager->setStyleSheet(css);
    manager->reapplyStyle();
}

void BNotificationHintManagerPrivate::addWaiting(BNotificationHintWidget* hint)
{
    // Re-adding a widget, as restack does, neither duplicates it nor connects twice.
    if (waiting.contains(hint))
        return;
    waiting.append(hint);
    // A waiting pop-up parented to the placement widget dies with it: forget
    // it then, as shown ones are forgotten.
    connect(hint, &QObject::destroyed, this, &BNotificationHintManagerPrivate::waitingHintObjectDestroyed,
            Qt::UniqueConnection);
}

void BNotificationHintManagerPrivate::waitingHintObjectDestroyed(QObject* object)
{
    // The list is walked backwards so removals do not skip entries.
    for (int i = waiting.size() - 1; i >= 0; --i)
        if (static_cast<QObject*>(waiting.at(i)) == object)
            waiting.removeAt(i);
}

void BNotificationHintManagerPrivate::visibleHintObjectDestroyed(QObject* object)
{
    for (int i = shown.size() - 1; i >= 0; --i)
        if (static_cast<QObject*>(shown.at(i)) == object)
            shown.removeAt(i);
}

void BNotificationHintManagerPrivate::processNotificationQueue()
{
    QList<QPair<BNotificationId, BNotification>> copy;
    {
        // The lock is held only for the copy. Widgets are built outside it, so showMessage on
        // other threads can keep appending meanwhile.
        QMutexLocker lock(&queueLock);
        if (queue.isEmpty())
            return;
        copy = queue;
        queue.clear();
    }
    QWidget* parent = placementWidget ? placementWidget.data() : static_cast<QWidget*>(manager);
    QList<BNotificationHintWidget*> refresh;
    int folded = 0;
    for (const auto& entry : qAsConst(copy)) {
        const BNotification& n = entry.second;
        // A grouped notification joins a shown pop-up of the same name first, otherwise a waiting
        // one, and raises its count by one.
        if (n.group) {
            BNotificationHintWidget* found = nullptr;
            for (BNotificationHintWidget* w : qAsConst(shown))
                if (w->name() == n.name) {
                    found = w;
                    break;
                }
            if (!found)
                for (BNotificationHintWidget* w : qAsConst(waiting))
                    if (w->name() == n.name) {
                        found = w;
                        break;
                    }
            if (found) {
                found->updateNotificationData(n, found->count() + 1);
                // Several joins in one batch refresh the pop-up only once, after the loop.
                if (!refresh.contains(found))
                    refresh.append(found);
                continue;
            }
        }
        // Notifications past the cap are only counted; they end up in the overflow pop-up's
        // number.
        if (!hasRoomForHint()) {
            ++folded;
            continue;
        }
        auto* hint =
            new BNotificationHintWidget(n, entry.first, 1, parent, Qt::Window | Qt::FramelessWindowHint);
        if (hint->isValid()) {
            adopt(hint);
        } else {
            delete hint;
            // With a tray target, a pop-up that cannot be built falls back to the tray's own
            // message.
            if (tray)
                tray->showMessage(n.translatedTitle(), n.translatedText(), QSystemTrayIcon::Information,
                                  10000);
        }
    }
    for (BNotificationHintWidget* w : qAsConst(refresh))
        w->refreshNotificationGui();
    if (folded > 0)
        foldIntoOverflow(folded, parent);
}

void BNotificationHintManagerPrivate::adopt(BNotificationHintWidget* hint)
{
    // The filter is what lets this object follow the pop-up's resizes and pass its events to
    // watchers.
    hint->installEventFilter(this);
    connect(hint, &BNotificationHintWidget::hidden, this, &BNotificationHintManagerPrivate::hintHidden);
    connect(hint, &BNotificationHintWidget::reloadCss, this,
            &BNotificationHintManagerPrivate::reloadHintWidgetCss);
    if (BaseApplication* app = BaseApplication::instance())
        connect(app, &BaseApplication::localeChanged, hint, &BNotificationHintWidget::refreshNotificationGui);
    hint->setStyleSheet(manager->styleSheet());
    // A pop-up with no free slot stays hidden in waiting until placeWaiting finds one.
    if (placeHint(hint))
        hint->show();
    else
        addWaiting(hint);
}

bool BNotificationHintManagerPrivate::hasRoomForHint() const
{
    BNotificationHintWidget* const more = overflow.data();
    // The overflow pop-up does not count against kMaxHints. With three shown, one of them the
    // overflow, and one waiting, the count is 3.
    const bool moreCounted = more && (shown.contains(more) || waiting.contains(more));
    const int hints = shown.size() + waiting.size() - (moreCounted ? 1 : 0);
    return hints < kMaxHints;
}

void BNotificationHintManagerPrivate::foldIntoOverflow(int count, QWidget* parent)
{
    // A pop-up that is fading out has been seen: the count starts anew in
    // one of its own.
    if (overflow && overflow->isHiding()) {
        // Disconnected first, so that the old pop-up's later hidden or destroyed signal cannot
        // clear the new overflow pop-up and its count.
        disconnect(overflow.data(), &BNotificationHintWidget::hidden, this,
                   &BNotificationHintManagerPrivate::overflowGone);
        disconnect(overflow.data(), &QObject::destroyed, this,
                   &BNotificationHintManagerPrivate::overflowGone);
        overflowGone();
    }
    // Counts add up while the overflow pop-up stays visible: 2 folded and then 3 more show "…and 5
    // more".
    overflowCount += count;
    BNotification n(QStringLiteral("more-notifications"), manager);
    n.setTitle(QT_TRANSLATE_NOOP("BNotificationHintManager", "More notifications"));
    // translateString takes the %n count from this first argument and removes it, so the text has
    // no other placeholder to fill.
    n.setText(QT_TRANSLATE_NOOP("BNotificationHintManager", "…and %n more"),
              {QString::number(overflowCount)});
    if (overflow && !overflow->isHiding()) {
        overflow->updateNotificationData(n, 1);
        overflow->refreshNotificationGui();
        return;
    }
    BNotificationId id;
    {
        QMutexLocker lock(&queueLock);
        // nextId is taken under the lock because showMessage reads and advances it from other
        // threads.
        id = nextId++;
    }
    auto* hint = new BNotificationHintWidget(n, id, 1, parent, Qt::Window | Qt::FramelessWindowHint);
    if (!hint->isValid()) {
        delete hint;
        // Without a pop-up the folded count has nowhere to show, so it starts anew.
        overflowCount = 0;
        return;
    }
    overflow = hint;
    // Both hiding and destruction end the overflow pop-up, whichever comes first.
    connect(hint, &BNotificationHintWidget::hidden, this, &BNotificationHintManagerPrivate::overflowGone);
    connect(hint, &QObject::destroyed, this, &BNotificationHintManagerPrivate::overflowGone);
    adopt(hint);
}

// Once the user has seen the count (or it was dropped), a later burst
// counts from nothing.
void BNotificationHintManagerPrivate::overflowGone()
{
    overflow.clear();
    overflowCount = 0;
}

void BNotificationHintManagerPrivate::hintHidden()
{
    auto* hint = qobject_cast<BNotificationHintWidget*>(sender());
    // The freed slot may fit the first waiting pop-ups.
    shown.removeAll(hint);
    placeWaiting();
}

void BNotificationHintManagerPrivate::placeWaiting()
{
    // Waiting pop-ups are placed first-in first-out, stopping at the first one that finds no slot
    // so that none overtakes it.
    while (!waiting.isEmpty()) {
        BNotificationHintWidget* w = waiting.first();
        if (!placeHint(w))
            return;
        waiting.removeFirst();
        w->show();
    }
}

void BNotificationHintManagerPrivate::eventWatcherDestroyed()
{
    for (auto it = watchers.begin(); it != watchers.end();) {
        // Invalid watchers are those whose receiver was destroyed.
        if (!it.value()->isValid()) {
            delete it.value();
            it = watchers.erase(it);
        } else {
            ++it;
        }
    }
}

void BNotificationHintManagerPrivate::reloadHintWidgetCss()
{
    if (auto* w = qobject_cast<QWidget*>(sender()))
        w->setStyleSheet(manager->styleSheet());
}

bool BNotificationHintManagerPrivate::eventFilter(QObject* watched, QEvent* event)
{
    // A shown pop-up that changed its size (a grouped one counting on, a
    // text in another language) was placed for its old size: at a bottom
    // corner it would grow past the edge of the screen.
    if (event->type() == QEvent::Resize && !placing) {
        auto* hint = qobject_cast<BNotificationHintWidget*>(watched);
        const auto* resize = static_cast<QResizeEvent*>(event);
        // The first size a pop-up shows with is the one it was placed with.
        if (hint && resize->oldSize().isValid() && resize->size() != resize->oldSize() &&
            shown.contains(hint))
            restack();
    }
    // Only in beside-the-widget mode do shown pop-ups follow the widget, each moved by its
    // displacement since the last move. In content mode this is skipped.
    if (watched == placementWidget && event->type() == QEvent::Move && !content) {
        const QPoint now = placementWidget->pos();
        const QPoint delta = now - placementPos;
        placementPos = now;
        for (BNotificationHintWidget* w : qAsConst(shown))
            w->move(w->pos() + delta);
        return false;
    }
    auto* hint = qobject_cast<BNotificationHintWidget*>(watched);
    // Events are never consumed; the pop-up still gets every event.
    if (!hint || watchers.isEmpty())
        return false;
    const QList<BNotificationEventWatcher*> list = watchers.values(hint->name()); // newest first
    for (BNotificationEventWatcher* w : list) {
        // A watcher that reports nobody left to call is removed, but only its one entry, and
        // deleted.
        if (!w->invoke(hint->id(), event)) {
            for (auto it = watchers.begin(); it != watchers.end(); ++it)
                if (it.value() == w) {
                    watchers.erase(it);
                    break;
                }
            delete w;
        }
    }
    return false;
}

bool BNotificationHintManagerPrivate::placeHint(BNotificationHintWidget* hint)
{
    bool placed = false;
    calculateHintWidgetPosition(hint, &placed);
    return placed;
}

QPoint BNotificationHintManagerPrivate::calculateHintWidgetPosition(BNotificationHintWidget* hint,
                                                                    bool* placed)
{
    *placed = false;
    // A maxShown of 0 means no limit.
    if (maxShown != 0 && shown.size() >= maxShown)
        return QPoint(0, 0);
    // Unpolished before the region and anchor properties change, so applyStyle polishes with the
    // new ones.
    hint->style()->unpolish(hint);

    typedef BNotificationHintManager M;
    QRect work;
    QPoint a;
    auto cornerOf = [](const QRect& r, int region) {
        switch (region) {
        case M::TopLeft:
            return r.topLeft();
        case M::TopRight:
            return r.topRight();
        case M::BottomLeft:
            return r.bottomLeft();
        default:
            return r.bottomRight();
        }
    };
    if (tray) {
        hint->setProperty("region", QStringLiteral("Tray"));
        work = BDesktop::availableGeometry(-1);
        const QRect icon = tray->geometry();
        if (!icon.isValid()) {
            // An icon with no place on the screen: use the desktop corner.
            if (!manager->setHintRegion(M::TopRight) || tray)
                return QPoint(0, 0);
            return calculateHintWidgetPosition(hint, placed);
        }
        const QRect screen = BDesktop::screenGeometry(-1);
        const int cx = screen.left() + screen.width() / 2;
        const int cy = screen.top() + screen.height() / 2;
        // The icon's quadrant of the screen picks the region. An icon at the bottom right anchors
        // at its top-right corner, and the pop-up then ends at the icon's right edge, above it.
        if (icon.top() < cy && icon.left() < cx) {
            region = M::TopLeft;
            a = QPoint(icon.left(), icon.bottom());
        } else if (icon.top() < cy) {
            region = M::TopRight;
            a = QPoint(icon.right(), icon.bottom());
        } else if (icon.left() < cx) {
            region = M::BottomLeft;
            a = QPoint(icon.left(), icon.top());
        } else {
            region = M::BottomRight;
            a = QPoint(icon.right(), icon.top());
        }
    } else if (placementWidget && content) {
        hint->setProperty("region", QStringLiteral("WidgetContent"));
        work = placementWidget->geometry();
        // In content mode the pop-up sits in the chosen corner of the widget's own geometry.
        a = cornerOf(work, region);
    } else if (placementWidget) {
        QWidget* w = placementWidget;
        const QSize hot = w->property("notificationHotSpot").toSize();
        const QSize hotSize = w->property("notificationHotSpotSize").toSize();
        const int sn = BDesktop::screenNumber(w->frameGeometry().center());
        const QRect screen = BDesktop::screenGeometry(sn);
        const int cx = screen.left() + screen.width() / 2;
        const int cy = screen.top() + screen.height() / 2;
        work = BDesktop::availableGeometry(sn);
        hint->setProperty("region", QStringLiteral("Widget"));
        // The hot spot, when set, is a point in widget coordinates. It is moved half the hot-spot
        // size toward the screen centre: a hot spot of size (40, 30) in the top-left half shifts
        // the anchor by (20, 15).
        if (hot != QSize(0, 0) && hot.isValid()) {
            const QPoint g = w->mapToGlobal(QPoint(hot.width(), hot.height()));
            a = g;
            if (hotSize.width() >= 0 && hotSize.height() >= 0) {
                a.rx() += g.x() < cx ? hotSize.width() / 2 : -hotSize.width() / 2;
                a.ry() += g.y() < cy ? hotSize.height() / 2 : -hotSize.height() / 2;
            }
            if (g.y() < cy)
                region = g.x() < cx ? M::TopLeft : M::TopRight;
            else
                region = g.x() < cx ? M::BottomLeft : M::BottomRight;
        } else {
            const QRect f = w->frameGeometry();
            struct Cand
            {
                int region;
                QPoint p;
                QSize room;
            };
            Cand c[4];
            // Each candidate is a window corner from which a pop-up would grow away from the
            // window. Its room is measured to the screen edges on that side.
            QPoint p = f.topRight() + getRegionOffset(M::TopLeft);
            c[0] = {M::TopLeft, p, QSize(screen.right() - p.x(), screen.bottom() - p.y())};
            p = f.topLeft() + getRegionOffset(M::TopRight);
            c[1] = {M::TopRight, p, QSize(p.x() - screen.left(), screen.bottom() - p.y())};
            p = f.bottomRight() + getRegionOffset(M::BottomLeft);
            c[2] = {M::BottomLeft, p, QSize(screen.right() - p.x(), p.y() - screen.top())};
            p = f.bottomLeft() + getRegionOffset(M::BottomRight);
            c[3] = {M::BottomRight, p, QSize(p.x() - screen.left(), p.y() - screen.top())};
            int H = 0, V = 0, best = -1;
            for (int i = 0; i < 4; ++i) {
                const int h = c[i].room.width(), v = c[i].room.height();
                // A later candidate wins if it has at least as much room both ways, is as wide and
                // at most 9 lower, or is narrower by at most 9 but taller. With rooms (300, 400)
                // and then (295, 500), the second wins.
                if ((h >= H && v >= V) || (h >= H && V - v <= 9) || (h < H && v > V && H - h <= 9)) {
                    H = h;
                    V = v;
                    best = i;
                }
            }
            if (best >= 0)
                region = M::Region(c[best].region);
            // The offset is taken out here because it is added for every target below.
            a = best >= 0 ? c[best].p - getRegionOffset(c[best].region) : f.topLeft();
        }
    } else {
        hint->setProperty("region", QStringLiteral("Desktop"));
        work = BDesktop::availableGeometry(-1);
        a = cornerOf(work, region);
    }

    a += getRegionOffset(region);
    hint->setProperty("anchor", QString::fromLatin1(regionName(region)));
    applyStyle(hint);

    // Measured as it will show: its width and the height its texts need
    // at that width.
    const QSize size = hint->fittedSize();
    const int w = size.width();
    const int h = size.height();
    // Right and bottom anchors are the pop-up's far corner, so it is moved back by its own size.
    if (region == M::TopRight || region == M::BottomRight)
        a.rx() -= w;
    if (region == M::BottomLeft || region == M::BottomRight)
        a.ry() -= h;
    // The first slot lies wholly in the work area too: a tray icon's edge
    // lies in a panel outside it, and a pop-up may be larger than the room
    // the corner leaves.
    a = keptInside(QRect(a, size), work);
    anchor = a;

    // Stack: from the anchor along the column, past every shown pop-up the
    // candidate would cover or come closer to than the spacing; where the
    // column leaves the work area, the next column beside it, from the
    // anchor's height. Pop-ups fading out count as gone. Every pop-up shown
    // is measured, not only those before the candidate in the list: pop-ups
    // of different heights fill the columns in an order of their own.
    const bool top = region == M::TopLeft || region == M::TopRight;
    const bool toRight = region == M::TopLeft || region == M::BottomLeft;
    const QMargins apart(spacing.width(), spacing.height(), spacing.width(), spacing.height());
    // Example for a top region with 5 pixels of vertical spacing: a pop-up met whose bottom is at
    // 100 moves the candidate to y 106. Leaving the work area moves it one column over by the met
    // pop-up's width plus spacing, back at the anchor's height.
    QPoint pos = a;
    for (;;) {
        const QRect r(pos, size);
        const BNotificationHintWidget* met = nullptr;
        for (const BNotificationHintWidget* other : qAsConst(shown))
            if (!other->isHiding() && other->frameGeometry().marginsAdded(apart).intersects(r)) {
                met = other;
                break;
            }
        if (!met)
            break;
        const QRect o = met->frameGeometry();
        pos.ry() = top ? o.bottom() + 1 + spacing.height() : o.top() - spacing.height() - h;
        if (work.contains(QRect(pos, size)))
            continue;
        pos.ry() = a.y();
        pos.rx() += (toRight ? 1 : -1) * (o.width() + spacing.width());
        // A column beside that is also out of the work area means there is no slot, and the pop-up
        // is not placed.
        if (!work.contains(QRect(pos, size)))
            return QPoint(0, 0);
    }
    // The shown list stays in the order of the slots: column by column,
    // each from the anchor on, so that pop-ups placed again in its order
    // (after a change of target or of a size) come back to their slots.
    const int anchored = region;
    auto slot = [&cornerOf, anchored](const QRect& r) { return cornerOf(r, anchored); };
    const QPoint corner = slot(QRect(a, size));
    auto distance = [&corner](const QPoint& p) {
        return qMakePair(qAbs(p.x() - corner.x()), qAbs(p.y() - corner.y()));
    };
    const auto mine = distance(slot(QRect(pos, size)));
    int insert = 0;
    // Distance is compared as (dx, dy) pairs, column first and then row. So (0, 200) comes before
    // (310, 0), and shown lists whole columns in turn.
    while (insert < shown.size() && distance(slot(shown.at(insert)->frameGeometry())) <= mine)
        ++insert;
    // Set before the second applyStyle, so a style rule for the pop-up in the anchor slot applies.
    if (pos == a)
        hint->setProperty("first", true);
    applyStyle(hint);
    shown.insert(insert, hint);
    connect(hint, &QObject::destroyed, this, &BNotificationHintManagerPrivate::visibleHintObjectDestroyed,
            Qt::UniqueConnection);
    {
        // The pop-up's own resize is no change of size to follow.
        const QScopedValueRollback<bool> placingNow(placing, true);
        hint->resize(w, h);
        hint->move(pos);
    }
    *placed = true;
    return pos;
}

void BNotificationHintManagerPrivate::restack()
{
    // Resizes and hides during a restack would otherwise start another one inside it.
    if (placing)
        return;
    const QScopedValueRollback<bool> placingNow(placing, true);
    // Placed anew in their order, each at its present size: none overlaps
    // another or leaves the work area. One that no longer finds room waits
    // again, ahead of those that were waiting. One fading out stays where
    // it goes: it takes no room, and it must not come back.
    const QList<BNotificationHintWidget*> list = shown;
    shown.clear();
    QList<BNotificationHintWidget*> noRoom;
    // Each pop-up is placed against those already placed again, since shown was cleared.
    for (BNotificationHintWidget* w : list) {
        if (w->isHiding()) {
            shown.append(w);
            continue;
        }
        if (placeHint(w))
            continue;
        // Signals are blocked so the hidden signal does not reach hintHidden, which would place
        // waiting pop-ups in the middle of the restack.
        const bool blocked = w->blockSignals(true);
        w->hide();
        w->blockSignals(blocked);
        noRoom.append(w);
    }
    // Moved to the front in reverse, so the displaced pop-ups keep their own order ahead of those
    // already waiting.
    for (int i = noRoom.size() - 1; i >= 0; --i) {
        BNotificationHintWidget* w = noRoom.at(i);
        addWaiting(w);
        waiting.move(waiting.indexOf(w), 0);
    }
}

void BNotificationHintManagerPrivate::resetVisibleHints()
{
    // Used after a change of target: every shown pop-up is hidden with signals blocked and placed
    // again at the new target, in its old order.
    const QList<BNotificationHintWidget*> list = shown;
    shown.clear();
    for (BNotificationHintWidget* w : list) {
        const bool blocked = w->blockSignals(true);
        w->hide();
        w->blockSignals(blocked);
        if (placeHint(w))
            w->show();
        else
            addWaiting(w);
    }
}

// ---- manager --------------------------------------------------------------

BNotificationHintManager::BNotificationHintManager() : QWidget(nullptr)
{
    // The manager never shows itself; it parents pop-ups and holds the style sheet they copy.
    hide();
    _d = new BNotificationHintManagerPrivate(this);
}

BNotificationHintManager::~BNotificationHintManager()
{
    hintManager = nullptr;
}

void BNotificationHintManager::init()
{
    // Calling init again keeps the existing manager.
    if (hintManager)
        return;
    hintManager = new BNotificationHintManager();
    hintManager->reloadHintSkin();
}

void BNotificationHintManager::deinit()
{
    delete hintManager;
    hintManager = nullptr;
}

int BNotificationHintManager::queueInterval() const
{
    // The stored setting is kept within 150–5000 ms.
    return qBound(150, Settings::notificationpProcessQueueInterval.get(), 5000);
}

BNotificationId BNotificationHintManager::showMessage(const BNotification& notification)
{
    QMutexLocker lock(&_d->queueLock);
    BNotificationId id = _d->nextId;
    bool joined = false;
    // A grouped notification takes the id of a pop-up, or of a queued entry, with the same name.
    // If nextId is 7 and "sync" is shown with id 4, the call returns 4 and nextId stays 7.
    if (notification.group) {
        auto find = [&](const QList<BNotificationHintWidget*>& list) {
            for (BNotificationHintWidget* w : list)
                if (w->name() == notification.name) {
                    id = w->id();
                    return true;
                }
            return false;
        };
        joined = find(_d->shown) || find(_d->waiting);
        if (!joined)
            for (const auto& e : qAsConst(_d->queue))
                if (e.second.name == notification.name) {
                    id = e.first;
                    joined = true;
                    break;
                }
    }
    // A joined entry is still queued; processNotificationQueue folds it into the existing pop-up.
    _d->queue.append(qMakePair(id, notification));
    if (!joined)
        ++_d->nextId;
    _d->serveQueueSoon();
    return id;
}

void BNotificationHintManager::hideMessage(unsigned long long id)
{
    // Only the first match is hidden. A shown pop-up fades out, a waiting one is deleted at once,
    // and a queued one is dropped before it becomes a pop-up.
    for (BNotificationHintWidget* w : qAsConst(_d->shown))
        if (w->id() == id) {
            w->animateHide();
            return;
        }
    for (int i = 0; i < _d->waiting.size(); ++i)
        if (_d->waiting.at(i)->id() == id) {
            delete _d->waiting.takeAt(i);
            return;
        }
    QMutexLocker lock(&_d->queueLock);
    for (int i = 0; i < _d->queue.size(); ++i)
        if (_d->queue.at(i).first == id) {
            _d->queue.removeAt(i);
            return;
        }
}

void BNotificationHintManager::hideMessage(const QString& name)
{
    for (int i = _d->waiting.size() - 1; i >= 0; --i)
        if (_d->waiting.at(i)->name() == name)
            delete _d->waiting.takeAt(i);
    {
        QMutexLocker lock(&_d->queueLock);
        for (int i = _d->queue.size() - 1; i >= 0; --i)
            if (_d->queue.at(i).second.name == name)
                _d->queue.removeAt(i);
    }
    // Iterates a copy, because hiding can change shown.
    const auto list = _d->shown;
    for (BNotificationHintWidget* w : list)
        if (w->name() == name)
            w->animateHide();
}

void BNotificationHintManager::instantHideMessage(const QString& name)
{
    for (int i = _d->waiting.size() - 1; i >= 0; --i)
        if (_d->waiting.at(i)->name() == name)
            delete _d->waiting.takeAt(i);
    const auto list = _d->shown;
    // The pop-up leaves shown at once, without waiting for its fade-out to end.
    for (BNotificationHintWidget* w : list)
        if (w->name() == name) {
            w->animateHide();
            w->hide();
            _d->shown.removeAll(w);
        }
}

bool BNotificationHintManager::registerEventWatcher(const QString& name, QObject* receiver,
                                                    BNotificationEventWatcher::Handler handler)
{
    // An empty name or a null receiver registers nothing and returns false.
    if (name.isEmpty())
        return false;
    auto* w = new BNotificationEventWatcher(receiver, std::move(handler));
    if (!w->isValid()) {
        delete w;
        return false;
    }
    connect(receiver, &QObject::destroyed, _d, &BNotificationHintManagerPrivate::eventWatcherDestroyed);
    // Watchers stay in the hash until their receiver is destroyed or invoke reports them gone.
    _d->watchers.insert(name, w);
    return true;
}

void BNotificationHintManager::reloadHintSkin()
{
    loadHintSkin(Settings::appearanceHintskin.get(), QString());
}

void BNotificationHintManager::loadHintSkin(const QString& name, const QString& fallback)
{
    if (!_d->registeredFile.isEmpty()) {
        QResource::unregisterResource(_d->registeredFile, _d->resourceRoot);
        _d->registeredFile.clear();
        BNotificationHintWidget::_skinBuffer.clear(); // the form went with it
    }
    _d->skinName = name;
    // An empty name is stored only over a value already stored.
    if (!name.isEmpty() || Settings::appearanceHintskin.isStored())
        Settings::appearanceHintskin.set(name);
    // Tried in order: the name, the fallback, the application's default hint skin (or "simple"
    // without an application), and at last any file with the skin suffix in the app resource
    // folder.
    bool found = _d->findSkin(_d->skinName);
    if (!found) {
        _d->skinName = fallback;
        found = _d->findSkin(_d->skinName);
    }
    if (!found) {
        BaseApplication* app = BaseApplication::instance();
        _d->skinName = app ? app->defaultSkinName(QStringLiteral("hintskin")) : QStringLiteral("simple");
        found = _d->findSkin(_d->skinName);
    }
    if (!found) {
        _d->skinName.clear();
        const QDir dir(AppInfo::appreslocation + _d->skinFolder);
        const QFileInfoList entries = dir.entryInfoList(QDir::Files, QDir::Unsorted);
        for (const QFileInfo& fi : entries) {
            if (!fi.fileName().endsWith(_d->skinSuffix))
                continue;
            if (_d->registerSkinFile(fi.filePath())) {
                _d->skinName = fi.fileName().left(fi.fileName().size() - _d->skinSuffix.size());
                found = true;
                break;
            }
        }
        // Without any skin the user is warned, unless the application runs silent.
        if (!found && !BaseApplication::_silent)
            QMessageBox::warning(nullptr, tr("Invalid configuration"), tr("Couldn't find any hint skin"),
                                 QMessageBox::Ok);
    }
    // The style sheet is loaded whether or not a skin was found.
    _d->loadStyleSheet();
}

bool BNotificationHintManager::hasValidSkin()
{
    BNotification n(QStringLiteral("test-notify"), this);
    // A throwaway pop-up built from a test notification checks that the skin gives a valid widget.
    // The id is only read; nextId does not advance.
    BNotificationHintWidget w(n, _d->nextId, 1, nullptr, Qt::Window | Qt::FramelessWindowHint);
    return w.isValid();
}

void BNotificationHintManager::reapplyStyle()
{
    style()->unpolish(this);
    ensurePolished();
    style()->polish(this);
}

bool BNotificationHintManager::setHintRegion(Region r)
{
    // Each setHintRegion overload returns false and names the manager invalid when the skin cannot
    // build pop-ups; only the tray overloads skip this check.
    if (!hasValidSkin()) {
        setObjectName(QStringLiteral("BNotificationHintManagerInvalid"));
        return false;
    }
    setObjectName(QStringLiteral("BNotificationHintManagerDesktop"));
    // Any widget or tray target is dropped, even when the region stays the same.
    if (r != _d->region || _d->placementWidget || _d->tray) {
        _d->placementWidget = nullptr;
        _d->tray = nullptr;
        _d->systemTray.reset();
        _d->content = false;
        _d->region = r;
    }
    // Re-polished after the object name changes, so the style reads the new one.
    reapplyStyle();
    _d->resetVisibleHints();
    return true;
}

bool BNotificationHintManager::setHintRegion(QWidget* widget)
{
    if (!hasValidSkin()) {
        setObjectName(QStringLiteral("BNotificationHintManagerInvalid"));
        return false;
    }
    setObjectName(QStringLiteral("BNotificationHintManagerWidget"));
    if (!widget)
        return setHintRegion(TopRight);
    // Waiting pop-ups are moved to the new widget so that they die with it; shown ones keep their
    // parent.
    for (BNotificationHintWidget* w : qAsConst(_d->waiting))
        w->setParent(widget, w->windowFlags());
    _d->tray = nullptr;
    _d->systemTray.reset();
    if (_d->placementWidget && _d->placementWidget != widget)
        _d->placementWidget->removeEventFilter(_d);
    _d->placementWidget = widget;
    // Move events shift shown pop-ups by their distance from this position.
    _d->placementPos = widget->pos();
    widget->installEventFilter(_d);
    _d->content = false;
    reapplyStyle();
    _d->resetVisibleHints();
    return true;
}

bool BNotificationHintManager::setHintRegion(QWidget* widget, Region r)
{
    if (!hasValidSkin()) {
        setObjectName(QStringLiteral("BNotificationHintManagerInvalid"));
        return false;
    }
    setObjectName(QStringLiteral("BNotificationHintManagerWidgetContent"));
    if (!widget)
        return setHintRegion(TopRight);
    // Only a change of widget, region or mode resets the target; the pop-ups are placed again in
    // any case.
    if (widget != _d->placementWidget || r != _d->region || !_d->content) {
        for (BNotificationHintWidget* w : qAsConst(_d->waiting))
            w->setParent(widget, w->windowFlags());
        _d->tray = nullptr;
        _d->systemTray.reset();
        _d->placementWidget = widget;
        _d->region = r;
        _d->content = true;
        reapplyStyle();
    }
    _d->resetVisibleHints();
    return true;
}

bool BNotificationHintManager::setHintRegion(QSystemTrayIcon* icon)
{
    if (!icon) {
        setObjectName(QStringLiteral("BNotificationHintManagerTray"));
        return setHintRegion(TopRight);
    }
    // The same icon reuses its existing wrapper rather than building a new one.
    if (_d->systemTray && _d->systemTray->icon() == icon)
        return setHintRegion(static_cast<BNotificationTray*>(_d->systemTray.data()));
    auto* target = new BSystemTrayTarget(icon);
    const bool ok = setHintRegion(static_cast<BNotificationTray*>(target));
    // The wrapper is owned from here on. The tray overload has already released the previous one,
    // since it differs from the new target.
    _d->systemTray.reset(target);
    return ok;
}

bool BNotificationHintManager::setHintRegion(BNotificationTray* tray)
{
    setObjectName(QStringLiteral("BNotificationHintManagerTray"));
    if (!tray)
        return setHintRegion(TopRight);
    if (tray != _d->tray) {
        // With no placement widget, waiting pop-ups are parented to the manager again.
        for (BNotificationHintWidget* w : qAsConst(_d->waiting))
            w->setParent(this, w->windowFlags());
        if (_d->placementWidget)
            _d->placementWidget->removeEventFilter(_d);
        _d->placementWidget = nullptr;
        _d->content = false;
        if (_d->systemTray && _d->systemTray.data() != tray)
            _d->systemTray.reset();
        _d->tray = tray;
        reapplyStyle();
    }
    _d->resetVisibleHints();
    return true;
}

int BNotificationHintManager::maxHintsVisible() const
{
    return _d->maxShown;
}

void BNotificationHintManager::setMaxHintsVisible(int max)
{
    // A negative maximum is stored as 0, which calculateHintWidgetPosition takes as no limit.
    _d->maxShown = qMax(0, max);
}

QSize BNotificationHintManager::offset(Region r) const
{
    const auto it = _d->offsets.constFind(r);
    // A region with no offset set gives an invalid QSize, not (0, 0).
    return it == _d->offsets.constEnd() ? QSize() : QSize(it->x(), it->y());
}

void BNotificationHintManager::setOffset(Region r, const QSize& s)
{
    _d->offsets.insert(r, QPoint(s.width(), s.height()));
}

QSize BNotificationHintManager::hintWidgetSpacing() const
{
    return _d->spacing;
}

void BNotificationHintManager::setHintWidgetSpacing(const QSize& s)
{
    _d->spacing = s;
}

BNotificationHintManager::Region BNotificationHintManager::region() const
{
    return _d->region;
}

QString BNotificationHintManager::skinName() const
{
    return _d->skinName;
}
