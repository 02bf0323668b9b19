#include "httpfields.h"

#include <QCoreApplication>

#include <limits>

namespace HttpFields {

bool parseDecimal(const QByteArray& text, qint64* value)
{
    if (text.isEmpty())
        return false;
    qint64 v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        const int digit = c - '0';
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
    if (v.size() < 5 || qstrnicmp(v.constData(), "bytes", 5) != 0)
        return false;
    QByteArray r = v.mid(5);
    const QByteArray trimmed = r.trimmed();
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
    const int dash = text.indexOf('-');
    if (dash < 0)
        return false;
    const QByteArray left = text.left(dash).trimmed();
    const QByteArray right = text.mid(dash + 1).trimmed();
    *a = -1;
    *b = -1;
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
    if (a < 0) {
        if (b <= 0)
            return false;
        r.suffix = b;
    } else {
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
    if (totalText != "*" && !parseDecimal(totalText, &r.total))
        return false;
    if (!splitDash(rangeText.left(slash), &r.first, &r.last))
        return false;
    if (r.first < 0 || r.last < r.first)
        return false;
    if (r.total >= 0 && r.last >= r.total)
        return false;
    *range = r;
    return true;
}

QUrl redirectTarget(const QUrl& from, const QByteArray& location, QString* refusal)
{
    const QUrl relative = QUrl::fromEncoded(location.trimmed(), QUrl::TolerantMode);
    const QUrl target = from.resolved(relative);
    const QString scheme = target.scheme().toLower();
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

} // namespace HttpFields

// --- the head of an answer ----------------------------------------------------

HttpResponseHead::Result HttpResponseHead::fail(const QString& text)
{
    _state = Failed;
    _errorText = text;
    return _state;
}

HttpResponseHead::Result HttpResponseHead::checkPending(qint64 pendingBytes)
{
    if (_state == NeedMore && _bytes + pendingBytes > MaxBytes)
        return fail(QCoreApplication::translate("DirectNetworkReply", "Response header block too long"));
    return _state;
}

HttpResponseHead::Result HttpResponseHead::addLine(const QByteArray& raw)
{
    if (_state != NeedMore)
        return _state;
    _bytes += raw.size();
    ++_lines;
    if (_bytes > MaxBytes || _lines > MaxLines)
        return fail(QCoreApplication::translate("DirectNetworkReply", "Response header block too long"));
    const QByteArray line = raw.trimmed();
    if (_headLines++ == 0) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // "HTTP/1.0 200" without a reason phrase is a valid status line.
        if (fields.size() >= 3 || (fields.size() == 2 && fields.first().startsWith("HTTP/"))) {
            bool ok = false;
            const int status = fields.at(1).toInt(&ok);
            _status = ok ? status : 0;
            return _state;
        }
        return fail(QCoreApplication::translate("DirectNetworkReply", "Invalid status line"));
    }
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
    if (!_headers.contains(key))
        _order.append(key);
    _headers.insert(key, qMakePair(name, line.mid(colon + 1).trimmed()));
    return _state;
}

HttpResponseHead::Result HttpResponseHead::parse(const QByteArray& block)
{
    int from = 0;
    while (_state == NeedMore && from < block.size()) {
        const int nl = block.indexOf('\n', from);
        if (nl < 0)
            return checkPending(block.size() - from);
        addLine(block.mid(from, nl + 1 - from));
        from = nl + 1;
    }
    return _state;
}

QByteArray HttpResponseHead::value(const QByteArray& name) const
{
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
    for (const QByteArray& key : _order)
        list.append(_headers.value(key).first);
    return list;
}

qint64 HttpResponseHead::contentLength() const
{
    qint64 length = -1;
    if (!HttpFields::parseDecimal(value("Content-Length").trimmed(), &length))
        return -1;
    return length;
}
