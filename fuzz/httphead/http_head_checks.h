#pragma once
// What must hold for any bytes given to the reader of an answer's head: read
// whole and line by line (as from a socket) it agrees with itself, and what
// it keeps stays inside its bounds. Shared by the fuzzer and the test that
// replays its corpus.
#include "httpfields.h"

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
    return true;
}
