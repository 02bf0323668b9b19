// vk-test-labels: unit player
// vk-test-sources: mediafixture.cpp
#include "mediafixture.h"
#include "qgstreamer.h"
#include "qgstreamer_p.h"

#include "bdebug.h"

#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QtTest>

// Checks the wrapper's pure rules for seek permission and log thresholds, then its handling of
// sliders and of the plug-in path environment variable; only some slots start GStreamer.
class TestQGStreamerControls : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void seekRule_data();
    void seekRule();
    void seekThroughSlider_data();
    void seekThroughSlider();
    void levels_data();
    void levels();
    void clickToPosition_data();
    void clickToPosition();
    void sliderDetach();
    void pluginPathLeftAlone();
};

void TestQGStreamerControls::init()
{
    // A plain fakesink is enough here, since no slot plays to its end.
    QGStreamer::setAudioSinkDescription(QStringLiteral("fakesink"));
}

void TestQGStreamerControls::seekRule_data()
{
    // The loaded and size columns are device bytes; the target is given in seconds and the
    // duration in milliseconds.
    QTest::addColumn<qint64>("loaded");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("targetSeconds");
    QTest::addColumn<qint64>("duration");
    QTest::addColumn<bool>("allowed");
    // clang-format off
    QTest::newRow("80 s of 200, 4 of 10 MB") << qint64(4000000) << qint64(10000000) << 80 << qint64(200000) << false;
    QTest::newRow("70 s of 200, 4 of 10 MB") << qint64(4000000) << qint64(10000000) << 70 << qint64(200000) << true;
    // Once the whole device is loaded, any target passes, even one past the end or one with an
    // unknown duration of 0.
    QTest::newRow("whole device, end") << qint64(10000000) << qint64(10000000) << 200 << qint64(200000) << true;
    QTest::newRow("whole device, past the end") << qint64(10000000) << qint64(10000000) << 900 << qint64(200000) << true;
    QTest::newRow("whole device, duration unknown") << qint64(500) << qint64(500) << 3 << qint64(0) << true;
    // A partly loaded device with an unknown duration refuses even a seek to 0.
    QTest::newRow("partial, duration unknown") << qint64(499) << qint64(500) << 0 << qint64(0) << false;
    // A device with a size of 0 counts as whole, so the seek is allowed.
    QTest::newRow("empty device") << qint64(0) << qint64(0) << 10 << qint64(200000) << true;
    // clang-format on
}

void TestQGStreamerControls::seekRule()
{
    QFETCH(qint64, loaded);
    QFETCH(qint64, size);
    QFETCH(int, targetSeconds);
    QFETCH(qint64, duration);
    QFETCH(bool, allowed);
    // The target is converted to milliseconds: for example, 80 s becomes 80000.
    QCOMPARE(QGStreamerPrivate::seekAllowed(loaded, size, qint64(targetSeconds) * 1000, duration), allowed);
}

void TestQGStreamerControls::seekThroughSlider_data()
{
    QTest::addColumn<bool>("device");
    QTest::addColumn<int>("target");
    QTest::addColumn<bool>("handedOn");
    QTest::newRow("device, refused") << true << 80 << false;
    QTest::newRow("device, done") << true << 70 << true;
    QTest::newRow("URL, never refused") << false << 199 << true;
}

void TestQGStreamerControls::seekThroughSlider()
{
    QFETCH(bool, device);
    QFETCH(int, target);
    QFETCH(bool, handedOn);

    // A 10 MB device with 4 MB readable, matching the first rows of seekRule.
    SteppedDevice bytes(QByteArray(10000000, 'x'), 4000000);
    QGStreamer g;
    QSlider slider;
    g.setSeekSlider(&slider);
    if (device)
        g.setSource(&bytes);
    else
        g.setSource(QUrl(QStringLiteral("http://127.0.0.1:9/none")));
    auto* d = g.findChild<QGStreamerPrivate*>();
    // A duration of 200000 ms gives the slider a maximum of 200, in seconds.
    d->changeDuration(200000);
    QCOMPARE(slider.maximum(), 200);
    // Nothing plays, so the slider is enabled by hand for setValue to reach the wrapper.
    slider.setEnabled(true);
    slider.setValue(target);
    // seekRequests counts the seeks passed on. On the device, 80 s is refused and 70 s is passed
    // on, as in seekRule; a URL source always passes the seek on.
    QCOMPARE(d->seekRequests, handedOn ? 1 : 0);
    // Nothing plays: the slider goes back to the start either way.
    QCOMPARE(slider.sliderPosition(), 0);
}

void TestQGStreamerControls::levels_data()
{
    QTest::addColumn<int>("debugLevel");
    QTest::addColumn<int>("threshold");
    QTest::addColumn<QList<int>>("passing"); // GStreamer levels that reach the log

    const QList<int> none;
    // clang-format off
    QTest::newRow("-1") << -1 << int(GST_LEVEL_ERROR) << none;
    QTest::newRow("5") << 5 << int(GST_LEVEL_ERROR) << none;
    QTest::newRow("9: only errors") << 9 << int(GST_LEVEL_ERROR) << QList<int>{GST_LEVEL_ERROR};
    QTest::newRow("10") << 10 << int(GST_LEVEL_WARNING) << QList<int>{GST_LEVEL_ERROR, GST_LEVEL_WARNING};
    QTest::newRow("14: FIXME as INFO") << 14 << int(GST_LEVEL_INFO) << QList<int>{GST_LEVEL_ERROR, GST_LEVEL_WARNING, GST_LEVEL_FIXME, GST_LEVEL_INFO};
    QTest::newRow("18") << 18 << int(GST_LEVEL_DEBUG) << QList<int>{GST_LEVEL_ERROR, GST_LEVEL_WARNING, GST_LEVEL_FIXME, GST_LEVEL_INFO, GST_LEVEL_DEBUG};
    QTest::newRow("22") << 22 << int(GST_LEVEL_LOG) << QList<int>{GST_LEVEL_ERROR, GST_LEVEL_WARNING, GST_LEVEL_FIXME, GST_LEVEL_INFO, GST_LEVEL_DEBUG, GST_LEVEL_LOG,     GST_LEVEL_TRACE, GST_LEVEL_MEMDUMP};
    // clang-format on
}

void TestQGStreamerControls::levels()
{
    QFETCH(int, debugLevel);
    QFETCH(int, threshold);
    QFETCH(QList<int>, passing);
    QCOMPARE(int(QGStreamerPrivate::thresholdForDebugLevel(debugLevel)), threshold);
    // All nine GStreamer levels are checked, so NONE must never pass at any program level.
    const int all[] = {GST_LEVEL_NONE,  GST_LEVEL_ERROR, GST_LEVEL_WARNING, GST_LEVEL_FIXME,  GST_LEVEL_INFO,
                       GST_LEVEL_DEBUG, GST_LEVEL_LOG,   GST_LEVEL_TRACE,   GST_LEVEL_MEMDUMP};
    for (int level : all)
        QVERIFY2(QGStreamerPrivate::logPasses(GstDebugLevel(level), debugLevel) == passing.contains(level),
                 qPrintable(QString::number(level)));

    // A wrapper applies the program's level to GStreamer when it starts.
    const int saved = BDebug::_bDebugLevel;
    // The program's level is set before start and put back right after it, so later slots see the
    // original level.
    BDebug::_bDebugLevel = debugLevel;
    QGStreamer g;
    // The threshold is set when the sound system is first used.
    QVERIFY(g.start());
    BDebug::_bDebugLevel = saved;
    // Reads GStreamer's process-wide default threshold, which start set from the program's level.
    QCOMPARE(int(gst_debug_get_default_threshold()), threshold);
}

void TestQGStreamerControls::clickToPosition_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<bool>("inverted");
    QTest::addColumn<double>("at"); // share of the slider's length
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");
    // The at column is a share of the 300 px length. For example, 0.3 gives x = 90 and a value
    // between 20 and 40. Vertical sliders have their maximum at the top, and the inverted
    // horizontal slider has its minimum at the far end.
    QTest::newRow("horizontal, far end") << int(Qt::Horizontal) << false << 0.99 << 95 << 100;
    QTest::newRow("horizontal, a third") << int(Qt::Horizontal) << false << 0.3 << 20 << 40;
    QTest::newRow("horizontal inverted, far end") << int(Qt::Horizontal) << true << 0.99 << 0 << 5;
    QTest::newRow("vertical, bottom") << int(Qt::Vertical) << false << 0.99 << 0 << 5;
    QTest::newRow("vertical, top") << int(Qt::Vertical) << false << 0.01 << 95 << 100;
}

void TestQGStreamerControls::clickToPosition()
{
    QFETCH(int, orientation);
    QFETCH(bool, inverted);
    QFETCH(double, at);
    QFETCH(int, low);
    QFETCH(int, high);

    QGStreamer g;
    QVERIFY(g.start());
    QSlider slider{Qt::Orientation(orientation)};
    slider.setInvertedAppearance(inverted);
    slider.resize(orientation == Qt::Horizontal ? QSize(300, 24) : QSize(24, 300));
    slider.show();
    QVERIFY(QTest::qWaitForWindowExposed(&slider));
    g.setVolumeSlider(&slider);
    // Attaching a volume slider sets it to 100.
    QCOMPARE(slider.value(), 100);
    // The value is set before the spy is made, so only the press is counted. One valueChanged
    // means the handle jumps straight to the click point instead of stepping toward it.
    slider.setValue(50);
    QSignalSpy moved(&slider, &QSlider::valueChanged);

    const QPoint point =
        orientation == Qt::Horizontal ? QPoint(int(300 * at), 12) : QPoint(12, int(300 * at));
    QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, point);
    QVERIFY2(slider.value() >= low && slider.value() <= high, qPrintable(QString::number(slider.value())));
    QCOMPARE(moved.count(), 1);
    QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, point);

    // A press on the handle passes through: the value stays.
    const int value = slider.value();
    QStyleOptionSlider opt;
    // Fills the style option the way the slider would, so the handle rectangle matches what the
    // style draws.
    QGStreamerPrivate::sliderInitStyleOption(&slider, &opt);
    const QRect handle =
        slider.style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, &slider);
    QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, handle.center());
    QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, handle.center());
    QCOMPARE(slider.value(), value);

    gdouble volume = 0;
    g_object_get(g.findChild<QGStreamerPrivate*>()->pipeline, "volume", &volume, nullptr);
    // The pipeline's volume runs from 0 to 1, so a slider value of 50 should read back as 0.5.
    QCOMPARE(qRound(volume * 100), value);
}

void TestQGStreamerControls::sliderDetach()
{
    QGStreamer g;
    QVERIFY(g.start());
    QSlider first, second;
    g.setVolumeSlider(&first);
    // Attaching the second slider detaches the first, so the first one's later value must not
    // reach the pipeline.
    g.setVolumeSlider(&second);
    auto* d = g.findChild<QGStreamerPrivate*>();
    second.setValue(30);
    first.setValue(80); // no longer attached
    gdouble volume = 0;
    g_object_get(d->pipeline, "volume", &volume, nullptr);
    QCOMPARE(qRound(volume * 100), 30);
    // Used as a seek slider with no source set, the slider is disabled with a maximum of 0.
    g.setSeekSlider(&first);
    QVERIFY(!first.isEnabled());
    QCOMPARE(first.maximum(), 0);
}

void TestQGStreamerControls::pluginPathLeftAlone()
{
    // No plug-in folder ships beside the test program: the user's path stays.
    const QByteArray saved = qgetenv("GST_PLUGIN_PATH");
    qputenv("GST_PLUGIN_PATH", "/opt/user-plugins");
    {
        QGStreamer g;
        QVERIFY(g.start());
    }
    QCOMPARE(qgetenv("GST_PLUGIN_PATH"), QByteArray("/opt/user-plugins"));
    // isNull tells an unset variable from an empty one, so the variable is restored exactly as it
    // was found.
    if (saved.isNull())
        qunsetenv("GST_PLUGIN_PATH");
    else
        qputenv("GST_PLUGIN_PATH", saved);
}

QTEST_MAIN(TestQGStreamerControls)
#include "tst_qgstreamercontrols.moc"
