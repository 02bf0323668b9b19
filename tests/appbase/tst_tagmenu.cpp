// vk-test-labels: gui
// The tag menu flips entries on a press and stays open; the slider box
// announces each value once.
#include "sliderbox.h"
#include "tagmenu.h"

#include <QApplication>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

// Checks TagMenu's press handling of checkable entries and SliderBox's single valueChanged per
// change.
class TstTagMenu : public QObject
{
    Q_OBJECT

private slots:
    void pressFlipsAndStaysOpen()
    {
        TagMenu menu;
        QAction* a = menu.addAction("music");
        a->setCheckable(true);
        QAction* b = menu.addAction("photos");
        b->setCheckable(true);
        b->setChecked(true);
        menu.popup(QPoint(10, 10));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        QSignalSpy toggled(&menu, &TagMenu::toggled);
        QSignalSpy triggered(&menu, &QMenu::triggered);

        const QPoint pa = menu.actionGeometry(a).center();
        // Press and release go to the first entry as separate events, and the click goes to the
        // second. Only two toggles are expected, so each press and release pair flips an entry
        // once.
        QTest::mousePress(&menu, Qt::LeftButton, Qt::NoModifier, pa);
        QTest::mouseRelease(&menu, Qt::LeftButton, Qt::NoModifier, pa);
        QTest::mouseClick(&menu, Qt::LeftButton, Qt::NoModifier, menu.actionGeometry(b).center());

        // Each toggled emission carries the entry and its new checked state: "music" goes from off
        // to on, "photos" from on to off.
        QCOMPARE(toggled.size(), 2);
        QCOMPARE(toggled.at(0).at(0).value<QAction*>(), a);
        QCOMPARE(toggled.at(0).at(1).toBool(), true);
        QCOMPARE(toggled.at(1).at(0).value<QAction*>(), b);
        QCOMPARE(toggled.at(1).at(1).toBool(), false);
        QVERIFY(a->isChecked());
        QVERIFY(!b->isChecked());
        // The menu reports no triggered action for these presses and, as the next line checks,
        // does not close.
        QVERIFY(triggered.isEmpty());
        QVERIFY(menu.isVisible());
    }

    void sliderBoxAnnouncesOnce()
    {
        QWidget host;
        // Owned by host, so it is deleted with it at the end of the slot.
        auto* box = new SliderBox(&host);
        box->spinBox()->setRange(0, 100);
        QSignalSpy spy(box, &SliderBox::valueChanged);
        box->setValue(42);
        QCOMPARE(box->value(), 42);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.first().first().toInt(), 42);
        box->spinBox()->setValue(7); // as the user would
        // A change made on the inner spin box reaches SliderBox::valueChanged exactly once, with
        // the new value.
        QCOMPARE(spy.size(), 2);
        QCOMPARE(spy.last().first().toInt(), 7);
    }
};

int main(int argc, char** argv)
{
    // Defaults to the offscreen platform unless the environment chooses one. This must happen
    // before QApplication is built.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TstTagMenu test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_tagmenu.moc"
