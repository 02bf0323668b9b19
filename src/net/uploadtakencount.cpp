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
