/*
 * Wraps GStreamer's playbin as an audio-only player driven from the Qt main thread, playing either
 * a URL or a QIODevice streamed through an appsrc element. QGStreamer forwards to
 * QGStreamerPrivate, which makes the pipeline lazily on the first play or start(), after
 * GStreamer's start has either been begun in the background by prepareInBackground() or run
 * inline. Bus messages arrive on GStreamer's threads through a sync handler and become state,
 * duration, tag and end signals, queued to the main thread by onMainThread(), where a generation
 * counter drops any that predate the last source change or shutdown. For a device source, an
 * AppSrcContext is shared by the private object and the appsrc signal handlers; its need-data
 * handler reads the device under a mutex and waits in short slices while a growing file has no
 * data yet. Optional seek and volume sliders are bound to the pipeline and jump to a clicked point
 * through an event filter.
 */
#include "qgstreamer_p.h"

#include "bdebug.h"

#include <QCoreApplication>
#include <QDir>
#include <QIODevice>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>

#include <gst/app/gstappsrc.h>

#include <chrono>
#include <future>
#include <limits>
#include <mutex>
#include <utility>

namespace {

// playbin's "flags": the video stream is not decoded at all.
const guint kPlayFlagVideo = 1 << 0;
// The URI handed to playbin for a device source; sourceSetup() recognises it by this prefix and
// wires the appsrc to the current AppSrcContext.
const char* const kAppSrcUri = "appsrc://";
// A need-data without a usable length asks for this much.
const guint kDefaultChunk = 64 * 1024;
// Lengths above this are treated like a missing one and replaced by kDefaultChunk in needData(),
// which bounds each buffer allocation.
const guint kMaxChunk = 4 * 1024 * 1024;

// The audio sink as a bin description shared by all wrappers; each pipeline reads it once when
// made, and every read or write holds sinkDescriptionMutex().
QString& sinkDescription()
{
    static QString description = QStringLiteral("autoaudiosink");
    return description;
}

QMutex& sinkDescriptionMutex()
{
    static QMutex mutex;
    return mutex;
}

// Replaces GStreamer's log output: a message passes only when logPasses() finds the program's
// debug level high enough for its GStreamer level, and then goes to qDebug with its source
// location.
void gstLogFunction(GstDebugCategory*, GstDebugLevel level, const gchar* file, const gchar* function,
                    gint line, GObject*, GstDebugMessage* message, gpointer)
{
    if (!QGStreamerPrivate::logPasses(level, BDebug::_bDebugLevel))
        return;
    qDebug().nospace() << "QGStreamer::log " << file << ':' << line << ':' << function << ' '
                       << gst_debug_message_get(message);
}

// Logging is process-wide: the log function is installed once however many
// wrappers are made.
void installLogFunction()
{
    static std::once_flag once;
    std::call_once(once, [] {
        gst_debug_set_colored(FALSE);
        gst_debug_remove_log_function(gst_debug_log_default);
        gst_debug_add_log_function(gstLogFunction, nullptr, nullptr);
    });
}

// The plug-ins that ship with the program, when there are any.
void useBundledPlugins()
{
    // applicationDirPath() needs an application object; without one the user's plug-in path stays
    // as it is.
    if (!QCoreApplication::instance())
        return;
    QDir dir(QCoreApplication::applicationDirPath());
    // Any folder missing on the way leaves GST_PLUGIN_PATH untouched; when all are found the
    // variable is replaced by that one folder, so this must run before GStreamer's start reads it.
    if (!dir.cdUp() || !dir.cd(QStringLiteral("PlugIns")) || !dir.cd(QStringLiteral("gplugins")))
        return;
    qputenv("GST_PLUGIN_PATH", QFile::encodeName(dir.absolutePath()));
}

const char* const kPipelineFactory = "playbin";

// What one GStreamer start reported, kept so the background start's answer can be read by any
// wrapper later.
struct InitResult
{
    bool ok = false;
    int code = 0;
    QString message;
    // The registry knows the pipeline's element (looked up, not made).
    bool canPlay = false;
};

InitResult initGStreamer()
{
    InitResult result;
    GError* error = nullptr;
    // code and message stay empty when no error was returned.
    result.ok = gst_init_check(nullptr, nullptr, &error);
    if (error) {
        result.code = error->code;
        result.message = QString::fromUtf8(error->message);
        g_error_free(error);
    }
    if (result.ok) {
        // Only a registry lookup: the factory reference it returns is released at once, and
        // nothing is made.
        if (GstElementFactory* factory = gst_element_factory_find(kPipelineFactory)) {
            result.canPlay = true;
            gst_object_unref(factory);
        }
    }
    return result;
}

// GStreamer's start, begun on a thread of its own by prepareInBackground().
std::shared_future<InitResult>& backgroundInit()
{
    // Invalid until prepareInBackground() runs; after that it holds the single start for the
    // process, and being shared, get() may be called any number of times.
    static std::shared_future<InitResult> pending;
    return pending;
}

// GStreamer initialised, the way a wrapper needs it: the background start's
// result when one was begun, else started here.
InitResult waitForInit()
{
    // get() blocks until the background start is over, so a wrapper starting while it runs waits
    // for it instead of starting GStreamer a second time.
    if (backgroundInit().valid())
        return backgroundInit().get();
    // Without a background start the plug-in path is set and GStreamer is started on the calling
    // thread.
    useBundledPlugins();
    return initGStreamer();
}

// Wrappers waiting to hear how the background start went (main thread only).
QList<QPointer<QGStreamerPrivate>>& preparedWatchers()
{
    // Held as QPointer so a wrapper destroyed before the start ends is skipped rather than called.
    static QList<QPointer<QGStreamerPrivate>> watchers;
    return watchers;
}

void announcePrepared()
{
    // Taken out and emptied before the calls, so each waiting wrapper is told once.
    const QList<QPointer<QGStreamerPrivate>> watchers = std::exchange(preparedWatchers(), {});
    for (const auto& d : watchers)
        if (d)
            d->checkPrepared();
}

// Tells a failed start, with GStreamer's error code and text, apart from a start that went well
// but yielded no pipeline.
void warnStartFailed(const InitResult& init)
{
    if (!init.ok)
        qWarning() << "QGStreamerPrivate"
                   << "GStreamer init error:" << init.code << ":" << init.message;
    else
        qWarning() << "QGStreamerPrivate"
                   << "couldn't create pipeline";
}

// Destroy notify for the need-data and seek-data handlers: each handler owns its own heap
// shared_ptr, so the context lives while GStreamer can still call it, even after the private
// object has let it go.
void deleteHolder(gpointer data, GClosure*)
{
    delete static_cast<std::shared_ptr<AppSrcContext>*>(data);
}

// Runs on the appsrc's streaming thread.
void needDataCallback(GstElement* appsrc, guint length, gpointer data)
{
    (*static_cast<std::shared_ptr<AppSrcContext>*>(data))->needData(appsrc, length);
}

gboolean seekDataCallback(GstElement*, guint64 offset, gpointer data)
{
    return (*static_cast<std::shared_ptr<AppSrcContext>*>(data))->seekData(offset);
}

// True while the appsrc's source pad is flushing, as during a flushing seek; needData() then
// returns instead of waiting.
bool padFlushing(GstElement* element)
{
    GstPad* pad = gst_element_get_static_pad(element, "src");
    if (!pad)
        return false;
    // The flag is read under the pad's object lock, as GStreamer's own threads change it.
    GST_OBJECT_LOCK(pad);
    const bool flushing = GST_PAD_IS_FLUSHING(pad);
    GST_OBJECT_UNLOCK(pad);
    gst_object_unref(pad);
    return flushing;
}

} // namespace

// --- device source --------------------------------------------------------

int AppSrcContext::waitSliceMs = 100;

// The device is not owned; detachDevice() clears the pointer when it closes or goes, and every use
// holds _deviceMutex.
AppSrcContext::AppSrcContext(QIODevice* device) : _device(device) {}

// Breaks the connections watch() made, for a context that was never stopped.
AppSrcContext::~AppSrcContext()
{
    for (const auto& c : qAsConst(_connections))
        QObject::disconnect(c);
}

// _stopping is set and waiters woken under the same mutex needData() checks, so a waiting
// need-data cannot miss it; then the device signals are cut and the device dropped, so no later
// read or seek reaches it.
void AppSrcContext::stop()
{
    {
        QMutexLocker w(&_waitMutex);
        _stopping = true;
        _dataArrived.wakeAll();
    }
    for (const auto& c : qAsConst(_connections))
        QObject::disconnect(c);
    _connections.clear();
    detachDevice();
}

// Needs the context to be owned by a shared_ptr already, since shared_from_this() requires one;
// setSource() makes it with make_shared first.
void AppSrcContext::watch(QIODevice* device, QObject* receiver)
{
    // Direct connections: the streaming thread may be waiting for this data
    // right now, and the device may be gone before a queued call arrives.
    const std::weak_ptr<AppSrcContext> self = shared_from_this();
    _connections << QObject::connect(
        device, &QIODevice::readyRead, receiver,
        [self] {
            if (auto c = self.lock())
                c->wake();
        },
        Qt::DirectConnection);
    // Closing or destroying the device clears the pointer, so the next need-data ends the stream
    // instead of reading a dead device.
    const auto detach = [self] {
        if (auto c = self.lock())
            c->detachDevice();
    };
    _connections << QObject::connect(device, &QIODevice::aboutToClose, receiver, detach,
                                     Qt::DirectConnection);
    _connections << QObject::connect(device, &QObject::destroyed, receiver, detach, Qt::DirectConnection);
}

// Counts the wake as well as signalling it: needData() compares the count taken before its read,
// so data arriving between the read and the wait is not slept through.
void AppSrcContext::wake()
{
    QMutexLocker w(&_waitMutex);
    ++_wakes;
    _dataArrived.wakeAll();
}

void AppSrcContext::detachDevice()
{
    QMutexLocker l(&_deviceMutex);
    _device = nullptr;
}

// Each pass reads at most length bytes: data pushes one buffer and returns, no device, its end or
// a read error ends the stream, and zero bytes means nothing has arrived yet. Example: length 0
// becomes 65536, and a read of 1000 bytes pushes a 1000-byte buffer.
void AppSrcContext::needData(GstElement* appsrc, guint length)
{
    if (length == 0 || length > kMaxChunk)
        length = kDefaultChunk;
    for (;;) {
        quint64 seen;
        {
            QMutexLocker w(&_waitMutex);
            if (_stopping)
                return;
            // Taken before the read, so a readyRead after this point makes the wait below return
            // at once.
            seen = _wakes;
        }
        GstBuffer* buffer = nullptr;
        qint64 got = -1;
        {
            QMutexLocker l(&_deviceMutex);
            // A device at its end leaves got at -1 and so ends the stream, rather than giving a
            // zero-byte read that would wait.
            if (_device && !_device->atEnd()) {
                buffer = gst_buffer_new_allocate(nullptr, length, nullptr);
                GstMapInfo map;
                if (gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
                    got = _device->read(reinterpret_cast<char*>(map.data), qint64(length));
                    gst_buffer_unmap(buffer, &map);
                }
            }
        }
        if (got > 0) {
            // Allocated at the asked length, the buffer is shrunk to what was read; the push takes
            // over its reference.
            gst_buffer_set_size(buffer, gsize(got));
            gst_app_src_push_buffer(GST_APP_SRC(appsrc), buffer);
            return;
        }
        if (buffer)
            gst_buffer_unref(buffer);
        if (got < 0) {
            // No device, its end, or a read error.
            gst_app_src_end_of_stream(GST_APP_SRC(appsrc));
            return;
        }
        // Nothing yet: the file is still arriving. A flushing seek or a stop
        // needs this thread back, so neither waits for the data.
        if (padFlushing(appsrc))
            return;
        QMutexLocker w(&_waitMutex);
        if (_stopping)
            return;
        // A flush sets no wake, so the slice bounds how late the next padFlushing() check comes.
        if (_wakes == seen)
            _dataArrived.wait(&_waitMutex, ulong(waitSliceMs));
    }
}

// Called by the appsrc for a seekable stream; a detached device or an offset beyond qint64's range
// refuses the seek.
bool AppSrcContext::seekData(guint64 offset)
{
    QMutexLocker l(&_deviceMutex);
    return _device && offset <= guint64(std::numeric_limits<qint64>::max()) && _device->seek(qint64(offset));
}

// Fills the three values only while a device is attached; loaded counts from the start of the
// device up to the end of what it holds now.
bool AppSrcContext::describe(qint64* size, bool* sequential, qint64* loaded)
{
    QMutexLocker l(&_deviceMutex);
    if (!_device)
        return false;
    *size = _device->size();
    *sequential = _device->isSequential();
    *loaded = _device->pos() + _device->bytesAvailable();
    return true;
}

// --- private object -------------------------------------------------------

QGStreamerPrivate::QGStreamerPrivate(QGStreamer* owner) : QObject(owner), q(owner)
{
    // Once a second while GStreamer plays, the position is polled and tick() emitted;
    // changeState() starts and stops it.
    tickTimer = new QTimer(this);
    tickTimer->setInterval(1000);
    connect(tickTimer, &QTimer::timeout, this, &QGStreamerPrivate::handleTimeTick);
}

// startFailed is set before the signal, so a receiver asking hasFailed() already gets true.
void QGStreamerPrivate::fail()
{
    startFailed = true;
    emit q->startFailed();
}

// Reports a failed background start without making anything. It returns when this wrapper already
// tried, when no background start exists, or when the start succeeded with playbin available, in
// which case the pipeline is still made on play().
void QGStreamerPrivate::checkPrepared()
{
    if (startTried || !backgroundInit().valid())
        return;
    const InitResult init = backgroundInit().get();
    if (init.ok && init.canPlay)
        return;
    // The same answer makePipeline() would give, without making anything.
    startTried = true;
    gstInitialized = init.ok;
    warnStartFailed(init);
    fail();
}

// Later calls answer true while the pipeline exists and false once a try was made without one, so
// a failure is reported once. A made pipeline is audio-only, uses the shared sink description,
// sends bus messages to handleMessage() and hands appsrc sources to sourceSetup().
bool QGStreamerPrivate::makePipeline()
{
    if (pipeline)
        return true;
    if (startTried)
        return false;
    startTried = true;
    // Earlier versions deleted GStreamer's registry files and replaced the
    // plug-in path at every start; the registry is GStreamer's own business
    // and the user's path stays unless the program brings plug-ins.
    const InitResult init = waitForInit();
    gstInitialized = init.ok;
    if (!gstInitialized) {
        warnStartFailed(init);
        fail();
        return false;
    }
    installLogFunction();
    // The threshold follows the program's debug level when each pipeline is made; logPasses()
    // filters again on output.
    gst_debug_set_default_threshold(thresholdForDebugLevel(BDebug::_bDebugLevel));

    pipeline = gst_element_factory_make(kPipelineFactory, "QGStreamerPipeline");
    if (!pipeline) {
        warnStartFailed(init);
        fail();
        return false;
    }
    // The new element's floating reference becomes this object's own, released in shutdown().
    gst_object_ref_sink(pipeline);

    // Only the video bit is cleared; the other playback flags keep playbin's defaults.
    guint flags = 0;
    g_object_get(pipeline, "flags", &flags, nullptr);
    g_object_set(pipeline, "flags", flags & ~kPlayFlagVideo, nullptr);
    // Given once per process however many pipelines are made.
    static std::once_flag warnOnce;
    std::call_once(warnOnce, [] {
        qWarning() << "QGStreamer"
                   << "No video support!";
    });

    const QString sink = QGStreamer::audioSinkDescription();
    GError* sinkError = nullptr;
    // TRUE ghosts the bin's unlinked pads, so a description of several elements can stand as one
    // audio sink.
    GstElement* audioSink = gst_parse_bin_from_description(sink.toUtf8().constData(), TRUE, &sinkError);
    if (audioSink) {
        g_object_set(pipeline, "audio-sink", audioSink, nullptr);
    } else {
        // No audio-sink is set on playbin, which then picks its default sink.
        qWarning() << "QGStreamerPrivate"
                   << "couldn't create audio sink" << sink
                   << QString::fromUtf8(sinkError ? sinkError->message : "");
    }
    if (sinkError)
        g_error_free(sinkError);

    g_object_set(pipeline, "buffer-duration", gint64(10) * GST_SECOND, "buffer-size", gint(5242880), nullptr);

    GstBus* bus = gst_element_get_bus(pipeline);
    // A sync handler runs on the thread that posts the message, so handleMessage() must not touch
    // widgets directly; shutdown() removes it before this object goes.
    gst_bus_set_sync_handler(bus, &QGStreamerPrivate::busSyncHandler, this, nullptr);
    gst_object_unref(bus);
    // shutdown() removes this handler by its data, this object.
    g_signal_connect(pipeline, "source-setup", G_CALLBACK(&QGStreamerPrivate::sourceSetup), this);

    // What was set while there was no pipeline.
    g_object_set(pipeline, "volume", volume, nullptr);
    if (!uri.isEmpty())
        g_object_set(pipeline, "uri", uri.constData(), nullptr);
    return true;
}

// Starts GStreamer on a thread of its own once per process; later calls return at once, and every
// wrapper then waits on the same shared future.
void QGStreamer::prepareInBackground()
{
    if (backgroundInit().valid())
        return;
    // The environment is set here, before the thread reads it.
    useBundledPlugins();
    // Lives on the main thread for the rest of the process: the start's
    // thread tells it when the start is over, however late.
    static QObject* const announcer = new QObject;
    // On the async thread: starts GStreamer, loads two plug-ins from the registry so the first
    // play need not, then queues announcePrepared() to the announcer's thread.
    backgroundInit() = std::async(std::launch::async, [] {
                           const InitResult result = initGStreamer();
                           // What a wrapper's pipeline and default output load
                           // first, loaded here already.
                           for (const char* name : {"playback", "autodetect"}) {
                               // Without playbin there is nothing to load ahead; the announcement
                               // reports the failure.
                               if (!result.canPlay)
                                   break;
                               GstPlugin* plugin = gst_registry_find_plugin(gst_registry_get(), name);
                               if (!plugin)
                                   continue;
                               // Both references are dropped once loading is done.
                               if (GstPlugin* loaded = gst_plugin_load(plugin))
                                   gst_object_unref(loaded);
                               gst_object_unref(plugin);
                           }
                           // Queued to the main thread, which owns the wrappers.
                           QMetaObject::invokeMethod(announcer, &announcePrepared, Qt::QueuedConnection);
                           return result;
                       }).share();
}

// Begins the shared start if needed and arranges for this wrapper to learn of a failed start
// early, before the first play.
void QGStreamer::prepare()
{
    if (d->startTried)
        return;
    prepareInBackground();
    // A start already over is told at once; else when it ends.
    if (backgroundInit().wait_for(std::chrono::seconds(0)) == std::future_status::ready)
        d->checkPrepared();
    else if (!preparedWatchers().contains(d))
        preparedWatchers() << d;
}

// Makes the pipeline now rather than on the first play; false when GStreamer or playbin cannot be
// had.
bool QGStreamer::start()
{
    return d->makePipeline();
}

bool QGStreamer::hasFailed() const
{
    return d->startFailed;
}

QGStreamerPrivate::~QGStreamerPrivate()
{
    shutdown();
}

// Stops the device context first so a waiting need-data returns, sets the pipeline to NULL, steps
// the generation so queued callbacks are dropped, and removes the bus and signal handlers before
// the last reference goes.
void QGStreamerPrivate::shutdown()
{
    if (!pipeline)
        return;
    std::shared_ptr<AppSrcContext> ctx;
    {
        // Taken out under the lock and stopped outside it, so sourceSetup() never picks up a
        // context being stopped.
        QMutexLocker l(&contextMutex);
        ctx.swap(context);
    }
    if (ctx)
        ctx->stop();
    // Going to NULL waits for the streaming threads; the stop above lets a waiting need-data
    // return first.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    ++generation;
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    g_signal_handlers_disconnect_by_data(pipeline, this);
    gst_object_unref(pipeline);
    pipeline = nullptr;
    // GStreamer stays initialised: a later wrapper in this process needs it.
}

// The generation is read when the message arrives; a reset or shutdown before the call runs steps
// it and f is dropped. Example: an end of stream at generation 3 queues a call that finds 4 after
// stop() and does nothing.
template <typename F> void QGStreamerPrivate::onMainThread(F&& f)
{
    const quint64 gen = generation.load();
    // Called on GStreamer's own threads: the work runs on this object's.
    QMetaObject::invokeMethod(
        this,
        [this, gen, f = std::forward<F>(f)]() {
            if (gen == generation.load())
                f();
        },
        Qt::QueuedConnection);
}

// Drops everything about the current source and reports the stop; runs before each new source and
// on stop(). Unlike shutdown() the pipeline stays for the next source.
void QGStreamerPrivate::resetSourceData()
{
    std::shared_ptr<AppSrcContext> ctx;
    {
        QMutexLocker l(&contextMutex);
        ctx.swap(context);
    }
    // A need-data waiting for data must return before the pipeline can stop.
    if (ctx)
        ctx->stop();
    if (pipeline)
        gst_element_set_state(pipeline, GST_STATE_NULL);
    // Whatever the old source still reported is stale from here on.
    ++generation;

    device = nullptr;
    duration = 0;
    position = -1;
    url = QUrl();
    uri.clear();
    tickTimer->stop();
    metaData.clear();
    gstState = GST_STATE_NULL;

    // Read and set in one step, as the bus thread also reads state; stateChanged only follows a
    // real change.
    const QGStreamer::State old = QGStreamer::State(state.exchange(QGStreamer::StoppedState));
    if (old != QGStreamer::StoppedState)
        emit q->stateChanged(QGStreamer::StoppedState, old);
    // Signals are blocked while it is reset, so seekSliderMoved() does not seek to 0 on the way.
    if (seekSlider) {
        seekSlider->setEnabled(false);
        const QSignalBlocker block(seekSlider.data());
        seekSlider->setValue(0);
        seekSlider->setRange(0, 0);
    }
    emit q->videoAvailable(false);
}

// Every message is handled here on the posting thread and then dropped, so none collects on the
// bus for a main loop to read.
GstBusSyncReply QGStreamerPrivate::busSyncHandler(GstBus*, GstMessage* message, gpointer self)
{
    static_cast<QGStreamerPrivate*>(self)->handleMessage(message);
    gst_message_unref(message);
    return GST_BUS_DROP;
}

// Only tags are read here, since the message is released when this returns; everything that
// touches the wrapper's state or signals goes through onMainThread().
void QGStreamerPrivate::handleMessage(GstMessage* message)
{
    bDebug(8) << "QGStreamer bus message" << GST_MESSAGE_TYPE_NAME(message) << int(GST_MESSAGE_TYPE(message));
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS:
        // Checked again on the main thread, where an error queued earlier may have been handled
        // first.
        if (state != QGStreamer::ErrorState)
            onMainThread([this] {
                if (state != QGStreamer::ErrorState)
                    emit q->finished();
            });
        break;
    // Error details go only to the debug log; ErrorState then holds, as changeState() ignores
    // every change until the source is reset.
    case GST_MESSAGE_ERROR: {
        GError* error = nullptr;
        gchar* details = nullptr;
        gst_message_parse_error(message, &error, &details);
        bDebug(8) << "Error:" << (error ? error->message : "") << (details ? details : "");
        if (error)
            g_error_free(error);
        g_free(details);
        onMainThread([this] { changeState(QGStreamer::ErrorState, GST_STATE_NULL); });
        break;
    }
    case GST_MESSAGE_TAG: {
        GstTagList* tags = nullptr;
        gst_message_parse_tag(message, &tags);
        if (tags) {
            handleTagList(tags);
            gst_tag_list_unref(tags);
        }
        break;
    }
    case GST_MESSAGE_BUFFERING: {
        gint percent = 0;
        gst_message_parse_buffering(message, &percent);
        // At 100% the last known GStreamer state is reported again, taking the wrapper out of
        // buffering; below it buffering is shown only when not playing.
        if (percent >= 100)
            processGstState(gstState);
        else if (gstState != GST_STATE_PLAYING)
            onMainThread([this] { changeState(QGStreamer::BufferingState, -1); });
        break;
    }
    case GST_MESSAGE_STATE_CHANGED: {
        // Only the pipeline's own state counts: the elements inside it walk
        // through their states on their own.
        if (GST_MESSAGE_SRC(message) != GST_OBJECT(pipeline) || state == QGStreamer::ErrorState)
            break;
        GstState oldState, newState, pending;
        gst_message_parse_state_changed(message, &oldState, &newState, &pending);
        processGstState(newState);
        break;
    }
    // Queried on the main thread, where changeDuration() touches the slider.
    case GST_MESSAGE_DURATION_CHANGED:
        onMainThread([this] { queryDuration(); });
        break;
    default:
        break;
    }
}

// READY is skipped as a passing step; PAUSED and PLAYING map across, anything else becomes
// stopped. The GStreamer state travels too so changeState() can record it.
void QGStreamerPrivate::processGstState(int s)
{
    if (s == GST_STATE_READY)
        return;
    int n = QGStreamer::StoppedState;
    if (s == GST_STATE_PAUSED)
        n = QGStreamer::PausedState;
    else if (s == GST_STATE_PLAYING)
        n = QGStreamer::PlayingState;
    onMainThread([this, n, s] { changeState(n, s); });
}

// Keeps each title, artist and album value, several per tag if given, in one multimap; a list with
// none of them changes nothing.
void QGStreamerPrivate::handleTagList(GstTagList* tags)
{
    if (BDebug::enabled(8)) {
        gchar* text = gst_tag_list_to_string(tags);
        qDebug() << "GstTagList:" << text;
        g_free(text);
    }
    static const struct
    {
        const char* name;
        QGStreamer::TagType type;
    } known[] = {{GST_TAG_TITLE, QGStreamer::TitleTag},
                 {GST_TAG_ARTIST, QGStreamer::ArtistTag},
                 {GST_TAG_ALBUM, QGStreamer::AlbumTag}};
    QMultiMap<QGStreamer::TagType, QString> map;
    for (const auto& tag : known) {
        const guint n = gst_tag_list_get_tag_size(tags, tag.name);
        for (guint i = 0; i < n; ++i) {
            const gchar* value = nullptr;
            // The peeked string belongs to the tag list, so it is copied before the list is
            // released.
            if (gst_tag_list_peek_string_index(tags, tag.name, i, &value) && value) {
                bDebug(1) << tag.name << value;
                map.insert(tag.type, QString::fromUtf8(value));
            }
        }
    }
    if (map.isEmpty())
        return;
    // The map travels with the call: the main thread may be reading the old
    // one right now.
    onMainThread([this, map] {
        metaData = map;
        emit q->metaDataChanged();
    });
}

// Runs on GStreamer's thread when playbin makes its source; only an appsrc for the appsrc URI is
// set up, from the context current at that moment, and a context without a device leaves it
// unconfigured.
void QGStreamerPrivate::sourceSetup(GstElement* playbin, GstElement* source, gpointer self)
{
    auto* d = static_cast<QGStreamerPrivate*>(self);
    gchar* uri = nullptr;
    g_object_get(playbin, "current-uri", &uri, nullptr);
    const bool appsrc = uri && g_str_has_prefix(uri, kAppSrcUri);
    g_free(uri);
    if (!appsrc || !GST_IS_APP_SRC(source))
        return;
    std::shared_ptr<AppSrcContext> ctx;
    {
        QMutexLocker l(&d->contextMutex);
        ctx = d->context;
    }
    qint64 size = -1, loaded = 0;
    bool sequential = false;
    if (!ctx || !ctx->describe(&size, &sequential, &loaded))
        return;
    GstAppSrc* src = GST_APP_SRC(source);
    // A sequential device's size() is only what it holds now.
    gst_app_src_set_size(src, sequential ? -1 : size);
    // A sequential device is read as a plain stream, so the appsrc never asks it to seek.
    gst_app_src_set_stream_type(src, sequential ? GST_APP_STREAM_TYPE_STREAM : GST_APP_STREAM_TYPE_SEEKABLE);
    g_object_set(source, "format", GST_FORMAT_BYTES, nullptr);
    // Each handler gets its own heap copy of the pointer, freed by deleteHolder when the handler
    // goes.
    g_signal_connect_data(source, "need-data", G_CALLBACK(needDataCallback),
                          new std::shared_ptr<AppSrcContext>(ctx), deleteHolder, GConnectFlags(0));
    g_signal_connect_data(source, "seek-data", G_CALLBACK(seekDataCallback),
                          new std::shared_ptr<AppSrcContext>(ctx), deleteHolder, GConnectFlags(0));
}

// ErrorState is final here and a repeated state does nothing; -1 from buffering leaves the
// recorded GStreamer state as it was. The timer runs only while GStreamer plays, and the slider is
// usable while playing, buffering or paused.
void QGStreamerPrivate::changeState(int newState, int newGstState)
{
    const int old = state;
    if (old == QGStreamer::ErrorState || old == newState)
        return;
    state = newState;
    if (newGstState > 0)
        gstState = newGstState;
    if (gstState == GST_STATE_PLAYING) {
        queryDuration();
        tickTimer->start();
    } else {
        tickTimer->stop();
    }
    handleTimeTick();
    if (seekSlider)
        seekSlider->setEnabled(newState == QGStreamer::PlayingState ||
                               newState == QGStreamer::BufferingState || newState == QGStreamer::PausedState);
    emit q->stateChanged(QGStreamer::State(newState), QGStreamer::State(old));
}

// GStreamer times are nanoseconds: 183500000000 becomes 183500 ms. An unknown duration or a failed
// query keeps the old value.
void QGStreamerPrivate::queryDuration()
{
    gint64 value = -1;
    if (pipeline && gst_element_query_duration(pipeline, GST_FORMAT_TIME, &value) && value != -1)
        changeDuration(value / GST_MSECOND);
    else
        bDebug(8) << "can't query duration";
}

// The slider counts whole seconds: 183500 ms gives a range of 0 to 183.
void QGStreamerPrivate::changeDuration(qint64 newDuration)
{
    if (newDuration == duration)
        return;
    duration = newDuration;
    emit q->durationChanged(duration);
    if (seekSlider)
        seekSlider->setRange(0, int(duration / 1000));
    handleTimeTick();
}

// Nothing is reported until a duration is known, and a failed query reports 0. The handle moves
// only for a positive position or when stopped, so a passing 0 during a seek does not pull it
// back.
void QGStreamerPrivate::handleTimeTick()
{
    if (duration == 0)
        return;
    gint64 value = 0;
    position =
        (pipeline && gst_element_query_position(pipeline, GST_FORMAT_TIME, &value)) ? value / GST_MSECOND : 0;
    emit q->tick(position);
    if (seekSlider && (position > 0 || state == QGStreamer::StoppedState)) {
        const QSignalBlocker block(seekSlider.data());
        seekSlider->setSliderPosition(seekSlider->isEnabled() ? int(position / 1000) : 0);
    }
}

// The loaded share of the device must reach the share of the duration up to 7000 ms past the
// target, capped at 1. Example: 40% of a 300000 ms file loaded, target 60000: needed is
// 67000/300000 ≈ 0.22, so it seeks; a target of 120000 needs 0.42 and is refused. Unknown size
// always allows; unknown duration needs the whole file.
bool QGStreamerPrivate::seekAllowed(qint64 loadedBytes, qint64 size, qint64 targetMs, qint64 durationMs)
{
    if (size <= 0)
        return true;
    const double loaded = double(loadedBytes) / double(size);
    const double needed = durationMs > 0 ? double(targetMs + 7000) / double(durationMs) : 1.0;
    bDebug(1) << "QGStreamer seek: loaded" << loaded << "needed" << needed;
    return loaded >= qMin(needed, 1.0);
}

// Runs on every value change in seconds, as tracking is on; a refused or rejected seek only puts
// the handle back at the current position.
void QGStreamerPrivate::seekSliderMoved(int pos)
{
    bDebug(10) << "QGStreamer seek to" << pos;
    const qint64 targetMs = qint64(pos) * 1000;
    std::shared_ptr<AppSrcContext> ctx;
    {
        QMutexLocker l(&contextMutex);
        ctx = context;
    }
    qint64 size = 0, loaded = 0;
    bool sequential = false;
    if (ctx && ctx->describe(&size, &sequential, &loaded) && !seekAllowed(loaded, size, targetMs, duration)) {
        handleTimeTick();
        return;
    }
    ++seekRequests;
    // FLUSH drops queued data so playback jumps at once; ACCURATE aims at the exact time rather
    // than a nearby key unit.
    if (!pipeline || !gst_element_seek_simple(pipeline, GST_FORMAT_TIME,
                                              GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                              targetMs * GST_MSECOND))
        handleTimeTick();
}

// Slider 0 to 100 becomes volume 0.0 to 1.0; kept so a pipeline made later starts with it.
void QGStreamerPrivate::volumeSliderMoved(int pos)
{
    volume = pos / 100.0;
    if (pipeline)
        g_object_set(pipeline, "volume", volume, nullptr);
}

// Steps of four: below 10 only errors, 10 warnings, 14 info, 18 debug, 22 and up log.
GstDebugLevel QGStreamerPrivate::thresholdForDebugLevel(int debugLevel)
{
    if (debugLevel >= 22)
        return GST_LEVEL_LOG;
    if (debugLevel >= 18)
        return GST_LEVEL_DEBUG;
    if (debugLevel >= 14)
        return GST_LEVEL_INFO;
    if (debugLevel >= 10)
        return GST_LEVEL_WARNING;
    return GST_LEVEL_ERROR;
}

int QGStreamerPrivate::legacyLevel(GstDebugLevel level)
{
    switch (level) {
    case GST_LEVEL_NONE:
        return 0;
    case GST_LEVEL_ERROR:
        return 1;
    case GST_LEVEL_WARNING:
        return 2;
    case GST_LEVEL_FIXME:
    case GST_LEVEL_INFO:
        return 3;
    case GST_LEVEL_DEBUG:
        return 4;
    default:
        return 5;
    }
}

bool QGStreamerPrivate::logPasses(GstDebugLevel level, int debugLevel)
{
    const int legacy = legacyLevel(level);
    // The debug level must reach 4 × rank + 2: a WARNING (rank 2) needs 10, a DEBUG (rank 4) needs
    // 18, and NONE never passes.
    return legacy > 0 && debugLevel >= 4 * legacy + 2;
}

// Fills a style option from the slider's public state, so the style can be asked for its groove
// and handle rectangles from outside it.
void QGStreamerPrivate::sliderInitStyleOption(const QSlider* slider, QStyleOptionSlider* option)
{
    option->initFrom(slider);
    option->subControls = QStyle::SC_None;
    option->activeSubControls = QStyle::SC_None;
    option->orientation = slider->orientation();
    option->maximum = slider->maximum();
    option->minimum = slider->minimum();
    option->tickPosition = slider->tickPosition();
    option->tickInterval = slider->tickInterval();
    // Horizontal sliders flip when inverted appearance and right-to-left layout differ; vertical
    // ones are upside down unless inverted.
    option->upsideDown = (slider->orientation() == Qt::Horizontal)
                             ? (slider->invertedAppearance() != (option->direction == Qt::RightToLeft))
                             : (!slider->invertedAppearance());
    option->sliderPosition = slider->sliderPosition();
    option->sliderValue = slider->value();
    option->singleStep = slider->singleStep();
    option->pageStep = slider->pageStep();
    if (slider->orientation() == Qt::Horizontal)
        option->state |= QStyle::State_Horizontal;
}

// The usable span is the groove less one handle length. Example: groove x 0 to 199, handle 20
// wide, range 0 to 100: span 0 to 180, so pixel 90 gives 50.
int QGStreamerPrivate::sliderPixelPosToRangeValue(const QSlider* slider, int pos)
{
    QStyleOptionSlider opt;
    sliderInitStyleOption(slider, &opt);
    const QRect groove =
        slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, slider);
    const QRect handle =
        slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider);
    int length, min, max;
    if (slider->orientation() == Qt::Horizontal) {
        length = handle.width();
        min = groove.x();
        max = groove.right() - length + 1;
    } else {
        length = handle.height();
        min = groove.y();
        max = groove.bottom() - length + 1;
    }
    return QStyle::sliderValueFromPosition(slider->minimum(), slider->maximum(), pos - min, max - min,
                                           opt.upsideDown);
}

// A press on the groove of either bound slider jumps there instead of paging; presses on the
// handle and all other events go on as usual.
bool QGStreamerPrivate::eventFilter(QObject* watched, QEvent* event)
{
    auto* slider = qobject_cast<QSlider*>(watched);
    if (!slider || event->type() != QEvent::MouseButtonPress ||
        (slider != seekSlider && slider != volumeSlider))
        return QObject::eventFilter(watched, event);
    auto* mouse = static_cast<QMouseEvent*>(event);
    QStyleOptionSlider opt;
    sliderInitStyleOption(slider, &opt);
    const QRect handle =
        slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider);
    if (handle.contains(mouse->pos()))
        return QObject::eventFilter(watched, event);
    // Jump: the handle's centre lands under the pointer.
    const QPoint centre = handle.center() - handle.topLeft();
    const QPoint p = mouse->pos() - centre;
    slider->setSliderPosition(
        sliderPixelPosToRangeValue(slider, slider->orientation() == Qt::Horizontal ? p.x() : p.y()));
    // Sets the value from the new position, emitting valueChanged, which seeks or changes the
    // volume.
    slider->triggerAction(QAbstractSlider::SliderMove);
    event->accept();
    return true;
}

// --- public object --------------------------------------------------------

QGStreamer::QGStreamer(QObject* parent) : QObject(parent)
{
    // Registered so State can cross threads in queued connections.
    qRegisterMetaType<QGStreamer::State>("QGStreamer::State");
    d = new QGStreamerPrivate(this);
}

QGStreamer::~QGStreamer()
{
    // Shut down while this object is whole, as queued work emits its signals; the private
    // destructor's shutdown() then finds no pipeline.
    d->shutdown();
}

// Only pipelines made after the call use it; an existing one keeps its sink.
void QGStreamer::setAudioSinkDescription(const QString& description)
{
    QMutexLocker l(&sinkDescriptionMutex());
    sinkDescription() = description;
}

QString QGStreamer::audioSinkDescription()
{
    QMutexLocker l(&sinkDescriptionMutex());
    return sinkDescription();
}

bool QGStreamer::isInitialized() const
{
    // False until a pipeline is made, and again after shutdown.
    return d->gstInitialized && d->pipeline;
}

QGStreamer::State QGStreamer::state() const
{
    return State(d->state.load());
}

qint64 QGStreamer::currentTime() const
{
    return d->position;
}

qint64 QGStreamer::duration() const
{
    return d->duration;
}

QIODevice* QGStreamer::device() const
{
    return d->device;
}

QUrl QGStreamer::url() const
{
    return d->url;
}

QMultiMap<QGStreamer::TagType, QString> QGStreamer::metaData() const
{
    return d->metaData;
}

// The old source is always dropped, even when the new one cannot be used. Local files go through
// g_filename_to_uri so the path is escaped; other schemes pass encoded as they are.
void QGStreamer::setSource(const QUrl& url)
{
    d->resetSourceData();
    if (d->startFailed)
        return;
    QByteArray uri;
    if (url.scheme().toLower() == QLatin1String("file")) {
        const QByteArray path = QDir::toNativeSeparators(url.toLocalFile()).toUtf8();
        gchar* fileUri = g_filename_to_uri(path.constData(), nullptr, nullptr);
        // Without a URI the source stays empty: the pipeline must not keep
        // playing the previous file.
        if (!fileUri)
            return;
        uri = fileUri;
        g_free(fileUri);
    } else {
        uri = url.toEncoded();
    }
    d->url = url;
    d->uri = uri;
    // Without a pipeline the URI is kept and set by makePipeline().
    if (d->pipeline)
        g_object_set(d->pipeline, "uri", uri.constData(), nullptr);
}

// The context is made and watched before it is published under the lock, so sourceSetup() only
// sees one already wired to the device; a null device leaves no source.
void QGStreamer::setSource(QIODevice* device)
{
    d->resetSourceData();
    if (d->startFailed || !device)
        return;
    d->device = device;
    auto ctx = std::make_shared<AppSrcContext>(device);
    // The private object as receiver, so the direct connections also end with it.
    ctx->watch(device, d);
    {
        QMutexLocker l(&d->contextMutex);
        d->context = ctx;
    }
    d->uri = kAppSrcUri;
    if (d->pipeline)
        g_object_set(d->pipeline, "uri", kAppSrcUri, nullptr);
}

// Does nothing without a source; the volume slider's value is applied before each play so a
// pipeline made here matches it.
void QGStreamer::play()
{
    if (!d->device && d->url.isEmpty())
        return;
    // The first play is what needs the sound system.
    if (!d->makePipeline())
        return;
    if (d->volumeSlider)
        g_object_set(d->pipeline, "volume", d->volumeSlider->value() / 100.0, nullptr);
    // The change completes on GStreamer's side; stateChanged follows from the bus.
    gst_element_set_state(d->pipeline, GST_STATE_PLAYING);
}

void QGStreamer::pause()
{
    // Only a playing wrapper pauses; buffering or stopped ones are left alone.
    if (d->pipeline && d->state == PlayingState)
        gst_element_set_state(d->pipeline, GST_STATE_PAUSED);
}

void QGStreamer::stop()
{
    // The source goes too: play() does nothing until a new one is set.
    d->resetSourceData();
}

// The old slider is cut off fully, so only the current one seeks; a new one stays disabled and
// empty until a state and duration arrive.
void QGStreamer::setSeekSlider(QSlider* slider)
{
    if (d->seekSlider) {
        d->seekSlider->removeEventFilter(d);
        QObject::disconnect(d->seekSlider, nullptr, d, nullptr);
    }
    d->seekSlider = slider;
    if (!slider)
        return;
    slider->setRange(0, 0);
    slider->setEnabled(false);
    slider->setTracking(true);
    connect(slider, &QSlider::valueChanged, d, &QGStreamerPrivate::seekSliderMoved);
    slider->installEventFilter(d);
}

void QGStreamer::setVolumeSlider(QSlider* slider)
{
    if (d->volumeSlider) {
        d->volumeSlider->removeEventFilter(d);
        QObject::disconnect(d->volumeSlider, nullptr, d, nullptr);
    }
    d->volumeSlider = slider;
    if (!slider)
        return;
    slider->setRange(0, 100);
    slider->setTracking(true);
    gdouble volume = d->volume;
    if (d->pipeline)
        g_object_get(d->pipeline, "volume", &volume, nullptr);
    // Set before connecting, so showing the current volume does not change it.
    slider->setValue(int(volume * 100));
    connect(slider, &QSlider::valueChanged, d, &QGStreamerPrivate::volumeSliderMoved);
    slider->installEventFilter(d);
}

void QGStreamer::setVideoWidget(QWidget*) {}
