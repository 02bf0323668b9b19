// Border images: description parsing, the layout of slices along bands in
// every mode (recorded piece by piece), and whole frames and lines compared
// pixel by pixel with expected images.
// vk-test-sources: paintrecorder.cpp
// vk-test-labels: gui
#include "baseproxystyle.h"
#include "borderimage.h"
#include "paintrecorder.h"

#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Each pair is one recorded draw of the middle: its x offset from where the middle starts and its
// width, in paint order. The stretch row expects a single piece {0, 10}, so no cap draws are
// expected among them.
typedef QList<QPair<int, int>> Pieces; // offset, length

// The pieces a line bar lays, as offsets from the band's start.
Pieces linePieces(int mode, int tile, int span, int caps = 2)
{
    PaintRecorder rec;
    // The pixmap has a cap on each side plus a middle slice exactly tile wide, and a negative tile
    // counts as 0; for example caps 2 and tile 4 give 8 by 4.
    QPixmap pm(caps * 2 + qMax(tile, 0), 4);
    pm.fill(Qt::green);
    // A width of span + 2 * caps leaves exactly span pixels between the caps; with caps 2 and span
    // 10 the rect is 14 wide and its middle runs from x 12 to 21.
    const QRect rect(10, 50, span + 2 * caps, 1);
    // Left cap, right cap, then the mode, which also picks the drawing function below.
    const QList<int> slices{caps, caps, mode};
    QPainter p(&rec);
    // Any value other than Stretch, Repeat or Round goes to the space drawing, so Space rows and
    // unknown modes share one path.
    switch (mode) {
    case BorderImage::Stretch:
        DrawStretchLineBar(&p, rect, pm, slices, 4);
        break;
    case BorderImage::Repeat:
        DrawRepeatLineBar(&p, rect, pm, slices, 4);
        break;
    case BorderImage::Round:
        DrawRoundLineBar(&p, rect, pm, slices, 4);
        break;
    default:
        DrawSpaceLineBar(&p, rect, pm, slices, 4);
    }
    p.end();
    Pieces out;
    // Each recorded op becomes one piece; a piece off the band only warns and is still kept, so
    // the comparison shows it.
    for (const PaintRecorder::Op& op : rec.ops) {
        // A 4-pixel band for the 4-pixel-high pixmap, centred on the rect's y of 50, starts at 50
        // - 2 = 48.
        if (op.target.top() != 48 || op.target.height() != 4)
            qWarning() << "piece off the band" << op.target;
        // Subtracting 10 + caps makes offsets relative to the middle's start; with caps 2, a piece
        // at x 12 becomes offset 0.
        out << qMakePair(int(op.target.left()) - (10 + caps), int(op.target.width()));
    }
    return out;
}

// A picture of solid regions: corners, edges and centre each in their own
// colour, for slices l, t, r, b.
QImage regions(int w, int h, int l, int t, int r, int b)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Columns: x below l is 0, the last r columns are 2 and the rest are 1; for w 9 and l
            // = r = 3 that is x 0..2, 3..5 and 6..8. Rows work the same way with t and b.
            const int col = x < l ? 0 : (x >= w - r ? 2 : 1);
            const int row = y < t ? 0 : (y >= h - b ? 2 : 1);
            // Indexed [row][col]: top-left red, top edge cyan, top-right green, left edge grey,
            // centre white, right edge dark grey, bottom-left yellow, bottom edge magenta,
            // bottom-right blue. The pixel tests below expect these same values.
            static const QRgb colours[3][3] = {{0xffff0000, 0xff00ffff, 0xff00ff00},
                                               {0xff808080, 0xffffffff, 0xff404040},
                                               {0xffffff00, 0xffff00ff, 0xff0000ff}};
            img.setPixel(x, y, colours[row][col]);
        }
    }
    return img;
}

QImage blank(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    // Transparent, so any pixel a drawing misses reads 0 and differs from every opaque expected
    // colour.
    img.fill(Qt::transparent);
    return img;
}

void fill(QImage* img, const QRect& r, QRgb c)
{
    // QRect's right() and bottom() are inclusive, so the loops cover exactly width by height
    // pixels.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            img->setPixel(x, y, c);
}

QString firstDifference(const QImage& a, const QImage& b)
{
    // A size mismatch is reported alone, before any pixel is read.
    if (a.size() != b.size())
        return QStringLiteral("size");
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return QStringLiteral("(%1,%2): %3 != %4")
                    .arg(x)
                    .arg(y)
                    .arg(a.pixel(x, y), 8, 16)
                    .arg(b.pixel(x, y), 8, 16);
    // Empty means the images are identical; callers compare the result with QString().
    return QString();
}

} // namespace

// Registers Pieces so it can serve as a QTest data column in layout_data.
Q_DECLARE_METATYPE(Pieces)

class TestBorderImage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void roundPartsCount_data();
    void roundPartsCount();
    void layout_data();
    void layout();
    void pairsShareLayout();
    void parseFrame_data();
    void parseFrame();
    void parseLine();
    void frameStretchPixels();
    void frameRepeatRoundPixels();
    void zeroSlicesShowNothing();
    void lineImagePixels();
    void lineCentredOnTopEdge();
    void roundedRectClampsRadius();

private:
    // Removed with its contents when the test object is destroyed.
    QTemporaryDir _dir;
    // Path of the 9 by 9 picture that initTestCase writes.
    QString _png;
};

void TestBorderImage::initTestCase()
{
    QVERIFY(_dir.isValid());
    _png = _dir.filePath("slices.png");
    // With slices of 3 on a 9 by 9 picture, every corner, every edge and the centre is one 3 by 3
    // block of one colour, so it stays solid however it is stretched or tiled.
    QVERIFY(regions(9, 9, 3, 3, 3, 3).save(_png));
}

void TestBorderImage::roundPartsCount_data()
{
    QTest::addColumn<int>("tile");
    QTest::addColumn<int>("span");
    QTest::addColumn<int>("count");
    // The rows fit span over tile rounded to the nearest whole number: 10/4 = 2.5 gives 3, 8/4
    // gives 2 and 9/3 gives 3; a span shorter than a tile still gives 1.
    QTest::newRow("10/4") << 4 << 10 << 3;
    QTest::newRow("8/4") << 4 << 8 << 2;
    QTest::newRow("9/3") << 3 << 9 << 3;
    QTest::newRow("1/7") << 7 << 1 << 1;
    // A zero or negative tile or span gives no pieces.
    QTest::newRow("span 0") << 4 << 0 << 0;
    QTest::newRow("tile 0") << 0 << 10 << 0;
    QTest::newRow("negative tile") << -3 << 10 << 0;
    QTest::newRow("negative span") << 4 << -9 << 0;
}

void TestBorderImage::roundPartsCount()
{
    QFETCH(int, tile);
    QFETCH(int, span);
    QTEST(EvalRoundPartsCount(tile, span), "count");
}

void TestBorderImage::layout_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("tile");
    QTest::addColumn<int>("span");
    QTest::addColumn<Pieces>("pieces");
    const int St = BorderImage::Stretch, Re = BorderImage::Repeat, Ro = BorderImage::Round,
              Sp = BorderImage::Space;

    // Stretch and repeat each lay the whole span in one draw.
    QTest::newRow("stretch") << St << 4 << 10 << Pieces{{0, 10}};
    QTest::newRow("repeat is one tiled fill") << Re << 4 << 10 << Pieces{{0, 10}};
    // Round 10/4 makes three pieces, each 10 / 3 cut down to 3, starting at 0, 3 and 6, which
    // leaves the last pixel uncovered.
    QTest::newRow("round 10/4") << Ro << 4 << 10 << Pieces{{0, 3}, {3, 3}, {6, 3}};
    QTest::newRow("round 8/4") << Ro << 4 << 8 << Pieces{{0, 4}, {4, 4}};
    QTest::newRow("space 10/3") << Sp << 3 << 10 << Pieces{{0, 3}, {3, 3}, {6, 4}};
    QTest::newRow("space 14/4") << Sp << 4 << 14 << Pieces{{0, 4}, {4, 4}, {8, 6}};
    QTest::newRow("space 20/4") << Sp << 4 << 20 << Pieces{{0, 4}, {4, 4}, {8, 4}, {12, 8}, {16, 4}};
    QTest::newRow("space 14/5") << Sp << 5 << 14 << Pieces{{1, 5}, {7, 6}};
    QTest::newRow("space tile wider than span") << Sp << 5 << 3 << Pieces{};
    // Nothing to lay: no span, a negative span, no tile.
    for (int mode : {St, Re, Ro, Sp}) {
        // addRow formats the mode number into the row name, so each mode gets its own rows.
        QTest::addRow("mode %d span 0", mode) << mode << 4 << 0 << Pieces{};
        QTest::addRow("mode %d negative span", mode) << mode << 4 << -6 << Pieces{};
    }
    QTest::newRow("round tile 0") << Ro << 0 << 10 << Pieces{};
    QTest::newRow("space tile 0") << Sp << 0 << 10 << Pieces{};
}

void TestBorderImage::layout()
{
    QFETCH(int, mode);
    QFETCH(int, tile);
    QFETCH(int, span);
    // linePieces uses its default caps of 2 here, so the pixmap is 4 + tile wide.
    QTEST(linePieces(mode, tile, span), "pieces");
}

void TestBorderImage::pairsShareLayout()
{
    // Top and bottom edges in round mode: every piece position is drawn for
    // both slices.
    PaintRecorder rec;
    // A width of 10 with left and right slices of 3 leaves a middle tile of 4; the top and bottom
    // slices are 2 high.
    const QPixmap pm = QPixmap::fromImage(regions(10, 8, 3, 2, 3, 2)); // tile 4
    QPainter p(&rec);
    // Slices are left, top, right and bottom, then two modes; 3 is round, since parsing "repeat
    // round" gives 2, 3. The rect's width of 16 minus both caps of 3 leaves the span of 10.
    DrawRoundHorizontalBars(&p, QRect(0, 0, 16, 20), pm, QList<int>{3, 2, 3, 2, 3, 3});
    p.end();
    QList<QRectF> got;
    // Ops come in paint order, so the expected list alternates top and bottom at each position.
    for (const auto& op : rec.ops)
        got << op.target;
    // span 10, tile 4: three pieces of 3 at 3, 6, 9; top band y 0, bottom y 18.
    QCOMPARE(got, (QList<QRectF>{QRectF(3, 0, 3, 2), QRectF(3, 18, 3, 2), QRectF(6, 0, 3, 2),
                                 QRectF(6, 18, 3, 2), QRectF(9, 0, 3, 2), QRectF(9, 18, 3, 2)}));
}

void TestBorderImage::parseFrame_data()
{
    QTest::addColumn<QString>("descr");
    QTest::addColumn<QList<int>>("slices");
    const QString u = "url(" + QDir(_dir.path()).filePath("slices.png") + ")";
    // clang-format off
    QTest::newRow("worked example") << u + " 2 3 4 5 repeat round" << QList<int>{2, 3, 4, 5, 2, 3};
    QTest::newRow("extra spaces") << "  " + u + "   2 3  4 5 space   stretch " << QList<int>{2, 3, 4, 5, 4, 1};
    QTest::newRow("any word before the parenthesis") << "pic(" + QDir(_dir.path()).filePath("slices.png") + ") 1 1 1 1 stretch stretch" << QList<int>{1, 1, 1, 1, 1, 1};
    // A part that is not a number becomes 0, and a mode word matches only in lower case; "Repeat"
    // and "bogus" both fall back to 1.
    QTest::newRow("not numbers and unknown modes") << u + " a 3 b 5 Repeat bogus" << QList<int>{0, 3, 0, 5, 1, 1};
    // Parts are split on spaces only, and a tab rejects the whole description.
    QTest::newRow("tab is no separator") << u + "\t2 3 4 5 repeat round" << QList<int>{};
    // Exactly four numbers and two modes are accepted; one more or one fewer gives an empty
    // result.
    QTest::newRow("too few parts") << u + " 2 3 4 repeat round" << QList<int>{};
    QTest::newRow("too many parts") << u + " 2 3 4 5 6 repeat round" << QList<int>{};
    // An image that does not load also rejects the description.
    QTest::newRow("missing image") << "url(/nonexistent/x.png) 2 3 4 5 repeat round" << QList<int>{};
    QTest::newRow("empty") << "" << QList<int>{};
    // clang-format on
}

void TestBorderImage::parseFrame()
{
    QFETCH(QString, descr);
    QFETCH(QList<int>, slices);
    const auto parsed = BaseApplicationStyle::setBorderFromString(descr);
    QCOMPARE(parsed.second, slices);
    // The pixmap is null exactly when the slices are empty, so a failure returns neither half.
    QCOMPARE(parsed.first.isNull(), slices.isEmpty());
}

void TestBorderImage::parseLine()
{
    const QString u = "url(" + _png + ")";
    auto parsed = BaseApplicationStyle::setBorderLineFromString(u + " 3 4 space");
    // A line takes two cap widths and one mode, and space becomes 4.
    QCOMPARE(parsed.second, (QList<int>{3, 4, 4}));
    // The whole 9 by 9 picture comes back, not just a slice of it.
    QCOMPARE(parsed.first.size(), QSize(9, 9));
    // A third number makes the line description invalid.
    parsed = BaseApplicationStyle::setBorderLineFromString(u + " 3 4 5 space");
    QVERIFY(parsed.first.isNull());
    QVERIFY(parsed.second.isEmpty());
}

void TestBorderImage::frameStretchPixels()
{
    BaseProxyStyle style;
    const QPixmap pm(_png);
    QImage img = blank(20, 15);
    QPainter p(&img);
    // The rect from (2, 2) to (17, 12) is 16 by 11 pixels, so the edges between the 3-pixel
    // corners are 10 wide and 5 high.
    style.DrawBorderImage(&p, QRect(QPoint(2, 2), QPoint(17, 12)), pm, QList<int>{3, 3, 3, 3, 1, 1});
    p.end();

    QImage expected = blank(20, 15);
    fill(&expected, QRect(2, 2, 3, 3), 0xffff0000);   // top-left
    fill(&expected, QRect(15, 2, 3, 3), 0xff00ff00);  // top-right
    fill(&expected, QRect(15, 10, 3, 3), 0xff0000ff); // bottom-right
    fill(&expected, QRect(2, 10, 3, 3), 0xffffff00);  // bottom-left
    fill(&expected, QRect(5, 2, 10, 3), 0xff00ffff);  // top edge
    fill(&expected, QRect(5, 10, 10, 3), 0xffff00ff); // bottom edge
    fill(&expected, QRect(2, 5, 3, 5), 0xff808080);   // left edge
    fill(&expected, QRect(15, 5, 3, 5), 0xff404040);  // right edge
    fill(&expected, QRect(5, 5, 10, 5), 0xffffffff);  // centre
    // Pixels outside the rect stay transparent in the expected picture, so any drawing that spills
    // over also fails.
    QCOMPARE(firstDifference(img, expected), QString());
}

void TestBorderImage::frameRepeatRoundPixels()
{
    BaseProxyStyle style;
    const QPixmap pm(_png);
    QImage img = blank(20, 15);
    QPainter p(&img);
    // Top and bottom repeated, left and right rounded: the side span of 5
    // with tile 3 makes two pieces of 2 and leaves the last row empty.
    style.DrawBorderImage(&p, QRect(QPoint(2, 2), QPoint(17, 12)), pm,
                          QList<int>{3, 3, 3, 3, BorderImage::Repeat, BorderImage::Round});
    p.end();

    QImage expected = blank(20, 15);
    fill(&expected, QRect(2, 2, 3, 3), 0xffff0000);
    fill(&expected, QRect(15, 2, 3, 3), 0xff00ff00);
    fill(&expected, QRect(15, 10, 3, 3), 0xff0000ff);
    fill(&expected, QRect(2, 10, 3, 3), 0xffffff00);
    fill(&expected, QRect(5, 2, 10, 3), 0xff00ffff);
    fill(&expected, QRect(5, 10, 10, 3), 0xffff00ff);
    // The rounded sides cover rows 5..8 only; row 9 of each side stays transparent.
    fill(&expected, QRect(2, 5, 3, 4), 0xff808080);
    fill(&expected, QRect(15, 5, 3, 4), 0xff404040);
    // The centre stays a full 10 by 5 block whatever the edge modes are.
    fill(&expected, QRect(5, 5, 10, 5), 0xffffffff);
    QCOMPARE(firstDifference(img, expected), QString());
}

void TestBorderImage::zeroSlicesShowNothing()
{
    // Slices of 0 and slices larger than the picture: the missing parts just
    // do not show; slices that leave no middle draw no edges in round mode.
    BaseProxyStyle style;
    const QPixmap pm(_png);
    QImage img = blank(20, 15);
    QPainter p(&img);
    style.DrawBorderImage(&p, QRect(0, 0, 20, 15), pm, QList<int>{0, 0, 0, 0, 3, 3});
    // No corners or edges: the centre stretches the whole picture.
    QCOMPARE(img.pixel(10, 7), 0xffffffffu);
    QCOMPARE(img.pixel(0, 0), 0xffff0000u);
    // No checks follow these calls. Oversized slices, a rect smaller than its corners, negative or
    // huge values, a list of two and zero-height line rects only have to return.
    style.DrawBorderImage(&p, QRect(0, 0, 20, 15), pm, QList<int>{9, 9, 9, 9, 3, 4});
    style.DrawBorderImage(&p, QRect(0, 0, 4, 4), pm, QList<int>{3, 3, 3, 3, 4, 3});
    style.DrawBorderImage(&p, QRect(0, 0, 20, 15), pm, QList<int>{-5, 99999, -1, 7, 3, 4});
    style.DrawBorderImage(&p, QRect(0, 0, 20, 15), pm, QList<int>{1, 2});
    style.DrawBorderLineImage(&p, QRect(0, 5, 3, 0), pm, QList<int>{3, 3, 3});
    style.DrawBorderLineImage(&p, QRect(0, 5, 20, 0), pm, QList<int>{5, 5, 4});
    p.end();
}

void TestBorderImage::lineImagePixels()
{
    BaseProxyStyle style;
    QImage src(12, 6, QImage::Format_ARGB32_Premultiplied);
    fill(&src, QRect(0, 0, 3, 6), 0xffff0000);
    fill(&src, QRect(3, 0, 6, 6), 0xff00ff00);
    fill(&src, QRect(9, 0, 3, 6), 0xff0000ff);
    const QPixmap pm = QPixmap::fromImage(src);

    QImage img = blank(50, 60);
    QPainter p(&img);
    // The rect is 1 high, but the band takes the pixmap's height of 6, centred on y 40.
    style.DrawBorderLineImage(&p, QRect(10, 40, 30, 1), pm, QList<int>{3, 3, BorderImage::Space});
    p.end();
    // Band y 37..42; caps at 10..12 and 37..39; the middle from 13, span 24,
    // tile 6: four pieces, no gaps.
    QImage expected = blank(50, 60);
    fill(&expected, QRect(10, 37, 3, 6), 0xffff0000);
    fill(&expected, QRect(13, 37, 24, 6), 0xff00ff00);
    fill(&expected, QRect(37, 37, 3, 6), 0xff0000ff);
    QCOMPARE(firstDifference(img, expected), QString());
}

void TestBorderImage::lineCentredOnTopEdge()
{
    BaseProxyStyle style;
    QPixmap pm(8, 6);
    pm.fill(Qt::black);
    PaintRecorder rec;
    QPainter p(&rec);
    // The rect is 10 high, yet every op starts at 37, three rows above its top edge of 40: the
    // band is centred on the top edge with the pixmap's height of 6, not on the rect's middle.
    style.DrawBorderLineImage(&p, QRect(0, 40, 30, 10), pm, QList<int>{2, 2, BorderImage::Stretch});
    p.end();
    QVERIFY(!rec.ops.isEmpty());
    for (const auto& op : rec.ops) {
        QCOMPARE(op.target.top(), 37.0);
        QCOMPARE(op.target.bottom(), 43.0); // QRectF: painted rows 37..42
    }
    // A mode outside 1..4 lays no middle: only the two caps.
    PaintRecorder caps;
    QPainter c(&caps);
    style.DrawBorderLineImage(&c, QRect(0, 40, 30, 10), pm, QList<int>{2, 2, 7});
    c.end();
    // Unlike the line bar calls in linePieces, this draws the caps as well, one op each.
    QCOMPARE(caps.ops.size(), 2);
}

void TestBorderImage::roundedRectClampsRadius()
{
    BaseProxyStyle style;
    PaintRecorder rec;
    QPainter p(&rec);
    // A radius of 50 is far more than half of either side of the 20 by 8 rect.
    style.DrawMyRoundedRect(&p, QRect(10, 10, 20, 8), 50);
    p.end();
    // The rounded rect is drawn as a single path op.
    QCOMPARE(rec.ops.size(), 1);
    QCOMPARE(rec.ops.first().kind, QStringLiteral("path"));
    // The path stays within the rectangle's outer edges.
    QCOMPARE(rec.ops.first().target, QRectF(10, 10, 20, 8));
}

QTEST_MAIN(TestBorderImage)
#include "tst_borderimage.moc"
