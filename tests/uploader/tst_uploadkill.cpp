// vk-test-labels: integration gui
// An upload client ended by SIGKILL in the middle of its POST and started
// again: it asks the service how much arrived and sends the rest from
// there, and the stored file equals the local one.

#include "../downloader/killchildrunner.h"

#include "netreqfilelist.h"
#include "protosuite.h"
#include "standintree.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

class TestUploadKill : public QObject, public ProtoSuite
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _data;

    QString queuePath() const { return _data->filePath(QStringLiteral("queue-upload-1.ini")); }

    static QByteArray sha256(const QString& path) { return StandInTree::sha256(path); }

    // The stored file of the service's link id, from the stand-in's tree.
    QByteArray storedSha(qint64 fileId) { return sha256(storedPath(fileId)); }

    // The upload sessions the stand-in holds for the file name.
    QJsonArray uploadsOf(const QString& name)
    {
        QJsonArray out;
        for (const QJsonValue& v : _svc.control(QStringLiteral("uploads"), QUrlQuery(), false).array())
            if (v.toObject().value(QStringLiteral("name")).toString() == name)
                out << v;
        return out;
    }

    QStringList childArguments(const QVariantMap& settings) const
    {
        QVariantMap all = _svc.clientSettings();
        all.insert(QStringLiteral("proto-kiv/check-events-period"), 300);
        all.insert(QStringLiteral("network/upload-retry-delay"), 1);
        all.insert(QStringLiteral("uploader/connection-timeout"), 120);
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            all.insert(it.key(), it.value());
        QStringList args{QStringLiteral("upload"), QStringLiteral("--data"), _data->path()};
        for (auto it = all.cbegin(); it != all.cend(); ++it)
            args << QStringLiteral("--set") << it.key() + QLatin1Char('=') + it.value().toString();
        return args;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(QFileInfo::exists(KillChild::programPath()));
        QVERIFY2(startService(), qPrintable(_svc.errorString()));
    }

    void init()
    {
        _svc.clearFaults();
        _data.reset(new QTemporaryDir);
        QVERIFY(_data->isValid());
    }

    void cleanup() { _svc.clearFaults(); }

    // The queue writer may lag far behind: the resume address must be on
    // disk before the post sends its first byte.
    void killedMidPostResumes_data()
    {
        QTest::addColumn<int>("writeDelay");
        QTest::newRow("prompt queue writer") << 100;
        QTest::newRow("slow queue writer") << 2000;
    }
    void killedMidPostResumes()
    {
        QFETCH(int, writeDelay);
        const qint64 size = 6 * 1000 * 1000 + 11;
        const qint64 mark = 2 * 1000 * 1000;
        const QString name = QStringLiteral("killed-%1.bin").arg(writeDelay);
        const QString path = file(name, size);
        QVERIFY(!path.isEmpty());
        const QVariantMap settings{{QStringLiteral("uploader/queue-write-delay"), writeDelay}};
        // The server reads slowly: the client is ended with its post half
        // sent, and the server then takes what is still on the way. (A
        // server that stops reading would never see the end of a connection
        // whose unsent bytes wait behind a closed window.)
        _svc.addFault(QStringLiteral("upload:") + name, QStringLiteral("throttle"), QStringLiteral("1000000"),
                      1);
        qint64 since = _svc.lastCallId();

        KillChild child;
        QVERIFY(child.start(childArguments(settings)
                            << QStringLiteral("--upload") << path << QStringLiteral("--stop")
                            << QStringLiteral("posted:%1").arg(mark)));
        QVERIFY2(!child.waitForLine(QStringLiteral("stopped posted")).isEmpty(),
                 qPrintable(child.transcript()));
        QVERIFY(child.end(SIGKILL));

        // The stand-in sees the connection end and keeps what arrived.
        QVERIFY2(
            QTest::qWaitFor(
                [&] {
                    return !_svc.calls(QStringLiteral("file"), QStringLiteral("upload"), since).isEmpty();
                },
                KillChild::kWaitMs),
            qPrintable(child.transcript() + QJsonDocument(_svc.calls(QString(), QString(), since)).toJson()));
        const QJsonArray broken = _svc.calls(QStringLiteral("file"), QStringLiteral("upload"), since);
        QCOMPARE(broken.size(), 1);
        QCOMPARE(broken.at(0).toObject().value(QStringLiteral("status")).toString(),
                 QStringLiteral("broken"));
        const QJsonArray sessions = uploadsOf(name);
        QVERIFY2(
            sessions.size() == 1,
            qPrintable(QJsonDocument(_svc.control(QStringLiteral("uploads"), QUrlQuery(), false)).toJson()));
        const qint64 kept = qint64(sessions.at(0).toObject().value(QStringLiteral("size")).toDouble());
        QVERIFY2(kept > 0 && kept < size, qPrintable(QString::number(kept)));

        // The queue file holds the item with its resume address.
        NetReqFileList stored;
        QVERIFY(stored.read(queuePath()));
        QCOMPARE(stored.size(), 1);
        QVERIFY(!stored.first().directUrl().isEmpty());
        _svc.clearFaults();

        since = _svc.lastCallId();
        QVERIFY(child.start(childArguments(settings)));
        const QString settled = child.waitForLine(QStringLiteral("settled "));
        QVERIFY2(!settled.isEmpty(), qPrintable(child.transcript()));
        QCOMPARE(child.waitForExit(), 0);
        QVERIFY2(settled.contains(QStringLiteral("=%1").arg(int(NetReqFile::Transmited))),
                 qPrintable(settled));

        // No new token: a resume check, then one post of the rest.
        QVERIFY(_svc.calls(QStringLiteral("UploadToken"), QString(), since).isEmpty());
        QCOMPARE(_svc.calls(QStringLiteral("check"), QStringLiteral("resume"), since).size(), 1);
        const QJsonArray posts = _svc.calls(QStringLiteral("file"), QStringLiteral("upload"), since);
        QCOMPARE(posts.size(), 1);
        const QJsonObject post = posts.at(0).toObject();
        QCOMPARE(post.value(QStringLiteral("status")).toString(), QStringLiteral("1"));
        QVERIFY(post.value(QStringLiteral("id")).toDouble() >
                _svc.calls(QStringLiteral("check"), QStringLiteral("resume"), since)
                    .at(0)
                    .toObject()
                    .value("id")
                    .toDouble());
        QCOMPARE(
            qint64(
                post.value(QStringLiteral("args")).toObject().value(QStringLiteral("fileBytes")).toDouble()),
            size - kept);

        NetReqFileList after;
        QVERIFY(after.read(queuePath()));
        QCOMPARE(after.size(), 1);
        QVERIFY(after.first().fileLinkId() > 0);
        QCOMPARE(storedSha(after.first().fileLinkId()), sha256(path));
    }

    // Started again at once: the stand-in is still reading the killed
    // client's POST when the new one asks how much arrived and posts the
    // rest. The old POST must neither cut the finished file nor fail the
    // new one; the stored file equals the local one in every round.
    void immediateRestartStoresTheWholeFile_data()
    {
        QTest::addColumn<int>("round");
        for (int round = 1; round <= 4; ++round)
            QTest::addRow("round %d", round) << round;
    }
    void immediateRestartStoresTheWholeFile()
    {
        QFETCH(int, round);
        const qint64 size = 6 * 1000 * 1000 + 11;
        const qint64 mark = 1000 * 1000 * (1 + round % 3);
        const QString name = QStringLiteral("restarted-%1.bin").arg(round);
        const QString path = file(name, size);
        QVERIFY(!path.isEmpty());
        const QVariantMap settings{{QStringLiteral("uploader/queue-write-delay"), 100}};
        // The server reads slowly, so that much of the killed POST is still
        // on its way when the next client starts.
        _svc.addFault(QStringLiteral("upload:") + name, QStringLiteral("throttle"), QStringLiteral("1000000"),
                      1);
        const qint64 since = _svc.lastCallId();

        KillChild child;
        QVERIFY(child.start(childArguments(settings)
                            << QStringLiteral("--upload") << path << QStringLiteral("--stop")
                            << QStringLiteral("posted:%1").arg(mark)));
        QVERIFY2(!child.waitForLine(QStringLiteral("stopped posted")).isEmpty(),
                 qPrintable(child.transcript()));
        QVERIFY(child.end(SIGKILL));
        // No waiting for the stand-in to notice.
        QVERIFY(child.start(childArguments(settings)));
        const QString settled = child.waitForLine(QStringLiteral("settled "));
        QVERIFY2(!settled.isEmpty(), qPrintable(child.transcript()));
        QCOMPARE(child.waitForExit(), 0);
        QVERIFY2(settled.contains(QStringLiteral("=%1").arg(int(NetReqFile::Transmited))),
                 qPrintable(settled + child.transcript()));

        // The killed POST ends as broken, after or before the new one's
        // resume check; exactly one POST stores the file.
        QTRY_VERIFY_WITH_TIMEOUT(
            !_svc.calls(QStringLiteral("file"), QStringLiteral("upload"), since).isEmpty(),
            KillChild::kWaitMs);
        int stored = 0;
        for (const QJsonValue& v : _svc.calls(QStringLiteral("file"), QStringLiteral("upload"), since)) {
            const QString status = v.toObject().value(QStringLiteral("status")).toString();
            QVERIFY2(status == QLatin1String("1") || status == QLatin1String("broken"),
                     qPrintable(QJsonDocument(_svc.calls(QString(), QString(), since)).toJson()));
            stored += status == QLatin1String("1");
        }
        QCOMPARE(stored, 1);

        NetReqFileList after;
        QVERIFY(after.read(queuePath()));
        QCOMPARE(after.size(), 1);
        QVERIFY(after.first().fileLinkId() > 0);
        // The file stays whole after the old POST has gone.
        QTRY_VERIFY_WITH_TIMEOUT(_svc.calls(QStringLiteral("file"), QStringLiteral("upload"), since).size() ==
                                     2,
                                 KillChild::kWaitMs);
        QCOMPARE(storedSha(after.first().fileLinkId()), sha256(path));
        QCOMPARE(QFileInfo(storedPath(after.first().fileLinkId())).size(), size);
    }
};

QTEST_MAIN(TestUploadKill)
#include "tst_uploadkill.moc"
