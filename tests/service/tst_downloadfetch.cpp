// File and music fetches on a scripted loopback server: the Range, encoding
// and metadata headers of a ranged GET, the progress base, the storage-host
// redirect with its Host header, and aborting a running transfer.

#include "protofixture.h"
#include "scriptedhttpserver.h"
#include "transferfixture.h"

class TestDownloadFetch : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeShell> _shell;
    std::unique_ptr<TempConf> _conf;
    QByteArray _data;

private slots:
    void initTestCase()
    {
        registerTransferTypes();
        _data.resize(64 * 1024);
        for (int i = 0; i < _data.size(); ++i)
            _data[i] = char(i * 7 + i / 251);
    }
    void init()
    {
        _shell.reset(new FakeShell);
        _conf.reset(new TempConf);
    }
    void cleanup()
    {
        _conf.reset();
        _shell.reset();
    }

    void rangeHeaders_data()
    {
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<QByteArray>("range");
        QTest::newRow("from 0") << qint64(0) << QByteArray();
        QTest::newRow("from 1 MiB") << qint64(1048576) << QByteArray("bytes=1048576-");
        QTest::newRow("last 4096") << qint64(-4096) << QByteArray("bytes=-4096");
    }

    void rangeHeaders()
    {
        QFETCH(qint64, offset);
        QFETCH(QByteArray, range);
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        server.route("/f", ScriptedHttpServer::bytes(_data));
        NetProtoKiv proto(QStringLiteral("vantor.test"));
        NetFile* file = proto.httpGet(server.url("/f").toString(), offset);
        QVERIFY(file);
        QCOMPARE(file->parent(), &proto);
        QCOMPARE(file->totalBytesPreviouslyTransfered(), offset);
        QCOMPARE(NetProtoKiv::netReplyData(file).getString("KIV:action"), QStringLiteral("http"));
        QVERIFY(server.waitForRequests(1));
        const ScriptedHttpServer::Request r = server.lastRequest();
        QCOMPARE(r.method, QByteArray("GET"));
        QCOMPARE(r.hasHeader("Range"), !range.isEmpty());
        QCOMPARE(r.header("Range"), range);
        QCOMPARE(r.header("Icy-MetaData"), QByteArray("1"));
        // No compressed encoding offered: the bytes arrive as stored.
        QVERIFY(r.hasHeader("Accept-Encoding"));
        QCOMPARE(r.header("Accept-Encoding").trimmed(), QByteArray());
    }

    void storageRedirect_data()
    {
        QTest::addColumn<bool>("redirect");
        QTest::newRow("redirect on") << true;
        QTest::newRow("redirect off") << false;
    }

    // With the redirect on, a URL of the configured storage host goes to the
    // configured server and names the original host (and port) in "Host".
    void storageRedirect()
    {
        QFETCH(bool, redirect);
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        server.route("/f", ScriptedHttpServer::bytes(_data));
        _conf->set(QStringLiteral("proto-wekiv/webservice-redirect"), redirect);
        _conf->set(QStringLiteral("proto-wekiv/webservice-storage-host"),
                   redirect ? QStringLiteral("127.0.0.2") : QStringLiteral("127.0.0.1"));
        _conf->set(QStringLiteral("proto-wekiv/webservice-storage"),
                   QStringLiteral("127.0.0.1:%1").arg(server.port()));
        NetProtoKiv proto(QStringLiteral("vantor.test"));
        const QUrl asked = redirect ? QUrl(QStringLiteral("http://127.0.0.2:8123/f")) : server.url("/f");
        QSignalSpy ended(proto.httpGet(asked), &NetFile::finished);
        QVERIFY(server.waitForRequests(1));
        const QByteArray host = server.lastRequest().header("Host");
        QCOMPARE(host, redirect ? QByteArray("127.0.0.2:8123") : server.url("/").authority().toLatin1());
        QVERIFY(ended.wait(10000));
    }

    void abortRunningTransfer()
    {
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        server.route("/f", ScriptedHttpServer::bytes(_data).trickle(1024, 50));
        NetProtoKiv proto(QStringLiteral("vantor.test"));
        NetFile* file = proto.httpGet(server.url("/f"), 0, false);
        QCOMPARE(server.waitForRequests(1), true);
        // Nothing of a file id that is not pending, nor of a null item.
        proto.abortFile(fileid_t(12345));
        proto.abortFile(NetReqFile());
        QSignalSpy ended(file, &NetFile::finished);
        file->abort();
        QVERIFY(ended.count() > 0 || ended.wait(10000));
        QVERIFY(file->isAborted());
    }
};

QTEST_MAIN(TestDownloadFetch)
#include "tst_downloadfetch.moc"
