#include "frametimeline.h"

#include <QElapsedTimer>

namespace {

// Frames being handed out, by any line, on this (the main) thread.
int handingOutFrame = 0;

qint64 monotonicMs()
{
    static const QElapsedTimer since = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return since.elapsed();
}

} // namespace

FrameTimeLine::FrameTimeLine(int frameCount, int frameTime, QObject* parent)
    : QObject(parent), _frameCount(qMax(1, frameCount)), _frameTime(qMax(1, frameTime)),
      _duration(qint64(_frameCount) * _frameTime), _early(qMin(2, _frameTime / 4)), _clock(monotonicMs)
{
    _timer.setSingleShot(true);
    _timer.setTimerType(Qt::PreciseTimer);
    connect(&_timer, &QTimer::timeout, this, &FrameTimeLine::update);
}

void FrameTimeLine::setClock(Clock clock)
{
    const qint64 time = _running ? playTime() : 0;
    _clock = clock ? std::move(clock) : Clock(monotonicMs);
    if (_running)
        _startedAt = _clock() - time;
}

int FrameTimeLine::msToNextWake() const
{
    if (!_running)
        return -1;
    return int(qBound<qint64>(0, _nextWake - playTime(), 0x7fffffff));
}

void FrameTimeLine::start()
{
    if (_running)
        return;
    if (_time >= _duration)
        _time = 0;
    _startedAt = _clock() - _time;
    _running = true;
    ++_play;
    _frame = -1; // the frame due is handed out at once, also on a resume
    if (handingOutFrame > 0) {
        // Started by a receiver of a frame (an item that ends at its frame
        // and is chosen again): the frame comes from the event loop, or a
        // package whose items all end at once would recurse without end.
        _nextWake = _time;
        _timer.start(0);
        return;
    }
    update();
}

void FrameTimeLine::stop()
{
    if (!_running)
        return;
    _running = false;
    _timer.stop();
    // Kept within the frame on show, so that a resume shows it for the rest
    // of its time.
    const qint64 frameEnd = qint64(qMax(0, _frame) + 1) * _frameTime;
    _time = qBound<qint64>(0, playTime(), frameEnd - 1);
}

void FrameTimeLine::update()
{
    if (!_running)
        return;
    const quint64 play = _play;
    const qint64 now = qMax<qint64>(0, playTime()) + _early;
    const bool end = now >= _duration;
    _time = end ? _duration : now - _early;
    const int frame = end ? _frameCount - 1 : int(now / _frameTime);
    if (frame != _frame) {
        _frame = frame;
        ++handingOutFrame;
        emit frameChanged(frame);
        --handingOutFrame;
        // A receiver may have stopped (or stopped and restarted) the play.
        if (!_running || play != _play)
            return;
    }
    if (end) {
        _running = false;
        _timer.stop();
        emit finished();
        return;
    }
    schedule();
}

void FrameTimeLine::schedule()
{
    _nextWake = qMin(_duration, qint64(_frame + 1) * _frameTime);
    _timer.start(int(qBound<qint64>(0, _nextWake - playTime(), 0x7fffffff)));
}
