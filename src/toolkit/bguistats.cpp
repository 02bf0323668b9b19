/*
 * Counts user actions on registered controls. BGuiStats's add methods connect a control's signals
 * to slots on its BGuiStatsPrivate and register the control under the identifier "window.name".
 * Each slot hands the sender and a signal key to count, which raises a counter only for controls
 * in the observed map. addObserved and setObserved fill that map from identifier patterns, and an
 * exact identifier stored earlier also catches a control registered later. Destroyed controls
 * leave the maps through wgtDestroyed, and the single instance is created and deleted only on the
 * main thread.
 */
#include "bguistats.h"

#include "settings.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QThread>

// The one BGuiStats. instance() creates it on first use and deinit() deletes it.
BGuiStats* BGuiStatsPrivate::instance = nullptr;

namespace {

// False before the application object exists, so instance() and deinit() do nothing then, just as
// they do on other threads.
bool onMainThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// The button box's meta-object of this Qt lists no role enumeration; its
// key names are these.
QByteArray roleName(const QMetaEnum& e, int role)
{
    if (e.isValid())
        return e.valueToKey(role);
    static const char* const names[] = {"AcceptRole", "RejectRole", "DestructiveRole",
                                        "ActionRole", "HelpRole",   "YesRole",
                                        "NoRole",     "ResetRole",  "ApplyRole"};
    return role >= 0 && role < int(sizeof(names) / sizeof(names[0])) ? names[role] : "InvalidRole";
}

} // namespace

BGuiStatsPrivate::BGuiStatsPrivate(BGuiStats* o) : owner(o) {}

bool BGuiStatsPrivate::enabled()
{
    return Settings::guistatsEnabled.get();
}

// The identifier is the window's object name and the widget's object name joined by a dot. For a
// top-level widget, the window part is its parent's object name, or empty when it has no parent. A
// button named ok in a window named prefs becomes prefs.ok. The windows map keeps only the last
// widget registered under a given name in a window.
void BGuiStatsPrivate::registerWidget(QWidget* widget, const QList<QByteArray>& signalList)
{
    WidgetData data;
    data.name = widget->objectName();
    if (widget->isWindow())
        data.window = widget->parent() ? widget->parent()->objectName() : QString();
    else
        data.window = widget->window()->objectName();
    data.identifier = data.window + QLatin1Char('.') + data.name;
    data.signalList = signalList;
    connect(widget, SIGNAL(destroyed(QObject*)), this, SLOT(wgtDestroyed(QObject*)));
    widgets.insert(widget, data);
    windows[data.window].insert(data.name, widget);
    // Picks up a control whose exact identifier was asked for before the control was registered.
    if (observedIds.contains(data.identifier))
        observed.insert(widget, data.identifier);
}

// Counts nothing for senders that are not observed. The key is the one given or, when that is
// empty, the entry at position in the control's stored signal list; a position past the list's end
// gives an empty key.
void BGuiStatsPrivate::count(QObject* sender, const QByteArray& key, int position,
                             const QList<QVariant>& arguments)
{
    if (!sender || !observed.contains(sender))
        return;
    const WidgetData data = widgets.value(sender);
    QByteArray k = key;
    if (k.isEmpty())
        k = data.signalList.value(position);
    ++counters[data.identifier][k];
    // Only recording mode 1 keeps the timed event list; the counters grow in every mode.
    if (recordingMode == 1)
        events.append({data.identifier, k, QDateTime::currentDateTime(), arguments});
}

// Each id has the form window.widget. The widget part may be * for every registered control of
// that window, and a leading minus on the window part stops observing instead. Ids without exactly
// one dot are warned about and skipped. A named widget missing from a known window gets a zero
// "not found" counter. An unknown window is skipped quietly, but its plain id stays in observedIds
// for later registrations.
void BGuiStatsPrivate::addObserved(const QStringList& ids)
{
    if (!enabled())
        return;
    observedIds.append(ids);
    for (const QString& id : ids) {
        const QStringList parts = id.split(QLatin1Char('.'));
        if (parts.size() != 2) {
            qWarning() << "addObserved"
                       << "invalid widget id" << id;
            continue;
        }
        QString window = parts.at(0);
        const bool stop = window.startsWith(QLatin1Char('-'));
        if (stop)
            window.remove(0, 1);
        if (!windows.contains(window))
            continue;
        const QHash<QString, QObject*> inWindow = windows.value(window);
        QList<QObject*> selected;
        if (parts.at(1) == QLatin1String("*")) {
            selected = inWindow.values();
        } else if (QObject* w = inWindow.value(parts.at(1))) {
            selected << w;
        } else {
            counters[id][QByteArrayLiteral("not found")] = 0;
        }
        for (QObject* w : qAsConst(selected)) {
            if (stop) {
                observed.remove(w);
                observedIds.removeOne(id);
            } else {
                observed.insert(w, widgets.value(w).identifier);
            }
        }
    }
}

// Reached through the destroyed signal, so the object serves only as a key here. A window entry
// left empty is erased, so windows only lists windows that still hold registered controls.
void BGuiStatsPrivate::wgtDestroyed(QObject* object)
{
    const WidgetData data = widgets.take(object);
    observed.remove(object);
    auto it = windows.find(data.window);
    if (it != windows.end()) {
        it->remove(data.name);
        if (it->isEmpty())
            windows.erase(it);
    }
}

void BGuiStatsPrivate::buttonClicked(bool checked)
{
    count(sender(), QByteArrayLiteral("2clicked(bool)"), 0, {checked});
}

void BGuiStatsPrivate::buttonClicked()
{
    count(sender(), QByteArrayLiteral("2clicked()"), 0, {});
}

// The four wgtUsed slots differ only in the position they pass, and that position picks the key
// from the list addWidget stored. wgtUsed stands for the first signal and wgtUsed4 for the fourth.
// addMenu's aboutToShow also comes through here, so its key is that signal.
void BGuiStatsPrivate::wgtUsed()
{
    count(sender(), QByteArray(), 0, {});
}

void BGuiStatsPrivate::wgtUsed2()
{
    count(sender(), QByteArray(), 1, {});
}

void BGuiStatsPrivate::wgtUsed3()
{
    count(sender(), QByteArray(), 2, {});
}

void BGuiStatsPrivate::wgtUsed4()
{
    count(sender(), QByteArray(), 3, {});
}

// The action's text is part of the key, so each menu entry gets its own counter. A null action
// keeps only the signal part.
void BGuiStatsPrivate::menuActionTriggered(QAction* action)
{
    count(sender(),
          QByteArrayLiteral("2triggered(QAction *): ") + (action ? action->text().toUtf8() : QByteArray()), 0,
          {});
}

void BGuiStatsPrivate::cbActivated(int index)
{
    // Outside recording mode 1 the index signal is ignored, so a combo-box choice is counted once,
    // by its text overload. In mode 1 it is counted under both keys.
    if (recordingMode != 1)
        return;
    count(sender(), QByteArrayLiteral("2activated(int) :") + QByteArray::number(index), 0, {index});
}

void BGuiStatsPrivate::cbActivated(const QString& text)
{
    count(sender(), QByteArrayLiteral("2activated(const QString &): ") + text.toUtf8(), 1, {text});
}

// The entered text is kept only as the event's argument, which is recorded in mode 1; the counter
// key is fixed.
void BGuiStatsPrivate::leEditingFinished()
{
    auto* edit = qobject_cast<QLineEdit*>(sender());
    if (!edit)
        return;
    count(edit, QByteArrayLiteral("2editingFinished()"), 0, {edit->text()});
}

void BGuiStatsPrivate::bboxClicked(QAbstractButton* button)
{
    auto* box = qobject_cast<QDialogButtonBox*>(sender());
    if (!box)
        return;
    // Names the clicked button's role and standard button, for example "2clicked(QAbstractButton
    // *): AcceptRole, Ok". roleName supplies the role name when the role enumeration is missing.
    const QByteArray key = QByteArrayLiteral("2clicked(QAbstractButton *): ") +
                           roleName(roleEnum, box->buttonRole(button)) + ", " +
                           standardButtonEnum.valueToKey(box->standardButton(button));
    count(box, key, 0, {});
}

// ---------------------------------------------------------------------------

BGuiStats::BGuiStats() : d(new BGuiStatsPrivate(this)) {}

BGuiStats::~BGuiStats()
{
    delete d;
}

// Returns null when called off the main thread before any main-thread call has created the
// instance.
BGuiStats* BGuiStats::instance()
{
    if (!BGuiStatsPrivate::instance && onMainThread())
        BGuiStatsPrivate::instance = new BGuiStats;
    return BGuiStatsPrivate::instance;
}

// Deleting the instance deletes its private object, and with it every connection from the
// registered controls.
void BGuiStats::deinit()
{
    if (!onMainThread())
        return;
    delete BGuiStatsPrivate::instance;
    BGuiStatsPrivate::instance = nullptr;
}

void BGuiStats::addButton(QAbstractButton* button)
{
    // While the setting is off, nothing is registered, so controls added then are never counted,
    // even if the setting is turned on later.
    if (!button || !BGuiStatsPrivate::enabled())
        return;
    const bool checkable = button->isCheckable();
    // Checkable buttons report the checked state through clicked(bool); other buttons use
    // clicked(). The key registered here is the same fixed key the matching slot passes.
    const QByteArray signal =
        checkable ? QByteArrayLiteral("2clicked(bool)") : QByteArrayLiteral("2clicked()");
    const bool ok = checkable
                        ? bool(QObject::connect(button, SIGNAL(clicked(bool)), d, SLOT(buttonClicked(bool))))
                        : bool(QObject::connect(button, SIGNAL(clicked()), d, SLOT(buttonClicked())));
    if (!ok) {
        qWarning() << "addButton"
                   << "Can't observe button" << button;
        return;
    }
    d->registerWidget(button, {signal});
}

void BGuiStats::addMenu(QMenu* menu)
{
    if (!menu || !BGuiStatsPrivate::enabled())
        return;
    QObject::connect(menu, SIGNAL(aboutToShow()), d, SLOT(wgtUsed()));
    QObject::connect(menu, SIGNAL(triggered(QAction*)), d, SLOT(menuActionTriggered(QAction*)));
    d->registerWidget(menu,
                      {QByteArrayLiteral("2aboutToShow()"), QByteArrayLiteral("2triggered(QAction *)")});
}

void BGuiStats::addComboBox(QComboBox* box)
{
    if (!box || !BGuiStatsPrivate::enabled())
        return;
    QObject::connect(box, SIGNAL(activated(int)), d, SLOT(cbActivated(int)));
    QObject::connect(box, SIGNAL(activated(const QString&)), d, SLOT(cbActivated(const QString&)));
    d->registerWidget(
        box, {QByteArrayLiteral("2activated(int)"), QByteArrayLiteral("2activated(const QString &)")});
}

void BGuiStats::addLineEdit(QLineEdit* edit)
{
    if (!edit || !BGuiStatsPrivate::enabled())
        return;
    QObject::connect(edit, SIGNAL(editingFinished()), d, SLOT(leEditingFinished()));
    d->registerWidget(edit, {QByteArrayLiteral("2editingFinished()")});
}

void BGuiStats::addDialogButtonBox(QDialogButtonBox* box)
{
    if (!box || !BGuiStatsPrivate::enabled())
        return;
    // Both enumerations are looked up once, from the first box registered, and reused for every
    // later box.
    if (!d->roleEnum.isValid()) {
        const QMetaObject* mo = box->metaObject();
        d->roleEnum = mo->enumerator(mo->indexOfEnumerator("ButtonRole"));
        d->standardButtonEnum = mo->enumerator(mo->indexOfEnumerator("StandardButton"));
    }
    QObject::connect(box, SIGNAL(clicked(QAbstractButton*)), d, SLOT(bboxClicked(QAbstractButton*)));
    d->registerWidget(box, {QByteArrayLiteral("2clicked(QAbstractButton *)")});
}

void BGuiStats::addWidget(QWidget* widget, const char* signal1, const char* signal2, const char* signal3,
                          const char* signal4)
{
    if (!widget || !BGuiStatsPrivate::enabled())
        return;
    // A repeated add only warns; the code carries on and registers the widget again.
    if (d->widgets.contains(widget))
        qWarning() << "addWidget"
                   << "Widget" << widget << "already added";
    // The first signal is required. If it is missing or does not connect, the widget is not
    // registered at all.
    if (!signal1 || !QObject::connect(widget, signal1, d, SLOT(wgtUsed()))) {
        qWarning() << "addWidget"
                   << "Cant add widget to list. Can't connect" << widget << "signal" << signal1;
        return;
    }
    // Slot i serves signal i+2, so each signal's place in the list matches the position its slot
    // passes to count. A missing signal still takes its place as an empty entry, which keeps the
    // positions aligned.
    static const char* const slotNames[] = {SLOT(wgtUsed2()), SLOT(wgtUsed3()), SLOT(wgtUsed4())};
    const char* const more[] = {signal2, signal3, signal4};
    QList<QByteArray> list{QByteArray(signal1)};
    for (int i = 0; i < 3; ++i) {
        if (more[i])
            QObject::connect(widget, more[i], d, slotNames[i]);
        list << QByteArray(more[i]);
    }
    d->registerWidget(widget, list);
}

void BGuiStats::setObserved(const QStringList& ids)
{
    // Replaces the observed set instead of extending it; counts already kept are left alone.
    d->observedIds.clear();
    d->observed.clear();
    addObserved(ids);
}

void BGuiStats::addObserved(const QStringList& ids)
{
    d->addObserved(ids);
}

BGuiStatsPrivate::Summary BGuiStats::usageSummary() const
{
    return d->counters;
}

BGuiStatsPrivate::Summary BGuiStats::takeUsageSummary()
{
    // Hands out the counts and restarts them from zero; the event list is left as it is.
    BGuiStatsPrivate::Summary s = d->counters;
    d->counters.clear();
    return s;
}
