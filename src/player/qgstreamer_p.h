#pragma once

#include "qgstreamer.h"

#include <QMutex>
#include <QPointer>
#include <QSlider>
#include <QWaitCondition>

#include <gst/gst.h>

#include <atomic>
#include <memory>

class QStyleOptionSlider;
class QTimer;

// What one device source shares between the main thread and GStreamer's
// streaming thread. Every device call of the streaming thread happens under
// deviceMutex, and the device pointer is cleared under it when the device is
// closed or destroyed or the source is reset, so no read ever reaches a device
// that is gone.
class AppSrcContext : public std::enable_shared_from_this<AppSrcContext>
{
public:
    explicit AppSrcContext(QIODevice* device);
    ~AppSrcContext();

    // Main thread: follows the device's readyRead(), close and destruction.
    void watch(QIODevice* device, QObject* receiver);
    // Main thread, before the pipeline goes to NULL: wakes a waiting
    // need-data and detaches the device.
    void stop();
    // Data may have arrived: a waiting need-data reads again.
    void wake();
    void detachDevice();

    // Streaming thread.
    void needData(GstElement* appsrc, guint length);
    bool seekData(guint64 offset);

    // Main thread: size, sequential flag and loaded bytes (position plus
    // bytes available), read under the device lock; false without device.
    bool describe(qint64* size, bool* sequential, qint64* loaded);

    // How long a need-data that found no data waits before it reads again
    // when no readyRead() comes.
    static int waitSliceMs;

private:
    QMutex _deviceMutex;
    QIODevice* _device;
    QMutex _waitMutex;
    QWaitCondition _dataArrived;
    bool _stopping = false;
    quint64 _wakes = 0;
    QList<QMetaObject::Connection> _connections;
};

class QGStreamerPrivate : public QObject
{
    Q_OBJECT
public:
    QGStreamerPrivate(QGStreamer* owner);
    ~QGStreamerPrivate() override;

    // GStreamer started and the pipeline made with what was set before;
    // false (once with startFailed()) when that is not possible.
    bool makePipeline();
    // A background start begun by prepare() is over: a failure is told now.
    void checkPrepared();
    void fail();

    // Ends playback and releases the pipeline; no signal follows.
    void shutdown();
    void resetSourceData();

    // The pipeline state that reached the bus, as the Qt side sees it.
    void processGstState(int gstState);
    void queryDuration();
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Seeking into a partly loaded device: allowed when the loaded share of
    // the device reaches the share of the playing time up to 7 seconds past
    // the target, or when the whole device is there.
    static bool seekAllowed(qint64 loadedBytes, qint64 size, qint64 targetMs, qint64 durationMs);
    // GStreamer's threshold for the program's debug level.
    static GstDebugLevel thresholdForDebugLevel(int debugLevel);
    // The log gate counts GStreamer's levels as they were numbered before
    // 1.0 (ERROR 1, WARNING 2, INFO 3, DEBUG 4, LOG 5; FIXME counts as INFO).
    static int legacyLevel(GstDebugLevel level);
    static bool logPasses(GstDebugLevel level, int debugLevel);

    static void sliderInitStyleOption(const QSlider* slider, QStyleOptionSlider* option);
    static int sliderPixelPosToRangeValue(const QSlider* slider, int pos);

    // Bus and source callbacks (GStreamer threads).
    static GstBusSyncReply busSyncHandler(GstBus* bus, GstMessage* message, gpointer self);
    static void sourceSetup(GstElement* playbin, GstElement* source, gpointer self);
    void handleMessage(GstMessage* message);
    void handleTagList(GstTagList* tags);

    template <typename F> void onMainThread(F&& f);

public slots:
    void changeState(int newState, int gstState);
    void changeDuration(qint64 newDuration);
    void handleTimeTick();
    void seekSliderMoved(int pos);
    void volumeSliderMoved(int pos);
    void adjustVideoSurface() {}

public:
    GstElement* pipeline = nullptr;
    std::atomic<int> state{QGStreamer::StoppedState};
    bool gstInitialized = false;
    // makePipeline() ran (it runs once) and, if so, whether it failed.
    bool startTried = false;
    bool startFailed = false;
    // The volume the pipeline gets when it is made, 0..1.
    double volume = 1.0;
    // The source as the pipeline's "uri" takes it; empty without source.
    QByteArray uri;
    std::atomic<int> gstState{GST_STATE_NULL};
    qint64 duration = 0;
    qint64 position = -1;
    QGStreamer* q;
    QPointer<QSlider> seekSlider;
    QPointer<QSlider> volumeSlider;
    QPointer<QIODevice> device;
    QMultiMap<QGStreamer::TagType, QString> metaData;
    QUrl url;
    QTimer* tickTimer = nullptr;

    // Bumped by every reset: messages of an earlier source are dropped.
    std::atomic<quint64> generation{0};
    QMutex contextMutex;
    std::shared_ptr<AppSrcContext> context;
    // Seeks handed to the pipeline (successful or not); for diagnostics.
    int seekRequests = 0;
};
