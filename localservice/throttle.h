#pragma once

#include <chrono>
#include <cstdint>

// Holds a byte stream to a rate: the bytes moved since the transfer began
// are due at its start plus bytes / rate, and the stream waits until then.
// Budgeted by the time since the start, never per chunk, so that neither
// the rounding of each wait nor the size of the chunks adds up to more than
// the rate.
class Throttle
{
public:
    using Clock = std::chrono::steady_clock;

    // bytesPerSecond <= 0: no limit.
    explicit Throttle(int64_t bytesPerSecond) : _rate(bytesPerSecond), _start(Clock::now()) {}

    bool limits() const { return _rate > 0; }
    int64_t rate() const { return _rate; }

    // When `bytes` (counted from the start) may have moved. A stream that
    // fell behind (a slow peer, a busy machine) catches up by no more than
    // kCatchUp: a pause never turns into a burst above the rate.
    Clock::time_point due(int64_t bytes)
    {
        if (!limits())
            return Clock::time_point();
        const auto at = _start + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(double(bytes) / double(_rate)));
        const auto now = Clock::now();
        if (now - at <= kCatchUp)
            return at;
        _start += (now - at) - kCatchUp;
        return now - kCatchUp;
    }

    static constexpr std::chrono::milliseconds kCatchUp{50};

private:
    int64_t _rate;
    Clock::time_point _start;
};
