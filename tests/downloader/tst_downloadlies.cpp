// vk-test-labels: integration gui
// vk-test-sources: downloaderfixture.h downloadwaits.h
// The download window against a server that lies: about the length, the
// range, the encoding, or that says nothing sensible at all. Every case
// ends, within a bounded time, with the right bytes and success or with
// the item in its error state and a reason; none writes more than the
// item's size. Also the final rename next to a file that appeared while the
// download ran, what a failed item leaves behind, a full disk, and stored
// ranges that do not match the file.

#include "directconnectionpool.h"
#include "downloaderfixture.h"
#include "downloadwaits.h"
#include "downloadsuite.h"
#include "scriptedhttpserver.h"

#include <QtTest>

#include <cerrno>

namespace {

using Reply = ScriptedHttpServer::Reply;
using Request = ScriptedHttpServer::Request;

QByteArray pattern(qint64 size)
{
    QByteArray data(int(size), Qt::Uninitialized);
    quint32 x = 2463534242u;
    for (int i = 0; i < data.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        data[i] = char(x);
    }
    return data;
}

QByteArray contentRange(qint64 first, qint64 last, qint64 total)
{
    return "bytes " + QByteArray::number(first) + "-" + QByteArray::number(last) + "/" +
           QByteArray::number(total);
}

// The honest answer: 206 to a range, 200 to the rest.
Reply honest(const QByteArray& data)
{
    return ScriptedHttpServer::bytes(data).withRanges();
}

// The body in chunks of 64 KiB, with the last, empty one.
QByteArray chunked(const QByteArray& data)
{
    QByteArray out;
    for (int at = 0; at < data.size(); at += 65536) {
        const QByteArray piece = data.mid(at, 65536);
        out += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    }
    return out + "0\r\n\r\n";
}

// The span a request asks for ("bytes=F-" or "bytes=F-L"), of a file of
// `size` bytes.
void askedSpan(const Request& r, qint64 size, qint64* from, qint64* to)
{
    const QList<QByteArray> sides = r.header("Range").mid(6).split('-');
    *from = sides.value(0).toLongLong();
    *to = sides.value(1).isEmpty() ? size - 1 : sides.value(1).toLongLong();
}

// A 206 labelled multipart/byteranges whose Content-Range names the span
// asked and whose length is the span's: its body is the framing of one part
// around bytes of the file, as long as the span.
Reply multipartAnswer(const Request& r, const QByteArray& data)
{
    qint64 from = 0, to = 0;
    askedSpan(r, data.size(), &from, &to);
    const QByteArray boundary = "THIS_STRING_SEPARATES";
    const QByteArray head = "--" + boundary +
                            "\r\nContent-Type: application/octet-stream\r\nContent-Range: " +
                            contentRange(from, to, data.size()) + "\r\n\r\n";
    const QByteArray tail = "\r\n--" + boundary + "--\r\n";
    const qint64 inner = to - from + 1 - head.size() - tail.size();
    Reply rep = ScriptedHttpServer::bytes(head + data.mid(int(from), int(inner)) + tail,
                                          "Multipart/ByteRanges; boundary=" + boundary);
    rep.status = 206;
    return rep.withHeader("Content-Range", contentRange(from, to, data.size()));
}

// The answer to a request with or without a range ("bytes=F-" or
// "bytes=F-L"), after an interim "100 Continue".
Reply continued(const Request& r, const QByteArray& data)
{
    QByteArray head = "HTTP/1.1 100 Continue\r\n\r\n";
    QByteArray body = data;
    if (r.hasHeader("Range")) {
        qint64 from = 0, to = 0;
        askedSpan(r, data.size(), &from, &to);
        body = data.mid(int(from), int(to - from + 1));
        head +=
            "HTTP/1.1 206 Partial Content\r\nContent-Range: " + contentRange(from, to, data.size()) + "\r\n";
    } else {
        head += "HTTP/1.1 200 OK\r\n";
    }
    return ScriptedHttpServer::rawReply(head + "Content-Length: " + QByteArray::number(body.size()) +
                                        "\r\nConnection: close\r\n\r\n" + body);
}

} // namespace

class TestDownloadLies : public QObject, public DownloaderFixture
{
    Q_OBJECT

    static bool settled(const NetReqFile& item)
    {
        return item.state() == NetReqFile::Transmited || item.state() == NetReqFile::Error;
    }

    // The item of a stand-in file, fetched from the scripted server.
    NetReqFile scriptedItem(const QString& name, qint64 size, const ScriptedHttpServer& server)
    {
        NetReqFile item = makeItem(name, size);
        item.setDirectUrl(server.url(QStringLiteral("/f")).toString());
        return item;
    }

    // A file at a path of the download folder.
    bool putFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(_downloads->filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }

    // The window and the item, served honestly by the scripted server,
    // with its own temporary file "<name>.tmp", which holds tempBytes when
    // given; startAndSettle then runs it.
    void prepareOwnTemp(ScriptedHttpServer& server, NetReqFile& item, const QByteArray& data,
                        const QString& name, const QByteArray* tempBytes)
    {
        DownloaderWindow* w = openWindow();
        QVERIFY(w);
        QVERIFY(server.listen());
        server.route(QStringLiteral("/f"), honest(data));
        item = scriptedItem(name, data.size(), server);
        if (tempBytes)
            QVERIFY(putFile(name + QStringLiteral(".tmp"), *tempBytes));
        item.setUserData("tempFileName", name + QStringLiteral(".tmp"));
        item.setUserData("tempFileOwned", true);
    }

    void startAndSettle(NetReqFile& item)
    {
        queue(item);
        _window->slotAvailable();
        QTRY_VERIFY_WITH_TIMEOUT(settled(item), 60000);
    }

    // The bytes of the item's file when it is done; empty otherwise.
    static QByteArray finishedFile(const NetReqFile& item)
    {
        QFile f(item.localPath());
        return item.state() == NetReqFile::Transmited && f.open(QIODevice::ReadOnly) ? f.readAll()
                                                                                     : QByteArray();
    }

    qint64 largestFile() const
    {
        qint64 most = 0;
        for (const QFileInfo& f : QDir(_downloads->path()).entryInfoList(QDir::Files | QDir::NoDotAndDotDot))
            most = qMax(most, f.size());
        return most;
    }

private slots:
    void initTestCase()
    {
        prepareDownloadSuite();
        // The cases count an item's tries, and none times the waits between
        // them: a twentieth of them keeps the suite well inside its time.
        DownloadEngine::setRetryDelayUnit(50);
        QVERIFY2(startService(), qPrintable(_svc.errorString()));
    }

    void cleanup()
    {
        closeWindow();
        DownloaderWindow::setDirectClientAllowed(true);
        DownloadEngine::setWritesRefused(0);
    }

    void lyingServer_data()
    {
        QTest::addColumn<QString>("lie");
        QTest::addColumn<int>("connections");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QString>("errorHas");
        // Through Qt's access manager instead of the client's own HTTP/1.0
        // connections.
        QTest::addColumn<bool>("manager");
        // clang-format off
        QTest::newRow("honest") << "honest" << 1 << true << "" << false;
        QTest::newRow("honest, four connections") << "honest" << 4 << true << "" << false;
        // A body without a length is read to the item's size: a byte beyond
        // it, come with the file's last bytes, is not of this file (one
        // connection); a part reads its own range and no further.
        QTest::newRow("no length, never ends") << "endless" << 1 << false << "more than" << false;
        QTest::newRow("no length, never ends, four connections") << "endless" << 4 << true << "" << false;
        QTest::newRow("right length, the body goes on") << "longbody" << 1 << true << "" << false;
        QTest::newRow("length 1000 short") << "short" << 1 << false << "announced" << false;
        QTest::newRow("length 1000 short, four connections") << "short" << 4 << false << "announced" << false;
        // Ranges of a file of another size are of another file.
        QTest::newRow("ranges of a file 1000 short, four connections") << "shortranges" << 4 << false << "size" << false;
        QTest::newRow("gzip encoded") << "gzip" << 1 << false << "encoded" << false;
        // A length that is not the item's is not this file, whatever the
        // body brings.
        QTest::newRow("length 1000 longer than the body") << "long" << 1 << false << "announced" << false;
        QTest::newRow("206 to an unranged request") << "partial" << 1 << false << "part" << false;
        QTest::newRow("416 to a resume inside the file") << "416" << 1 << false << "416" << false;
        // One range asked, several given: whatever the range and length say,
        // the body holds the framing of parts, not the file's bytes.
        QTest::newRow("multipart/byteranges to a resume") << "multipart" << 1 << false << "multipart" << false;
        QTest::newRow("multipart/byteranges, four connections") << "multipart" << 4 << false << "multipart" << false;
        QTest::newRow("length disagrees with the range of a resume") << "badrangelength" << 1 << false << "disagrees" << false;
        QTest::newRow("length disagrees with the range, four connections") << "badrangelength" << 4 << false << "disagrees" << false;
        QTest::newRow("garbage") << "garbage" << 1 << false << "" << false;
        QTest::newRow("silence") << "silence" << 1 << false << "did not answer" << false;
        // Every resume names another size: not this file, a few times and
        // no more; the bytes stored stay.
        QTest::newRow("another size at every resume") << "resized" << 1 << false << "size" << false;
        // A transfer coding answered to a request of HTTP/1.0 is refused,
        // never stored with its framing; so it is where Qt's access manager
        // asks in HTTP/1.1, whose decoder cannot be trusted with a chunk size
        // it does not read.
        QTest::newRow("chunked") << "chunked" << 1 << false << "transfer coding" << false;
        QTest::newRow("chunked, four connections") << "chunked" << 4 << false << "transfer coding" << false;
        QTest::newRow("chunk size 2^64-1") << "chunkedhuge" << 1 << false << "transfer coding" << false;
        QTest::newRow("chunk size -16") << "chunkednegative" << 1 << false << "transfer coding" << false;
        QTest::newRow("chunked, access manager") << "chunked" << 1 << false << "transfer coding" << true;
        QTest::newRow("chunk size 2^64-1, access manager") << "chunkedhuge" << 1 << false << "transfer coding" << true;
        QTest::newRow("chunk size -16, access manager") << "chunkednegative" << 1 << false << "transfer coding" << true;
        // An interim answer first: left aside, the answer itself follows.
        QTest::newRow("100 Continue") << "continue" << 1 << true << "" << false;
        QTest::newRow("100 Continue, four connections") << "continue" << 4 << true << "" << false;
        QTest::newRow("100 Continue, access manager") << "continue" << 1 << true << "" << true;
        // clang-format on
    }
    void lyingServer()
    {
        QFETCH(QString, lie);
        QFETCH(int, connections);
        QFETCH(bool, succeeds);
        QFETCH(QString, errorHas);
        QFETCH(bool, manager);
        DownloaderWindow::setDirectClientAllowed(!manager);
        DownloaderWindow* w = openWindow(connectionSettings(connections, 1));
        QVERIFY(w);
        const qint64 size = connections > 1 ? 2 * 1048576 + 5 : 300007;
        const QByteArray data = pattern(size);
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        int unranged = 0;
        server.respond(QStringLiteral("/f"), [&](const Request& r) -> Reply {
            const bool ranged = r.hasHeader("Range");
            if (!ranged)
                ++unranged;
            if (lie == QLatin1String("endless"))
                return ranged ? honest(data)
                              : ScriptedHttpServer::bytes(data + QByteArray(4096, 'z'))
                                    .withoutContentLength()
                                    .endlessly();
            if (lie == QLatin1String("longbody"))
                return ranged ? honest(data) : ScriptedHttpServer::bytes(data).endlessly();
            if (lie == QLatin1String("short"))
                return ranged ? honest(data.left(data.size() - 1000))
                              : ScriptedHttpServer::bytes(data.left(data.size() - 1000));
            if (lie == QLatin1String("shortranges"))
                return ranged ? honest(data.left(data.size() - 1000)) : honest(data);
            if (lie == QLatin1String("gzip"))
                return ScriptedHttpServer::bytes(ScriptedHttpServer::gzip(data))
                    .withHeader("Content-Encoding", "gzip");
            if (lie == QLatin1String("long"))
                return ScriptedHttpServer::bytes(data).withoutContentLength().withHeader(
                    "Content-Length", QByteArray::number(data.size() + 1000));
            if (lie == QLatin1String("partial")) {
                Reply rep = ScriptedHttpServer::bytes(data);
                rep.status = 206;
                return rep.withHeader("Content-Range", contentRange(0, size - 1, size));
            }
            if (lie == QLatin1String("multipart")) {
                if (!ranged)
                    return connections > 1 ? honest(data)
                                           : ScriptedHttpServer::bytes(data).droppingAfter(size / 2);
                return multipartAnswer(r, data);
            }
            if (lie == QLatin1String("416")) {
                if (!ranged)
                    return ScriptedHttpServer::bytes(data).droppingAfter(size / 2);
                return ScriptedHttpServer::status(416).withHeader("Content-Range",
                                                                  "bytes */" + QByteArray::number(size));
            }
            if (lie == QLatin1String("badrangelength")) {
                if (!ranged)
                    return connections > 1 ? honest(data)
                                           : ScriptedHttpServer::bytes(data).droppingAfter(size / 2);
                // The right range, a wrong length: the bytes that follow
                // cannot be told apart from what belongs.
                const QByteArray spec = r.header("Range").mid(6);
                const qint64 from = spec.left(spec.indexOf('-')).toLongLong();
                Reply rep = ScriptedHttpServer::bytes(data.mid(int(from)));
                rep.status = 206;
                return rep.withoutContentLength()
                    .withHeader("Content-Range", contentRange(from, size - 1, size))
                    .withHeader("Content-Length", QByteArray::number(size - from + 7));
            }
            if (lie.startsWith(QLatin1String("chunked"))) {
                const QByteArray head =
                    "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
                if (lie == QLatin1String("chunkedhuge"))
                    return ScriptedHttpServer::rawReply(head + "FFFFFFFFFFFFFFFF\r\n" + data);
                if (lie == QLatin1String("chunkednegative"))
                    return ScriptedHttpServer::rawReply(head + "-10\r\n" + data);
                return ScriptedHttpServer::rawReply(head + chunked(data));
            }
            if (lie == QLatin1String("continue"))
                return continued(r, data);
            if (lie == QLatin1String("garbage"))
                return ScriptedHttpServer::rawReply("this is not HTTP at all\r\n\r\n");
            if (lie == QLatin1String("silence"))
                return ScriptedHttpServer::never();
            if (lie == QLatin1String("resized")) {
                if (!ranged)
                    return ScriptedHttpServer::bytes(data).droppingAfter(size / 2);
                const qint64 total = size + 1000 * server.requestCount();
                const qint64 from = r.header("Range").mid(6).split('-').first().toLongLong();
                Reply rep = ScriptedHttpServer::bytes(data.mid(int(from)));
                rep.status = 206;
                return rep.withHeader("Content-Range", contentRange(from, size - 1, total));
            }
            return honest(data);
        });
        NetReqFile item = scriptedItem(QStringLiteral("lie.bin"), size, server);
        queue(item);
        w->slotAvailable();
        // Where it does not settle, what the item and the server went through.
        const auto story = [&] {
            QStringList asked;
            for (const Request& r : server.requests())
                asked << QString::fromLatin1(r.header("Range").isEmpty() ? "whole" : r.header("Range"));
            return QStringLiteral("state %1, %2 bytes, reason \"%3\", asked: %4")
                .arg(int(item.state()))
                .arg(item.bytesTransmited())
                .arg(item.userData("errorCode").toString(), asked.join(QLatin1String(", ")));
        };
        QTRY_VERIFY2_WITH_TIMEOUT(settled(item), qPrintable(story()), 90000);
        QVERIFY(w->entries().isEmpty());
        QVERIFY2(largestFile() <= size, qPrintable(QString::number(largestFile())));
        if (succeeds) {
            QVERIFY(finishedFile(item) == data);
            QCOMPARE(downloadedNames(), QStringList{QStringLiteral("lie.bin")});
        } else {
            QCOMPARE(int(item.state()), int(NetReqFile::Error));
            const QString reason = item.userData("errorCode").toString();
            QVERIFY2(!reason.isEmpty() && reason.contains(errorHas, Qt::CaseInsensitive), qPrintable(reason));
            QVERIFY(!QFile::exists(item.localPath()));
            // What stays behind for a later resume holds the right bytes
            // only (outside the ranges a split file still lacks); an empty
            // file does not stay.
            const DownloadPartsList missing = item.userData("parts").value<DownloadPartsList>();
            for (const QString& name : downloadedNames()) {
                QFile f(_downloads->filePath(name));
                QVERIFY(f.open(QIODevice::ReadOnly));
                QByteArray kept = f.readAll();
                QVERIFY2(!kept.isEmpty(), qPrintable(name));
                if (item.hasUserData("parts")) {
                    QCOMPARE(kept.size(), data.size());
                    for (int i = 0; i + 1 < missing.size(); i += 2)
                        kept.replace(int(missing.at(i)), int(missing.at(i + 1)),
                                     data.mid(int(missing.at(i)), int(missing.at(i + 1))));
                }
                QVERIFY2(kept == data.left(kept.size()), qPrintable(name));
            }
            // A few attempts, not one a second for ever.
            QVERIFY2(server.requestCount() <= 4 * connections + 4,
                     qPrintable(QString::number(server.requestCount())));
        }
    }

    // A whole answer without a length (nor chunks) on a connection that the
    // server holds open after the file's last byte: it ends there, with its
    // bytes, and its connection closes instead of waiting for the still
    // time-out (longer than the case may take) or going back to the pool. No
    // second request asks for the file again.
    void wholeAnswerHeldOpen_data()
    {
        QTest::addColumn<int>("connections");
        QTest::addColumn<bool>("manager");
        // clang-format off
        QTest::newRow("one connection") << 1 << false;
        QTest::newRow("one connection, access manager") << 1 << true;
        QTest::newRow("four connections") << 4 << false;
        // clang-format on
    }
    void wholeAnswerHeldOpen()
    {
        QFETCH(int, connections);
        QFETCH(bool, manager);
        DownloaderWindow::setDirectClientAllowed(!manager);
        QVariantMap settings = connectionSettings(connections, 1);
        settings.insert(QStringLiteral("downloader/download-still-timeout"), 120);
        DownloaderWindow* w = openWindow(settings);
        QVERIFY(w);
        const qint64 size = connections > 1 ? 2 * 1048576 + 5 : 300007;
        const QByteArray data = pattern(size);
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        server.respond(QStringLiteral("/f"), [&](const Request& r) -> Reply {
            if (r.hasHeader("Range"))
                return honest(data);
            return ScriptedHttpServer::bytes(data).withoutContentLength().keepingAlive();
        });
        NetReqFile item = scriptedItem(QStringLiteral("held.bin"), size, server);
        queue(item);
        w->slotAvailable();
        // Well before the still time-out.
        QTRY_VERIFY_WITH_TIMEOUT(settled(item), 60000);
        QVERIFY(finishedFile(item) == data);
        QCOMPARE(downloadedNames(), QStringList{QStringLiteral("held.bin")});
        int whole = 0;
        for (const Request& r : server.requests())
            whole += r.hasHeader("Range") ? 0 : 1;
        QCOMPARE(whole, 1);
        QCOMPARE(server.requestCount(), connections);
        QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, 20000);
        if (DirectConnectionPool* pool = DirectConnectionPool::instance())
            QCOMPARE(pool->idleCount(QStringLiteral("127.0.0.1"), server.port()), 0);
    }

    // Every ranged request of an item (a resume, the parts of a split, a
    // part's resume) asks for its range only while the file is the one of
    // the first answer: If-Range with its strong tag, else its date. A weak
    // tag is no such validator, and a value that is none (or could break out
    // of its header line) is neither kept nor sent.
    void rangesAskedUnderTheFirstValidator_data()
    {
        QTest::addColumn<int>("connections");
        QTest::addColumn<QByteArray>("etag");
        QTest::addColumn<QByteArray>("lastModified");
        QTest::addColumn<QByteArray>("ifRange"); // empty: none is sent
        const QByteArray date = "Tue, 15 Nov 1994 12:45:26 GMT";
        // clang-format off
        QTest::newRow("strong tag") << 1 << QByteArray("\"v1-abc\"") << date << QByteArray("\"v1-abc\"");
        QTest::newRow("strong tag, four connections") << 4 << QByteArray("\"v1-abc\"") << date << QByteArray("\"v1-abc\"");
        QTest::newRow("date only") << 1 << QByteArray() << date << date;
        QTest::newRow("date only, four connections") << 4 << QByteArray() << date << date;
        QTest::newRow("weak tag and date") << 1 << QByteArray("W/\"v1\"") << date << date;
        QTest::newRow("weak tag alone") << 4 << QByteArray("W/\"v1\"") << QByteArray() << QByteArray();
        QTest::newRow("tag with a control character") << 1 << QByteArray("\"v1\x01\"") << QByteArray() << QByteArray();
        QTest::newRow("tag not in ASCII") << 4 << QByteArray("\"v\xc3\xa9\"") << QByteArray() << QByteArray();
        QTest::newRow("tag too long") << 1 << "\"" + QByteArray(300, 'a') + "\"" << QByteArray() << QByteArray();
        QTest::newRow("date of no form HTTP writes") << 4 << QByteArray() << QByteArray("yesterday") << QByteArray();
        QTest::newRow("no validator") << 1 << QByteArray() << QByteArray() << QByteArray();
        // clang-format on
    }
    void rangesAskedUnderTheFirstValidator()
    {
        QFETCH(int, connections);
        QFETCH(QByteArray, etag);
        QFETCH(QByteArray, lastModified);
        QFETCH(QByteArray, ifRange);
        DownloaderWindow* w = openWindow(connectionSettings(connections, 1));
        QVERIFY(w);
        const qint64 size = 2 * 1048576 + 5;
        const QByteArray data = pattern(size);
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        int served = 0;
        server.respond(QStringLiteral("/f"), [&](const Request& r) -> Reply {
            // Sent long after the file's date, as a server answers: the
            // date tells versions of the file apart.
            Reply rep = honest(data).withHeader("Date", "Tue, 22 Nov 1994 08:00:00 GMT");
            if (!etag.isEmpty())
                rep.withHeader("ETag", etag);
            if (!lastModified.isEmpty())
                rep.withHeader("Last-Modified", lastModified);
            // The first answer and the first of a part break half way: their
            // rest is asked again.
            if (++served <= 2)
                rep.droppingAfter(r.hasHeader("Range") ? 100000 : size / 8);
            return rep;
        });
        NetReqFile item = scriptedItem(QStringLiteral("validated.bin"), size, server);
        queue(item);
        w->slotAvailable();
        QTRY_VERIFY_WITH_TIMEOUT(settled(item), 60000);
        QVERIFY(finishedFile(item) == data);
        int ranged = 0;
        for (const Request& r : server.requests()) {
            if (!r.hasHeader("Range")) {
                QVERIFY2(!r.hasHeader("If-Range"), r.head.constData());
                continue;
            }
            ++ranged;
            QCOMPARE(r.hasHeader("If-Range"), !ifRange.isEmpty());
            QCOMPARE(r.header("If-Range"), ifRange);
        }
        QVERIFY2(ranged >= connections, qPrintable(QString::number(ranged)));
    }

    // The file changed on the server under a resume: every byte of the
    // finished file is of the new one, never the old bytes up to where the
    // download stopped and the new ones after. A server that honours the
    // If-Range answers the whole new file; one that does not answers the
    // range of the new file, with its new tag. A server whose tag differs at
    // every request (machines that disagree) still gets the file, at the
    // latest over one connection.
    void changedUnderTheResume_data()
    {
        QTest::addColumn<int>("connections");
        QTest::addColumn<QString>("server");
        // clang-format off
        QTest::newRow("whole new file to the If-Range") << 1 << "honours";
        QTest::newRow("whole new file to the If-Range, four connections") << 4 << "honours";
        QTest::newRow("range of the new file, another tag") << 1 << "ignores";
        QTest::newRow("range of the new file, another tag, four connections") << 4 << "ignores";
        QTest::newRow("another tag at every request, four connections") << 4 << "restless";
        // clang-format on
    }
    void changedUnderTheResume()
    {
        QFETCH(int, connections);
        QFETCH(QString, server);
        DownloaderWindow* w = openWindow(connectionSettings(connections, 1));
        QVERIFY(w);
        const qint64 size = 2 * 1048576 + 5;
        const QByteArray before = pattern(size);
        QByteArray after = before;
        std::reverse(after.begin(), after.end());
        const bool restless = server == QLatin1String("restless");
        ScriptedHttpServer http;
        QVERIFY(http.listen());
        int served = 0;
        http.respond(QStringLiteral("/f"), [&](const Request& r) -> Reply {
            ++served;
            // The first answer is of the old file and breaks a third of the
            // way: the rest comes from the new one.
            if (restless) {
                const QByteArray tag = "\"" + QByteArray::number(served) + "\"";
                const bool holds = !r.hasHeader("If-Range") || r.header("If-Range") == tag;
                return (holds ? honest(before) : ScriptedHttpServer::bytes(before)).withHeader("ETag", tag);
            }
            if (served == 1)
                return honest(before).withHeader("ETag", "\"old\"").droppingAfter(size / 3);
            if (server == QLatin1String("honours") && r.header("If-Range") != "\"new\"")
                return ScriptedHttpServer::bytes(after).withHeader("ETag", "\"new\"");
            return honest(after).withHeader("ETag", "\"new\"");
        });
        NetReqFile item = scriptedItem(QStringLiteral("changed.bin"), size, http);
        queue(item);
        w->slotAvailable();
        QTRY_VERIFY_WITH_TIMEOUT(settled(item), 90000);
        QCOMPARE(int(item.state()), int(NetReqFile::Transmited));
        QVERIFY2(finishedFile(item) == (restless ? before : after), "the finished file mixes two contents");
        QCOMPARE(downloadedNames(), QStringList{QStringLiteral("changed.bin")});
    }

    // Bytes on disk whose validator never reached the queue file (the program
    // ended first) while the item keeps one: a server that names a validator
    // now cannot show that its file is theirs, so they go and the file is
    // fetched from its start. An item recorded before validators were kept
    // resumes as it always did.
    void bytesNoValidatorVouchesFor_data()
    {
        QTest::addColumn<bool>("keeps");
        QTest::newRow("the validator was lost to a kill") << true;
        QTest::newRow("recorded before validators were kept") << false;
    }
    void bytesNoValidatorVouchesFor()
    {
        QFETCH(bool, keeps);
        const QByteArray data = pattern(300007);
        const QByteArray old(100000, 'o');
        ScriptedHttpServer server;
        NetReqFile item;
        prepareOwnTemp(server, item, data, QStringLiteral("unvouched.bin"), &old);
        server.route(QStringLiteral("/f"), honest(data).withHeader("ETag", "\"now\""));
        if (keeps)
            item.setUserData("keepsValidator", true);
        item.setBytesTransmited(old.size());
        startAndSettle(item);
        QCOMPARE(int(item.state()), int(NetReqFile::Transmited));
        QVERIFY(server.requestCount() >= 1);
        QCOMPARE(server.requests().first().header("Range"), QByteArray("bytes=100000-"));
        if (!keeps) {
            QCOMPARE(server.requestCount(), 1);
            return;
        }
        QVERIFY2(finishedFile(item) == data, "the finished file mixes two contents");
        QVERIFY(!server.lastRequest().hasHeader("Range"));
    }

    // Every connection stalls after some bytes, the first one included:
    // the item shows every byte on disk all the same, not what stood before
    // the last of them (its count comes from its connections' progress,
    // which must not hang on the first connection's).
    void stalledConnectionsShowTheirBytes_data()
    {
        QTest::addColumn<int>("connections");
        QTest::newRow("1 connection") << 1;
        QTest::newRow("4 connections") << 4;
    }
    void stalledConnectionsShowTheirBytes()
    {
        QFETCH(int, connections);
        QVariantMap settings = connectionSettings(connections, 1);
        settings.insert(QStringLiteral("downloader/download-still-timeout"), 120);
        DownloaderWindow* w = openWindow(settings);
        QVERIFY(w);
        const qint64 size = 2 * 1048576 + 5;
        const qint64 held = 300001;
        const QByteArray data = pattern(size);
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        server.respond(QStringLiteral("/f"),
                       [&](const Request&) { return honest(data).stallingAfter(held); });
        NetReqFile item = scriptedItem(QStringLiteral("stalled.bin"), size, server);
        queue(item);
        w->slotAvailable();
        QTRY_VERIFY_WITH_TIMEOUT(item.bytesTransmited() == connections * held || ended(item), 60000);
        QVERIFY2(item.bytesTransmited() == connections * held, qPrintable(outcome(item)));
        QCOMPARE(server.requestCount(), connections);
        w->doQueueAction(QStringLiteral("pause"), NetReqFileList() << item);
        QTRY_VERIFY_WITH_TIMEOUT(
            (item.state() == NetReqFile::Paused && w->entries().isEmpty()) || ended(item), 30000);
        QVERIFY2(item.state() == NetReqFile::Paused, qPrintable(outcome(item)));
    }

    // A server that names only the file's date, and a Date of its answer
    // that is that very second, 59 s later or none: the date cannot tell the
    // file from one written again within that second, so it is no validator.
    // Such a file is fetched in one answer: not split, and after a break (a
    // pause, a cut) fetched again from byte 0, never resumed. Rewritten in
    // the break with other bytes of the same size and the same date, the
    // download ends with the new bytes, never a mix. A Date 61 s after the
    // file's date makes it a validator: the break resumes from the bytes on
    // disk under If-Range, asking nothing again; a rewrite that moves the
    // date starts the file over.
    void weakDateNeverResumed_data()
    {
        QTest::addColumn<int>("after"); // the answer's Date, seconds after the file's date; -1: none
        QTest::addColumn<int>("connections");
        QTest::addColumn<QString>("pause");   // "pause" or "cut"
        QTest::addColumn<QString>("rewrite"); // "none", "same date", "new date"
        // clang-format off
        for (const char* pause : {"pause", "cut"}) {
            for (int connections : {1, 4}) {
                QTest::addRow("Date the same second, %d connection(s), %s", connections, pause) << 0 << connections << pause << "same date";
                QTest::addRow("Date 59 s after, %d connection(s), %s", connections, pause) << 59 << connections << pause << "same date";
                QTest::addRow("no Date, %d connection(s), %s", connections, pause) << -1 << connections << pause << "same date";
                QTest::addRow("Date 61 s after, %d connection(s), %s, kept", connections, pause) << 61 << connections << pause << "none";
                QTest::addRow("Date 61 s after, %d connection(s), %s, new date", connections, pause) << 61 << connections << pause << "new date";
            }
        }
        // clang-format on
    }
    void weakDateNeverResumed()
    {
        QFETCH(int, after);
        QFETCH(int, connections);
        QFETCH(QString, pause);
        QFETCH(QString, rewrite);
        QVariantMap settings = connectionSettings(connections, 1);
        // A held answer waits for the pause, however slow the machine.
        settings.insert(QStringLiteral("downloader/download-still-timeout"), 120);
        DownloaderWindow* w = openWindow(settings);
        QVERIFY(w);
        const qint64 size = 2 * 1048576 + 5;
        const qint64 held = 300000;
        const QByteArray before = pattern(size);
        QByteArray rewritten = before;
        std::reverse(rewritten.begin(), rewritten.end());
        const auto httpDate = [](qint64 seconds) {
            return QLocale::c()
                       .toString(QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC),
                                 QStringLiteral("ddd, dd MMM yyyy hh:mm:ss"))
                       .toLatin1() +
                   " GMT";
        };
        const qint64 modified = 784903526; // Tue, 15 Nov 1994 12:45:26 GMT
        qint64 fileDate = modified;
        const QByteArray* content = &before;
        bool broken = false;
        int breakAt = -1; // the requests that came before the break
        // The dates the answers named so far, and ranges asked under none of
        // them.
        QSet<QByteArray> named;
        QByteArrayList unconditioned;
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        server.respond(QStringLiteral("/f"), [&](const Request& r) -> Reply {
            const QByteArray date = httpDate(fileDate);
            if (r.hasHeader("Range") && !named.contains(r.header("If-Range")))
                unconditioned << r.head;
            named.insert(date);
            // As a server answers an If-Range: the range only while the date
            // is the file's, else the whole file.
            const bool holds = !r.hasHeader("If-Range") || r.header("If-Range") == date;
            Reply rep = holds ? honest(*content) : ScriptedHttpServer::bytes(*content);
            rep.withHeader("Last-Modified", date);
            if (after >= 0)
                rep.withHeader("Date", httpDate(fileDate + after));
            if (broken)
                return rep;
            if (pause == QLatin1String("pause"))
                return rep.stallingAfter(held);
            // The first answer breaks off; the file is written again at once.
            broken = true;
            breakAt = 1;
            if (rewrite != QLatin1String("none")) {
                content = &rewritten;
                if (rewrite == QLatin1String("new date"))
                    fileDate = modified + 3600;
            }
            return rep.droppingAfter(held);
        });
        NetReqFile item = scriptedItem(QStringLiteral("dated.bin"), size, server);
        queue(item);
        w->slotAvailable();
        if (pause == QLatin1String("pause")) {
            QTRY_VERIFY_WITH_TIMEOUT(item.bytesTransmited() > 0 || ended(item), 60000);
            QVERIFY2(!ended(item), qPrintable(outcome(item)));
            w->doQueueAction(QStringLiteral("pause"), NetReqFileList() << item);
            QTRY_VERIFY_WITH_TIMEOUT(
                (item.state() == NetReqFile::Paused && w->entries().isEmpty()) || ended(item), 30000);
            QVERIFY2(item.state() == NetReqFile::Paused, qPrintable(outcome(item)));
            QVERIFY(item.bytesTransmited() < size);
            broken = true;
            breakAt = server.requestCount();
            if (rewrite != QLatin1String("none")) {
                content = &rewritten;
                if (rewrite == QLatin1String("new date"))
                    fileDate = modified + 3600;
            }
            w->doQueueAction(QStringLiteral("play"), NetReqFileList() << item);
        }
        QTRY_VERIFY_WITH_TIMEOUT(settled(item), 60000);
        QCOMPARE(int(item.state()), int(NetReqFile::Transmited));
        QVERIFY2(finishedFile(item) == *content, "the finished file is not the file as it is now");
        QCOMPARE(downloadedNames(), QStringList{QStringLiteral("dated.bin")});

        const QList<Request> requests = server.requests();
        QVERIFY(breakAt >= 1 && requests.size() > breakAt);
        const bool strong = after >= 60;
        if (!strong) {
            // One answer at a time, each of the whole file, never under a
            // condition.
            for (const Request& r : requests) {
                QVERIFY2(!r.hasHeader("Range") && !r.hasHeader("If-Range"), r.head.constData());
            }
            return;
        }
        // Every range is asked under a date an answer named before it (the
        // first one's, or after a start over, the new one's).
        int ranged = 0;
        for (const Request& r : requests)
            ranged += r.hasHeader("Range") ? 1 : 0;
        QVERIFY2(unconditioned.isEmpty(), unconditioned.join("\n").constData());
        QVERIFY2(ranged >= connections, qPrintable(QString::number(ranged)));
        if (rewrite == QLatin1String("none")) {
            // The resume took up where the break left off: no request for
            // the whole file after it.
            for (int i = breakAt; i < requests.size(); ++i)
                QVERIFY2(requests.at(i).hasHeader("Range"), requests.at(i).head.constData());
        }
    }

    // A resume answered without a body (204, 205, 304, a redirect without a
    // Location) says nothing of the file: the bytes on disk stay as they
    // are, every try asks the same range, and the error names the status
    // with its reason, the server's or the standard one.
    void bodylessResumeKeepsTheFile_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reason"); // empty: none at all in the status line
        QTest::addColumn<QString>("said");
        // clang-format off
        QTest::newRow("204, the server's phrase") << 204 << QByteArray("Nothing Here") << "Server replied: 204 Nothing Here";
        QTest::newRow("204 without a phrase") << 204 << QByteArray() << "Server replied: 204 No Content";
        QTest::newRow("205") << 205 << QByteArray("Reset Content") << "Server replied: 205 Reset Content";
        QTest::newRow("304") << 304 << QByteArray() << "Server replied: 304 Not Modified";
        QTest::newRow("302 without a Location") << 302 << QByteArray("Found") << "Server replied: 302 Found";
        // clang-format on
    }
    void bodylessResumeKeepsTheFile()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reason);
        QFETCH(QString, said);
        DownloaderWindow* w = openWindow(connectionSettings(1, 1));
        QVERIFY(w);
        const QByteArray data = pattern(900000);
        const QByteArray stored = data.left(700000);
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        ScriptedHttpServer::Reply bodyless = ScriptedHttpServer::status(status);
        if (reason.isEmpty())
            bodyless.withoutReason();
        else
            bodyless.reason = reason;
        server.route(QStringLiteral("/f"), bodyless);
        NetReqFile item = scriptedItem(QStringLiteral("resumed.bin"), data.size(), server);
        QVERIFY(putFile(QStringLiteral("resumed.bin.tmp"), stored));
        item.setUserData("tempFileName", QStringLiteral("resumed.bin.tmp"));
        item.setUserData("tempFileOwned", true);
        item.setBytesTransmited(stored.size());
        startAndSettle(item);
        QCOMPARE(int(item.state()), int(NetReqFile::Error));
        QCOMPARE(item.userData("errorCode").toString(), said);
        // A few tries, each for the same range.
        QVERIFY2(server.requestCount() >= 2 && server.requestCount() <= 5,
                 qPrintable(QString::number(server.requestCount())));
        for (const Request& r : server.requests())
            QCOMPARE(r.header("Range"), QByteArray("bytes=700000-"));
        QFile kept(_downloads->filePath(QStringLiteral("resumed.bin.tmp")));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QVERIFY(kept.readAll() == stored);
        QCOMPARE(downloadedNames(), QStringList{QStringLiteral("resumed.bin.tmp")});
    }

    // A file that appeared at the final name while the download ran is
    // replaced only where the user chose to overwrite; otherwise the
    // download takes the next numbered name.
    void finalNameTakenMeanwhile_data()
    {
        QTest::addColumn<bool>("overwrite");
        QTest::newRow("keep what appeared") << false;
        QTest::newRow("overwrite") << true;
    }
    void finalNameTakenMeanwhile()
    {
        QFETCH(bool, overwrite);
        DownloaderWindow* w = openWindow();
        QVERIFY(w);
        const QByteArray data = pattern(200000);
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        // Slow enough that the other file appears before the end.
        server.route(QStringLiteral("/f"), honest(data).trickle(50000, 100));
        NetReqFile item = scriptedItem(QStringLiteral("same.txt"), data.size(), server);
        if (overwrite)
            item.setUserData("replaceExisting", true);
        queue(item);
        w->slotAvailable();
        QVERIFY(server.waitForRequests(1));
        QFile other(_downloads->filePath(QStringLiteral("same.txt")));
        QVERIFY(other.open(QIODevice::WriteOnly | QIODevice::NewOnly));
        other.write("the user's own");
        other.close();
        QTRY_VERIFY_WITH_TIMEOUT(settled(item), 60000);
        QVERIFY(finishedFile(item) == data);
        if (overwrite) {
            QCOMPARE(downloadedNames(), QStringList{QStringLiteral("same.txt")});
        } else {
            QCOMPARE(item.localFileName(), QStringLiteral("same (1).txt"));
            QVERIFY(other.open(QIODevice::ReadOnly));
            QCOMPARE(other.readAll(), QByteArray("the user's own"));
            QCOMPARE(downloadedNames(),
                     (QStringList{QStringLiteral("same (1).txt"), QStringLiteral("same.txt")}));
        }
    }

    // The program ended after the final rename, before the queue file said
    // so: the download runs again and finds its own file at the name; it
    // keeps that one instead of making a second.
    void ownFileAtTheNameIsNotDoubled()
    {
        const QByteArray data = pattern(90000);
        ScriptedHttpServer server;
        NetReqFile item;
        prepareOwnTemp(server, item, data, QStringLiteral("twice.bin"), nullptr);
        QVERIFY(putFile(QStringLiteral("twice.bin"), data));
        startAndSettle(item);
        QCOMPARE(int(item.state()), int(NetReqFile::Transmited));
        QCOMPARE(item.localFileName(), QStringLiteral("twice.bin"));
        QCOMPARE(downloadedNames(), QStringList{QStringLiteral("twice.bin")});
    }

    // A refused new download leaves no empty temporary file; one that had
    // bytes keeps them for a later resume.
    void failedItemLeavesNothingBehind()
    {
        DownloaderWindow* w = openWindow();
        QVERIFY(w);
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        server.route(QStringLiteral("/f"), ScriptedHttpServer::status(404, "no such file\n"));
        NetReqFile item = scriptedItem(QStringLiteral("gone.bin"), 5000, server);
        queue(item);
        w->slotAvailable();
        QTRY_VERIFY_WITH_TIMEOUT(settled(item), 60000);
        QCOMPARE(int(item.state()), int(NetReqFile::Error));
        QVERIFY(item.userData("errorCode").toString().contains(QStringLiteral("404")));
        QCOMPARE(downloadedNames(), QStringList());
        QVERIFY(!item.hasUserData("tempFileName"));
    }

    // A full disk is said as such, not as a matter of permissions.
    void fullDiskIsSaid()
    {
        const QByteArray data = pattern(100000);
        ScriptedHttpServer server;
        NetReqFile item;
        prepareOwnTemp(server, item, data, QStringLiteral("full.bin"), nullptr);
        // Every write of the download's bytes meets a full disk.
        DownloadEngine::setWritesRefused(ENOSPC);
        startAndSettle(item);
        QCOMPARE(int(item.state()), int(NetReqFile::Error));
        QCOMPARE(item.userData("commentText").toString(), QStringLiteral("Disk full"));
        QVERIFY2(item.userData("errorCode").toString().contains(QStringLiteral("disk is full")),
                 qPrintable(item.userData("errorCode").toString()));
        QVERIFY(!QFile::exists(item.localPath()));
    }

    // Stored ranges that say "all written" over a file that is not whole:
    // the file is fetched again, never finished as it is.
    void emptyRangesOverAShortFile()
    {
        const QByteArray data = pattern(300000);
        const QByteArray ten("0123456789");
        ScriptedHttpServer server;
        NetReqFile item;
        prepareOwnTemp(server, item, data, QStringLiteral("ten.bin"), &ten);
        item.setUserData("parts", QVariant::fromValue(DownloadPartsList()));
        startAndSettle(item);
        QVERIFY(finishedFile(item) == data);
        QCOMPARE(server.requestCount(), 1);
        QVERIFY(!server.lastRequest().hasHeader("Range"));
    }

    // A temporary file that already holds the whole item: finished without
    // a request from the item's end.
    void wholeFileIsNotAskedAgain()
    {
        const QByteArray data = pattern(70000);
        ScriptedHttpServer server;
        NetReqFile item;
        prepareOwnTemp(server, item, data, QStringLiteral("all.bin"), &data);
        item.setBytesTransmited(data.size());
        startAndSettle(item);
        QCOMPARE(int(item.state()), int(NetReqFile::Transmited));
        QCOMPARE(server.requestCount(), 0);
        QCOMPARE(downloadedNames(), QStringList{QStringLiteral("all.bin")});
    }
};

QTEST_MAIN(TestDownloadLies)
#include "tst_downloadlies.moc"
