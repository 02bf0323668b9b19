#include "uploadtakencount.h"

#include "rate.h"

#include <utility>

void UploadTakenCount::setClock(Clock clock)
{
    _clock = std::move(clock);
}

qint64 UploadTakenCount::now() const
{
    return _clock ? _clock() : monotonicMs();
}

bool UploadTakenCount::acknowledged(qint64 bytes, qint64 bodyLength)
{
    if (bytes <= _acknowledged)
        return false;
    const qint64 t = now();
    if (_firstAt < 0)
        _firstAt = t;
    // The opening's rises come as fast as the buffers fill: they tell
    // nothing of how the stream flows later.
    if (_riseAt >= 0 && t - _firstAt >= kOpeningMs)
        noteGap(t - _riseAt);
    _riseAt = t;
    // What the server has read: what its buffer held before this rise.
    const qint64 read = _acknowledged;
    _acknowledged = bytes;
    const bool whole = bodyLength > 0 && bytes >= bodyLength;
    _paced = !whole && t - _firstAt >= kOpeningMs;
    _count = qMax(_count, _paced ? read : bytes);
    return true;
}

void UploadTakenCount::answered(qint64 bodyBytes)
{
    _acknowledged = qMax(_acknowledged, bodyBytes);
    _count = qMax(_count, bodyBytes);
    _paced = true;
}

void UploadTakenCount::noteGap(qint64 gap)
{
    _gaps[2] = _gaps[1];
    _gaps[1] = _gaps[0];
    _gaps[0] = qMax<qint64>(gap, 1);
}

qint64 UploadTakenCount::stillAfterMs() const
{
    // The shortest of the recent gaps: a stall that ended is no step of the
    // stream, and must not let the next one go untold for as long.
    qint64 shortest = 0;
    for (const qint64 gap : _gaps)
        if (gap > 0 && (shortest == 0 || gap < shortest))
            shortest = gap;
    return qMax(kStillMs, 2 * shortest);
}

bool UploadTakenCount::standsStill() const
{
    return _riseAt >= 0 && now() - _riseAt >= stillAfterMs();
}
