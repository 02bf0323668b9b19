#pragma once

// Shared by the transfer benches: the rate of a sampled byte count over
// every 1 s window (for a shared limit) and the resident memory.

#include <QFile>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace BenchRate {

// (ms, bytes so far) in time order.
using Samples = std::vector<std::pair<qint64, qint64>>;

struct Windows
{
    double mean = 0; // KiB/s from the first byte to the last sample that moved
    double low = 0;  // the slowest 1 s window, KiB/s
    double high = 0; // the fastest
    bool valid = false;
};

// The windows that start at a sample and end at the first sample 1 s or
// more later, within [first byte, `until` ms] (until < 0: the last sample
// that moved).
inline Windows windows(const Samples& s, qint64 until = -1)
{
    Windows w;
    if (s.size() < 3)
        return w;
    size_t first = 0;
    while (first < s.size() && s[first].second == 0)
        ++first;
    first = first > 0 ? first - 1 : 0;
    size_t last = s.size() - 1;
    while (last > first && s[last - 1].second == s.back().second)
        --last;
    if (until >= 0)
        while (last > first && s[last].first > until)
            --last;
    if (last <= first)
        return w;
    w.low = 1e18;
    size_t j = first;
    for (size_t i = first; i <= last; ++i) {
        while (j <= last && s[j].first - s[i].first < 1000)
            ++j;
        if (j > last)
            break;
        const double rate = (s[j].second - s[i].second) / 1024.0 / ((s[j].first - s[i].first) / 1000.0);
        w.low = std::min(w.low, rate);
        w.high = std::max(w.high, rate);
        w.valid = true;
    }
    w.mean = (s[last].second - s[first].second) / 1024.0 / ((s[last].first - s[first].first) / 1000.0);
    return w;
}

// Prints "<prefix>-mean", "-window-min" and "-window-max" lines.
inline void print(const char* prefix, const Windows& w)
{
    if (!w.valid)
        return;
    std::printf("%s-mean %.1f\n%s-window-min %.1f\n%s-window-max %.1f\n", prefix, w.mean, prefix, w.low,
                prefix, w.high);
}

inline long statusKiB(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(strlen(key))).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Gives freed heap back and resets the high-water mark of the resident set
// (VmHWM), so that the next peak is the coming work's.
inline void resetPeak()
{
    malloc_trim(0);
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

} // namespace BenchRate
