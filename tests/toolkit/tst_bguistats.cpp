// Usage counters: off unless enabled, counting by "window.widget" for each
// kind of control, observing by name and by "*", stopping, invalid
// identifiers, destroyed widgets and taking the summary.
// vk-test-labels: gui
#include "bguistats.h"
#include "inifile.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

namespace {

// A window with named controls.
struct Window
{
    // The window whose object name is the part before the dot in each identifier; both buttons are
    // its children and are deleted with it.
    QWidget top;
    QPushButton* button;
    QPushButton* toggle;
    Window(const QString& name = "panel")
    {
        top.setObjectName(name);
        button = new QPushButton(&top);
        button->setObjectName("settings");
        toggle = new QPushButton(&top);
        toggle->setObjectName("ontop");
        toggle->setCheckable(true);
    }
};

} // namespace

// Every test starts from a fresh singleton: init() calls deinit() and then turns counting on
// through the "guistats" / "enabled" setting, which instance() reads on creation.
class TestBGuiStats : public QObject
{
    Q_OBJECT

    BGuiStats* stats() { return BGuiStats::instance(); }

private slots:
    // conf0 is the settings object the stats read. It is made once and parented to the suite so it
    // lives for the whole run.
    void initTestCase() { conf0 = new IniFile::Ini(this); }
    void init()
    {
        BGuiStats::deinit();
        conf0->clear();
        conf0->set("guistats", "enabled", true);
    }

    // With the settings cleared, "enabled" is absent. instance() still returns an object, but it
    // registers nothing, observes nothing and counts no click.
    void offByDefault()
    {
        conf0->clear();
        QVERIFY(stats());
        Window w;
        stats()->addButton(w.button);
        stats()->addObserved({"panel.settings"});
        QVERIFY(stats()->d_ptr()->widgets.isEmpty());
        QVERIFY(stats()->d_ptr()->observedIds.isEmpty());
        w.button->click();
        QVERIFY(stats()->usageSummary().isEmpty());
        // setObserved still empties the lists.
        stats()->d_ptr()->observedIds << "x.y";
        stats()->setObserved({"panel.settings"});
        QVERIFY(stats()->d_ptr()->observedIds.isEmpty());
    }

    // Counts are keyed first by "window.widget" and then by the SIGNAL() string with its leading
    // "2". The checkable button counts clicked(bool), the plain one clicked(). takeUsageSummary
    // returns the same map as usageSummary and then empties it.
    void buttonsCountOnlyWhenObserved()
    {
        Window w;
        stats()->addButton(w.button);
        stats()->addButton(w.toggle);
        // No identifier is observed yet, so this click is lost rather than counted later.
        w.button->click();
        QVERIFY(stats()->usageSummary().isEmpty());
        stats()->setObserved({"panel.settings", "panel.ontop"});
        w.button->click();
        w.button->click();
        w.toggle->click();
        const auto s = stats()->usageSummary();
        QCOMPARE(s.value("panel.settings").value("2clicked()"), 2);
        QCOMPARE(s.value("panel.ontop").value("2clicked(bool)"), 1);
        QCOMPARE(stats()->takeUsageSummary(), s);
        QVERIFY(stats()->usageSummary().isEmpty());
    }

    // The identifier is observed before the button exists, so the match must be made when
    // addButton registers it; one click gives a count of 1.
    void observedBeforeRegistration()
    {
        stats()->addObserved({"panel.settings"});
        Window w;
        stats()->addButton(w.button);
        w.button->click();
        QCOMPARE(stats()->usageSummary().value("panel.settings").value("2clicked()"), 1);
    }

    // "panel.*" expands to the widgets of that window registered at the time of addObserved. A
    // button registered afterwards is not observed, and its click leaves no entry.
    void starSelectsRegisteredOnly()
    {
        Window w;
        stats()->addButton(w.button);
        stats()->addObserved({"panel.*"});
        auto* later = new QPushButton(&w.top);
        later->setObjectName("later");
        stats()->addButton(later);
        w.button->click();
        later->click();
        const auto s = stats()->usageSummary();
        QCOMPARE(s.value("panel.settings").value("2clicked()"), 1);
        QVERIFY(!s.contains("panel.later"));
    }

    // A leading "-" removes the identifier from the observed set again, so the click is not
    // counted and the button leaves the internal observed map.
    void stopObserving()
    {
        Window w;
        stats()->addButton(w.button);
        stats()->addObserved({"panel.settings"});
        stats()->addObserved({"-panel.settings"});
        w.button->click();
        QVERIFY(stats()->usageSummary().isEmpty());
        QVERIFY(!stats()->d_ptr()->observed.contains(w.button));
    }

    // An unknown widget in a known window still appears in the summary, with a "not found" entry
    // of 0. An identifier whose window is unknown leaves no entry. Identifiers with no dot or with
    // two dots are rejected with a warning.
    void notFoundAndInvalid()
    {
        Window w;
        stats()->addButton(w.button);
        stats()->addObserved({"panel.nothing", "nowindow.x"});
        const auto s = stats()->usageSummary();
        QVERIFY(s.value("panel.nothing").contains("not found"));
        QCOMPARE(s.value("panel.nothing").value("not found"), 0);
        QVERIFY(!s.contains("nowindow.x"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("addObserved invalid widget id \"a.b.c\""));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("addObserved invalid widget id \"abc\""));
        stats()->addObserved({"a.b.c", "abc"});
    }

    // In the default recording mode only the text form of activated is counted; the index emit
    // before it adds nothing, hence the size of 1. The key joins the signature, ": " and the item
    // text.
    void comboBox()
    {
        Window w;
        auto* box = new QComboBox(&w.top);
        box->setObjectName("mode");
        box->addItems({"one", "two"});
        stats()->addComboBox(box);
        stats()->setObserved({"panel.mode"});
        emit box->activated(1);
        // The counter records the text signal under its old name, so the
        // suite emits that one.
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        emit box->activated(QString("two"));
        QT_WARNING_POP
        auto s = stats()->usageSummary().value("panel.mode");
        QCOMPARE(s.size(), 1);
        QCOMPARE(s.value("2activated(const QString &): two"), 1);
        // Recording mode 1 counts the index form as "2activated(int) :1" and also keeps one event
        // holding the signal's arguments.
        stats()->d_ptr()->recordingMode = 1;
        emit box->activated(1);
        s = stats()->usageSummary().value("panel.mode");
        QCOMPARE(s.value("2activated(int) :1"), 1);
        QCOMPARE(stats()->d_ptr()->events.size(), 1);
        QCOMPARE(stats()->d_ptr()->events.first().arguments, QList<QVariant>{1});
    }

    // Two aboutToShow emits count 2. The action's trigger is keyed by the triggered signature plus
    // the action text "Quit".
    void menu()
    {
        Window w;
        auto* m = new QMenu(&w.top);
        m->setObjectName("tray");
        QAction* quit = m->addAction("Quit");
        stats()->addMenu(m);
        stats()->setObserved({"panel.tray"});
        // A menu is a window of its own: its identifier uses its parent's name.
        emit m->aboutToShow();
        emit m->aboutToShow();
        quit->trigger();
        const auto s = stats()->usageSummary().value("panel.tray");
        QCOMPARE(s.value("2aboutToShow()"), 2);
        QCOMPARE(s.value("2triggered(QAction *): Quit"), 1);
    }

    // editingFinished counts under the edit's own identifier. A button box click is keyed by its
    // signature, the button's role and its text, for example "RejectRole, Cancel".
    void lineEditAndButtonBox()
    {
        Window w;
        auto* edit = new QLineEdit(&w.top);
        edit->setObjectName("name");
        auto* bbox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &w.top);
        bbox->setObjectName("buttons");
        stats()->addLineEdit(edit);
        stats()->addDialogButtonBox(bbox);
        stats()->setObserved({"panel.name", "panel.buttons"});
        emit edit->editingFinished();
        bbox->button(QDialogButtonBox::Cancel)->click();
        const auto s = stats()->usageSummary();
        QCOMPARE(s.value("panel.name").value("2editingFinished()"), 1);
        QCOMPARE(s.value("panel.buttons").value("2clicked(QAbstractButton *): RejectRole, Cancel"), 1);
    }

    // addWidget takes its signals in order; the missing middle one only warns, and its text is
    // ignored here. The other two are still connected, so exactly two keys appear.
    void anyWidgetKeepsPositions()
    {
        Window w;
        auto* slider = new QSlider(&w.top);
        slider->setObjectName("volume");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(".*"));
        stats()->addWidget(slider, SIGNAL(sliderPressed()), SIGNAL(noSuchSignal()), SIGNAL(sliderReleased()));
        stats()->setObserved({"panel.volume"});
        emit slider->sliderPressed();
        emit slider->sliderReleased();
        const auto s = stats()->usageSummary().value("panel.volume");
        QCOMPARE(s.value(SIGNAL(sliderPressed())), 1);
        QCOMPARE(s.value(SIGNAL(sliderReleased())), 1);
        QCOMPARE(s.size(), 2);
    }

    // When the first signal cannot be connected, the widget is not registered at all, unlike a
    // failure later in the list.
    void failedFirstSignalRegistersNothing()
    {
        Window w;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(".*"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("addWidget Cant add widget.*"));
        stats()->addWidget(w.button, SIGNAL(noSuchSignal()));
        QVERIFY(!stats()->d_ptr()->widgets.contains(w.button));
    }

    // Deleting the window removes the button from every internal map, yet the click already
    // counted stays in the summary.
    void destroyedWidgetLeaves()
    {
        auto* w = new Window;
        stats()->addButton(w->button);
        stats()->setObserved({"panel.settings"});
        w->button->click();
        delete w;
        QVERIFY(stats()->d_ptr()->widgets.isEmpty());
        QVERIFY(stats()->d_ptr()->windows.isEmpty());
        QVERIFY(stats()->d_ptr()->observed.isEmpty());
        QCOMPARE(stats()->usageSummary().value("panel.settings").value("2clicked()"), 1);
    }

    // A widget with no parent window gets an empty window part, so its identifier starts with the
    // dot.
    void topLevelIdentifier()
    {
        QPushButton b;
        b.setObjectName("lonely");
        stats()->addButton(&b);
        QCOMPARE(stats()->d_ptr()->widgets.value(&b).identifier, QString(".lonely"));
    }

    // The value 1 is a sentinel that tells "never assigned" apart from a null result. After
    // deinit, instance() called from another thread must return null instead of creating the
    // singleton there.
    void otherThreadGetsNoNewInstance()
    {
        BGuiStats::deinit();
        BGuiStats* seen = reinterpret_cast<BGuiStats*>(1);
        QThread* t = QThread::create([&seen] { seen = BGuiStats::instance(); });
        t->start();
        QVERIFY(t->wait(30000));
        delete t;
        QVERIFY(!seen);
    }
};

QTEST_MAIN(TestBGuiStats)
#include "tst_bguistats.moc"
