// The application style: the skin's values on the hidden style object, the
// drop indicator of item views (rectangles recorded, pictures compared pixel
// by pixel), its image caches, and link styling of labels.
// vk-test-sources: paintrecorder.cpp
// vk-test-labels: gui
#include "../toolkit/testskin.h"
#include "baseproxystyle.h"
#include "paintrecorder.h"
#include "systools.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QStyleOption>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Paints the item-view drop indicator for option rectangle o into a PaintRecorder and returns the
// recorded operations. Tests can then check the kind, target and pen of the drawing without
// pixels. view may be null, or it may carry dynamic properties that override the style's values.
QList<PaintRecorder::Op> indicatorOps(BaseProxyStyle& style, const QRect& o, const QWidget* view)
{
    PaintRecorder rec;
    QPainter p(&rec);
    QStyleOption opt;
    opt.rect = o;
    style.drawPrimitive(QStyle::PE_IndicatorItemViewItemDrop, &opt, &p, view);
    p.end();
    return rec.ops;
}

// Paints the same indicator into a transparent 60 x 50 image. That is large enough for the test
// rectangle (10,20,30,15), whose last pixel is at (39,34). The result can be compared pixel by
// pixel.
QImage indicatorImage(BaseProxyStyle& style, const QRect& o, const QWidget* view)
{
    QImage img(60, 50, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    QStyleOption opt;
    opt.rect = o;
    style.drawPrimitive(QStyle::PE_IndicatorItemViewItemDrop, &opt, &p, view);
    p.end();
    return img;
}

} // namespace

// Most slots build their own BaseProxyStyle and set values on its application style directly. Only
// skinSheetSetsValues and skinChangeReachesStyle work through the application.
class TestBaseProxyStyle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void defaultsAndWriteRules();
    void skinSheetSetsValues();
    void indicatorRect_data();
    void indicatorRect();
    void viewOverrides();
    void lineIndicator();
    void nullRectDrawsNothing();
    void plainOutlinePixels();
    void frameImagePixels();
    void lineImagePixels();
    void imageCacheSharingAndLifetime();
    void failedParseNotCached();
    void labelLinks();
    void labelLinksAfterSkinChange();
    void labelsLeftAlone();
    void skinChangeReachesStyle();

private:
    // Holds the two pictures made in initTestCase; they are read by the frame and line tests.
    QTemporaryDir _dir;
    QString _framePng;
    QString _linePng;
};

void TestBaseProxyStyle::initTestCase()
{
    QVERIFY(_dir.isValid());
    _framePng = _dir.filePath("frame.png");
    // 9 x 9 opaque blue with a white 3 x 3 middle. With slices of 3, all corners and edges are
    // blue and only the centre is white.
    QImage f(9, 9, QImage::Format_ARGB32_Premultiplied);
    f.fill(0xff0000ffu);
    for (int y = 3; y < 6; ++y)
        for (int x = 3; x < 6; ++x)
            f.setPixel(x, y, 0xffffffffu);
    QVERIFY(f.save(_framePng));
    _linePng = _dir.filePath("line.png");
    // 8 x 4 solid green. Any tiling gives the same pixels, so only where the band lies and how far
    // it reaches can differ.
    QImage l(8, 4, QImage::Format_ARGB32_Premultiplied);
    l.fill(0xff00ff00u);
    QVERIFY(l.save(_linePng));
}

void TestBaseProxyStyle::init()
{
    // Clears the application sheet, so the sheets set in skinSheetSetsValues do not re-polish the
    // styles of later tests.
    qApp->setStyleSheet(QString());
}

void TestBaseProxyStyle::defaultsAndWriteRules()
{
    BaseApplicationStyle s;
    QCOMPARE(s.menuIconSize(), 16);
    QCOMPARE(s.itemViewDropIndicatorColor(), QColor(Qt::black));
    QCOMPARE(s.itemViewDropIndicatorThickness(), 1);
    QCOMPARE(s.itemViewDropIndicatorBorderRadius(), 0);
    QVERIFY(s.itemViewDropIndicatorBordering().isEmpty());
    QVERIFY(s.itemViewDropIndicatorBorderingLine().isEmpty());
    QVERIFY(s.linkUrlStyle().isEmpty());
    // A negative write leaves the thickness at 1 and the radius at 0. A positive thickness is
    // taken as given.
    s.setProperty("itemViewDropIndicatorThickness", -5);
    QCOMPARE(s.itemViewDropIndicatorThickness(), 1);
    s.setProperty("itemViewDropIndicatorBorderRadius", -5);
    QCOMPARE(s.itemViewDropIndicatorBorderRadius(), 0);
    s.setProperty("itemViewDropIndicatorThickness", 4);
    QCOMPARE(s.itemViewDropIndicatorThickness(), 4);
    // The value holder is a hidden widget and is never shown.
    QVERIFY(!s.isVisible());
}

void TestBaseProxyStyle::skinSheetSetsValues()
{
    QVERIFY(TestSkin::load());
    // The skin's "qt" sheet sets the values through qproperty entries.
    qApp->setStyleSheet(load_css_file("qt"));
    BaseProxyStyle style;
    BaseApplicationStyle* s = style.applicationStyle();
    QCOMPARE(s->menuIconSize(), 20);
    QCOMPARE(s->itemViewDropIndicatorColor(), QColor("#ff0000"));
    QCOMPARE(s->itemViewDropIndicatorThickness(), 3);
    QCOMPARE(s->itemViewDropIndicatorBorderRadius(), 2);
    QCOMPARE(s->itemViewDropIndicatorBordering(),
             QStringLiteral("url(:/skin/style/frame.png) 2 2 2 2 repeat round"));
    QCOMPARE(s->itemViewDropIndicatorBorderingLine(), QStringLiteral("url(:/skin/style/line.png) 3 3 space"));
    QCOMPARE(s->linkUrlStyle(), QStringLiteral("color:red"));
    // The skin's descriptions parse against the skin's own pictures.
    QVERIFY(!BaseApplicationStyle::setBorderFromString(s->itemViewDropIndicatorBordering()).first.isNull());
    QVERIFY(!BaseApplicationStyle::setBorderLineFromString(s->itemViewDropIndicatorBorderingLine())
                 .first.isNull());
    // A new application sheet polishes the object again.
    qApp->setStyleSheet("BaseApplicationStyle { qproperty-itemViewDropIndicatorThickness: 5; }");
    // The existing object takes 5 without a new style being made.
    QCOMPARE(s->itemViewDropIndicatorThickness(), 5);
}

void TestBaseProxyStyle::indicatorRect_data()
{
    QTest::addColumn<int>("thickness");
    QTest::addColumn<QRectF>("target");
    // O = (10,20)-(39,34).
    QTest::newRow("1") << 1 << QRectF(11, 21, 28, 13);
    // The target moves inward as the pen gets thicker: at thickness 3 it starts at (12,22) and is
    // 25 x 10.
    QTest::newRow("2") << 2 << QRectF(11, 21, 27, 12);
    QTest::newRow("3") << 3 << QRectF(12, 22, 25, 10);
}

void TestBaseProxyStyle::indicatorRect()
{
    QFETCH(int, thickness);
    BaseProxyStyle style;
    style.applicationStyle()->setItemViewDropIndicatorThickness(thickness);
    style.applicationStyle()->setItemViewDropIndicatorColor(Qt::darkGreen);
    const auto ops = indicatorOps(style, QRect(10, 20, 30, 15), nullptr);
    // A single plain rectangle, drawn with the pen's width equal to the thickness and in the
    // colour that was set.
    QCOMPARE(ops.size(), 1);
    QCOMPARE(ops.first().kind, QStringLiteral("rect"));
    QTEST(ops.first().target, "target");
    QCOMPARE(ops.first().pen.width(), thickness);
    QCOMPARE(ops.first().pen.color(), QColor(Qt::darkGreen));
}

void TestBaseProxyStyle::viewOverrides()
{
    BaseProxyStyle style;
    style.applicationStyle()->setItemViewDropIndicatorColor(Qt::red);
    QWidget view;
    view.setProperty("dropIndicatorColor", QColor(Qt::blue));
    view.setProperty("dropIndicatorThickness", 2);
    auto ops = indicatorOps(style, QRect(10, 20, 30, 15), &view);
    QCOMPARE(ops.first().pen.color(), QColor(Qt::blue));
    QCOMPARE(ops.first().pen.width(), 2);

    // Not a colour, not a number, below 1: the style's values.
    view.setProperty("dropIndicatorColor", QString("nonsense"));
    view.setProperty("dropIndicatorThickness", QString("x"));
    view.setProperty("dropIndicatorBorderRadius", 0);
    ops = indicatorOps(style, QRect(10, 20, 30, 15), &view);
    QCOMPARE(ops.first().pen.color(), QColor(Qt::red));
    QCOMPARE(ops.first().pen.width(), 1);
    QCOMPARE(ops.first().kind, QStringLiteral("rect"));

    // A radius, from the style or from the view, rounds the outline.
    style.applicationStyle()->setItemViewDropIndicatorBorderRadius(4);
    ops = indicatorOps(style, QRect(10, 20, 30, 15), &view);
    QCOMPARE(ops.first().kind, QStringLiteral("path"));
    style.applicationStyle()->setItemViewDropIndicatorBorderRadius(0);
    view.setProperty("dropIndicatorBorderRadius", 3);
    ops = indicatorOps(style, QRect(10, 20, 30, 15), &view);
    QCOMPARE(ops.first().kind, QStringLiteral("path"));
    // The rounded path keeps the same target as the plain rectangle at thickness 1.
    QCOMPARE(ops.first().target, QRectF(11, 21, 28, 13));
}

void TestBaseProxyStyle::lineIndicator()
{
    BaseProxyStyle style;
    style.applicationStyle()->setItemViewDropIndicatorThickness(2);
    style.applicationStyle()->setItemViewDropIndicatorBorderRadius(5); // not for lines
    // A rectangle of height 0 gives a line. At thickness 2 it runs from (11,21) to (37,21), and
    // the radius is ignored.
    const auto ops = indicatorOps(style, QRect(10, 20, 30, 0), nullptr);
    QCOMPARE(ops.size(), 1);
    QCOMPARE(ops.first().kind, QStringLiteral("line"));
    QCOMPARE(ops.first().target, QRectF(QPointF(11, 21), QPointF(37, 21)));
}

void TestBaseProxyStyle::nullRectDrawsNothing()
{
    BaseProxyStyle style;
    // Width and height both 0: nothing is painted.
    QVERIFY(indicatorOps(style, QRect(10, 20, 0, 0), nullptr).isEmpty());
}

void TestBaseProxyStyle::plainOutlinePixels()
{
    BaseProxyStyle style;
    // Comparison is exact, pixel for pixel, against opaque red (ARGB 0xffff0000).
    style.applicationStyle()->setItemViewDropIndicatorColor(QColor(0xff, 0, 0));
    const QImage img = indicatorImage(style, QRect(10, 20, 30, 15), nullptr);
    QImage expected(60, 50, QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    // T = (11,21)-(38,33); a one-pixel outline of it covers up to 39 and 34.
    for (int x = 11; x <= 39; ++x) {
        expected.setPixel(x, 21, 0xffff0000u);
        expected.setPixel(x, 34, 0xffff0000u);
    }
    for (int y = 21; y <= 34; ++y) {
        expected.setPixel(11, y, 0xffff0000u);
        expected.setPixel(39, y, 0xffff0000u);
    }
    QCOMPARE(img, expected);
}

void TestBaseProxyStyle::frameImagePixels()
{
    BaseProxyStyle style;
    style.applicationStyle()->setItemViewDropIndicatorBordering("url(" + _framePng +
                                                                ") 3 3 3 3 stretch stretch");
    const QImage img = indicatorImage(style, QRect(10, 20, 30, 15), nullptr);
    QImage expected(60, 50, QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    // T = (11,21)-(38,33): blue border 3 wide, white inside.
    for (int y = 21; y <= 33; ++y)
        for (int x = 11; x <= 38; ++x)
            expected.setPixel(x, y, (x >= 14 && x <= 35 && y >= 24 && y <= 30) ? 0xffffffffu : 0xff0000ffu);
    QCOMPARE(img, expected);
}

void TestBaseProxyStyle::lineImagePixels()
{
    BaseProxyStyle style;
    // The picture is 8 wide and T is 28 wide. With a solid picture, the repeat mode cannot change
    // any pixel.
    style.applicationStyle()->setItemViewDropIndicatorBorderingLine("url(" + _linePng + ") 2 2 repeat");
    const QImage img = indicatorImage(style, QRect(10, 20, 30, 0), nullptr);
    QImage expected(60, 50, QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    // T's top 21, left 11, right 38; the 4-pixel band starts at 19.
    for (int y = 19; y <= 22; ++y)
        for (int x = 11; x <= 38; ++x)
            expected.setPixel(x, y, 0xff00ff00u);
    QCOMPARE(img, expected);
}

void TestBaseProxyStyle::imageCacheSharingAndLifetime()
{
    BaseProxyStyle style;
    BaseApplicationStyle* s = style.applicationStyle();
    s->setItemViewDropIndicatorBordering("url(" + _framePng + ") 3 3 3 3 stretch stretch");
    QWidget a, b;
    indicatorOps(style, QRect(0, 0, 30, 15), &a);
    indicatorOps(style, QRect(0, 0, 30, 15), &b);
    // Views a and b have no description of their own, so they share the single entry for the
    // style's description.
    QCOMPARE(s->frameCacheSize(), 1);
    {
        QWidget own;
        own.setProperty("dropIndicatorBorderImage", "url(" + _framePng + ") 1 1 1 1 round round");
        indicatorOps(style, QRect(0, 0, 30, 15), &own);
        // A view with its own description gets a second entry.
        QCOMPARE(s->frameCacheSize(), 2);
        // A description changed after caching is not read again.
        own.setProperty("dropIndicatorBorderImage", "url(/nonexistent.png) 1 1 1 1 round round");
        auto ops = indicatorOps(style, QRect(0, 0, 30, 15), &own);
        QVERIFY(!ops.isEmpty());
        QCOMPARE(ops.first().kind, QStringLiteral("pixmap"));
        // Until the skin changes.
        style.baseSkinChanged();
        // baseSkinChanged empties the frame cache. The next paint reads the view's current
        // description, whose picture does not exist, and falls back to the plain rectangle.
        QCOMPARE(s->frameCacheSize(), 0);
        ops = indicatorOps(style, QRect(0, 0, 30, 15), &own);
        QCOMPARE(ops.first().kind, QStringLiteral("rect"));
        s->setItemViewDropIndicatorBorderingLine("url(" + _linePng + ") 2 2 repeat");
        own.setProperty("dropIndicatorBorderLineImage", "url(" + _linePng + ") 1 1 stretch");
        indicatorOps(style, QRect(0, 0, 30, 0), &own);
        indicatorOps(style, QRect(0, 0, 30, 0), &a);
        // Line entries: one for own's description and one for the style's description used by a.
        QCOMPARE(s->lineCacheSize(), 2);
    }
    // The view's own entry went with the view.
    QCOMPARE(s->lineCacheSize(), 1);
}

void TestBaseProxyStyle::failedParseNotCached()
{
    BaseProxyStyle style;
    BaseApplicationStyle* s = style.applicationStyle();
    s->setItemViewDropIndicatorBordering("url(/nonexistent.png) 3 3 3 3 stretch stretch");
    auto ops = indicatorOps(style, QRect(0, 0, 30, 15), nullptr);
    // An unreadable picture gives the plain rectangle and adds no cache entry.
    QCOMPARE(ops.first().kind, QStringLiteral("rect"));
    QCOMPARE(s->frameCacheSize(), 0);
    s->setItemViewDropIndicatorBordering("url(" + _framePng + ") 3 3 3 3 stretch stretch");
    ops = indicatorOps(style, QRect(0, 0, 30, 15), nullptr);
    // Because the failure was not cached, the corrected description takes effect at the very next
    // paint.
    QCOMPARE(ops.first().kind, QStringLiteral("pixmap"));
}

void TestBaseProxyStyle::labelLinks()
{
    BaseProxyStyle style;
    style.applicationStyle()->setLinkUrlStyle("color:red");
    QLabel label("<a href='x'>one</a> and <a href='y'>two</a>");
    style.polish(&label);
    const QString styled =
        "<a style=\"color:red\" href='x'>one</a> and <a style=\"color:red\" href='y'>two</a>";
    QCOMPARE(label.text(), styled);
    // A second polish of the same text adds nothing.
    style.polish(&label);
    QCOMPARE(label.text(), styled);
    // A new text is styled at the next polish.
    label.setText("see <a href='z'>z</a>");
    style.polish(&label);
    QCOMPARE(label.text(), QStringLiteral("see <a style=\"color:red\" href='z'>z</a>"));
}

void TestBaseProxyStyle::labelLinksAfterSkinChange()
{
    BaseProxyStyle style;
    BaseApplicationStyle* s = style.applicationStyle();
    s->setLinkUrlStyle("color:red");
    auto* label = new QLabel("<a href='x'>one</a>");
    style.polish(label);
    style.baseSkinChanged();
    s->setLinkUrlStyle("color:blue");
    style.polish(label);
    // After a skin change, polishing again puts the new attribute in front and keeps the old one
    // in the text.
    QCOMPARE(label->text(), QStringLiteral("<a style=\"color:blue\" style=\"color:red\" href='x'>one</a>"));
    QVERIFY(s->hasLabelRecord(label));
    delete label;
    // Deleting the label drops its record.
    QVERIFY(!s->hasLabelRecord(label));
}

void TestBaseProxyStyle::labelsLeftAlone()
{
    BaseProxyStyle style;
    BaseApplicationStyle* s = style.applicationStyle();
    QLabel plain("no links here, <A href='x'>upper</A>, <abbr>a</abbr>");
    QLabel linked("<a href='x'>x</a>");
    // With an empty link style, polishing changes nothing.
    style.polish(&linked); // empty link style: nothing
    QCOMPARE(linked.text(), QStringLiteral("<a href='x'>x</a>"));
    s->setLinkUrlStyle("color:red");
    style.polish(&plain);
    // Neither an upper-case <A nor <abbr> counts as a link. A label whose text stays unchanged
    // gets no record.
    QCOMPARE(plain.text(), QStringLiteral("no links here, <A href='x'>upper</A>, <abbr>a</abbr>"));
    QVERIFY(!s->hasLabelRecord(&plain));
    QWidget notALabel;
    // Polishing a widget that is not a label must simply pass.
    style.polish(&notALabel);
}

void TestBaseProxyStyle::skinChangeReachesStyle()
{
    // Installed as the application style, labels are styled as Qt polishes
    // them.
    auto* style = new BaseProxyStyle;
    style->applicationStyle()->setLinkUrlStyle("color:green");
    // Installed with setStyle, so the application takes ownership of the style; it is not deleted
    // here.
    qApp->setStyle(style);
    QLabel label("<a href='x'>x</a>");
    label.ensurePolished();
    QCOMPARE(label.text(), QStringLiteral("<a style=\"color:green\" href='x'>x</a>"));
}

QTEST_MAIN(TestBaseProxyStyle)
#include "tst_baseproxystyle.moc"
