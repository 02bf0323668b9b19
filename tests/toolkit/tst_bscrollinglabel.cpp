// The scrolling label: when it slides, how long, in which direction, and
// what stops and restarts it.
// vk-test-labels: gui
#include "bscrollinglabel.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTimeLine>
#include <QtTest>

// Each slot builds its own label and most shorten the scroll end delay or stretch it to 100000 ms,
// so that a slide either starts soon or never restarts within the test.
class TestBScrollingLabel : public QObject
{
    Q_OBJECT

private slots:
    void duration_data();
    void duration();
    void defaults();
    void fittingTextNeverSlides();
    void narrowerSlidesWiderStops();
    void newTextWaitsThenSlides();
    void hideStopsShowStarts();
    void finishedFlipsDirection();
    void zeroSpeedDoesNotSlide_data();
    void zeroSpeedDoesNotSlide();
    void paintFollowsPosition();
    void geometryValue();

private:
    // Long enough to be wider than the 60- and 100-pixel labels used below but to fit into 2000
    // pixels.
    static QString longText()
    {
        return QStringLiteral("A rather long title that does not fit into the label");
    }
};

void TestBScrollingLabel::duration_data()
{
    QTest::addColumn<int>("overflow");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("ms");
    // All rows agree with overflow * 10 / speed rounded down, times 100 ms. For example, 45 * 10 /
    // 30 = 15 gives 1500, while 4 px at 30 gives 40 / 30 = 1 step, so 100 rather than 133.
    QTest::newRow("45 px at 30") << 45 << 30 << 1500;
    QTest::newRow("4 px at 30") << 4 << 30 << 100;
    QTest::newRow("6 px at 30, n = 2") << 6 << 30 << 200;
    QTest::newRow("300 px at 100") << 300 << 100 << 3000;
    // A speed of zero or below yields a zero duration instead of a division by zero.
    QTest::newRow("speed 0") << 45 << 0 << 0;
    QTest::newRow("negative speed") << 45 << -3 << 0;
}

void TestBScrollingLabel::duration()
{
    QFETCH(int, overflow);
    QFETCH(int, speed);
    QTEST(BScrollingLabel::slideDuration(overflow, speed), "ms");
}

void TestBScrollingLabel::defaults()
{
    BScrollingLabel l;
    QCOMPARE(l.scrollSpeed(), 30);
    QCOMPARE(l.scrollEndDelay(), 1000);
    // Before any text is set, the size hint is a fixed 20 by 20.
    QCOMPARE(l.sizeHint(), QSize(20, 20));
    QVERIFY(!l.isScrolling());
    // Left-to-right application: the text first moves left to show its end.
    QCOMPARE(l.scrollDirection(), Qt::RightToLeft);
    // Text given to the constructor also becomes the tool tip.
    BScrollingLabel t("tip");
    QCOMPARE(t.toolTip(), QStringLiteral("tip"));
    QCOMPARE(t.text(), QStringLiteral("tip"));
}

void TestBScrollingLabel::fittingTextNeverSlides()
{
    BScrollingLabel l;
    // With a short delay, a slide would have started within the 100 ms wait if the label thought
    // it needed one.
    l.setScrollEndDelay(10);
    l.resize(400, 20);
    l.setText("short");
    l.show();
    QVERIFY(QTest::qWaitForWindowExposed(&l));
    QTest::qWait(100);
    QVERIFY(!l.isInNeedOfScrolling());
    QVERIFY(!l.isScrolling());
    QCOMPARE(l.timeLine()->state(), QTimeLine::NotRunning);
}

void TestBScrollingLabel::narrowerSlidesWiderStops()
{
    BScrollingLabel l;
    // The huge delay keeps a finished slide from starting again, so only the resize drives what
    // happens.
    l.setScrollEndDelay(100000);
    l.resize(2000, 20);
    l.setText(longText());
    l.show();
    QVERIFY(QTest::qWaitForWindowExposed(&l));
    QVERIFY(!l.isScrolling());

    // Shrinking the label makes the text overflow, and the slide starts without waiting for the
    // end delay.
    l.resize(60, 20);
    QTRY_VERIFY(l.isScrolling());
    QCOMPARE(l.timeLine()->state(), QTimeLine::Running);
    // The time line's frames are pixel positions: it runs from 0 to how far the text overflows the
    // contents.
    const int over = l.fontMetrics().horizontalAdvance(longText()) - l.contentsRect().width();
    QCOMPARE(l.timeLine()->startFrame(), 0);
    QCOMPARE(l.timeLine()->endFrame(), over);
    QCOMPARE(l.timeLine()->duration(), BScrollingLabel::slideDuration(over, 30));

    // Widening the label until the text fits stops the slide and puts the text back at position 0.
    l.resize(2000, 20);
    QTRY_VERIFY(!l.isScrolling());
    QCOMPARE(l.scrollPosition(), 0);
    QCOMPARE(l.timeLine()->state(), QTimeLine::NotRunning);
}

void TestBScrollingLabel::newTextWaitsThenSlides()
{
    BScrollingLabel l;
    l.setScrollEndDelay(50);
    l.resize(60, 20);
    l.show();
    QVERIFY(QTest::qWaitForWindowExposed(&l));
    l.setText(longText());
    // Nothing moves at once; after the delay the slide starts.
    QVERIFY(!l.isScrolling());
    QCOMPARE(l.scrollPosition(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(l.isScrolling(), 20000);
    // A new text stops and waits again.
    l.setScrollEndDelay(100000);
    l.setText(longText() + " again");
    QVERIFY(!l.isScrolling());
    QCOMPARE(l.scrollPosition(), 0);
    QCOMPARE(l.toolTip(), longText() + " again");
}

void TestBScrollingLabel::hideStopsShowStarts()
{
    BScrollingLabel l;
    l.setScrollEndDelay(100000);
    l.resize(60, 20);
    l.setText(longText());
    l.show();
    QVERIFY(QTest::qWaitForWindowExposed(&l));
    QTRY_VERIFY(l.isScrolling());
    l.hide();
    QVERIFY(!l.isScrolling());
    QCOMPARE(l.timeLine()->state(), QTimeLine::NotRunning);
    l.show();
    // Showing the label again restarts the slide at once, without waiting for the delay.
    QVERIFY(l.isScrolling());
}

void TestBScrollingLabel::finishedFlipsDirection()
{
    BScrollingLabel l;
    l.setScrollEndDelay(20);
    l.resize(60, 20);
    l.setText(longText());
    l.show();
    QVERIFY(QTest::qWaitForWindowExposed(&l));
    QTRY_VERIFY(l.isScrolling());
    QCOMPARE(l.scrollDirection(), Qt::RightToLeft);
    // The time line is stopped first, so that calling the finish slot by hand is the only thing
    // that flips the direction.
    l.timeLine()->stop();
    // The call is by name, so scrollFinished must stay a slot or invokable method.
    QVERIFY(QMetaObject::invokeMethod(&l, "scrollFinished"));
    QCOMPARE(l.scrollDirection(), Qt::LeftToRight);
    // The way back runs from the end down to 0.
    const int over = l.fontMetrics().horizontalAdvance(longText()) - l.contentsRect().width();
    // After the 20 ms delay, the return slide starts at the overflow and ends at 0.
    QTRY_COMPARE_WITH_TIMEOUT(l.timeLine()->startFrame(), over, 20000);
    QCOMPARE(l.timeLine()->endFrame(), 0);
}

void TestBScrollingLabel::zeroSpeedDoesNotSlide_data()
{
    QTest::addColumn<int>("speed");
    QTest::newRow("0") << 0;
    QTest::newRow("-5") << -5;
}

void TestBScrollingLabel::zeroSpeedDoesNotSlide()
{
    QFETCH(int, speed);
    BScrollingLabel l;
    l.setScrollSpeed(speed);
    l.setScrollEndDelay(10);
    l.resize(60, 20);
    l.setText(longText());
    l.show();
    QVERIFY(QTest::qWaitForWindowExposed(&l));
    // The label still overflows, but a speed at or below zero never starts a slide.
    QTest::qWait(100);
    QVERIFY(l.isInNeedOfScrolling());
    QVERIFY(!l.isScrolling());
    QCOMPARE(l.scrollPosition(), 0);
    // Shrinking it further, which would start a slide at a positive speed, does not start one
    // here.
    l.resize(50, 20);
    QVERIFY(!l.isScrolling());
    // It paints clipped like a plain label.
    QVERIFY(!l.grab().isNull());
}

void TestBScrollingLabel::paintFollowsPosition()
{
    // The text is drawn from the contents' left edge moved left by the
    // position: its right end moves left by as much.
    const auto lastInkColumn = [](const QImage& img) {
        // Columns are scanned from right to left, and the first column holding a pixel darker than
        // mid-grey is taken as the right end of the text.
        for (int x = img.width() - 1; x >= 0; --x)
            for (int y = 0; y < img.height(); ++y)
                if (qGray(img.pixel(x, y)) < 128)
                    return x;
        return -1;
    };
    BScrollingLabel l;
    l.setScrollEndDelay(100000);
    l.resize(100, 20);
    l.setText("MMMM");
    // grab() paints the label without it being shown; "MMMM" fits into 100 pixels, so nothing
    // slides on its own.
    const int at0 = lastInkColumn(l.grab().toImage());
    QVERIFY(at0 > 10);
    // Moving to position 7 shifts every drawn pixel 7 columns to the left.
    QVERIFY(QMetaObject::invokeMethod(&l, "scrollTo", Q_ARG(int, 7)));
    QCOMPARE(l.scrollPosition(), 7);
    QCOMPARE(lastInkColumn(l.grab().toImage()), at0 - 7);
}

void TestBScrollingLabel::geometryValue()
{
    BScrollingLabel l;
    QSignalSpy spy(&l, &BScrollingLabel::bGeometryValueChanged);
    l.setBGeometryValue("L:R,T");
    // The second call, through the const char* overload, passes the same value, so it must not
    // emit again.
    l.setBGeometryValue(static_cast<const char*>("L:R,T"));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(l.property("bGeometryValue").toString(), QStringLiteral("L:R,T"));
}

QTEST_MAIN(TestBScrollingLabel)
#include "tst_bscrollinglabel.moc"
