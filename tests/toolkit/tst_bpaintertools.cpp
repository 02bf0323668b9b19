// Outlined text: line breaking, the plain case, the alignment arithmetic and
// the outline-then-fill painting.
// vk-test-sources: ../appbase/paintrecorder.cpp
// vk-test-labels: gui
#include "../appbase/paintrecorder.h"
#include "bpaintertools.h"

#include <QApplication>
#include <QPainter>
#include <QWidget>
#include <QtTest>

namespace {

QPalette outlinePalette(const QColor& text, const QColor& base)
{
    QPalette pal;
    pal.setColor(QPalette::Text, text);
    pal.setColor(QPalette::Base, base);
    return pal;
}

QRectF pathBounds(QWidget* w, const QString& text, Qt::Alignment a, const QPoint& offset = QPoint())
{
    PaintRecorder rec;
    QPainter p(&rec);
    BPainterTools::drawOutlinedText(text, w->font(), w, outlinePalette(Qt::white, Qt::black), a, offset, &p);
    p.end();
    // Outline and fill: the same path twice.
    if (rec.ops.size() != 2 || rec.ops.at(0).target != rec.ops.at(1).target)
        return QRectF();
    return rec.ops.first().target;
}

} // namespace

class TestBPainterTools : public QObject
{
    Q_OBJECT

private slots:
    void wrapLines();
    void plainWhenBaseTransparent();
    void outlineThenFill();
    void alignment();
    void offsetMoves();
};

void TestBPainterTools::wrapLines()
{
    const QFontMetrics fm(QApplication::font());
    const int w = fm.horizontalAdvance("wordone");
    // Fits with room to spare: one line, spaces kept.
    QCOMPARE(BPainterTools::wrapLines("a  b", fm, 1000), QStringList{"a  b"});
    // Each word fits, both together do not: two lines.
    QCOMPARE(BPainterTools::wrapLines("wordone wordtwo", fm, w + 10), (QStringList{"wordone", "wordtwo"}));
    // A word wider than the area is a line of its own.
    QCOMPARE(BPainterTools::wrapLines("x averyveryverylongword y", fm, w),
             (QStringList{"x", "averyveryverylongword", "y"}));
    QCOMPARE(BPainterTools::wrapLines("averyveryverylongword", fm, 5), QStringList{"averyveryverylongword"});
    // Width plus 2 reaching the area counts as too wide.
    QCOMPARE(BPainterTools::wrapLines("ab cd", fm, fm.horizontalAdvance("ab cd") + 3),
             (QStringList{"ab cd"}));
    QCOMPARE(BPainterTools::wrapLines("ab cd", fm, fm.horizontalAdvance("ab cd") + 2),
             (QStringList{"ab", "cd"}));
}

void TestBPainterTools::plainWhenBaseTransparent()
{
    QWidget w;
    w.resize(120, 60);
    const QString text = "plain text that wraps onto lines";
    QImage got(120, 60, QImage::Format_ARGB32_Premultiplied);
    got.fill(Qt::white);
    {
        QPainter p(&got);
        BPainterTools::drawOutlinedText(text, w.font(), &w, outlinePalette(Qt::blue, Qt::transparent),
                                        Qt::AlignLeft | Qt::AlignTop, QPoint(3, 4), &p);
        // The painter comes back as it was.
        QCOMPARE(p.pen().color(), QColor(Qt::black));
    }
    QImage expected(120, 60, QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::white);
    {
        QPainter p(&expected);
        p.setFont(w.font());
        p.setPen(Qt::blue);
        p.drawText(QRect(3, 4, 120, 60), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    }
    QCOMPARE(got, expected);
}

void TestBPainterTools::outlineThenFill()
{
    QWidget w;
    w.resize(200, 40);
    QFont f = w.font();
    f.setPixelSize(24);
    f.setBold(true);
    QImage img(200, 40, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    QPainter p(&img);
    BPainterTools::drawOutlinedText("HHH", f, &w, outlinePalette(Qt::white, Qt::red), Qt::AlignLeft, QPoint(),
                                    &p);
    p.end();
    int white = 0, red = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            white += c == qRgb(255, 255, 255);
            red += qRed(c) > qGreen(c) + 60 && qRed(c) > qBlue(c) + 60;
        }
    QVERIFY(white > 50);
    QVERIFY(red > 20);
}

void TestBPainterTools::alignment()
{
    QWidget w;
    w.resize(300, 100);
    w.setContentsMargins(4, 6, 8, 10);
    const QFontMetrics fm(w.font());
    const QString text = "Caption";
    const int lw = fm.horizontalAdvance(text);
    const int W = w.contentsRect().width();
    const int H = w.contentsRect().height();

    const QRectF left = pathBounds(&w, text, Qt::AlignLeft | Qt::AlignTop);
    const QRectF right = pathBounds(&w, text, Qt::AlignRight | Qt::AlignTop);
    const QRectF centre = pathBounds(&w, text, Qt::AlignHCenter | Qt::AlignTop);
    const QRectF bottom = pathBounds(&w, text, Qt::AlignLeft | Qt::AlignBottom);
    const QRectF middle = pathBounds(&w, text, Qt::AlignLeft | Qt::AlignVCenter);
    QVERIFY(!left.isNull());
    // Start of line: l + 2, W - 2 - lw - r, full width / 2 - lw / 2.
    QCOMPARE(right.left() - left.left(), qreal((W - 2 - lw - 8) - (4 + 2)));
    QCOMPARE(centre.left() - left.left(), qreal((300 / 2 - lw / 2) - (4 + 2)));
    // Baselines: ascent + 2 + t, H - 2 - descent - b, full height / 2 + ascent
    // - font height / 2; each plus the contents top.
    const int top = fm.ascent() + 2 + 6;
    QCOMPARE(bottom.top() - left.top(), qreal((H - 2 - fm.descent() - 10) - top));
    QCOMPARE(middle.top() - left.top(), qreal((100 / 2 + fm.ascent() - fm.height() / 2) - top));

    // Two lines: the bottom-aligned first baseline moves up one line.
    const QString two = "Caption Caption Caption Caption Caption Caption Caption Caption";
    const QRectF bottomTwo = pathBounds(&w, two, Qt::AlignLeft | Qt::AlignBottom);
    QVERIFY(bottomTwo.height() > bottom.height() + fm.lineSpacing() / 2);
}

void TestBPainterTools::offsetMoves()
{
    QWidget w;
    w.resize(200, 60);
    const QRectF a = pathBounds(&w, "Moved", Qt::AlignLeft | Qt::AlignTop);
    const QRectF b = pathBounds(&w, "Moved", Qt::AlignLeft | Qt::AlignTop, QPoint(5, 7));
    QCOMPARE(b.topLeft() - a.topLeft(), QPointF(5, 7));
}

QTEST_MAIN(TestBPainterTools)
#include "tst_bpaintertools.moc"
