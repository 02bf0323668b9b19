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

private:
    qint64 now() const;

    Clock _clock;
    qint64 _acknowledged = 0;
    qint64 _count = 0;
    // When the first bytes were acknowledged; -1 before.
    qint64 _firstAt = -1;
    bool _paced = false;
};
