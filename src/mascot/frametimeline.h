#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

// The time line an animation item plays its frames on: frames 0 to
// count - 1 in order, each shown for the frame time, one play lasting
// count × frame time; then finished().
//
// It wakes only when the frame changes: a precise timer is set to the next
// frame's start, and the frame is read from the clock when it fires. A wake
// that comes a little early (timer granularity) still counts as the next
// frame, one that comes late shows the frame due at that moment, so the
// frames stay evenly spaced and in step with the clock. A general-purpose
// time line ticking at a fixed rate either wakes far more often than frames
// change or, ticking at the frame time, holds a frame for two ticks now and
// then.
//
// start() after stop() continues from where the play stopped; after a play
// that ran to its end it starts again at frame 0. Either way the frame due
// is handed out at once, unless the start comes from a receiver of a frame:
// then from the event loop, so that items that end at their first frame
// and follow one another never recurse.
class FrameTimeLine : public QObject
{
    Q_OBJECT

public:
    enum State { NotRunning, Running };
    // Milliseconds of a monotonic clock.
    using Clock = std::function<qint64()>;

    FrameTimeLine(int frameCount, int frameTime, QObject* parent = nullptr);

    int frameCount() const { return _frameCount; }
    int frameTime() const { return _frameTime; }
    int duration() const { return int(qMin<qint64>(_duration, 0x7fffffff)); }
    int startFrame() const { return 0; }
    int endFrame() const { return _frameCount - 1; }
    State state() const { return _running ? Running : NotRunning; }
    // Where the play is, in ms from its start (kept while stopped).
    int currentTime() const { return int(qMin<qint64>(_time, 0x7fffffff)); }
    // The frame handed out last; -1 before the first.
    int currentFrame() const { return _frame; }

    void start();
    void stop();

    // For tests: the clock the play is timed by, and the time until the
    // next wake (-1 when not running). update() does what a wake does.
    void setClock(Clock clock);
    int msToNextWake() const;
    void update();

signals:
    void frameChanged(int frame);
    void finished();

private:
    qint64 playTime() const { return _clock() - _startedAt; }
    void schedule();

    const int _frameCount;
    const int _frameTime;
    const qint64 _duration;
    // A wake this much before a frame's start counts as at its start.
    const int _early;
    Clock _clock;
    QTimer _timer;
    bool _running = false;
    quint64 _play = 0;     // counts starts: a receiver may stop and restart
    qint64 _startedAt = 0; // clock time of the play's time 0
    qint64 _nextWake = 0;  // play time of the next wake
    qint64 _time = 0;
    int _frame = -1;
};
