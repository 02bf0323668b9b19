#pragma once

#include <QMultiMap>
#include <QObject>
#include <QUrl>

class QIODevice;
class QSlider;
class QWidget;
class QGStreamerPrivate;

// The player's playback engine: one GStreamer playbin pipeline turned into a
// small state machine with Qt signals. It plays a URL, a local file or a
// random-access device and drives a seek and a volume slider. Everything is
// used on the main thread; GStreamer's own threads reach it only through
// queued calls. It knows nothing of caches, the service or playlists.
class QGStreamer : public QObject
{
    Q_OBJECT
public:
    enum State { StoppedState = 0, PlayingState = 1, BufferingState = 2, PausedState = 3, ErrorState = 4 };
    Q_ENUM(State)
    enum TagType { TitleTag = 0, ArtistTag = 1, AlbumTag = 2 };
    Q_ENUM(TagType)

    explicit QGStreamer(QObject* parent = nullptr);
    ~QGStreamer() override;

    // The audio output of wrappers made from now on: a bin description such
    // as "autoaudiosink" (the default) or "fakesink sync=true".
    static void setAudioSinkDescription(const QString& description);
    static QString audioSinkDescription();

    // Starts GStreamer (and loads what a pipeline needs first) on a thread
    // of its own, so that the program goes on meanwhile; the first wrapper
    // that needs it waits for it. Called on the main thread, with the
    // application object made; later calls start nothing more.
    static void prepareInBackground();

    // GStreamer and the pipeline are made only when playback first needs
    // them (play() with a source, or start()): a program that never plays
    // does not carry the sound system. Until then sources, volume and
    // sliders are kept here and handed to the pipeline once it exists.
    //
    // The pipeline is likely to be needed soon: GStreamer starts on its own
    // thread, and startFailed() comes as soon as it is known that no
    // pipeline can be made. Nothing is made here.
    void prepare();
    // Makes the pipeline now, waiting for GStreamer's start; true when it
    // exists. Tried once: after a failure the wrapper stays without sound.
    bool start();
    // GStreamer started and this wrapper's pipeline exists.
    bool isInitialized() const;
    // GStreamer could not be started or no pipeline could be made; the
    // wrapper then plays nothing.
    bool hasFailed() const;
    State state() const;
    qint64 currentTime() const;
    qint64 duration() const;
    QIODevice* device() const;
    QUrl url() const;
    QMultiMap<TagType, QString> metaData() const;

    void setSource(const QUrl& url);
    // The device is read on a streaming thread and must guard itself; it is
    // not owned. While it has no data yet (read gives 0) the source waits for
    // its readyRead().
    void setSource(QIODevice* device);

    void play();
    void pause();
    void stop();

    void setSeekSlider(QSlider* slider);
    void setVolumeSlider(QSlider* slider);
    // No video output on this platform: accepted and ignored.
    void setVideoWidget(QWidget* widget);

signals:
    void stateChanged(QGStreamer::State newState, QGStreamer::State oldState);
    void durationChanged(qint64 duration);
    void tick(qint64 position);
    void finished();
    void metaDataChanged();
    void videoAvailable(bool available);
    // The sound system cannot play here (see hasFailed()); once per wrapper.
    void startFailed();

private:
    friend class QGStreamerPrivate;
    QGStreamerPrivate* d;
};

Q_DECLARE_METATYPE(QGStreamer::State)
