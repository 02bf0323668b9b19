/*
 * Parses and builds the HTTP pieces the direct client needs: byte ranges, Content-Range values,
 * redirect targets, request targets, Host values, dates and range validators. HttpResponseHead
 * takes the status line and header lines one at a time, passing over interim 1xx heads, under byte
 * and line bounds. HttpBodyReader is started from a complete head and the request method, which
 * pick a framing: none, by length, chunked, or until close. It is then fed raw bytes through an
 * offset it advances and appends the decoded body bytes. closed() settles an answer that ends with
 * its connection.
 */
#include "httpfields.h"

#include <QCoreApplication>
#include <QDate>

#include <limits>

namespace HttpFields {

// Accepts only ASCII digits, with no sign or blanks, so callers trim first. An empty text fails,
// and *value is written only on success.
bool parseDecimal(const QByteArray& text, qint64* value)
{
    if (text.isEmpty())
        return false;
    qint64 v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        const int digit = c - '0';
        // Checks before multiplying that v * 10 + digit stays within qint64. With v =
        // 922337203685477580 the digit 8 fails, because the bound (max - 8) / 10 is
        // 922337203685477579, while the digit 7 passes and gives max exactly.
        if (v > (std::numeric_limits<qint64>::max() - digit) / 10)
            return false;
        v = v * 10 + digit;
    }
    *value = v;
    return true;
}

namespace {

// "bytes" followed by sep, case-insensitive, blanks around sep allowed; the
// rest after it, trimmed.
bool afterUnit(const QByteArray& value, char sep, QByteArray* rest)
{
    const QByteArray v = value.trimmed();
    // The unit is matched case-insensitively on its first five bytes, so "Bytes=0-9" passes, while
    // "bytesx=0-9" fails later because its rest does not start with the separator.
    if (v.size() < 5 || qstrnicmp(v.constData(), "bytes", 5) != 0)
        return false;
    QByteArray r = v.mid(5);
    const QByteArray trimmed = r.trimmed();
    // With '=' the separator may have blanks on either side, as in "bytes = 0-99", and the text
    // after it is trimmed.
    if (sep != ' ') {
        if (!trimmed.startsWith(sep))
            return false;
        *rest = trimmed.mid(1).trimmed();
        return true;
    }
    // The unit and the range are parted by blanks.
    if (r.isEmpty() || (r.at(0) != ' ' && r.at(0) != '\t'))
        return false;
    *rest = trimmed;
    return true;
}

// "A-B" with blanks allowed around the dash; an empty side gives -1.
bool splitDash(const QByteArray& text, qint64* a, qint64* b)
{
    // Splits at the first dash. "0-5,10-20" leaves "5,10-20" on the right, which parseDecimal
    // refuses. "-500" gives a = -1, b = 500, and "5-" gives a = 5, b = -1.
    const int dash = text.indexOf('-');
    if (dash < 0)
        return false;
    const QByteArray left = text.left(dash).trimmed();
    const QByteArray right = text.mid(dash + 1).trimmed();
    *a = -1;
    *b = -1;
    // Neither side can be negative once parsed, so -1 only ever means an empty side.
    if (!left.isEmpty() && !parseDecimal(left, a))
        return false;
    if (!right.isEmpty() && !parseDecimal(right, b))
        return false;
    return true;
}

} // namespace

bool parseRangeRequest(const QByteArray& value, RangeRequest* range)
{
    QByteArray rangeText;
    if (!afterUnit(value, '=', &rangeText))
        return false;
    qint64 a = -1, b = -1;
    if (!splitDash(rangeText, &a, &b))
        return false;
    RangeRequest r;
    // A missing first position is the suffix form: "bytes=-500" asks for the last 500 bytes, while
    // "-0" and a lone "-" are refused.
    if (a < 0) {
        if (b <= 0)
            return false;
        r.suffix = b;
    } else {
        // An open end keeps last at -1, as in "bytes=100-"; a last before the first, as in
        // "bytes=500-499", is refused.
        if (b >= 0 && b < a)
            return false;
        r.first = a;
        r.last = b;
    }
    *range = r;
    return true;
}

bool parseContentRange(const QByteArray& value, ContentRange* range)
{
    QByteArray rangeText;
    if (!afterUnit(value, ' ', &rangeText))
        return false;
    const int slash = rangeText.indexOf('/');
    if (slash < 0)
        return false;
    const QByteArray totalText = rangeText.mid(slash + 1).trimmed();
    ContentRange r;
    // A total of "*" leaves r.total as the type sets it, and the bound against the total below is
    // checked only for a non-negative total.
    if (totalText != "*" && !parseDecimal(totalText, &r.total))
        return false;
    if (!splitDash(rangeText.left(slash), &r.first, &r.last))
        return false;
    // Both sides must be present: a missing first is -1, and a missing last is -1 and so below any
    // first.
    if (r.first < 0 || r.last < r.first)
        return false;
    // The last position must lie inside the total, so "bytes 0-1000/1000" is refused.
    if (r.total >= 0 && r.last >= r.total)
        return false;
    *range = r;
    return true;
}

QUrl redirectTarget(const QUrl& from, const QByteArray& location, QString* refusal)
{
    // TolerantMode lets a Location with stray characters still parse, and a relative reference
    // such as "../b" is resolved against the URL that answered.
    const QUrl relative = QUrl::fromEncoded(location.trimmed(), QUrl::TolerantMode);
    const QUrl target = from.resolved(relative);
    const QString scheme = target.scheme().toLower();
    // Only http and https targets with a host are followed. Anything else yields an empty QUrl
    // and, when refusal is given, a message naming the target's scheme.
    if (!relative.isValid() || !target.isValid() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || target.host().isEmpty()) {
        if (refusal)
            *refusal =
                QCoreApplication::translate("NetFile", "Redirect to an unsupported location refused: %1")
                    .arg(target.scheme());
        return QUrl();
    }
    return target;
}

QByteArray requestTarget(const QUrl& url, bool withQuery)
{
    // The path goes out percent-encoded as Latin-1; an empty path, as in a bare host URL, becomes
    // "/".
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    // The query is appended only when withQuery asks for it.
    if (withQuery && url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    return target;
}

QByteArray hostHeader(const QUrl& url, int defaultPort)
{
    QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
    // A host containing ':' is an IPv6 literal and takes brackets, so that URL on port 8080 with
    // default port 80 gives "[::1]:8080".
    if (host.contains(':'))
        host = '[' + host + ']';
    // url.port() returns defaultPort when the URL names no port, and the port is written only when
    // it differs from that default.
    const int port = url.port(defaultPort);
    if (port != defaultPort)
        host += ':' + QByteArray::number(port);
    return host;
}

bool hasToken(const QByteArray& list, const QByteArray& token)
{
    // Matches whole comma-separated items, trimmed and in any letter case: "keep-alive, Upgrade"
    // holds "upgrade" but not "up".
    const QList<QByteArray> items = list.split(',');
    for (const QByteArray& item : items) {
        if (item.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QByteArray standardReason(int status)
{
    static const struct
    {
        int status;
        const char* reason;
    } reasons[] = {{100, "Continue"},
                   {101, "Switching Protocols"},
                   {200, "OK"},
                   {201, "Created"},
                   {202, "Accepted"},
                   {203, "Non-Authoritative Information"},
                   {204, "No Content"},
                   {205, "Reset Content"},
                   {206, "Partial Content"},
                   {300, "Multiple Choices"},
                   {301, "Moved Permanently"},
                   {302, "Found"},
                   {303, "See Other"},
                   {304, "Not Modified"},
                   {305, "Use Proxy"},
                   {307, "Temporary Redirect"},
                   {308, "Permanent Redirect"},
                   {400, "Bad Request"},
                   {401, "Unauthorized"},
                   {402, "Payment Required"},
                   {403, "Forbidden"},
                   {404, "Not Found"},
                   {405, "Method Not Allowed"},
                   {406, "Not Acceptable"},
                   {407, "Proxy Authentication Required"},
                   {408, "Request Timeout"},
                   {409, "Conflict"},
                   {410, "Gone"},
                   {411, "Length Required"},
                   {412, "Precondition Failed"},
                   {413, "Content Too Large"},
                   {414, "URI Too Long"},
                   {415, "Unsupported Media Type"},
                   {416, "Range Not Satisfiable"},
                   {417, "Expectation Failed"},
                   {429, "Too Many Requests"},
                   {500, "Internal Server Error"},
                   {501, "Not Implemented"},
                   {502, "Bad Gateway"},
                   {503, "Service Unavailable"},
                   {504, "Gateway Timeout"},
                   {505, "HTTP Version Not Supported"}};
    // A linear search over the table; a status not listed gives an empty array.
    for (const auto& r : reasons)
        if (r.status == status)
            return r.reason;
    return QByteArray();
}

QString statusText(int status, const QString& serverPhrase)
{
    // The server's words only where they can be shown as they are: a phrase
    // of control bytes or of another encoding says nothing readable.
    QString phrase = serverPhrase.trimmed();
    // Only bytes from 0x20 to 0x7e count as readable, and a single character outside that range
    // discards the whole phrase.
    bool readable = !phrase.isEmpty();
    for (const QChar ch : qAsConst(phrase))
        if (ch.unicode() < 0x20 || ch.unicode() > 0x7e)
            readable = false;
    // An unreadable phrase falls back to the table, and a long readable one is cut to 80
    // characters plus "...".
    if (!readable)
        phrase = QString::fromLatin1(standardReason(status));
    else if (phrase.size() > 80)
        phrase = phrase.left(80) + QStringLiteral("...");
    // With neither a readable phrase nor a table entry only the number remains, so 599 with an
    // empty phrase gives "599".
    return phrase.isEmpty() ? QString::number(status) : QString::number(status) + QLatin1Char(' ') + phrase;
}

namespace {

// A strong entity tag: its opaque text in double quotes, of the characters
// HTTP allows there (printable ASCII but the quote).
bool isStrongTag(const QByteArray& tag)
{
    // The quotes count toward kMaxValidatorBytes, and a weak tag with the W/ prefix fails the
    // leading-quote check.
    if (tag.size() < 2 || tag.size() > kMaxValidatorBytes || !tag.startsWith('"') || !tag.endsWith('"'))
        return false;
    // Only the bytes between the quotes are checked, so two quotes around empty text are accepted.
    for (int i = 1; i + 1 < tag.size(); ++i) {
        const char c = tag.at(i);
        if (c < 0x21 || c > 0x7e || c == '"')
            return false;
    }
    return true;
}

// A date as HTTP writes it: "Sun, 06 Nov 1994 08:49:37 GMT".
bool isHttpDate(const QByteArray& date)
{
    static const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Fixed positions: weekday at 0-2, ", " at 3-4, day at 5-6, month at 8-10, year at 12-15, hour
    // at 17-18, minute at 20-21, second at 23-24, and " GMT" at 25-28, 29 bytes in all.
    if (date.size() != 29)
        return false;
    const auto oneOf = [&date](int at, const char* const* names, int count) {
        for (int i = 0; i < count; ++i)
            if (qstrncmp(date.constData() + at, names[i], 3) == 0)
                return true;
        return false;
    };
    // Only an upper bound is checked, so a day of 00, or 31 in a short month, passes here and is
    // left to the QDate check in parseHttpDate.
    const auto digits = [&date](int at, int count, int most) {
        int v = 0;
        for (int i = at; i < at + count; ++i) {
            if (date.at(i) < '0' || date.at(i) > '9')
                return false;
            v = v * 10 + (date.at(i) - '0');
        }
        return v <= most;
    };
    // The weekday must be one of the seven names but is not compared with the date beside it.
    return oneOf(0, days, 7) && date.mid(3, 2) == ", " && digits(5, 2, 31) && date.at(7) == ' ' &&
           oneOf(8, months, 12) && date.at(11) == ' ' && digits(12, 4, 9999) && date.at(16) == ' ' &&
           digits(17, 2, 23) && date.at(19) == ':' && digits(20, 2, 59) && date.at(22) == ':' &&
           digits(23, 2, 60) && date.mid(25) == " GMT";
}

} // namespace

bool parseHttpDate(const QByteArray& text, qint64* seconds)
{
    const QByteArray date = text.trimmed();
    if (!isHttpDate(date))
        return false;
    static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    // isHttpDate has already matched a known month name, so indexOf finds it at a multiple of
    // three: "Nov" at 30 gives 30 / 3 + 1 = 11. The raw data spans 36 bytes, without the
    // terminating null.
    const int month = int(QByteArray::fromRawData(months, 36).indexOf(date.mid(8, 3))) / 3 + 1;
    const QDate day(date.mid(12, 4).toInt(), month, date.mid(5, 2).toInt());
    // QDate refuses days a month lacks, such as 31 Feb, which the format check let through. The
    // sum below subtracts Julian day 2440588, so the result counts seconds from the Unix epoch in
    // UTC.
    if (!day.isValid())
        return false;
    // A leap second (":60") counts as the second after ":59".
    *seconds = day.toJulianDay() * 86400 - qint64(2440588) * 86400 + date.mid(17, 2).toInt() * 3600 +
               date.mid(20, 2).toInt() * 60 + date.mid(23, 2).toInt();
    return true;
}

namespace {

// A Last-Modified that tells versions of the file apart: its answer's Date
// is a minute or more after it, so a file written again later gets another
// one. A date nearer (or later), or an answer without a Date, may name the
// file as it was within that second and as it is after it.
bool isStrongDate(const QByteArray& lastModified, const QByteArray& date)
{
    // Both dates must parse, so an answer without a valid Date never yields a strong
    // Last-Modified, however old the file.
    qint64 modified = 0, answered = 0;
    return parseHttpDate(lastModified, &modified) && parseHttpDate(date, &answered) &&
           answered - modified >= kStrongDateSeconds;
}

} // namespace

QByteArray rangeValidator(const QByteArray& etag, const QByteArray& lastModified, const QByteArray& date)
{
    // A strong ETag wins over Last-Modified. Without one, Last-Modified serves only when
    // isStrongDate holds, and an empty result means the answer offers no validator.
    const QByteArray tag = etag.trimmed();
    if (isStrongTag(tag))
        return tag;
    const QByteArray modified = lastModified.trimmed();
    return isStrongDate(modified, date) ? modified : QByteArray();
}

bool namesWeakDate(const QByteArray& etag, const QByteArray& lastModified, const QByteArray& date)
{
    // True for an answer whose only validator is a well-formed Last-Modified that is too close to
    // its Date. It is false for an answer with no usable validator at all.
    return !isStrongTag(etag.trimmed()) && isHttpDate(lastModified.trimmed()) &&
           !isStrongDate(lastModified, date);
}

bool isRangeValidator(const QByteArray& value)
{
    // Checks the value as given, without trimming, against either form of validator.
    return isStrongTag(value) || isHttpDate(value);
}

namespace {

// The answer's validator of the kept one's kind: a kept tag is compared with
// the answer's tag only, a kept date with its date only (a server may send
// the one without the other).
QByteArray ofKind(const QByteArray& kept, const QByteArray& etag, const QByteArray& lastModified)
{
    // A kept value starting with a quote is a tag; anything else is a date.
    return kept.startsWith('"') ? etag.trimmed() : lastModified.trimmed();
}

} // namespace

bool namesSameFile(const QByteArray& kept, const QByteArray& etag, const QByteArray& lastModified)
{
    // An empty kept validator never matches.
    return !kept.isEmpty() && ofKind(kept, etag, lastModified) == kept;
}

bool namesOtherFile(const QByteArray& kept, const QByteArray& etag, const QByteArray& lastModified)
{
    // Needs the answer to carry a validator of the same kind. When the answer lacks one, it names
    // neither the same file nor another, and both this and namesSameFile return false.
    const QByteArray own = ofKind(kept, etag, lastModified);
    return !kept.isEmpty() && !own.isEmpty() && own != kept;
}

QByteArray mediaType(const QByteArray& contentType)
{
    // Parameters after ';' are dropped and the type lowercased: "Text/HTML; charset=utf-8" gives
    // "text/html".
    const int semicolon = contentType.indexOf(';');
    return (semicolon < 0 ? contentType : contentType.left(semicolon)).trimmed().toLower();
}

bool breaksHeaderLine(const QByteArray& text)
{
    // A CR, LF or NUL in a value would end or split the header line it is written into.
    return text.contains('\r') || text.contains('\n') || text.contains('\0');
}

} // namespace HttpFields

// --- the head of an answer ----------------------------------------------------

HttpResponseHead::Result HttpResponseHead::fail(const QString& text)
{
    // Failed is final: addLine and checkPending return it unchanged on every later call.
    _state = Failed;
    _errorText = text;
    return _state;
}

HttpResponseHead::Result HttpResponseHead::checkPending(qint64 pendingBytes)
{
    // Only a head still in progress is bounded. The bytes of complete lines plus an unfinished
    // line must fit MaxBytes, so one endless line fails before its line end comes.
    if (_state == NeedMore && _bytes + pendingBytes > MaxBytes)
        return fail(QCoreApplication::translate("DirectNetworkReply", "Response header block too long"));
    return _state;
}

HttpResponseHead::Result HttpResponseHead::addLine(const QByteArray& raw)
{
    if (_state != NeedMore)
        return _state;
    // The raw size, line end included, counts toward the bound.
    _bytes += raw.size();
    ++_lines;
    if (_bytes > MaxBytes || _lines > MaxLines)
        return fail(QCoreApplication::translate("DirectNetworkReply", "Response header block too long"));
    const QByteArray line = raw.trimmed();
    // _headLines is the line index within the current head. It is reset after an interim head, so
    // the next line is read as a status line again.
    if (_headLines++ == 0) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // "HTTP/1.0 200" without a reason phrase is a valid status line.
        if (fields.size() >= 3 || (fields.size() == 2 && fields.first().startsWith("HTTP/"))) {
            bool ok = false;
            // A status that is not a number is stored as 0, and such a head later completes with
            // status 0 rather than being taken as interim.
            const int status = fields.at(1).toInt(&ok);
            _status = ok ? status : 0;
            _version = fields.first();
            // The reason is the fields after the status, joined by single blanks, since
            // simplified() collapsed runs of whitespace.
            _reason = fields.mid(2).join(' ');
            return _state;
        }
        return fail(QCoreApplication::translate("DirectNetworkReply", "Invalid status line"));
    }
    // The empty line ends a head; lines are trimmed, so a lone CR LF counts as empty.
    if (line.isEmpty()) {
        if (_status >= 100 && _status <= 199) {
            // Nothing was asked that would switch the connection to another
            // protocol.
            if (_status == 101)
                return fail(QCoreApplication::translate("DirectNetworkReply",
                                                        "The server switched protocols unasked"));
            // An interim answer (100 Continue, 103 Early Hints): the answer
            // itself follows on the same connection. The bounds count every
            // head, so an endless row of them fails.
            ++_interim;
            _status = 0;
            _headLines = 0;
            _headers.clear();
            _order.clear();
            return _state;
        }
        _state = Complete;
        return _state;
    }
    const int colon = line.indexOf(':');
    if (colon < 0)
        return _state; // no header line: skipped
    const QByteArray name = line.left(colon).trimmed();
    if (name.isEmpty())
        return _state;
    const QByteArray key = name.toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    // A repeated header replaces the earlier value. The exception is Content-Length, where
    // differing values fail the head; the same value repeated is accepted.
    if (key == "content-length" && _headers.contains(key) && _headers.value(key).second != value)
        return fail(QCoreApplication::translate("DirectNetworkReply",
                                                "The answer names two different lengths of its body"));
    // _order keeps the first position of each name, while the stored spelling and value come from
    // the latest line.
    if (!_headers.contains(key))
        _order.append(key);
    _headers.insert(key, qMakePair(name, value));
    return _state;
}

HttpResponseHead::Result HttpResponseHead::parse(const QByteArray& block)
{
    int from = 0;
    // Lines are taken from the start of block on each call, and the loop stops at the end of the
    // head, so bytes after the blank line are not looked at here.
    while (_state == NeedMore && from < block.size()) {
        const int nl = block.indexOf('\n', from);
        // An incomplete last line is not consumed; it only counts against the byte bound.
        if (nl < 0)
            return checkPending(block.size() - from);
        addLine(block.mid(from, nl + 1 - from));
        from = nl + 1;
    }
    return _state;
}

QByteArray HttpResponseHead::value(const QByteArray& name) const
{
    // Looked up by the lowercased name; a missing header gives an empty array.
    return _headers.value(name.toLower()).second;
}

bool HttpResponseHead::has(const QByteArray& name) const
{
    return _headers.contains(name.toLower());
}

QList<QByteArray> HttpResponseHead::names() const
{
    QList<QByteArray> list;
    list.reserve(_order.size());
    // Names come in order of first appearance, each in the spelling of its latest line.
    for (const QByteArray& key : _order)
        list.append(_headers.value(key).first);
    return list;
}

qint64 HttpResponseHead::contentLength() const
{
    qint64 length = -1;
    // An absent, blank or non-decimal length gives -1, the same as no length.
    if (!HttpFields::parseDecimal(value("Content-Length").trimmed(), &length))
        return -1;
    return length;
}

// --- the body of an answer ------------------------------------------------------

namespace {

QString bodyText(const char* text)
{
    return QCoreApplication::translate("HttpBodyReader", text);
}

// A line ending at `\n` from `from` on, without its line end; false while
// the line end has not come.
bool takeLine(const QByteArray& data, int* offset, QByteArray* line)
{
    // On success *offset moves past the LF; while the LF is missing, neither *offset nor *line
    // changes.
    const int nl = data.indexOf('\n', *offset);
    if (nl < 0)
        return false;
    int end = nl;
    // A CR before the LF is dropped, so both CR LF and a bare LF end a line.
    if (end > *offset && data.at(end - 1) == '\r')
        --end;
    *line = data.mid(*offset, end - *offset);
    *offset = nl + 1;
    return true;
}

// A chunk size: hexadecimal digits only, without overflow.
bool parseHex(const QByteArray& text, qint64* value)
{
    // At most fifteen hex digits keep v below 16^15 = 2^60, well inside qint64, so no per-digit
    // overflow check is needed.
    if (text.isEmpty() || text.size() > 15)
        return false;
    qint64 v = 0;
    for (const char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        v = v * 16 + digit;
    }
    *value = v;
    return true;
}

} // namespace

HttpBodyReader::Result HttpBodyReader::fail(const QString& text)
{
    _state = Failed;
    _errorText = text;
    return _state;
}

HttpBodyReader::Result HttpBodyReader::start(const HttpResponseHead& head, const QByteArray& method)
{
    const int status = head.statusCode();
    // HEAD, 204 and 304 answers carry no body whatever their headers say, and they complete at
    // once.
    if (method == "HEAD" || status == 204 || status == 304) {
        _framing = NoBody;
        return _state = Complete;
    }
    const bool hasLength = head.has("Content-Length");
    if (head.has("Transfer-Encoding")) {
        // Only exactly "identity" or "chunked" is understood, so a list such as "gzip, chunked" is
        // refused below.
        const QByteArray coding = head.value("Transfer-Encoding").trimmed().toLower();
        // "identity" falls through to Content-Length framing or to reading until close.
        if (coding != "identity") {
            // Both framings at once let the two ends of a connection read
            // different bodies.
            if (hasLength)
                return fail(bodyText("The answer names both a length and a transfer coding"));
            if (coding != "chunked")
                return fail(bodyText("The answer came in a transfer coding that is not understood (%1)")
                                .arg(QString::fromLatin1(coding.left(100))));
            _framing = Chunked;
            _step = ChunkSize;
            return _state = NeedMore;
        }
    }
    if (hasLength) {
        qint64 length = -1;
        if (!HttpFields::parseDecimal(head.value("Content-Length").trimmed(), &length))
            return fail(bodyText("The answer's length is not a number"));
        // A declared length beyond _max fails before any body byte is read.
        if (length > _max)
            return fail(bodyText("The answer is longer than %1 bytes").arg(_max));
        _framing = ByLength;
        _length = length;
        // A zero length completes at once, since no data is needed to finish it.
        return _state = length == 0 ? Complete : NeedMore;
    }
    // With neither framing header, the body runs until the connection closes, and closed()
    // completes it.
    _framing = ByClose;
    return _state = NeedMore;
}

HttpBodyReader::Result HttpBodyReader::feed(const QByteArray& data, int* offset, QByteArray* body)
{
    // A Complete or Failed reader takes no more bytes and leaves *offset unchanged.
    if (_state != NeedMore)
        return _state;
    if (_framing == Chunked)
        return feedChunked(data, offset, body);
    // By length, bytes past the body stay unread after *offset. Until close, everything is taken
    // as long as the total stays within _max.
    qint64 take = data.size() - *offset;
    if (_framing == ByLength)
        take = qMin(take, _length - _received);
    else if (_received + take > _max)
        return fail(bodyText("The answer is longer than %1 bytes").arg(_max));
    body->append(data.constData() + *offset, int(take));
    *offset += int(take);
    _received += take;
    if (_framing == ByLength && _received == _length)
        _state = Complete;
    return _state;
}

HttpBodyReader::Result HttpBodyReader::feedChunked(const QByteArray& data, int* offset, QByteArray* body)
{
    while (_state == NeedMore && *offset < data.size()) {
        if (_step == ChunkData) {
            // Chunk data may span calls; _chunkLeft carries the rest of the chunk into the next
            // call.
            const qint64 take = qMin<qint64>(_chunkLeft, data.size() - *offset);
            body->append(data.constData() + *offset, int(take));
            *offset += int(take);
            _chunkLeft -= take;
            _received += take;
            if (_chunkLeft == 0)
                _step = ChunkEnd;
            continue;
        }
        QByteArray line;
        if (!takeLine(data, offset, &line)) {
            // Room for the carriage return before the line end.
            if (data.size() - *offset > MaxLineBytes + 1)
                return fail(bodyText("A line of the chunked answer is too long"));
            return _state;
        }
        // A complete line is bounded too, after its CR has been stripped.
        if (line.size() > MaxLineBytes)
            return fail(bodyText("A line of the chunked answer is too long"));
        switch (_step) {
        case ChunkSize: {
            // Extensions after ";" are allowed and mean nothing to us.
            const int semicolon = line.indexOf(';');
            const QByteArray digits = (semicolon < 0 ? line : line.left(semicolon)).trimmed();
            qint64 size = 0;
            if (!parseHex(digits, &size))
                return fail(bodyText("A chunk size of the answer is not a number"));
            // Compared as size > _max - _received so the sum cannot overflow. A zero size ends the
            // data and leads to the trailer.
            if (size > _max - _received)
                return fail(bodyText("The answer is longer than %1 bytes").arg(_max));
            _chunkLeft = size;
            _step = size == 0 ? Trailer : ChunkData;
            break;
        }
        case ChunkEnd:
            // After a chunk's data only an empty line may follow; any byte there means the chunk
            // held more than its size.
            if (!line.isEmpty())
                return fail(bodyText("A chunk of the answer is longer than its size"));
            _step = ChunkSize;
            break;
        case Trailer:
            // Trailer fields are skipped unread, and their count is bounded like head lines; the
            // empty line ends the answer.
            if (line.isEmpty())
                return _state = Complete;
            if (++_trailerLines > HttpResponseHead::MaxLines)
                return fail(bodyText("The answer's trailer is too long"));
            break;
        case ChunkData:
            break;
        }
    }
    return _state;
}

HttpBodyReader::Result HttpBodyReader::closed()
{
    // A body already complete or failed keeps its state.
    if (_state != NeedMore)
        return _state;
    if (_framing == ByClose)
        return _state = Complete;
    // A length-framed or chunked body cut short by the close fails.
    return fail(_framing == ByLength ? bodyText("Connection closed before the end of the body")
                                     : bodyText("Connection closed inside a chunked answer"));
}
