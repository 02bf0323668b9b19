// Geometry expressions: parsing, rectangles and the parent size they need.
#include "bgeom.h"

#include <QSignalSpy>

#include <climits>
#include <QtTest>

namespace {
// The parent is 200 x 100 at the origin, so right() is 199 and bottom() is 99; the item is 50 x
// 20. The examples below work from these edges.
const QRect Parent(0, 0, 200, 100);
const QSize Item(50, 20);
} // namespace

class TestBGeom : public QObject
{
    Q_OBJECT

private slots:
    void rectangle_data();
    void rectangle();
    void edges_data();
    void edges();
    void sizeHint_data();
    void sizeHint();
    void sameTextEmitsOnce();
    void sizeFormKeepsDefaultSizeForLaterValue();
    void invalidParentUsesSizeHint();
    void hugeNumbersStayFinite();
};

void TestBGeom::rectangle_data()
{
    QTest::addColumn<QString>("expr");
    QTest::addColumn<QRect>("parent");
    QTest::addColumn<QSize>("item");
    QTest::addColumn<QRect>("expected");

    // The worked examples, parent 200 x 100, item 50 x 20.
    // clang-format off
    QTest::newRow("L,T") << "L,T" << Parent << Item << QRect(0, 0, 50, 20);
    // Centred: 99.5 - 24.5 = 75 across and 49.5 - 9.5 = 40 down.
    QTest::newRow("C") << "C" << Parent << Item << QRect(75, 40, 50, 20);
    // R sets the right edge: 199 - 2 = 197, so the left edge is 197 - 49 = 148.
    QTest::newRow("R-2,C") << "R-2,C" << Parent << Item << QRect(148, 40, 50, 20);
    // x runs from 10 to 199 - 10 = 189, giving width 180. y runs from 24 to 99, giving height 76.
    QTest::newRow("two-term axes") << "10:R-10,24:B" << Parent << Item << QRect(10, 24, 180, 76);
    // 50% of 199 is 99.5 and lands on 99. The bottom edge is 99 - 5 = 94, so the top is 94 - 19 =
    // 75.
    QTest::newRow("percent, bottom") << "50%,B-5" << Parent << Item << QRect(99, 75, 50, 20);
    // The item's centre sits on the parent's right edge: 199 - 24.5 = 174.5 lands on 174, and half
    // the item lies outside.
    QTest::newRow("self anchor half outside") << "C@R,T" << Parent << Item << QRect(174, 0, 50, 20);
    QTest::newRow("R,B") << "R,B" << Parent << Item << QRect(150, 80, 50, 20);
    QTest::newRow("arrow south-east") << QString(QChar(0x2198)) << Parent << Item << QRect(150, 80, 50, 20);
    // The item size wins when it is valid, and the default size 120 x 30 is used otherwise. The
    // offsets +10 and -5 apply in both cases.
    QTest::newRow("size form, item size") << "120x30+10-5" << Parent << Item << QRect(10, -5, 50, 20);
    QTest::newRow("size form, default size") << "120x30+10-5" << Parent << QSize(-1, -1) << QRect(10, -5, 120, 30);
    QTest::newRow("lower case") << "r-10,b" << Parent << Item << QRect(140, 80, 50, 20);
    QTest::newRow("upper case twin") << "R-10,B" << Parent << Item << QRect(140, 80, 50, 20);
    // No edges set: the item sits at the parent's top-left with its own size.
    QTest::newRow("empty") << "" << Parent << Item << QRect(0, 0, 50, 20);

    // Presets.
    QTest::newRow("west") << QString(QChar(0x2190)) << Parent << Item << QRect(0, 40, 50, 20);
    QTest::newRow("north") << QString(QChar(0x2191)) << Parent << Item << QRect(75, 0, 50, 20);
    QTest::newRow("east") << QString(QChar(0x2192)) << Parent << Item << QRect(150, 40, 50, 20);
    QTest::newRow("south") << QString(QChar(0x2193)) << Parent << Item << QRect(75, 80, 50, 20);
    QTest::newRow("north-west") << QString(QChar(0x2196)) << Parent << Item << QRect(0, 0, 50, 20);
    QTest::newRow("north-east") << QString(QChar(0x2197)) << Parent << Item << QRect(150, 0, 50, 20);
    QTest::newRow("south-west") << QString(QChar(0x2199)) << Parent << Item << QRect(0, 80, 50, 20);
    // Left-right and up-down arrows are no presets: nothing parses.
    QTest::newRow("left-right arrow") << QString(QChar(0x2194)) << Parent << Item << QRect(0, 0, 50, 20);
    QTest::newRow("up-down arrow") << QString(QChar(0x2195)) << Parent << Item << QRect(0, 0, 50, 20);

    // Per-mille sign and pixel suffixes.
    QTest::newRow("500 per mille") << QStringLiteral("500\u2030,C") << Parent << Item << QRect(99, 40, 50, 20);
    QTest::newRow("50 percent") << "50%,C" << Parent << Item << QRect(99, 40, 50, 20);
    // 50‰ of 199 is 9.95 and lands on 9.
    QTest::newRow("50 per mille is 5 percent") << QStringLiteral("50\u2030,T") << Parent << Item << QRect(9, 0, 50, 20);
    QTest::newRow("px suffix") << "R-10px,C" << Parent << Item << QRect(140, 40, 50, 20);
    QTest::newRow("PX upper") << "R-10PX,C" << Parent << Item << QRect(140, 40, 50, 20);
    QTest::newRow("self offset px") << "C-5px@C,T" << Parent << Item << QRect(80, 0, 50, 20);
    // The offset on the self side moves the item the other way: it is centred at 75, but lands at
    // 80.
    QTest::newRow("self offset") << "C-5@C,T" << Parent << Item << QRect(80, 0, 50, 20);
    QTest::newRow("number is offset") << "7,3" << Parent << Item << QRect(7, 3, 50, 20);
    QTest::newRow("space after comma") << "R,   B" << Parent << Item << QRect(150, 80, 50, 20);
    QTest::newRow("middle") << "L,M" << Parent << Item << QRect(0, 40, 50, 20);
    // The right edge at 10 lies left of the left edge at 100, and the width becomes 0.
    QTest::newRow("right edge past its left") << "100:10,T" << Parent << Item << QRect(100, 0, 0, 20);
    // The parent's offset carries over: right 209 gives 160, and bottom 119 gives 100.
    QTest::newRow("offset parent") << "R,B" << QRect(10, 20, 200, 100) << Item << QRect(160, 100, 50, 20);
    QTest::newRow("garbage") << "hello" << Parent << Item << QRect(0, 0, 50, 20);
    // clang-format on
}

void TestBGeom::rectangle()
{
    QFETCH(QString, expr);
    QFETCH(QRect, parent);
    QFETCH(QSize, item);
    QFETCH(QRect, expected);
    const BGeom g(expr);
    QCOMPARE(g.value(), expr);
    QCOMPARE(g.geom(parent, item), expected);
}

void TestBGeom::edges_data()
{
    QTest::addColumn<QString>("expr");
    QTest::addColumn<QString>("x1");
    QTest::addColumn<QString>("x2");
    QTest::addColumn<QString>("y1");
    QTest::addColumn<QString>("y2");

    const QString u = "unset";
    // clang-format off
    QTest::newRow("L,T") << "L,T" << "0 0 0" << u << "0 0 0" << u;
    // Each edge is shown as parent position, self position (both in per-mille) and pixel offset.
    QTest::newRow("C") << "C" << "500 500 0" << u << "500 500 0" << u;
    // An upper-case R, or a B, sets only the far edge.
    QTest::newRow("R-2,C") << "R-2,C" << u << "1000 0 -2" << "500 500 0" << u;
    QTest::newRow("two-term") << "10:R-10,24:B" << "0 0 10" << "1000 0 -10" << "0 0 24" << "1000 0 0";
    QTest::newRow("50%,B-5") << "50%,B-5" << "500 0 0" << u << u << "1000 0 -5";
    QTest::newRow("C@R,T") << "C@R,T" << "1000 500 0" << u << "0 0 0" << u;
    QTest::newRow("R,B") << "R,B" << u << "1000 0 0" << u << "1000 0 0";
    QTest::newRow("size form") << "120x30+10-5" << "0 0 10" << u << "0 0 -5" << u;
    // Lower case sets the near edge with the item's own anchor at 1000. For a single term this
    // gives the same rectangle as upper case.
    QTest::newRow("r-10,b") << "r-10,b" << "1000 1000 -10" << u << "1000 1000 0" << u;
    QTest::newRow("empty") << "" << u << u << u << u;
    QTest::newRow("u2194") << QString(QChar(0x2194)) << u << u << u << u;
    QTest::newRow("plus offset") << "+4,+6" << "0 0 4" << u << "0 0 6" << u;
    // clang-format on
}

namespace {
// Turns one edge into "position self offset", or "unset".
QString dump(const BGeomValue& v)
{
    if (!v.isSet())
        return QStringLiteral("unset");
    return QStringLiteral("%1 %2 %3").arg(v.position).arg(v.self).arg(v.offset);
}
} // namespace

void TestBGeom::edges()
{
    QFETCH(QString, expr);
    const BGeom g(expr);
    QTEST(dump(g.x1()), "x1");
    QTEST(dump(g.x2()), "x2");
    QTEST(dump(g.y1()), "y1");
    QTEST(dump(g.y2()), "y2");
}

void TestBGeom::sizeHint_data()
{
    QTest::addColumn<QString>("expr");
    QTest::addColumn<QSize>("item");
    QTest::addColumn<QSize>("expected");
    // Width: 10 + 50 + 10 = 70. Height: 24 + 20 = 44.
    QTest::newRow("worked example") << "10:R-10,24:B" << Item << QSize(70, 44);
    QTest::newRow("plain") << "L,T" << Item << QSize(50, 20);
    QTest::newRow("negative offsets") << "-5:R-5,-3:B-3" << Item << QSize(55, 23);
    QTest::newRow("size form default") << "120x30+10-5" << QSize(-1, -1) << QSize(130, 30);
    // An item width of 0 is not positive, so the default 120 x 30 is used.
    QTest::newRow("zero item uses default") << "120x30+0+0" << QSize(0, 20) << QSize(120, 30);
}

void TestBGeom::sizeHint()
{
    QFETCH(QString, expr);
    QFETCH(QSize, item);
    QTEST(BGeom(expr).sizeHint(item), "expected");
}

void TestBGeom::sameTextEmitsOnce()
{
    BGeom g;
    QSignalSpy spy(&g, &BGeom::valueChanged);
    g.setValue("R,B");
    g.setValue("R,B");
    // Setting the same text twice sends only one signal.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("R,B"));
    // A text that does not parse is still announced.
    g.setValue("???");
    QCOMPARE(spy.count(), 2);
    // A text that fails to parse clears all four edges.
    QVERIFY(!g.x1().isSet() && !g.x2().isSet() && !g.y1().isSet() && !g.y2().isSet());
}

void TestBGeom::sizeFormKeepsDefaultSizeForLaterValue()
{
    BGeom g("120x30+10-5");
    g.setValue("R,B");
    QCOMPARE(g.defaultSize(), QSize(120, 30));
    // The size 120 x 30 carries over to a text without a size. Right 199 gives 80, and bottom 99
    // gives 70.
    QCOMPARE(g.geom(Parent, QSize(-1, -1)), QRect(80, 70, 120, 30));
}

void TestBGeom::invalidParentUsesSizeHint()
{
    // A parent of width 0 is invalid as a whole: both axes come from the
    // size hint, at the parent's top-left.
    const BGeom g("10:R-10,24:B");
    const QRect zeroWidth(QPoint(5, 7), QPoint(4, 106));
    // The size hint 70 x 44 acts as the parent at (5,7). The left edge is 5 + 10 = 15 and the
    // right is 5 + 69 - 10 = 64, so the width is 50. The top is 7 + 24 = 31 and the bottom is 7 +
    // 43 - 0 = 50, so the height is 20.
    QCOMPARE(g.geom(zeroWidth, Item), QRect(15, 31, 50, 20));
    // The same with the default size when the item size is not positive.
    const BGeom s("120x30+10-5");
    // With a null parent and no valid item size, the default size is placed by the offsets alone.
    QCOMPARE(s.geom(QRect(), QSize(-1, -1)), QRect(10, -5, 120, 30));
}

void TestBGeom::hugeNumbersStayFinite()
{
    // Outside input: numbers far beyond any screen neither overflow nor
    // crash; the result is just some rectangle.
    QStringList exprs = {"99999999999999%,99999999999", "2147483647x2147483647+2147483647-2147483647",
                         "-2147483648:2147483647,5000000000@R", "1000000000%@R-999999999,B"};
    exprs << "L:R,T:B"
          << "-999999999:999999999,-999999999:999999999"
          << "99999999999%:-99999999999%,T";
    for (const QString& e : exprs) {
        const BGeom g(e);
        for (const QRect& parent :
             {Parent, QRect(), QRect(QPoint(-(1 << 29), -(1 << 29)), QPoint(1 << 29, 1 << 29))}) {
            for (const QSize& item : {Item, QSize(-1, -1)}) {
                const QRect r = g.geom(parent, item);
                // A caller's width and height stay within an int.
                QVERIFY2(qint64(r.right()) - r.left() + 1 <= INT_MAX, qPrintable(e));
                QVERIFY2(qint64(r.bottom()) - r.top() + 1 <= INT_MAX, qPrintable(e));
                QVERIFY(qint64(r.right()) - r.left() + 1 >= 0);
            }
        }
        (void)g.sizeHint(QSize(-1, -1));
    }
}

// No widgets are needed, so no GUI application is made.
QTEST_GUILESS_MAIN(TestBGeom)
#include "tst_bgeom.moc"
