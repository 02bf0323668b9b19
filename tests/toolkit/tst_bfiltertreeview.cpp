// The filter tree view: where the bar rests, slides in and out, filtering
// through the proxy (checked by the model tester), the hide delay setting,
// keys of the filter field, the trigger, a view destroyed mid-slide, and
// the box's placeholder shown whole where there is room.
// vk-test-labels: gui
#include "bdisplaysortfilterproxymodel.h"
#include "bfiltertreeview.h"
#include "inifile.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTimeLine>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

namespace {

QStandardItemModel* makeModel(QObject* parent)
{
    auto* m = new QStandardItemModel(parent);
    const QStringList tops = {"Music", "Photos", "Documents"};
    const QStringList kids = {"alpha", "beta", "gamma"};
    for (const QString& t : tops) {
        auto* top = new QStandardItem(t);
        for (const QString& k : kids)
            top->appendRow(new QStandardItem(t.left(1) + "-" + k));
        m->appendRow(top);
    }
    return m;
}

bool hidden(const BFilterTreeView& v)
{
    return v.filterFrame()->property("isHidden").toBool();
}

} // namespace

class TestBFilterTreeView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { conf0 = new IniFile::Ini(this); }
    void init()
    {
        conf0->clear();
        conf0->set("general", "filter-hide-time", 0);
    }

    void initOnce()
    {
        BFilterTreeView v;
        v.setFilter("x");
        QVERIFY(!v.proxyModel());
        v.init(nullptr);
        QVERIFY(!v.proxyModel());
        auto* m = makeModel(&v);
        v.setModel(m);
        BDisplaySortFilterProxyModel* p = v.proxyModel();
        QVERIFY(p);
        QCOMPARE(v.model(), static_cast<QAbstractItemModel*>(p));
        QCOMPARE(p->sourceModel(), static_cast<QAbstractItemModel*>(m));
        v.init(makeModel(&v));
        QCOMPARE(v.proxyModel(), p);
        QCOMPARE(p->sourceModel(), static_cast<QAbstractItemModel*>(m));
        QCOMPARE(v.settingsSectionName(), QString("general"));
    }

    void defaultsSlideInAndOut()
    {
        BFilterTreeView v;
        v.setModel(makeModel(&v));
        v.resize(300, 200);
        v.show();
        QVERIFY(QTest::qWaitForWindowExposed(&v));
        QFrame* bar = v.filterFrame();
        QVERIFY(hidden(v));
        QVERIFY(v.isFilterParked());
        QCOMPARE(bar->pos(), QPoint(5, 205) + BFilterTreeView::outsidePoint);

        QSignalSpy filtered(&v, &BFilterTreeView::filterChanged);
        v.filterEdit()->setText("beta");
        QCOMPARE(v.filterTimeLine()->state(), QTimeLine::Running);
        QTRY_VERIFY_WITH_TIMEOUT(!hidden(v), 10000);
        QCOMPARE(bar->pos(), QPoint(5, 200 - 3 - bar->height()));
        QCOMPARE(filtered.last().first().toString(), QString("beta"));
        // Every top row keeps its matching child, expanded.
        QCOMPARE(v.model()->rowCount(), 3);
        QCOMPARE(v.model()->rowCount(v.model()->index(0, 0)), 1);
        QVERIFY(v.isExpanded(v.model()->index(0, 0)));

        v.filterEdit()->clear();
        QVERIFY(v.hideTimer()->isActive() || v.filterTimeLine()->state() == QTimeLine::Running);
        QTRY_VERIFY_WITH_TIMEOUT(hidden(v), 10000);
        QVERIFY(v.isFilterParked());
        QCOMPARE(bar->y() - BFilterTreeView::outsidePoint.y(), 205);
        QCOMPARE(v.model()->rowCount(v.model()->index(0, 0)), 3);
    }

    void hideDelayFromSettings()
    {
        conf0->set("general", "filter-hide-time", 7);
        BFilterTreeView v;
        v.setModel(makeModel(&v));
        v.resize(300, 200);
        v.show();
        v.filterEdit()->setText("a");
        QTRY_VERIFY_WITH_TIMEOUT(!hidden(v), 10000);
        v.filterEdit()->clear();
        QVERIFY(v.hideTimer()->isActive());
        QCOMPARE(v.hideTimer()->interval(), 7000);
        // Typing again during the pending hide leaves it pending.
        v.filterEdit()->setText("b");
        QVERIFY(v.hideTimer()->isActive());
    }

    void horizontalFromTheRight()
    {
        BFilterTreeView v;
        v.setFilterAnimation(BFilterTreeView::Horizontal);
        v.setFilterOffset(QPoint(-4, 6));
        v.setModel(makeModel(&v));
        v.resize(300, 200);
        v.show();
        QVERIFY(QTest::qWaitForWindowExposed(&v));
        v.resize(360, 220);
        QTRY_COMPARE(v.filterFrame()->x() - BFilterTreeView::outsidePoint.x(), 365);
        v.filterEdit()->setText("gamma");
        QTRY_VERIFY_WITH_TIMEOUT(!hidden(v), 10000);
        QCOMPARE(v.filterFrame()->pos(), QPoint(360 - 4 - v.filterFrame()->width(), 6));
        v.filterEdit()->clear();
        QTRY_VERIFY_WITH_TIMEOUT(hidden(v), 10000);
        QCOMPARE(v.filterFrame()->x() - BFilterTreeView::outsidePoint.x(), 365);
    }

    void keys()
    {
        BFilterTreeView v;
        v.setModel(makeModel(&v));
        v.resize(300, 200);
        v.show();
        QLineEdit* edit = v.filterEdit();
        // Find shows the bar with no text in it.
        QTest::keySequence(edit, QKeySequence::Find);
        QTRY_VERIFY_WITH_TIMEOUT(!hidden(v), 10000);
        QVERIFY(edit->text().isEmpty());
        // Escape with text clears it; the view keeps filtering nothing.
        edit->setText("beta");
        QTest::keyClick(edit, Qt::Key_Escape);
        QVERIFY(edit->text().isEmpty());
        // Arrows go to the view.
        v.setCurrentIndex(v.model()->index(0, 0));
        const QModelIndex below = v.indexBelow(v.currentIndex());
        QTest::keyClick(edit, Qt::Key_Down);
        QCOMPARE(v.currentIndex(), below);
        QVERIFY(edit->text().isEmpty());
    }

    // Type-ahead starts with a labelled box and never with a blank: a
    // space into the empty box goes to the view and hides no row; blanks
    // alone filter nothing; a space after a letter is part of the filter.
    void filterStart_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("musicRows");
        QTest::newRow("space") << " "
                               << "" << 3;
        QTest::newRow("spaces") << "   "
                                << "" << 3;
        QTest::newRow("space then a letter") << " b"
                                             << "b" << 1;
    }
    void filterStart()
    {
        QFETCH(QString, typed);
        QFETCH(QString, text);
        QFETCH(int, musicRows);
        BFilterTreeView v;
        v.setModel(makeModel(&v));
        v.resize(300, 200);
        v.show();
        QVERIFY(QTest::qWaitForWindowExposed(&v));
        QLabel* label = v.filterLabel();
        QVERIFY(label && v.filterFrame()->isAncestorOf(label));
        QCOMPARE(label->buddy(), static_cast<QWidget*>(v.filterEdit()));
        QVERIFY(!label->text().isEmpty());
        QVERIFY(!v.filterEdit()->placeholderText().isEmpty());
        v.setCurrentIndex(v.model()->index(1, 0));
        QTest::keyClicks(v.filterEdit(), typed);
        QCOMPARE(v.filterEdit()->text(), text);
        QCOMPARE(v.model()->rowCount(), 3);
        QCOMPARE(v.model()->rowCount(v.model()->index(0, 0)), musicRows);
        // The space was the view's: it selected the current row.
        QVERIFY(v.selectionModel()->isSelected(v.model()->index(1, 0)));
        if (text.isEmpty())
            QVERIFY(hidden(v) && v.filterTimeLine()->state() != QTimeLine::Running);
        else
            QTRY_VERIFY_WITH_TIMEOUT(!hidden(v), 10000);
        // Blanks set from outside hide nothing either.
        v.setFilter(QStringLiteral("  "));
        QCOMPARE(v.model()->rowCount(v.model()->index(0, 0)), 3);
    }

    void keyReleaseSelectsFirstRow()
    {
        BFilterTreeView v;
        v.setModel(makeModel(&v));
        v.resize(300, 200);
        v.show();
        QVERIFY(QTest::qWaitForWindowExposed(&v));
        QSignalSpy sel(&v, qOverload<const QModelIndexList&>(&BFilterTreeView::selectionChanged));
        v.filterEdit()->setText("o");
        QTRY_VERIFY_WITH_TIMEOUT(!hidden(v), 10000);
        QVERIFY(!v.selectionModel()->hasSelection());
        QTest::keyRelease(v.filterEdit(), Qt::Key_O);
        QVERIFY(v.selectionModel()->isSelected(v.model()->index(0, 0)));
        QVERIFY(!sel.isEmpty());
        QVERIFY(sel.last().first().value<QModelIndexList>().contains(v.model()->index(0, 0)));
    }

    void triggerShowsAndLeaveHides()
    {
        BFilterTreeView v;
        v.setModel(makeModel(&v));
        v.resize(300, 200);
        v.show();
        v.setFilterTriggerVisible(true);
        QVERIFY(v.filterTriggerVisible());
        QCOMPARE(v.filterTrigger()->pos(), QPoint(0, 200 - v.filterTrigger()->height()));
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(v.filterTrigger(), &enter);
        QTRY_VERIFY_WITH_TIMEOUT(!hidden(v), 10000);
        QVERIFY(v.filterEdit()->text().isEmpty());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(v.filterTrigger(), &leave);
        QTRY_VERIFY_WITH_TIMEOUT(hidden(v), 10000);
    }

    void modelTesterWhileFiltering()
    {
        BFilterTreeView v;
        auto* m = makeModel(&v);
        v.setModel(m);
        QAbstractItemModelTester tester(v.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        v.setFilter("alpha");
        m->item(1)->appendRow(new QStandardItem("P-alphabet"));
        m->item(2)->removeRow(0);
        v.setFilter("zzz");
        QCOMPARE(v.model()->rowCount(), 0);
        v.clearFilter();
        QCOMPARE(v.model()->rowCount(), 3);
    }

    // A view destroyed while its bar slides, or while a hide is pending,
    // leaves nothing behind that runs later.
    void destroyedWhileSliding()
    {
        auto* v = new BFilterTreeView;
        v->setModel(makeModel(v));
        v->resize(300, 200);
        v->show();
        v->filterEdit()->setText("beta");
        QCOMPARE(v->filterTimeLine()->state(), QTimeLine::Running);
        delete v;
        auto* w = new BFilterTreeView;
        conf0->set("general", "filter-hide-time", 0);
        w->setModel(makeModel(w));
        w->show();
        w->filterEdit()->setText("a");
        QTRY_VERIFY_WITH_TIMEOUT(!hidden(*w), 10000);
        w->filterEdit()->clear();
        delete w;
        bool done = false;
        QTimer::singleShot(400, [&done] { done = true; });
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    }

    void placeholderShownWhole_data()
    {
        QTest::addColumn<QString>("css");
        QTest::addColumn<int>("width");
        // As the default skin draws the box: padded, in a padded bar.
        const QString skin = QStringLiteral("QFrame#TreeFilter { padding: 3px; } "
                                            "QLineEdit#TreeFilterEdit { border: 1px solid black; "
                                            "border-radius: 4px; padding: 1px 4px; }");
        QTest::newRow("plain") << QString() << 385;
        QTest::newRow("skin") << skin << 385;
        QTest::newRow("skin, narrower view") << skin << 300;
    }

    // The empty box says what it is for: the bar comes in wide enough for
    // its placeholder, which shows as a box wide enough for all of it
    // shows it.
    void placeholderShownWhole()
    {
        QFETCH(QString, css);
        QFETCH(int, width);
        BFilterTreeView v;
        v.setStyleSheet(css);
        v.setModel(makeModel(&v));
        v.resize(width, 300);
        v.show();
        QVERIFY(QTest::qWaitForWindowExposed(&v));
        QLineEdit* edit = v.filterEdit();
        QTest::keySequence(edit, QKeySequence::Find);
        QTRY_VERIFY_WITH_TIMEOUT(!hidden(v), 10000);
        QVERIFY(edit->text().isEmpty());
        edit->clearFocus();
        // The same box with all the room it could want.
        QLineEdit roomy(v.filterFrame());
        roomy.setObjectName(edit->objectName());
        roomy.setPlaceholderText(edit->placeholderText());
        roomy.resize(1000, edit->height());
        const QImage shown = edit->grab().toImage();
        const QImage all = roomy.grab().toImage();
        // Up to the box's right border and padding: where a shortened
        // placeholder draws its "…".
        const QRect text(0, 0, edit->width() - 8, edit->height());
        QVERIFY(shown.copy(text) == all.copy(text));
        QVERIFY(v.rect().contains(v.filterFrame()->geometry()));
    }

    // In a view too narrow for the whole bar the bar stays inside it, its
    // button with it; the box shortens its placeholder.
    void narrowViewKeepsBarInside()
    {
        BFilterTreeView v;
        v.setModel(makeModel(&v));
        v.resize(160, 200);
        v.show();
        QVERIFY(QTest::qWaitForWindowExposed(&v));
        v.filterEdit()->setText("a");
        QTRY_VERIFY_WITH_TIMEOUT(!hidden(v), 10000);
        QVERIFY(v.rect().contains(v.filterFrame()->geometry()));
        auto* clear = v.filterFrame()->findChild<QToolButton*>(QStringLiteral("TreeFilterClear"));
        QVERIFY(clear);
        QVERIFY(v.filterFrame()->rect().contains(clear->geometry()));
        // The view grows: so does the bar, up to what it asks for.
        v.resize(600, 200);
        QTRY_COMPARE(v.filterFrame()->width(), v.filterFrame()->sizeHint().width());
    }

    void dropIndicatorProperties()
    {
        BFilterTreeView v;
        v.setProperty("dropIndicatorThickness", -3);
        v.setProperty("dropIndicatorBorderRadius", 4);
        v.setProperty("dropIndicatorColor", QColor(Qt::red));
        QCOMPARE(v.dropIndicatorThickness(), 0);
        QCOMPARE(v.dropIndicatorBorderRadius(), 4);
        QCOMPARE(v.dropIndicatorColor(), QColor(Qt::red));
    }
};

QTEST_MAIN(TestBFilterTreeView)
#include "tst_bfiltertreeview.moc"
