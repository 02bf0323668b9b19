#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

// Readers of the HTTP fields that the transfer code judges: the status line
// and header lines of an answer, byte ranges asked for and answered, and
// redirect targets. They take outside bytes as they come and never trust a
// number they did not check.
namespace HttpFields {

// A decimal number of digits only (no sign, no blanks), without overflow.
bool parseDecimal(const QByteArray& text, qint64* value);

// The Range header of a request: "bytes=F-L", "bytes=F-" (last -1) or the
// suffix form "bytes=-N" (first -1, suffix N).
struct RangeRequest
{
    qint64 first = -1;
    qint64 last = -1;
    qint64 suffix = -1;
};
bool parseRangeRequest(const QByteArray& value, RangeRequest* range);

// The Content-Range header of a 206 answer: "bytes F-L/T" or "bytes F-L/*"
// (total -1). Valid only when F <= L and, with a total, L < T.
struct ContentRange
{
    qint64 first = -1;
    qint64 last = -1;
    qint64 total = -1;
};
bool parseContentRange(const QByteArray& value, ContentRange* range);

// The target of a Location header seen from the URL that answered. A
// target is refused (empty URL, reason set) unless it is a valid http or
// https address with a host: a server must never make a download read local
// files or talk another protocol.
QUrl redirectTarget(const QUrl& from, const QByteArray& location, QString* refusal);

} // namespace HttpFields

// The head of an HTTP answer (status line and header lines), read one line
// at a time as the lines arrive. Header names are kept as received and
// looked up in any letter case; a repeated name keeps its last value.
// Interim answers (1xx) before it are read and left aside, as HTTP says; an
// unasked switch of protocols (101) fails.
class HttpResponseHead
{
public:
    enum Result { NeedMore, Complete, Failed };

    // Bounds of the header block; a longer block fails the answer.
    static constexpr int MaxBytes = 64 * 1024;
    static constexpr int MaxLines = 100;

    // One line with its line end (or without). After Complete or Failed
    // further lines are not taken.
    Result addLine(const QByteArray& line);
    // Bytes waiting for a line end: more than the bounds leave fails.
    Result checkPending(qint64 pendingBytes);
    // Feeds a whole block split at "\n" (for tests and the fuzzer).
    Result parse(const QByteArray& block);

    Result state() const { return _state; }
    int statusCode() const { return _status; }
    // Interim answers left aside before this head.
    int interimCount() const { return _interim; }
    QString errorText() const { return _errorText; }
    QByteArray value(const QByteArray& name) const;
    bool has(const QByteArray& name) const;
    // Names as received, in the order they first came.
    QList<QByteArray> names() const;
    // The Content-Length as a number; -1 when missing or not a number.
    qint64 contentLength() const;

private:
    Result fail(const QString& text);

    Result _state = NeedMore;
    int _status = 0;
    // Lines of all heads, and of the head being read.
    int _lines = 0;
    int _headLines = 0;
    int _interim = 0;
    qint64 _bytes = 0;
    QString _errorText;
    // By lower-case name: (name as received, value).
    QHash<QByteArray, QPair<QByteArray, QByteArray>> _headers;
    QList<QByteArray> _order;
};
