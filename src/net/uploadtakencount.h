#pragma once

#include <QtGlobal>

#include <functional>

// What the server has taken of an upload's body, as far as its
// acknowledgements show, and whether that count marks the pace of its
// reading.
//
// What the server's kernel acknowledged may still wait in its receive
// buffer, unread: a server that reads at a low pace keeps a second of the
// stream or more there. That buffer gives the acknowledged count its shape:
// while the server reads, the count stands still; once the server has read
// what the buffer held, the buffer takes the next piece at once and the
// count rises by it. So a rise tells that the server has read what was
// acknowledged before it, and at each rise the count is that: what the
// server read by then, the same share of the stream at every rise. (Where
// the count rises at every look, the buffer never empties: the count is
// then what was acknowledged a look earlier, the same lag at every rise.)
//
// Two kinds of rises tell nothing of the server's reading, and their bytes
// count as acknowledged without marking its pace (paced() is false): those
// of a post's opening, which fill the server's empty buffer (and let it
// grow), and the last one, which hands the server the rest of the body (a
// shorter piece than the others: nothing more to send). The answer tells
// that the server has read the whole body and marks the pace again.
//
// The rises also tell whether the stream flows at all: a connection whose
// packets are lost, or a server that stopped reading, lets the count stand
// still while bytes wait on their way (standsStill()).
class UploadTakenCount
{
public:
    // Milliseconds of a monotonic clock.
    using Clock = std::function<qint64()>;

    // Tests give their own clock; the default is the monotonic clock.
    void setClock(Clock clock);

    // The peer has acknowledged `bytes` of the body of `bodyLength` bytes
    // (0 when not known) so far; a count that does not grow is ignored.
    // True when the count changed or marks the pace anew: a report is due.
    bool acknowledged(qint64 bytes, qint64 bodyLength);
    // The server answered after reading all `bodyBytes`: a report is due.
    void answered(qint64 bodyBytes);

    // Body bytes counted as taken.
    qint64 count() const { return _count; }
    // Whether the count's last report marks the pace of the server's
    // reading.
    bool paced() const { return _paced; }

    // How long a post's first acknowledged bytes count as filling the
    // buffers on the way: a new connection's receive buffer grows as the
    // server reads, and over a slow link its window opens in a few round
    // trips.
    static constexpr qint64 kOpeningMs = 2000;

    // The server has taken nothing for longer than its stream goes without
    // a rise while it flows (stillAfterMs()): its connection stalls, or it
    // stopped reading. Only asked while bytes wait on their way (the caller
    // knows that); a post that has had nothing acknowledged yet still
    // connects and does not stand still.
    bool standsStill() const;
    // How long the stream may go without a rise before it stands still:
    // kStillMs, or twice its shortest of the last gaps between rises after
    // the opening where those are longer. A server that reads slowly
    // through a large buffer takes bytes in steps (its window reopens only
    // once much of the buffer is free: at 30 kB/s on loopback every four
    // seconds); such a stream flows, and only a gap well beyond its steps
    // is a stall.
    qint64 stillAfterMs() const;

    // A few seconds: a stream that flows lets the acknowledged count rise
    // several times a second (the count is looked at every 100 ms), and a
    // lost packet is sent again within a second or two; so a stream that
    // flows does not go this long without a rise, and the first seconds of
    // a post, which fill the buffers on the way, rise all the time. It is
    // short against the stall time-out (the connection time-out, 20 s by
    // default), so that the stall is told long before the try ends.
    static constexpr qint64 kStillMs = 3000;

private:
    qint64 now() const;
    void noteGap(qint64 gap);

    Clock _clock;
    qint64 _acknowledged = 0;
    qint64 _count = 0;
    // When the first bytes were acknowledged and when the count last
    // rose; -1 before.
    qint64 _firstAt = -1;
    qint64 _riseAt = -1;
    // The last gaps between rises after the opening, the newest first; 0
    // where none was seen yet.
    qint64 _gaps[3] = {0, 0, 0};
    bool _paced = false;
};
