#pragma once
// What must hold for any Range, Content-Range and Location values: what
// their readers accept is what the network file device relies on. The
// input's first three lines are the three values (a missing line repeats the
// first). Shared by the fuzzer and the test that replays its corpus.
#include "httpfields.h"

inline bool checkNetRange(const QByteArray& bytes, const char** why)
{
    const QList<QByteArray> parts = bytes.split('\n');
    const QByteArray range = parts.value(0);
    const QByteArray contentRange = parts.value(1, range);
    const QByteArray location = parts.value(2, range);

    HttpFields::RangeRequest asked;
    if (HttpFields::parseRangeRequest(range, &asked)) {
        const bool suffixOk = asked.suffix > 0 && asked.first == -1 && asked.last == -1;
        const bool spanOk =
            asked.suffix == -1 && asked.first >= 0 && (asked.last == -1 || asked.last >= asked.first);
        if (!suffixOk && !spanOk) {
            *why = "an accepted Range is no range";
            return false;
        }
    }
    HttpFields::ContentRange got;
    if (HttpFields::parseContentRange(contentRange, &got)) {
        if (got.first < 0 || got.last < got.first || got.total < -1 ||
            (got.total >= 0 && got.last >= got.total)) {
            *why = "an accepted Content-Range is no range of the file";
            return false;
        }
    }
    qint64 number = 0;
    if (HttpFields::parseDecimal(range, &number) && number < 0) {
        *why = "a negative decimal";
        return false;
    }
    static const QUrl from(QStringLiteral("http://files.example:8080/dir/file.bin?k=1"));
    QString refusal;
    const QUrl target = HttpFields::redirectTarget(from, location, &refusal);
    if (target.isEmpty()) {
        if (refusal.isEmpty()) {
            *why = "a refused redirect without a reason";
            return false;
        }
    } else {
        const QString scheme = target.scheme();
        if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
            target.host().isEmpty() || !target.isValid()) {
            *why = "a redirect to somewhere else than an http or https host";
            return false;
        }
    }
    return true;
}
