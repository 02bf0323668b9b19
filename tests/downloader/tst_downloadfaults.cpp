// vk-test-labels: integration gui
// vk-test-sources: downloaderfixture.h downloadwaits.h
// The download engine against every server fault the stand-in and the
// scripted server can play: each ends with the right bytes or a clear
// error, never a hang, and the tries after a failure follow the back-off
// (about a second, doubling without progress, back to a second after it).

#include "directconnectionpool.h"
#include "downloaderfixture.h"
#include "downloadwaits.h"
#include "downloadsuite.h"
#include "scriptedhttpserver.h"

#include <QtTest>

class TestDownloadFaults : public QObject, public DownloaderFixture
{
    Q_OBJECT

    // The times of the download requests since a call id, in seconds.
    QList<double> attemptTimes(qint64 since)
    {
        QList<double> times;
        for (const QJsonValue& c : getCalls(since))
            times << c.toObject().value("time").toDouble();
        return times;
    }

    static QString gaps(const QList<double>& times)
    {
        QStringList out;
        for (int i = 1; i < times.size(); ++i)
            out << QString::number(times.at(i) - times.at(i - 1), 'f', 3);
        return out.join(QLatin1Char(' '));
    }

private slots:
    void initTestCase()
    {
        prepareDownloadSuite();
        QVERIFY2(startService(), qPrintable(_svc.errorString()));
    }

    void cleanup()
    {
        closeWindow();
        _svc.clearFaults();
    }

    void faultTable_data()
    {
        // faults: "target|mode|value|count|after", the target "get:ID" naming
        // the item's own downloads; server "scripted:<case>" replaces the
        // stand-in by the scripted server for an outside address.
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<QString>("server");
        QTest::addColumn<int>("connections");
        QTest::addColumn<qint64>("stored"); // right bytes already in the temporary file
        QTest::addColumn<int>("endState");
        QTest::addColumn<QString>("errorHas");
        QTest::addColumn<QStringList>("checks");
        const int done = NetReqFile::Transmited, error = NetReqFile::Error;
        const QString svc = QStringLiteral("service");
        using L = QStringList;

        // clang-format off
        QTest::newRow("404 with a page") << L{"get|status|404"} << svc << 1 << qint64(0) << error << "404" << L{};
        QTest::newRow("410 on a resume") << L{"get:ID|status|410"} << svc << 1 << qint64(100000) << error << "410" << L{};
        // Answers that cannot carry the file: a few tries, then an error
        // that names what the server said.
        QTest::newRow("204 no content") << L{"get|status|204"} << svc << 1 << qint64(0) << error << "204" << L{"grows"};
        QTest::newRow("204 on a resume") << L{"get:ID|status|204"} << svc << 1 << qint64(100000) << error << "204" << L{};
        QTest::newRow("204, four connections") << L{"get|status|204"} << svc << 4 << qint64(0) << error << "204" << L{};
        QTest::newRow("304 not modified") << L{"get|status|304"} << svc << 1 << qint64(0) << error << "304" << L{};
        QTest::newRow("503 twice, no progress") << L{"get:ID|status|503|2"} << svc << 1 << qint64(0) << done << "" << L{"grows"};
        QTest::newRow("500 page once") << L{"get|http500||1"} << svc << 1 << qint64(0) << done << "" << L{};
        QTest::newRow("range ignored on a resume") << L{"get|ignorerange"} << svc << 1 << qint64(100000) << done << "" << L{};
        QTest::newRow("another range on a resume") << L{"get|wrongrange"} << svc << 1 << qint64(100000) << error << "another range" << L{};
        QTest::newRow("stall once") << L{"get|stall|100000|1"} << svc << 1 << qint64(0) << done << "" << L{};
        QTest::newRow("drop three times, each after progress") << L{"get|drop|100000|3"} << svc << 1 << qint64(0) << done << "" << L{"reset"};
        QTest::newRow("reset after bytes") << L{"get|rst|100000|1"} << svc << 1 << qint64(0) << done << "" << L{};
        QTest::newRow("reset before any byte") << L{"get:ID|rst|0|2"} << svc << 1 << qint64(0) << done << "" << L{"grows"};
        QTest::newRow("refused for 2.5 s") << L{"get|refuse|2500"} << svc << 1 << qint64(0) << done << "" << L{"grows"};
        QTest::newRow("no length") << L{"get|nolength"} << svc << 1 << qint64(0) << done << "" << L{};
        QTest::newRow("no length on a resume") << L{"get|nolength"} << svc << 1 << qint64(100000) << done << "" << L{};
        QTest::newRow("four connections, one reset") << L{"get|rst|20000|1|2"} << svc << 4 << qint64(0) << done << "" << L{};
        QTest::newRow("a part stalls after the main one ended") << L{"get|stall|50000|1|1"} << svc << 4 << qint64(0) << done << "" << L{};
        QTest::newRow("expired link") << L{"get|drop|100000|1", "get|expire||1|1"} << svc << 1 << qint64(0) << done << "" << L{"oneRefresh", "fromStored", "expiry"};
        QTest::newRow("expired link, expiry as a date") << L{"get|drop|100000|1", "get|expire||1|1", "RefreshFileUrl|expireform|date"} << svc << 1 << qint64(0) << done << "" << L{"oneRefresh", "fromStored", "expiry"};
        QTest::newRow("refresh answered only when released") << L{"get|expire||1", "RefreshFileUrl|hang"} << svc << 1 << qint64(0) << done << "" << L{"oneRefresh", "release"};
        QTest::newRow("empty refresh") << L{"get|expire||1", "RefreshFileUrl|emptyurl"} << svc << 1 << qint64(0) << error << "Error downloading file" << L{"oneRefresh", "message"};
        QTest::newRow("redirect loop") << L{} << "scripted:loop" << 1 << qint64(0) << error << "redirect" << L{};
        QTest::newRow("file: location") << L{} << "scripted:file" << 1 << qint64(0) << error << "" << L{};
        // clang-format on
    }
    void faultTable()
    {
        QFETCH(QStringList, faults);
        QFETCH(QString, server);
        QFETCH(int, connections);
        QFETCH(qint64, stored);
        QFETCH(int, endState);
        QFETCH(QString, errorHas);
        QFETCH(QStringList, checks);
        DownloaderWindow* w = openWindow(connectionSettings(connections, 2));
        QVERIFY(w);
        const qint64 size = connections > 1 ? 2 * 1048576 + 5 : 400000;
        NetReqFile item = makeItem(QStringLiteral("fault.bin"), size);
        const QByteArray whole = fetchWhole(item);
        QCOMPARE(whole.size(), int(size));
        // A connection an earlier row left kept would carry the first
        // attempt, and a fault of the server on it is a close before any
        // answer, which the client sends again at once: the waits measured
        // here are the engine's, between attempts on fresh connections.
        DirectConnectionPool::instance()->clear();
        const QByteArray expected = QCryptographicHash::hash(whole, QCryptographicHash::Sha256);

        ScriptedHttpServer scripted;
        if (server.startsWith(QLatin1String("scripted:"))) {
            // An outside address: redirects are followed, within bounds.
            QVERIFY(scripted.listen());
            if (server == QLatin1String("scripted:loop")) {
                scripted.route(QStringLiteral("/a"), ScriptedHttpServer::redirect("/b"));
                scripted.route(QStringLiteral("/b"), ScriptedHttpServer::redirect("/a"));
            } else {
                scripted.route(QStringLiteral("/a"), ScriptedHttpServer::redirect("file:///etc/hostname"));
            }
            NetReqFile external = NetReqFile::downReqFile(item.fileLinkId());
            external.setExternal();
            external.setFileLinkId(item.fileLinkId());
            external.setFileName(item.fileName());
            external.setLocalFolderName(_downloads->path());
            external.setLocalFileName(item.fileName());
            external.setAction(NetRequester::Queue);
            external.setDirectUrl(scripted.url(QStringLiteral("/a")).toString());
            item = external;
        }
        if (stored > 0) {
            // An earlier attempt of this engine left the first bytes.
            QFile f(_downloads->filePath(QStringLiteral("fault.bin.tmp")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(whole.left(int(stored)));
            f.close();
            item.setUserData("tempFileName", QStringLiteral("fault.bin.tmp"));
            item.setUserData("tempFileOwned", true);
            item.setBytesTransmited(stored);
        }
        const qint64 since = _svc.lastCallId();
        for (QString line : faults) {
            line.replace(QLatin1String("get:ID"), QStringLiteral("get:%1").arg(item.fileLinkId()));
            const QStringList f = line.split(QLatin1Char('|'));
            _svc.addFault(f.value(0), f.value(1), f.value(2), f.value(3, QStringLiteral("-1")).toInt(),
                          QString(), f.value(4, QStringLiteral("0")).toInt());
        }
        QSignalSpy messages(w, &DownloaderWindow::desktopMessageShown);
        queue(item);
        w->slotAvailable();
        if (checks.contains(QLatin1String("release"))) {
            // The refresh is held: the item waits for it, not for a timer.
            QTRY_VERIFY_WITH_TIMEOUT(_svc.hangingCount() > 0, 60000);
            QVERIFY(item.state() != NetReqFile::Transmited);
            _svc.clearFaults();
        }
        QTRY_VERIFY_WITH_TIMEOUT(endedPastRefresh(item), 120000);
        QVERIFY2(int(item.state()) == endState, qPrintable(outcome(item)));
        if (endState == NetReqFile::Transmited) {
            QCOMPARE(sha256(item.localPath()), expected);
            QCOMPARE(downloadedNames(), QStringList{QStringLiteral("fault.bin")});
        } else {
            const QString reason = item.userData("errorCode").toString();
            QVERIFY2(reason.contains(errorHas, Qt::CaseInsensitive), qPrintable(reason));
            QVERIFY(!QFile::exists(item.localPath()));
            // A clear error: the item stays where it is.
            QCOMPARE(w->retryWaitMs(item), qint64(0));
        }
        QVERIFY(w->entries().isEmpty());

        if (checks.contains(QLatin1String("oneRefresh")))
            QCOMPARE(_svc.calls(QStringLiteral("RefreshFileUrl"), QString(), since).size(), 1);
        if (checks.contains(QLatin1String("fromStored"))) {
            // The address after the refresh is asked from the stored offset.
            const qint64 refreshed = qint64(_svc.calls(QStringLiteral("RefreshFileUrl"), QString(), since)
                                                .first()
                                                .toObject()
                                                .value("id")
                                                .toDouble());
            const QJsonArray after = getCalls(refreshed);
            QVERIFY(!after.isEmpty());
            QCOMPARE(after.first().toObject().value("args").toObject().value("range").toString(),
                     QStringLiteral("bytes=100000-"));
        }
        if (checks.contains(QLatin1String("expiry"))) {
            const QDateTime expire = item.expire();
            QVERIFY2(expire > QDateTime::currentDateTime().addSecs(3600), qPrintable(expire.toString()));
        }
        if (checks.contains(QLatin1String("message"))) {
            QCOMPARE(messages.size(), 1);
            QCOMPARE(messages.first().value(1).toString(), item.fileName());
        }
        const QList<double> times = attemptTimes(since);
        if (checks.contains(QLatin1String("grows"))) {
            // About a second, then the doubled delay: waits only grow while
            // nothing arrives.
            QVERIFY2(times.size() >= 3, qPrintable(gaps(times)));
            QVERIFY2(times.at(1) - times.at(0) >= 0.9, qPrintable(gaps(times)));
            QVERIFY2(times.at(2) - times.at(1) >= 1.9, qPrintable(gaps(times)));
        }
        if (checks.contains(QLatin1String("reset"))) {
            // Every try brought bytes: each wait is the first one again,
            // never the doubled ones (2 s, then 4 s).
            QCOMPARE(times.size(), 4);
            for (int i = 1; i < times.size(); ++i)
                QVERIFY2(times.at(i) - times.at(i - 1) >= 0.9, qPrintable(gaps(times)));
            QVERIFY2(times.at(3) - times.at(2) < 3.8, qPrintable(gaps(times)));
        }
    }

    // Answers that are not the answer to what was asked, against one and
    // four connections: another length, a range other than asked, a total
    // other than the item's, no length and more bytes than the item, and an
    // answer nobody asked for on a kept connection after the honest one (at
    // once, and after a pause, when the client may have sent its next
    // request on it). Never a finished file with wrong bytes, never more
    // than the item's size on disk, a few tries and no more.
    void answersOfAnotherFile_data()
    {
        // fault: "mode|value" of every download; items: queued one after
        // another, each a file of its own.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("connections");
        QTest::addColumn<qint64>("stored"); // right bytes already in the temporary file
        QTest::addColumn<int>("items");
        QTest::addColumn<bool>("finishes");
        QTest::addColumn<QString>("errorHas");
        // clang-format off
        QTest::newRow("another length, longer") << "length|1000" << 1 << qint64(0) << 1 << false << "announced";
        QTest::newRow("another length, longer, four connections") << "length|1000" << 4 << qint64(0) << 1 << false << "announced";
        QTest::newRow("another length, shorter") << "length|-1000" << 1 << qint64(0) << 1 << false << "announced";
        QTest::newRow("another length, shorter, four connections") << "length|-1000" << 4 << qint64(0) << 1 << false << "announced";
        QTest::newRow("a range other than asked") << "wrongrange|" << 1 << qint64(100000) << 1 << false << "another range";
        QTest::newRow("a range other than asked, four connections") << "wrongrange|" << 4 << qint64(0) << 1 << false << "another range";
        QTest::newRow("a total other than the item's") << "wrongtotal|1000" << 1 << qint64(100000) << 1 << false << "size";
        QTest::newRow("a total other than the item's, four connections") << "wrongtotal|1000" << 4 << qint64(0) << 1 << false << "size";
        QTest::newRow("no length, more bytes than the item") << "nolength|1000" << 1 << qint64(0) << 1 << false << "more than";
        // The main connection reads its own range only; the parts are
        // answered as asked.
        QTest::newRow("no length, more bytes than the item, four connections") << "nolength|1000" << 4 << qint64(0) << 1 << true << "";
        QTest::newRow("unasked answer at once") << "unasked|0" << 1 << qint64(0) << 4 << true << "";
        QTest::newRow("unasked answer at once, four connections") << "unasked|0" << 4 << qint64(0) << 3 << true << "";
        QTest::newRow("unasked answer after a pause") << "unasked|300" << 1 << qint64(0) << 4 << true << "";
        QTest::newRow("unasked answer after a pause, four connections") << "unasked|300" << 4 << qint64(0) << 3 << true << "";
        // clang-format on
    }
    void answersOfAnotherFile()
    {
        QFETCH(QString, fault);
        QFETCH(int, connections);
        QFETCH(qint64, stored);
        QFETCH(int, items);
        QFETCH(bool, finishes);
        QFETCH(QString, errorHas);
        QVariantMap settings = connectionSettings(connections, 1);
        // One item after another: the next one's requests find the kept
        // connections of the one before.
        settings.insert(QStringLiteral("downloader/available-slots"), 1);
        settings.insert(QStringLiteral("downloader/force-download"), false);
        DownloaderWindow* w = openWindow(settings);
        QVERIFY(w);
        const qint64 size = connections > 1 ? 2 * 1048576 + 5 : 400000;
        QList<NetReqFile> queued;
        QList<QByteArray> expected, wholes;
        for (int i = 0; i < items; ++i) {
            NetReqFile item = makeItem(QStringLiteral("other%1.bin").arg(i), size);
            const QByteArray whole = fetchWhole(item);
            QCOMPARE(whole.size(), int(size));
            expected << QCryptographicHash::hash(whole, QCryptographicHash::Sha256);
            wholes << whole;
            if (stored > 0) {
                // An earlier attempt of this engine left the first bytes.
                const QString temp = QStringLiteral("other%1.bin.tmp").arg(i);
                QFile f(_downloads->filePath(temp));
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write(whole.left(int(stored)));
                f.close();
                item.setUserData("tempFileName", temp);
                item.setUserData("tempFileOwned", true);
                item.setBytesTransmited(stored);
            }
            queued << item;
        }
        DirectConnectionPool::instance()->clear();
        const qint64 since = _svc.lastCallId();
        const QStringList f = fault.split(QLatin1Char('|'));
        _svc.addFault(QStringLiteral("get"), f.value(0), f.value(1));
        for (const NetReqFile& item : queued)
            queue(item);
        w->slotAvailable();
        const auto settledAll = [&] {
            for (const NetReqFile& item : queued)
                if (item.state() != NetReqFile::Transmited && item.state() != NetReqFile::Error)
                    return false;
            return true;
        };
        // Watched as it goes: no file grows past the item's size.
        qint64 largest = 0;
        QElapsedTimer clock;
        clock.start();
        while (!settledAll() && clock.elapsed() < 150000) {
            QTest::qWait(20);
            for (const QFileInfo& file :
                 QDir(_downloads->path()).entryInfoList(QDir::Files | QDir::NoDotAndDotDot))
                largest = qMax(largest, file.size());
        }
        QVERIFY(settledAll());
        QVERIFY2(largest <= size, qPrintable(QString::number(largest)));
        QTRY_VERIFY_WITH_TIMEOUT(w->entries().isEmpty(), 30000);
        for (int i = 0; i < items; ++i) {
            const NetReqFile& item = queued.at(i);
            const QString reason = item.userData("errorCode").toString();
            if (item.state() == NetReqFile::Transmited) {
                // Whatever came on the way, what is finished is the item.
                QCOMPARE(sha256(item.localPath()), expected.at(i));
                QVERIFY2(finishes, qPrintable(item.fileName()));
            } else {
                QVERIFY2(!finishes, qPrintable(item.fileName() + QLatin1String(": ") + reason));
                QVERIFY2(reason.contains(errorHas, Qt::CaseInsensitive), qPrintable(reason));
                QVERIFY(!QFile::exists(item.localPath()));
                // What stays behind for a later resume is the item's own.
                const QString temp = item.userData("tempFileName").toString();
                if (!temp.isEmpty() && QFile::exists(_downloads->filePath(temp))) {
                    QFile kept(_downloads->filePath(temp));
                    QVERIFY(kept.open(QIODevice::ReadOnly));
                    const QByteArray bytes = kept.readAll();
                    QVERIFY(bytes.size() <= size);
                    if (stored > 0 && connections == 1)
                        QVERIFY(bytes == wholes.at(i).left(int(stored)));
                }
            }
        }
        // A few tries per item and connection, not one a second for ever.
        const int requests = getCalls(since).size();
        QVERIFY2(requests <= items * (5 * connections + 4), qPrintable(QString::number(requests)));
    }
};

QTEST_MAIN(TestDownloadFaults)
#include "tst_downloadfaults.moc"
