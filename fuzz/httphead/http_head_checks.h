#pragma once
// What must hold for any bytes given to the reader of an answer's head: read
// whole and line by line (as from a socket) it agrees with itself, and what
// it keeps stays inside its bounds. Shared by the fuzzer and the test that
// replays its corpus.
#include "httpfields.h"

// The body after a whole head, framed as the head says: taken at once and
// byte by byte (as from a slow socket) it reads the same, and it never
// grows past its bound or the length the head named.
inline bool checkHttpBody(const HttpResponseHead& head, const QByteArray& rest, const char** why)
{
    const qint64 bound = 4096;
    HttpBodyReader whole(bound), bytewise(bound);
    QByteArray wholeBody, bytewiseBody;
    if (whole.start(head, "POST") == HttpBodyReader::NeedMore) {
        int offset = 0;
        whole.feed(rest, &offset, &wholeBody);
    }
    if (bytewise.start(head, "POST") == HttpBodyReader::NeedMore) {
        QByteArray pending;
        for (int i = 0; i < rest.size() && bytewise.state() == HttpBodyReader::NeedMore; ++i) {
            pending += rest.at(i);
            int offset = 0;
            bytewise.feed(pending, &offset, &bytewiseBody);
            pending.remove(0, offset);
        }
    }
    if (whole.state() != bytewise.state() || wholeBody != bytewiseBody) {
        *why = "the body reads differently at once and byte by byte";
        return false;
    }
    if (wholeBody.size() > bound || whole.received() != wholeBody.size() ||
        (whole.framing() == HttpBodyReader::ByLength && wholeBody.size() > head.contentLength())) {
        *why = "the body grew past its bound or its length";
        return false;
    }
    if (whole.state() == HttpBodyReader::Failed && whole.errorText().isEmpty()) {
        *why = "a body failure without a text";
        return false;
    }
    return true;
}

inline bool checkHttpHead(const QByteArray& bytes, const char** why)
{
    HttpResponseHead whole;
    whole.parse(bytes);

    HttpResponseHead lines;
    int from = 0;
    while (lines.state() == HttpResponseHead::NeedMore && from < bytes.size()) {
        const int nl = bytes.indexOf('\n', from);
        if (nl < 0) {
            lines.checkPending(bytes.size() - from);
            break;
        }
        lines.addLine(bytes.mid(from, nl + 1 - from));
        from = nl + 1;
    }
    if (whole.state() != lines.state() || whole.statusCode() != lines.statusCode() ||
        whole.names() != lines.names()) {
        *why = "whole and line by line differ";
        return false;
    }
    const QList<QByteArray> names = whole.names();
    if (names.size() > HttpResponseHead::MaxLines) {
        *why = "more headers than lines allowed";
        return false;
    }
    for (const QByteArray& name : names) {
        if (name.isEmpty() || !whole.has(name) || !whole.has(name.toLower()) || name.contains(':')) {
            *why = "a kept header name cannot be looked up";
            return false;
        }
        (void)whole.value(name);
    }
    if (whole.contentLength() < -1) {
        *why = "negative Content-Length";
        return false;
    }
    if (whole.state() == HttpResponseHead::Failed && whole.errorText().isEmpty()) {
        *why = "failure without a text";
        return false;
    }
    return whole.state() != HttpResponseHead::Complete || checkHttpBody(whole, bytes.mid(from), why);
}
