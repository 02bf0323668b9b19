// vk-test-labels: integration gui
// vk-test-sources: downloaderfixture.h
// The read delay batches the reads of a download; a read that finds a full
// buffer means the connection had stopped reading its socket, so the next
// bytes are read as they come instead of after another delay (else the rate
// is capped at one buffer per delay).

#include "downloaderfixture.h"
#include "netfile.h"

#include <QTimer>
#include <QtTest>

class TestDownloadReadBatch : public QObject, public DownloaderFixture
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        DownloadPartsList::registerMetaType();
        QVERIFY2(startService(), qPrintable(_svc.errorString()));
    }

    void cleanup() { closeWindow(); }

    void fullBuffersSkipTheDelay()
    {
        // A delay long enough that only the first batch waits for it.
        DownloaderWindow* w = openWindow({{QStringLiteral("downloader/read-delay"), 2000},
                                          {QStringLiteral("downloader/download-still-timeout"), 120}});
        QVERIFY(w);
        const qint64 size = 8 * 1048576;
        NetReqFile item = makeItem(QStringLiteral("batched.bin"), size);
        const QByteArray expected = reference(item);
        const qint64 since = _svc.lastCallId();
        queue(item);
        w->slotAvailable();
        QVERIFY(item.netFile());
        QTimer* timer = w->netFileTimer(item.netFile());
        QVERIFY(timer);
        QSignalSpy delayed(timer, &QTimer::timeout);
        QTRY_VERIFY_WITH_TIMEOUT(item.state() == NetReqFile::Transmited || item.state() == NetReqFile::Error,
                                 120000);
        QCOMPARE(int(item.state()), int(NetReqFile::Transmited));
        QCOMPARE(sha256(item.localPath()), expected);
        QCOMPARE(getCalls(since).size(), 1);
        // Every read waited for the delay without the rule: at least one
        // per buffer's worth of the file.
        const qint64 buffers = size / (2 * NetFile::readBufferFor(0));
        QVERIFY2(
            delayed.size() < buffers / 2,
            qPrintable(QStringLiteral("%1 delayed reads for %2 buffers").arg(delayed.size()).arg(buffers)));
    }
};

QTEST_MAIN(TestDownloadReadBatch)
#include "tst_downloadreadbatch.moc"
