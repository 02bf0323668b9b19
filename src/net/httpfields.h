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

// The target of a request line for `url`: its path percent-encoded ("/" when
// empty), and its query when asked for. Decoded, a "%0D%0A" would end the
// request line and let the address add header lines of its own.
QByteArray requestTarget(const QUrl& url, bool withQuery);
// The Host header for `url`: the host (an IPv6 address in brackets) and the
// port unless it is the scheme's default.
QByteArray hostHeader(const QUrl& url, int defaultPort);
// A header name or value that would break out of its line (CR, LF or NUL).
bool breaksHeaderLine(const QByteArray& text);
// A comma-separated header value (Connection, ...) names the token, in any
// letter case.
bool hasToken(const QByteArray& list, const QByteArray& token);

// A validator that a later request may send as its If-Range, to be answered
// with the range only while the file is the one it names: the answer's entity
// tag when it is strong, else its Last-Modified date where the same answer's
// Date is at least kStrongDateSeconds after it. Empty for none: a weak tag
// ("W/") says nothing of the bytes; a date nearer its answer's Date, later
// than it, or without one, may be shared by two versions of the file written
// within one second (a file still being written, or written again as it was
// served); and a value from outside that could not go into a header line as
// it stands (over kMaxValidatorBytes, anything but printable ASCII, a tag
// without its quotes, a date not in the form HTTP writes dates) is none
// either.
constexpr int kMaxValidatorBytes = 256;
constexpr qint64 kStrongDateSeconds = 60;
QByteArray rangeValidator(const QByteArray& etag, const QByteArray& lastModified, const QByteArray& date);
// The answer names a Last-Modified in HTTP's form that is no validator by its
// Date (rangeValidator), and no strong tag: its bytes cannot be asked for again
// under a condition that tells two versions of the file apart.
bool namesWeakDate(const QByteArray& etag, const QByteArray& lastModified, const QByteArray& date);
// The seconds since 1970 of a date as HTTP writes it ("Sun, 06 Nov 1994
// 08:49:37 GMT"); false for anything else, a day the month does not have
// included.
bool parseHttpDate(const QByteArray& date, qint64* seconds);
// A validator as rangeValidator gives one (say, read back from a file).
bool isRangeValidator(const QByteArray& value);
// Whether an answer's own validators name the file of the kept one, or
// another file: its tag (or its date, for a kept date) is the kept one, or
// differs from it. An answer that names none of that kind does neither.
bool namesSameFile(const QByteArray& kept, const QByteArray& etag, const QByteArray& lastModified);
bool namesOtherFile(const QByteArray& kept, const QByteArray& etag, const QByteArray& lastModified);
// The media type of a Content-Type value, without its parameters, in lower
// case and trimmed ("multipart/byteranges" for "Multipart/ByteRanges; b=x").
QByteArray mediaType(const QByteArray& contentType);

// The standard reason phrase of a status ("No Content" for 204); empty for
// a status without one.
QByteArray standardReason(int status);
// "204 No Content": the status with the server's own phrase when it gave a
// readable one (printable ASCII, cut to a sensible length), else the
// standard one.
QString statusText(int status, const QString& serverPhrase);

} // namespace HttpFields

// The head of an HTTP answer (status line and header lines), read one line
// at a time as the lines arrive. Header names are kept as received and
// looked up in any letter case; a repeated name keeps its last value, but a
// Content-Length repeated with another value fails the answer: which one
// frames the body would be a guess.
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
    // "HTTP/1.1" as the status line named it, and its reason phrase.
    QByteArray version() const { return _version; }
    QByteArray reasonPhrase() const { return _reason; }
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
    QByteArray _version;
    QByteArray _reason;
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

// The body of an answer as it comes off a connection, framed as its head
// says: by its Content-Length, in chunks, or until the connection closes.
// A length or chunk size that is not a plain number, two framings at once, a
// transfer coding other than chunked, or a body past the bound fail the
// answer; the server's numbers decide nothing before they are checked.
class HttpBodyReader
{
public:
    enum Result { NeedMore, Complete, Failed };
    enum Framing { NoBody, ByLength, Chunked, ByClose };

    // Bound of a body unless the owner names another.
    static constexpr qint64 DefaultMaxBytes = qint64(64) << 20;
    // Bound of a chunk-size line and of each trailer line.
    static constexpr int MaxLineBytes = 4096;

    explicit HttpBodyReader(qint64 maxBytes = DefaultMaxBytes) : _max(maxBytes) {}

    // Judges the framing of the answer `head` to a request of `method`.
    Result start(const HttpResponseHead& head, const QByteArray& method);
    // Takes what it can from `data` at `*offset` on (advancing it past the
    // bytes it used) and appends the body bytes to `body`. An unfinished
    // line is left in `data` until more comes.
    Result feed(const QByteArray& data, int* offset, QByteArray* body);
    // The connection closed: that ends a body framed by the close and fails
    // any other that is not complete.
    Result closed();

    Result state() const { return _state; }
    Framing framing() const { return _framing; }
    QString errorText() const { return _errorText; }
    // Body bytes taken so far (without the chunks' framing).
    qint64 received() const { return _received; }

private:
    enum Step { ChunkSize, ChunkData, ChunkEnd, Trailer };
    Result fail(const QString& text);
    Result feedChunked(const QByteArray& data, int* offset, QByteArray* body);

    qint64 _max;
    Result _state = NeedMore;
    Framing _framing = NoBody;
    Step _step = ChunkSize;
    qint64 _length = -1;   // ByLength: the whole body
    qint64 _chunkLeft = 0; // Chunked: bytes of the chunk still to come
    qint64 _received = 0;
    int _trailerLines = 0;
    QString _errorText;
};
