// vk-test-labels: integration
// A whole transfer through the local stand-in: log in, upload a generated
// 50 MiB file into a folder over the direct client, have the storage server
// stop reading half way, resume from the offset it reports, run both
// "Download" exchanges for the new file, fetch it by ranged GETs in parts and
// compare checksums. The same for a name with blanks, non-ASCII letters, ".."
// and "/", which is kept as given on the service and becomes one safe local
// segment.

#include "protosuite.h"

#include <QDir>
#include <QFileInfo>

class TestE2eTransfer : public QObject, public ProtoSuite
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        QVERIFY2(startService(), qPrintable(_svc.errorString()));
        setUpCase({{QStringLiteral("proto-kiv/direct-upload"), true},
                   {QStringLiteral("network/connection-timeout"), 60},
                   {QStringLiteral("network/sequence-soap"), true},
                   {QStringLiteral("network/sequence-soap-download-request-chunk-size"), 2000}});
        QVERIFY(loggedIn());
    }

    void cleanupTestCase() { tearDownCase(); }

    void uploadResumeDownload_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << QStringLiteral("big.bin");
        // The service refuses "/" in names; dots, blanks and letters beyond
        // ASCII it takes.
        QTest::newRow("awkward name") << QStringLiteral("Łódź and Ärger .. up .. x.bin");
    }

    void uploadResumeDownload()
    {
        QFETCH(QString, name);
        ProbeProto* proto = _proto.get();
        const qint64 size = 50 << 20;
        const QString source =
            _dir.filePath(QStringLiteral("source-%1.bin").arg(QTest::currentDataTag()).replace(' ', '_'));
        QVERIFY(writeRandomFile(source, size, 42));
        const QByteArray sourceSum = sha256Of(source);
        static qint64 uploadId = 880000;
        // The name goes to the service as given (the transfer item itself
        // keeps names without "/", so it is passed beside the item).
        UpReqFile item = makeUpload(source, demoUploadsFolder(), ++uploadId);
        QString itemName = name;
        itemName.remove(QLatin1Char('/'));

        // First attempt: the storage server stops reading half way.
        _svc.addFault(QStringLiteral("upload"), QStringLiteral("cut"), QString::number(size / 2), 1);
        QSignalSpy resuming(proto, &NetProtoKiv::uploadResuming);
        QSignalSpy failed(proto, &NetProtoKiv::uploadError);
        QSignalSpy uploaded(proto, &NetProtoKiv::fileUploaded);
        QSignalSpy canResume(proto, &NetProtoKiv::uploadCanResumeAt);
        QVERIFY(!proto->uploadFile(item, name).isNull());
        QVERIFY(failed.wait(60000));
        QCOMPARE(failed.first().at(3).toInt(), int(NetProtoKiv::NetworkError));
        QCOMPARE(uploaded.size(), 0);
        // The uploader keeps the address as the item's direct URL.
        item.setDirectUrl(QString::fromLatin1(resuming.first().at(3).toUrl().toEncoded()));

        // Second attempt: the resume check tells where to go on.
        item.setFileName(name);
        QVERIFY(!proto->uploadFile(item, name).isNull());
        QVERIFY(QTest::qWaitFor([&] { return uploaded.size() + failed.size() > 1; }, 120000));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(canResume.size(), 1);
        const qint64 offset = canResume.first().at(1).toLongLong();
        QVERIFY2(offset > size / 4 && offset <= size / 2, qPrintable(QString::number(offset)));
        QCOMPARE(resuming.last().at(2).toLongLong(), offset);
        const fileid_t fileId = uploaded.first().at(2).toLongLong();
        QVERIFY(fileId > 0);
        QCOMPARE(uploaded.first().at(3).toString(), name);

        // Both exchanges of "Download": the list, then the agreement with the
        // types and costs the list offered.
        QSignalSpy lists(proto, &NetProtoKiv::fileListAvailable);
        NetReqFileList request;
        request << NetReqFile::downReqFile(fileId);
        proto->sendDownloadList(request);
        QVERIFY(lists.wait(20000));
        NetReqFileList offered = lists.first().at(0).value<NetReqFileList>();
        QCOMPARE(offered.size(), 1);
        QCOMPARE(offered.first().fileName(), itemName);
        QCOMPARE(offered.first().size(), size);
        QVERIFY(offered.first().isType(NetRequester::own));
        proto->sendDownloadList(offered);
        QVERIFY(lists.wait(20000));
        const NetReqFile agreed = lists.last().at(0).value<NetReqFileList>().value(0);
        QVERIFY(!agreed.isNull());
        QVERIFY(!agreed.directUrl().isEmpty());
        QCOMPARE(agreed.fileName(), itemName);

        // The local name is one safe segment of the service's name.
        const QString segment = agreed.fileNameSegment();
        QVERIFY(!segment.contains(QLatin1Char('/')));
        QVERIFY(segment != QLatin1String("..") && segment != QLatin1String("."));
        const QString target = QDir(_dir.path()).filePath(segment);
        QCOMPARE(QFileInfo(target).absoluteDir().absolutePath(), QDir(_dir.path()).absolutePath());

        RangedFetch fetch(proto, agreed.directUrl(), size, target, 3);
        QVERIFY(fetch.wait(120000));
        QCOMPARE(fetch.partsMade(), 3);
        QCOMPARE(sha256Of(target), sourceSum);
        QFile::remove(target);
        QFile::remove(source);
    }
};

QTEST_MAIN(TestE2eTransfer)
#include "tst_e2etransfer.moc"
