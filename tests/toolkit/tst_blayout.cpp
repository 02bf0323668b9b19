// Geometry-placed frames and labels and the layout that places its items by
// their expressions.
// vk-test-labels: gui
#include "bframe.h"
#include "blabel.h"
#include "blayout.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// A frame of a known size hint.
class Box : public BFrame
{
public:
    // Fixed hints keep the placement numbers predictable: the size hint is 50 x 20 unless given,
    // and the minimum hint is always 10 x 5.
    explicit Box(QWidget* parent = nullptr, QSize hint = QSize(50, 20)) : BFrame(parent), _hint(hint) {}
    QSize sizeHint() const override { return _hint; }
    QSize minimumSizeHint() const override { return QSize(10, 5); }

private:
    QSize _hint;
};

} // namespace

// Checks BLayout, which places each item from a text expression, along with the geometry value
// kept by BFrame and BLabel.
class TestBLayout : public QObject
{
    Q_OBJECT

private slots:
    void placesByExpression();
    void laterExpressionReachesLayout();
    void noExpressionAtTopLeft();
    void marginsAndSizes();
    void hiddenItemsPlacedToo();
    void takeAndItemAt();
    void frameApply();
    void labelValue();
};

void TestBLayout::placesByExpression()
{
    QWidget parent;
    auto* layout = new BLayout(&parent);
    auto* a = new Box(&parent);
    auto* b = new Box(&parent);
    // In a 200 x 100 area "R-2,C" puts the right edge at 198, so x = 198 - 50 = 148, and centres
    // vertically at y = (100 - 20) / 2 = 40.
    layout->addWidget(a, "R-2,C");
    // Two-part terms give both edges: x runs from 10 to 200 - 10 = 190, a width of 180; y runs
    // from 24 to the bottom, a height of 76.
    layout->addWidget(b, "10:R-10,24:B");
    parent.resize(200, 100);
    layout->setGeometry(QRect(0, 0, 200, 100));
    // Adding did not reparent; the boxes were made as children.
    QCOMPARE(a->geometry(), QRect(148, 40, 50, 20));
    QCOMPARE(b->geometry(), QRect(10, 24, 180, 76));
    QCOMPARE(layout->value(a), QStringLiteral("R-2,C"));
}

void TestBLayout::laterExpressionReachesLayout()
{
    QWidget parent;
    auto* layout = new BLayout(&parent);
    auto* a = new Box(&parent);
    layout->addWidget(a, "R-2,C");
    layout->setGeometry(QRect(0, 0, 200, 100));
    // As a style sheet or code would set it: the layout follows at once.
    a->setBGeometryValue("C,B");
    QCOMPARE(layout->value(a), QStringLiteral("C,B"));
    QCOMPARE(a->geometry(), QRect(75, 80, 50, 20));
    // A qproperty in a style sheet sets the value during polishing, and the layout again moves the
    // box, here to the top-left corner.
    a->setStyleSheet("BFrame { qproperty-bGeometryValue: \"L,T\"; }");
    a->ensurePolished();
    QCOMPARE(a->geometry(), QRect(0, 0, 50, 20));
    // A widget of another layout is not moved.
    QWidget other;
    auto* stranger = new Box(&other);
    stranger->setGeometry(1, 2, 3, 4);
    // Calling the layout's slot directly, with no item behind it, must leave a widget placed by
    // another parent where it was.
    QMetaObject::invokeMethod(layout, "bGeometryValueChanged", Q_ARG(QString, "R,B"));
    QCOMPARE(stranger->geometry(), QRect(1, 2, 3, 4));
}

void TestBLayout::noExpressionAtTopLeft()
{
    QWidget parent;
    // The second argument is the margin. An item added without an expression goes to the top-left
    // corner inside it, at (3, 3).
    auto* layout = new BLayout(&parent, 3);
    auto* a = new Box(&parent);
    layout->addWidget(a);
    layout->setGeometry(QRect(0, 0, 200, 100));
    QCOMPARE(a->geometry(), QRect(3, 3, 50, 20));
}

void TestBLayout::marginsAndSizes()
{
    QWidget parent;
    auto* layout = new BLayout(&parent, 5);
    QCOMPARE(layout->contentsMargins(), QMargins(5, 5, 5, 5));
    auto* a = new Box(&parent);
    auto* b = new Box(&parent, QSize(30, 60));
    // The needs of a are 10 + 50 + 10 = 70 wide and 24 + 20 = 44 high; with b's 60 and the 5-pixel
    // margins on each side this gives the 80 x 70 hint checked below.
    layout->addWidget(a, "10:R-10,24:B");
    layout->addWidget(b, "R,B");
    layout->setGeometry(QRect(0, 0, 200, 100));
    // "R,B" keeps the margin: x = 200 - 5 - 30 = 165 and y = 100 - 5 - 60 = 35.
    QCOMPARE(b->geometry(), QRect(165, 35, 30, 60));
    // Largest needs: 70 x 44 for a, 30 x 60 for b; plus the margins.
    QCOMPARE(layout->sizeHint(), QSize(80, 70));
    // Minimum sizes: 10 x 5 items.
    QCOMPARE(layout->minimumSize(), QSize(30 + 10, 29 + 10));
    QVERIFY(!layout->hasHeightForWidth());
    QCOMPARE(layout->expandingDirections(), Qt::Horizontal | Qt::Vertical);
}

void TestBLayout::hiddenItemsPlacedToo()
{
    QWidget parent;
    auto* layout = new BLayout(&parent);
    auto* a = new Box(&parent);
    layout->addWidget(a, "R,B");
    a->hide();
    layout->setGeometry(QRect(0, 0, 200, 100));
    // A hidden item is still placed: "R,B" gives (200 - 50, 100 - 20) = (150, 80).
    QCOMPARE(a->geometry(), QRect(150, 80, 50, 20));
}

void TestBLayout::takeAndItemAt()
{
    QWidget parent;
    auto* layout = new BLayout(&parent);
    auto* a = new Box(&parent);
    auto* b = new Box(&parent);
    layout->addWidget(a, "L,T");
    layout->addWidget(b, "R,B");
    QCOMPARE(layout->count(), 2);
    QCOMPARE(layout->itemAt(1)->widget(), b);
    // Out-of-range indexes give null from both itemAt and takeAt, never a crash.
    QVERIFY(!layout->itemAt(2));
    QVERIFY(!layout->itemAt(-1));
    QVERIFY(!layout->takeAt(5));
    // takeAt hands the item to the caller, which deletes it; the layout then keeps no expression
    // for the widget.
    QLayoutItem* item = layout->takeAt(0);
    QCOMPARE(item->widget(), a);
    delete item;
    QCOMPARE(layout->count(), 1);
    QCOMPARE(layout->value(a), QString());
}

void TestBLayout::frameApply()
{
    QWidget parent;
    parent.resize(200, 100);
    BFrame f(&parent);
    // A BFrame is drawn without a frame by default.
    QCOMPARE(f.frameShape(), QFrame::NoFrame);
    f.setGeometry(1, 1, 5, 5);
    // Empty value: nothing moves.
    f.applyBGeometryValue();
    QCOMPARE(f.geometry(), QRect(1, 1, 5, 5));
    QSignalSpy spy(&f, &BFrame::bGeometryValueChanged);
    // The value "120x30+10-5" gives a size of 120 x 30 at (10, -5), as the applied geometry below
    // shows; setting it emits the change signal once.
    f.setBGeometryValue(static_cast<const char*>("120x30+10-5"));
    QCOMPARE(spy.count(), 1);
    // A shadow stays where it is.
    f.setBGeometryShadow();
    QVERIFY(f.bGeometryShadow());
    f.applyBGeometryValue();
    QCOMPARE(f.geometry(), QRect(1, 1, 5, 5));
    f.setBGeometryShadow(false);
    f.applyBGeometryValue();
    QCOMPARE(f.geometry(), QRect(10, -5, 120, 30));
}

void TestBLayout::labelValue()
{
    BLabel l("text");
    QSignalSpy spy(&l, &BLabel::bGeometryValueChanged);
    // The QString and const char* setters with the same text, followed by updateBGeometryValue,
    // emit only one change, and the property reads the stored value back.
    l.setBGeometryValue(QStringLiteral("C"));
    l.setBGeometryValue(static_cast<const char*>("C"));
    l.updateBGeometryValue();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(l.property("bGeometryValue").toString(), QStringLiteral("C"));
    QWidget p;
    l.setFrameParent(&p);
    QCOMPARE(l.frameParent(), &p);
    // The pixmap constructor shows the pixmap it was given.
    BLabel pic(QPixmap(4, 4));
    QVERIFY(!pic.pixmap(Qt::ReturnByValue).isNull());
}

QTEST_MAIN(TestBLayout)
#include "tst_blayout.moc"
