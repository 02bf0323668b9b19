// The readers of HTTP fields that the transfer code judges, and the replay of
// their fuzz corpora (fuzz/corpus/httphead, fuzz/corpus/netrange).
#include "../../fuzz/httphead/http_head_checks.h"
#include "../../fuzz/netrange/net_range_checks.h"
#include "httpfields.h"

#include <QDir>
#include <QtTest>

// Data-driven tests of HttpFields and HttpResponseHead: each _data slot lists rows of input and
// expected output, and its partner slot fetches one row, calls one function and compares the
// result.
class TestHttpFields : public QObject
{
    Q_OBJECT
private slots:
    void statusText_data();
    void statusText();
    void contentRange_data();
    void contentRange();
    void rangeRequest_data();
    void rangeRequest();
    void redirectTarget_data();
    void redirectTarget();
    void responseHead_data();
    void responseHead();
    void headBounds();
    void corpus_data();
    void corpus();
    void rangeValidator_data();
    void rangeValidator();
    void dateAsValidator_data();
    void dateAsValidator();
    void httpDate_data();
    void httpDate();
    void validatorsCompared_data();
    void validatorsCompared();
    void mediaType_data();
    void mediaType();
};

void TestHttpFields::contentRange_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("last");
    QTest::addColumn<qint64>("total");
    // clang-format off
    QTest::newRow("plain") << QByteArray("bytes 1000-1499/65536") << true << 1000ll << 1499ll << 65536ll;
    // An asterisk for the total reads as -1.
    QTest::newRow("unknown total") << QByteArray("bytes 0-9/*") << true << 0ll << 9ll << -1ll;
    // The unit matches in any case, and blanks around each number and separator are skipped.
    QTest::newRow("blanks, capitals") << QByteArray(" BYTES 5 - 9 / 10 ") << true << 5ll << 9ll << 10ll;
    // The last byte must lie below the total: the last byte of a 10-byte file is 9.
    QTest::newRow("last beyond total") << QByteArray("bytes 0-10/10") << false << 0ll << 0ll << 0ll;
    QTest::newRow("reversed") << QByteArray("bytes 9-5/10") << false << 0ll << 0ll << 0ll;
    // The unsatisfied form carries no span, so it is refused rather than read with only a total.
    QTest::newRow("unsatisfied") << QByteArray("bytes */65536") << false << 0ll << 0ll << 0ll;
    // A blank must follow the unit before the span.
    QTest::newRow("no unit blank") << QByteArray("bytes0-9/10") << false << 0ll << 0ll << 0ll;
    QTest::newRow("other unit") << QByteArray("items 0-9/10") << false << 0ll << 0ll << 0ll;
    // Digits only: a leading plus or minus sign is refused.
    QTest::newRow("signed") << QByteArray("bytes +0-9/10") << false << 0ll << 0ll << 0ll;
    QTest::newRow("negative") << QByteArray("bytes -1-9/10") << false << 0ll << 0ll << 0ll;
    // A number too long for 64 bits must not read as 0 (a start of 0 is a
    // valid answer to a range from 0).
    QTest::newRow("overflow") << QByteArray("bytes 99999999999999999999-99999999999999999999/*") << false << 0ll << 0ll << 0ll;
    QTest::newRow("empty") << QByteArray() << false << 0ll << 0ll << 0ll;
    // clang-format on
}

void TestHttpFields::contentRange()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, ok);
    HttpFields::ContentRange r;
    QCOMPARE(HttpFields::parseContentRange(value, &r), ok);
    // A refused value ends the row here; the numeric columns are fetched and compared only for
    // accepted values.
    if (!ok)
        return;
    QFETCH(qint64, first);
    QFETCH(qint64, last);
    QFETCH(qint64, total);
    QCOMPARE(r.first, first);
    QCOMPARE(r.last, last);
    QCOMPARE(r.total, total);
}

void TestHttpFields::rangeRequest_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("last");
    QTest::addColumn<qint64>("suffix");
    // last -1 stands for an open end, and suffix -1 for a range that is not in suffix form.
    QTest::newRow("span") << QByteArray("bytes=1000-1499") << true << 1000ll << 1499ll << -1ll;
    QTest::newRow("open end") << QByteArray("bytes=1000-") << true << 1000ll << -1ll << -1ll;
    QTest::newRow("from 0") << QByteArray("bytes=0-") << true << 0ll << -1ll << -1ll;
    // A suffix range sets only suffix and leaves first and last at -1.
    QTest::newRow("suffix") << QByteArray("bytes=-500") << true << -1ll << -1ll << 500ll;
    QTest::newRow("blanks") << QByteArray("bytes = 5 - 9") << true << 5ll << 9ll << -1ll;
    // A suffix of zero bytes asks for nothing and is refused.
    QTest::newRow("empty suffix") << QByteArray("bytes=-0") << false << 0ll << 0ll << 0ll;
    QTest::newRow("reversed") << QByteArray("bytes=9-5") << false << 0ll << 0ll << 0ll;
    // Only a single range is taken; a list is refused as a whole.
    QTest::newRow("several") << QByteArray("bytes=0-0,5-6") << false << 0ll << 0ll << 0ll;
    QTest::newRow("no dash") << QByteArray("bytes=5") << false << 0ll << 0ll << 0ll;
    QTest::newRow("overflow") << QByteArray("bytes=99999999999999999999-") << false << 0ll << 0ll << 0ll;
}

void TestHttpFields::rangeRequest()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, ok);
    HttpFields::RangeRequest r;
    QCOMPARE(HttpFields::parseRangeRequest(value, &r), ok);
    if (!ok)
        return;
    QFETCH(qint64, first);
    QFETCH(qint64, last);
    QFETCH(qint64, suffix);
    QCOMPARE(r.first, first);
    QCOMPARE(r.last, last);
    QCOMPARE(r.suffix, suffix);
}

void TestHttpFields::redirectTarget_data()
{
    QTest::addColumn<QByteArray>("location");
    QTest::addColumn<QString>("target"); // empty: refused
    // Resolved against the base given at 323: sub/../g under /d/ becomes /d/g, the port stays, and
    // the base's query k=1 gives way to x=1.
    QTest::newRow("relative") << QByteArray("sub/../g?x=1") << "http://h.example:8080/d/g?x=1";
    QTest::newRow("absolute path") << QByteArray("/other") << "http://h.example:8080/other";
    QTest::newRow("https") << QByteArray("https://s.example/f") << "https://s.example/f";
    // A scheme-relative target takes http from the base but uses its own host, so the base's port
    // 8080 is dropped.
    QTest::newRow("scheme-relative") << QByteArray("//o.example/p") << "http://o.example/p";
    // In these rows only http and https targets that name a host are followed; file, ftp, a
    // host-less http and javascript all come back as an empty URL.
    QTest::newRow("file") << QByteArray("file:///etc/passwd") << QString();
    QTest::newRow("ftp") << QByteArray("ftp://h.example/x") << QString();
    QTest::newRow("http without host") << QByteArray("http:relative") << QString();
    QTest::newRow("javascript") << QByteArray("javascript:alert(1)") << QString();
}

void TestHttpFields::redirectTarget()
{
    QFETCH(QByteArray, location);
    QFETCH(QString, target);
    QString refusal;
    const QUrl got = HttpFields::redirectTarget(QUrl("http://h.example:8080/d/f?k=1"), location, &refusal);
    QCOMPARE(got.toString(), target);
    // A refusal text is given exactly when the target is refused, and stays empty when it is
    // followed.
    QCOMPARE(refusal.isEmpty(), !target.isEmpty());
}

void TestHttpFields::responseHead_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<QByteArray>("names");
    // clang-format off
    QTest::newRow("ok") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\nX-A: 1\r\n\r\nbody") << int(HttpResponseHead::Complete) << 200 << 10ll << QByteArray("Content-Length,X-A");
    QTest::newRow("no reason") << QByteArray("HTTP/1.0 206\r\n\r\n") << int(HttpResponseHead::Complete) << 206 << -1ll << QByteArray();
    // Bare line feeds also end lines, and Location repeated as location is listed only once.
    QTest::newRow("bare line feeds, repeated name") << QByteArray("HTTP/1.1 302 Found\nLocation: /a\nlocation: /b\n\n") << int(HttpResponseHead::Complete) << 302 << -1ll << QByteArray("location");
    QTest::newRow("single word") << QByteArray("garbage\r\n\r\n") << int(HttpResponseHead::Failed) << 0 << -1ll << QByteArray();
    // A line with no colon and a line with an empty name are dropped, but a name with an empty
    // value is kept.
    QTest::newRow("lines without colon or name") << QByteArray("HTTP/1.1 200 OK\r\nno colon\r\n: v\r\nX:\r\n\r\n") << int(HttpResponseHead::Complete) << 200 << -1ll << QByteArray("X");
    // A status that is not a number reads as 0 without failing the parse.
    QTest::newRow("status not a number") << QByteArray("HTTP/1.1 abc OK\r\n\r\n") << int(HttpResponseHead::Complete) << 0 << -1ll << QByteArray();
    // A negative Content-Length reads as -1, as if it were absent, though its name is still
    // listed.
    QTest::newRow("negative length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n") << int(HttpResponseHead::Complete) << 200 << -1ll << QByteArray("Content-Length");
    // Without the blank line the parse asks for more: the status line is already read, but no
    // names are listed yet.
    QTest::newRow("unfinished") << QByteArray("HTTP/1.1 200 OK\r\nX-A: 1") << int(HttpResponseHead::NeedMore) << 200 << -1ll << QByteArray();
    // Interim answers come before the answer itself and are left aside.
    QTest::newRow("100 Continue first") << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody") << int(HttpResponseHead::Complete) << 200 << 4ll << QByteArray("Content-Length");
    QTest::newRow("two interim answers, with headers") << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </s>\r\n\r\nHTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-1/9\r\n\r\n") << int(HttpResponseHead::Complete) << 206 << -1ll << QByteArray("Content-Range");
    // A lone interim head is not the answer, so the status stays 0 and more input is needed.
    QTest::newRow("only an interim answer so far") << QByteArray("HTTP/1.1 100 Continue\r\n\r\n") << int(HttpResponseHead::NeedMore) << 0 << -1ll << QByteArray();
    // A 101 fails the parse and keeps its own status and headers; the head that follows it is not
    // read.
    QTest::newRow("protocols switched unasked") << QByteArray("HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\n\r\nHTTP/1.1 200 OK\r\n\r\n") << int(HttpResponseHead::Failed) << 101 << -1ll << QByteArray("Upgrade");
    // clang-format on
}

void TestHttpFields::responseHead()
{
    QFETCH(QByteArray, block);
    QFETCH(int, result);
    QFETCH(int, status);
    QFETCH(qint64, length);
    QFETCH(QByteArray, names);
    HttpResponseHead head;
    // parse returns the enum, which is compared as an int because the data rows hold ints.
    QCOMPARE(int(head.parse(block)), result);
    QCOMPARE(head.statusCode(), status);
    QCOMPARE(head.contentLength(), length);
    QCOMPARE(head.names(), names.isEmpty() ? QList<QByteArray>() : names.split(','));
    // Every failure must come with a readable reason.
    if (result == HttpResponseHead::Failed)
        QVERIFY(!head.errorText().isEmpty());
}

void TestHttpFields::headBounds()
{
    HttpResponseHead many;
    QByteArray block = "HTTP/1.1 200 OK\r\n";
    // MaxLines header lines after the status line are already too many.
    for (int i = 0; i < HttpResponseHead::MaxLines; ++i)
        block += "X-" + QByteArray::number(i) + ": v\r\n";
    QCOMPARE(many.parse(block + "\r\n"), HttpResponseHead::Failed);

    HttpResponseHead longLine;
    // A line of MaxBytes bytes with no line end fails at once instead of asking for more, so the
    // byte bound holds before the head is complete.
    QCOMPARE(longLine.parse("HTTP/1.1 200 OK\r\nX: " + QByteArray(HttpResponseHead::MaxBytes, 'a')),
             HttpResponseHead::Failed);

    // Interim answers without end count against the same bounds.
    HttpResponseHead endless;
    QByteArray interim;
    // MaxLines interim heads before the answer are enough to fail, even though each of them is
    // complete on its own.
    for (int i = 0; i < HttpResponseHead::MaxLines; ++i)
        interim += "HTTP/1.1 100 Continue\r\n\r\n";
    QCOMPARE(endless.parse(interim + "HTTP/1.1 200 OK\r\n\r\n"), HttpResponseHead::Failed);
}

void TestHttpFields::corpus_data()
{
    QTest::addColumn<QString>("path");
    for (const char* name : {"httphead", "netrange"}) {
        // VK_SOURCE_DIR is a string literal joined at compile time with the corpus path; each seed
        // file gives one row, sorted by name so row names stay stable.
        const QString dir = QStringLiteral(VK_SOURCE_DIR "/fuzz/corpus/") + QLatin1String(name);
        const QFileInfoList files = QDir(dir).entryInfoList(QDir::Files, QDir::Name);
        // Fewer than five seeds in either directory fails the data slot, so an emptied corpus
        // cannot pass unnoticed.
        QVERIFY2(files.size() >= 5, qPrintable(QStringLiteral("too few seeds in ") + dir));
        for (const QFileInfo& fi : files)
            QTest::addRow("%s/%s", name, qPrintable(fi.fileName())) << fi.absoluteFilePath();
    }
}

void TestHttpFields::corpus()
{
    QFETCH(QString, path);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The check functions set why when they reject; it starts as an empty string so QVERIFY2
    // always has a message to print.
    const char* why = "";
    // The seed's directory picks the checker: httphead seeds go to checkHttpHead, and every other
    // seed goes to checkNetRange.
    if (path.contains(QLatin1String("/httphead/")))
        QVERIFY2(checkHttpHead(bytes, &why), why);
    else
        QVERIFY2(checkNetRange(bytes, &why), why);
}

// A status said to the user: the server's phrase where it is readable, else
// the standard one, never the number alone where HTTP names it.
void TestHttpFields::statusText_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("phrase");
    QTest::addColumn<QString>("text");
    // clang-format off
    QTest::newRow("the server's phrase") << 204 << "Nothing Here" << "204 Nothing Here";
    QTest::newRow("no phrase") << 204 << "" << "204 No Content";
    QTest::newRow("blanks only") << 205 << "   " << "205 Reset Content";
    // A phrase holding control bytes or bytes outside ASCII is replaced with the standard phrase.
    QTest::newRow("control bytes") << 304 << QString::fromLatin1("Not\x1b[2JModified") << "304 Not Modified";
    QTest::newRow("not ASCII") << 416 << QString::fromUtf8("Zu weit \xc3\xbc") << "416 Range Not Satisfiable";
    // A 200-character phrase is cut to its first 80 characters, followed by three dots.
    QTest::newRow("long") << 503 << QString(200, QLatin1Char('a')) << "503 " + QString(80, QLatin1Char('a')) + "...";
    // An unknown status with no phrase is shown as the number alone.
    QTest::newRow("unknown status, no phrase") << 599 << "" << "599";
    // clang-format on
}

void TestHttpFields::statusText()
{
    QFETCH(int, status);
    QFETCH(QString, phrase);
    QFETCH(QString, text);
    QCOMPARE(HttpFields::statusText(status, phrase), text);
}

// The validator a later range request may carry (If-Range): only what can go
// into a header line as it stands, a strong tag before a date.
void TestHttpFields::rangeValidator_data()
{
    QTest::addColumn<QByteArray>("etag");
    QTest::addColumn<QByteArray>("lastModified");
    QTest::addColumn<QByteArray>("validator");
    const QByteArray date = "Sun, 06 Nov 1994 08:49:37 GMT";
    // Two quotes around 254 letters make a 256-byte tag, the longest that is kept; with one letter
    // more, the date is used instead.
    const QByteArray longest = "\"" + QByteArray(254, 'a') + "\"";
    // clang-format off
    QTest::newRow("strong tag") << QByteArray("\"abc-1\"") << date << QByteArray("\"abc-1\"");
    QTest::newRow("strong tag, blanks around") << QByteArray(" \"abc\" ") << QByteArray() << QByteArray("\"abc\"");
    QTest::newRow("empty tag") << QByteArray("\"\"") << QByteArray() << QByteArray("\"\"");
    // A weak tag is never returned: the date takes its place, and with no date the result is
    // empty.
    QTest::newRow("weak tag: the date") << QByteArray("W/\"abc\"") << date << date;
    QTest::newRow("weak tag alone: none") << QByteArray("W/\"abc\"") << QByteArray() << QByteArray();
    QTest::newRow("tag without quotes: the date") << QByteArray("abc") << date << date;
    // Quotes, blanks, control bytes, line ends or bytes outside ASCII inside the quotes reject the
    // tag; with no date the result is then empty.
    QTest::newRow("quote inside") << QByteArray("\"a\"b\"") << QByteArray() << QByteArray();
    QTest::newRow("blank inside") << QByteArray("\"a b\"") << QByteArray() << QByteArray();
    QTest::newRow("control character") << QByteArray("\"a\x01\"") << QByteArray() << QByteArray();
    QTest::newRow("line end") << QByteArray("\"a\r\nX-Injected: 1\"") << QByteArray() << QByteArray();
    QTest::newRow("not ASCII") << QByteArray("\"caf\xc3\xa9\"") << QByteArray() << QByteArray();
    QTest::newRow("tag of the bound") << longest << QByteArray() << longest;
    QTest::newRow("tag over the bound: the date") << "\"" + QByteArray(255, 'a') + "\"" << date << date;
    QTest::newRow("date alone") << QByteArray() << date << date;
    // Blanks around a date are trimmed off.
    QTest::newRow("date, blanks around") << QByteArray() << " " + date + " " << date;
    // Only the fixed GMT date form is accepted: the older weekday-name form, another zone, a
    // letter in place of a digit, hour 24 and an unknown month all give nothing.
    QTest::newRow("date of another form") << QByteArray() << QByteArray("Sunday, 06-Nov-94 08:49:37 GMT") << QByteArray();
    QTest::newRow("date with a line end inside") << QByteArray() << QByteArray("Sun, 06 Nov\r\n1994 08:49:37 GMT") << QByteArray();
    QTest::newRow("date in another zone") << QByteArray() << QByteArray("Sun, 06 Nov 1994 08:49:37 CET") << QByteArray();
    QTest::newRow("date with a letter for a digit") << QByteArray() << QByteArray("Sun, 0x Nov 1994 08:49:37 GMT") << QByteArray();
    QTest::newRow("hour 24") << QByteArray() << QByteArray("Sun, 06 Nov 1994 24:49:37 GMT") << QByteArray();
    QTest::newRow("no such month") << QByteArray() << QByteArray("Sun, 06 Abc 1994 08:49:37 GMT") << QByteArray();
    QTest::newRow("nothing") << QByteArray() << QByteArray() << QByteArray();
    // clang-format on
}

void TestHttpFields::rangeValidator()
{
    QFETCH(QByteArray, etag);
    QFETCH(QByteArray, lastModified);
    QFETCH(QByteArray, validator);
    // Sent a day after the date: a date that tells versions apart.
    const QByteArray sent = "Mon, 07 Nov 1994 08:49:37 GMT";
    // The third argument is the answer's Date; one day after the Last-Modified is enough for the
    // date to count.
    QCOMPARE(HttpFields::rangeValidator(etag, lastModified, sent), validator);
    if (!validator.isEmpty()) {
        // Whatever is returned must pass both checks on a header value meant for If-Range.
        QVERIFY(HttpFields::isRangeValidator(validator));
        QVERIFY(!HttpFields::breaksHeaderLine(validator));
    }
}

// A Last-Modified is a validator only where the answer's own Date is a
// minute or more after it: a file written again within the second of its
// date keeps the date. Nearer, later, or without a Date, the answer names a
// weak date; a strong tag makes the date irrelevant.
void TestHttpFields::dateAsValidator_data()
{
    QTest::addColumn<QByteArray>("etag");
    QTest::addColumn<QByteArray>("lastModified");
    QTest::addColumn<QByteArray>("date");
    QTest::addColumn<bool>("strong"); // the date is the validator
    QTest::addColumn<bool>("weak");   // namesWeakDate
    const QByteArray modified = "Sun, 06 Nov 1994 08:49:37 GMT";
    // clang-format off
    QTest::newRow("Date the same second") << QByteArray() << modified << modified << false << true;
    // The bound is inclusive: 59 s after the Last-Modified leaves the date weak, and 60 s makes it
    // the validator.
    QTest::newRow("Date 59 s after") << QByteArray() << modified << QByteArray("Sun, 06 Nov 1994 08:50:36 GMT") << false << true;
    QTest::newRow("Date 60 s after") << QByteArray() << modified << QByteArray("Sun, 06 Nov 1994 08:50:37 GMT") << true << false;
    QTest::newRow("Date 61 s after") << QByteArray() << modified << QByteArray("Sun, 06 Nov 1994 08:50:38 GMT") << true << false;
    QTest::newRow("Date a year after") << QByteArray() << modified << QByteArray("Mon, 06 Nov 1995 08:49:37 GMT") << true << false;
    // A Date before the Last-Modified, a missing Date or a Date that fails to parse all leave the
    // date weak.
    QTest::newRow("Date before it") << QByteArray() << modified << QByteArray("Sat, 05 Nov 1994 08:49:37 GMT") << false << true;
    QTest::newRow("no Date") << QByteArray() << modified << QByteArray() << false << true;
    QTest::newRow("Date of another form") << QByteArray() << modified << QByteArray("Sunday, 06-Nov-94 09:49:37 GMT") << false << true;
    // The Date names a day the month lacks, so it counts as unreadable.
    QTest::newRow("Date of no day") << QByteArray() << modified << QByteArray("Thu, 31 Nov 1994 08:49:37 GMT") << false << true;
    // Thirty seconds before midnight to thirty seconds after is 60 s, so the difference must carry
    // across the change of year.
    QTest::newRow("Date across a year's end") << QByteArray() << QByteArray("Fri, 31 Dec 1999 23:59:30 GMT") << QByteArray("Sat, 01 Jan 2000 00:00:30 GMT") << true << false;
    // One second before midnight to 58 s after is 59 s, so the leap day must count as a real day
    // and the date stays weak.
    QTest::newRow("Date 59 s across a leap day") << QByteArray() << QByteArray("Tue, 28 Feb 2012 23:59:59 GMT") << QByteArray("Wed, 29 Feb 2012 00:00:58 GMT") << false << true;
    // A Last-Modified naming no real day gives no validator, yet it is still named a weak date.
    QTest::newRow("date of no day") << QByteArray() << QByteArray("Thu, 30 Feb 1994 08:49:37 GMT") << QByteArray("Mon, 07 Nov 1994 08:49:37 GMT") << false << true;
    QTest::newRow("weak tag, weak date") << QByteArray("W/\"a\"") << modified << modified << false << true;
    // With a strong tag as the validator, the date is not named weak, even at the same second.
    QTest::newRow("strong tag, weak date") << QByteArray("\"a\"") << modified << modified << false << false;
    QTest::newRow("no date at all") << QByteArray() << QByteArray() << modified << false << false;
    // A Last-Modified in the older form is neither the validator nor named weak.
    QTest::newRow("date of another form") << QByteArray() << QByteArray("Sunday, 06-Nov-94 08:49:37 GMT") << QByteArray("Mon, 07 Nov 1994 08:49:37 GMT") << false << false;
    // clang-format on
}

void TestHttpFields::dateAsValidator()
{
    QFETCH(QByteArray, etag);
    QFETCH(QByteArray, lastModified);
    QFETCH(QByteArray, date);
    QFETCH(bool, strong);
    QFETCH(bool, weak);
    const QByteArray validator = HttpFields::rangeValidator(etag, lastModified, date);
    // strong holds only when the returned validator is the Last-Modified itself.
    QCOMPARE(!validator.isEmpty() && validator == lastModified, strong);
    QCOMPARE(HttpFields::namesWeakDate(etag, lastModified, date), weak);
}

void TestHttpFields::httpDate_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("seconds");
    // clang-format off
    QTest::newRow("the epoch") << QByteArray("Thu, 01 Jan 1970 00:00:00 GMT") << true << 0ll;
    QTest::newRow("a date") << QByteArray("Sun, 06 Nov 1994 08:49:37 GMT") << true << 784111777ll;
    QTest::newRow("blanks around") << QByteArray(" Sun, 06 Nov 1994 08:49:37 GMT ") << true << 784111777ll;
    // Second 60 is accepted and reads as the first second of the next day, one past 23:59:59.
    QTest::newRow("a leap second") << QByteArray("Sat, 31 Dec 2016 23:59:60 GMT") << true << 1483228800ll;
    QTest::newRow("a leap day") << QByteArray("Thu, 29 Feb 2024 12:00:00 GMT") << true << 1709208000ll;
    // A 29th of February is accepted only in a leap year.
    QTest::newRow("no leap day") << QByteArray("Thu, 29 Feb 2023 12:00:00 GMT") << false << 0ll;
    // Day 0 and any zone other than GMT are refused.
    QTest::newRow("day 0") << QByteArray("Thu, 00 Feb 2024 12:00:00 GMT") << false << 0ll;
    QTest::newRow("another zone") << QByteArray("Sun, 06 Nov 1994 08:49:37 UTC") << false << 0ll;
    QTest::newRow("nothing") << QByteArray() << false << 0ll;
    // clang-format on
}

void TestHttpFields::httpDate()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    QFETCH(qint64, seconds);
    // got starts at -1, so a parse that reports success without writing fails the comparison.
    qint64 got = -1;
    QCOMPARE(HttpFields::parseHttpDate(text, &got), ok);
    if (ok)
        QCOMPARE(got, seconds);
}

// An answer names the file of the kept validator, another one, or says
// nothing either way (no validator of that kind).
void TestHttpFields::validatorsCompared_data()
{
    QTest::addColumn<QByteArray>("kept");
    QTest::addColumn<QByteArray>("etag");
    QTest::addColumn<QByteArray>("lastModified");
    QTest::addColumn<bool>("same");
    QTest::addColumn<bool>("other");
    const QByteArray date = "Sun, 06 Nov 1994 08:49:37 GMT";
    const QByteArray later = "Mon, 07 Nov 1994 08:49:37 GMT";
    // clang-format off
    QTest::newRow("same tag") << QByteArray("\"a\"") << QByteArray("\"a\"") << later << true << false;
    QTest::newRow("another tag") << QByteArray("\"a\"") << QByteArray("\"b\"") << date << false << true;
    // The same tag made weak counts as another file, not the same one.
    QTest::newRow("the tag made weak") << QByteArray("\"a\"") << QByteArray("W/\"a\"") << date << false << true;
    // When the answer lacks the kind of validator that was kept, it names neither the same file
    // nor another.
    QTest::newRow("a tag kept, the answer has none") << QByteArray("\"a\"") << QByteArray() << date << false << false;
    // A kept date is compared with the answer's Last-Modified, and the answer's tag is ignored.
    QTest::newRow("same date") << date << QByteArray("\"x\"") << date << true << false;
    QTest::newRow("another date") << date << QByteArray() << later << false << true;
    QTest::newRow("a date kept, the answer has none") << date << QByteArray("\"x\"") << QByteArray() << false << false;
    // With nothing kept, neither answer is possible.
    QTest::newRow("nothing kept") << QByteArray() << QByteArray("\"a\"") << date << false << false;
    // clang-format on
}

void TestHttpFields::validatorsCompared()
{
    QFETCH(QByteArray, kept);
    QFETCH(QByteArray, etag);
    QFETCH(QByteArray, lastModified);
    QFETCH(bool, same);
    QFETCH(bool, other);
    QCOMPARE(HttpFields::namesSameFile(kept, etag, lastModified), same);
    QCOMPARE(HttpFields::namesOtherFile(kept, etag, lastModified), other);
}

void TestHttpFields::mediaType_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("type");
    // clang-format off
    QTest::newRow("plain") << QByteArray("multipart/byteranges") << QByteArray("multipart/byteranges");
    // The type is lower-cased and cut at the first semicolon, with blanks trimmed.
    QTest::newRow("any case, parameters") << QByteArray(" Multipart/ByteRanges ; boundary=THIS") << QByteArray("multipart/byteranges");
    QTest::newRow("octets") << QByteArray("application/octet-stream") << QByteArray("application/octet-stream");
    QTest::newRow("none") << QByteArray() << QByteArray();
    // clang-format on
}

void TestHttpFields::mediaType()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, type);
    QCOMPARE(HttpFields::mediaType(contentType), type);
}

QTEST_GUILESS_MAIN(TestHttpFields)
#include "tst_httpfields.moc"
