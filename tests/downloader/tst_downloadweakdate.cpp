// vk-test-labels: integration gui
// vk-test-sources: downloaderfixture.h
// A file whose every answer breaks off before its end, from the stand-in,
// served with only its date: a date no validator (its answers' Date absent,
// the same second or 59 s after it) gives nothing to resume under, so every
// try starts over from byte 0. A try that gets no further is a failed try:
// it waits the retry delay, and after a few of them in a row the item ends
// in its error state with a reason that says so, having fetched a few times
// what the server sends before it breaks off, and nothing of it left on
// disk. A date that is a validator (61 s, or one that becomes one by the
// next try) resumes from the bytes on disk, and the file arrives whole.

#include "downloaderfixture.h"
#include "downloadsuite.h"
#include "downloadvouch.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

class TestDownloadWeakDate : public QObject, public DownloaderFixture
{
    Q_OBJECT

    static constexpr qint64 kSize = 1000003;
    static constexpr qint64 kBreaksAfter = 300000;

    static bool settled(const NetReqFile& item)
    {
        return item.state() == NetReqFile::Transmited || item.state() == NetReqFile::Error;
    }

    // The answers carry the file's date alone; `dates` are the Date faults
    // ("seconds" or "none", each "value|count|after").
    void serveDates(const QStringList& dates)
    {
        _svc.addFault(QStringLiteral("get"), QStringLiteral("validators"), QStringLiteral("lastmodified"));
        for (const QString& d : dates) {
            const QStringList f = d.split(QLatin1Char('|'));
            _svc.addFault(QStringLiteral("get"), QStringLiteral("date"), f.value(0),
                          f.value(1, QStringLiteral("-1")).toInt(), QString(),
                          f.value(2, QStringLiteral("0")).toInt());
        }
        _svc.addFault(QStringLiteral("get"), QStringLiteral("drop"), QString::number(kBreaksAfter));
    }

    // The seconds between one download request and the next.
    static QList<double> gaps(const QJsonArray& calls)
    {
        QList<double> out;
        for (int i = 1; i < calls.size(); ++i)
            out << calls.at(i).toObject().value("time").toDouble() -
                       calls.at(i - 1).toObject().value("time").toDouble();
        return out;
    }

    static QString describe(const QJsonArray& calls)
    {
        QStringList out;
        for (const QJsonValue& c : calls)
            out << QString::fromUtf8(QJsonDocument(c.toObject()).toJson(QJsonDocument::Compact));
        return out.join(QLatin1Char('\n'));
    }

    // Every request asks for the whole file, under no condition, and none
    // got more than the server sends before it breaks off.
    static void checkWholeTries(const QJsonArray& calls)
    {
        for (const QJsonValue& c : calls) {
            const QJsonObject args = c.toObject().value(QStringLiteral("args")).toObject();
            QVERIFY2(args.value(QStringLiteral("range")).toString().isEmpty() &&
                         args.value(QStringLiteral("ifRange")).toString().isEmpty(),
                     qPrintable(describe(calls)));
            QVERIFY2(qint64(args.value(QStringLiteral("sent")).toDouble()) <= kBreaksAfter,
                     qPrintable(describe(calls)));
        }
    }

    // The item failed after the last try: no more than kMaxStartsOver
    // starts over after the first try, each after the retry delay of one
    // more failed try (1 s, then the setting of 1 s doubling: 1, 2, 4).
    void checkGaveUp(const NetReqFile& item, const QJsonArray& calls)
    {
        QCOMPARE(int(item.state()), int(NetReqFile::Error));
        const QString reason = item.userData("errorCode").toString();
        QVERIFY2(reason.contains(QStringLiteral("breaks off the file")) &&
                     reason.contains(QStringLiteral("names nothing to resume it under")) &&
                     reason.contains(QString::number(kBreaksAfter)),
                 qPrintable(reason));
        QVERIFY2(calls.size() == DownloadVouch::kMaxStartsOver + 1, qPrintable(describe(calls)));
        checkWholeTries(calls);
        const QList<double> waits = gaps(calls);
        const QList<double> least{0.9, 0.9, 1.9, 3.9};
        for (int i = 0; i < waits.size() && i < least.size(); ++i)
            QVERIFY2(waits.at(i) >= least.at(i), qPrintable(describe(calls)));
        // Nothing of the broken answers stays behind.
        QCOMPARE(downloadedNames(), QStringList());
        QCOMPARE(_window->retryWaitMs(item), qint64(0));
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

    void alwaysBrokenOff_data()
    {
        QTest::addColumn<QStringList>("dates"); // Date faults, "value|count|after"
        QTest::addColumn<int>("connections");
        QTest::addColumn<bool>("resumes");
        // clang-format off
        for (int connections : {1, 4}) {
            QTest::addRow("no Date, %d connection(s)", connections) << QStringList{"none"} << connections << false;
            QTest::addRow("Date the same second, %d connection(s)", connections) << QStringList{"0"} << connections << false;
            QTest::addRow("Date 59 s after, %d connection(s)", connections) << QStringList{"59"} << connections << false;
            QTest::addRow("Date 61 s after, %d connection(s)", connections) << QStringList{"61"} << connections << true;
            QTest::addRow("Date 61 s after from the second try, %d connection(s)", connections) << QStringList{"0|1", "61|-1|1"} << connections << true;
        }
        // clang-format on
    }
    void alwaysBrokenOff()
    {
        QFETCH(QStringList, dates);
        QFETCH(int, connections);
        QFETCH(bool, resumes);
        DownloaderWindow* w = openWindow(connectionSettings(connections, 1));
        QVERIFY(w);
        NetReqFile item = makeItem(QStringLiteral("brokenoff.bin"), kSize);
        const QByteArray whole = fetchWhole(item);
        QCOMPARE(qint64(whole.size()), kSize);
        serveDates(dates);
        const qint64 since = _svc.lastCallId();
        queue(item);
        w->slotAvailable();
        QTRY_VERIFY_WITH_TIMEOUT(settled(item) && w->entries().isEmpty(), 120000);
        const QJsonArray calls = getCalls(since);
        if (!resumes) {
            checkGaveUp(item, calls);
            return;
        }
        QVERIFY2(item.state() == NetReqFile::Transmited, qPrintable(item.userData("errorCode").toString()));
        QCOMPARE(sha256(item.localPath()), QCryptographicHash::hash(whole, QCryptographicHash::Sha256));
        // Every range is asked under the date of the answer that made the
        // bytes before it a validator's.
        int ranged = 0;
        for (const QJsonValue& c : calls) {
            const QJsonObject args = c.toObject().value(QStringLiteral("args")).toObject();
            if (args.value(QStringLiteral("range")).toString().isEmpty())
                continue;
            ++ranged;
            QVERIFY2(!args.value(QStringLiteral("ifRange")).toString().isEmpty(),
                     qPrintable(describe(calls)));
        }
        QVERIFY2(ranged >= 2, qPrintable(describe(calls)));
    }

    // The user's retry of an item that gave up starts it afresh: as many
    // tries as the first time before it gives up again.
    void retryStartsAfresh()
    {
        DownloaderWindow* w = openWindow(connectionSettings(1, 1));
        QVERIFY(w);
        NetReqFile item = makeItem(QStringLiteral("again.bin"), kSize);
        serveDates({QStringLiteral("0")});
        queue(item);
        w->slotAvailable();
        QTRY_VERIFY_WITH_TIMEOUT(item.state() == NetReqFile::Error && w->entries().isEmpty(), 120000);
        const qint64 since = _svc.lastCallId();
        w->doQueueAction(QStringLiteral("play"), NetReqFileList() << item);
        QTRY_VERIFY_WITH_TIMEOUT(item.state() == NetReqFile::Error && w->entries().isEmpty() &&
                                     getCalls(since).size() >= DownloadVouch::kMaxStartsOver + 1,
                                 120000);
        checkGaveUp(item, getCalls(since));
    }
};

QTEST_MAIN(TestDownloadWeakDate)
#include "tst_downloadweakdate.moc"
