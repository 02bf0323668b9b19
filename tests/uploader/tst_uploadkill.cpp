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
#include <QRegularExpression>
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

    // A client killed in the middle of its POST: the stand-in keeps what
    // arrived as a partial upload, the queue file holds the item with its
    // resume address, and the client started again asks how much arrived
    // and posts the rest. The queue writer may lag far behind: the resume
    // address must be on disk before the post sends its first byte, so the
    // client is killed long before a delayed write would land.
    //
    // What the killed client had put on its way is read after its death
    // (the kernel buffers hold megabytes of the body), so left to itself the
    // POST could end with the whole file. The stand-in makes the order this
    // case is about on purpose: it holds the POST after `holdAt` body bytes
    // until the client is dead, then reads on and cuts it at `cutAt`, before
    // the body's end. The POST ends part way in every order: "broken" when
    // what was on its way ended first, "fault:cut" when more was.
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
        const qint64 holdAt = 1000 * 1000, cutAt = 3000 * 1000;
        const QString name = QStringLiteral("killed-%1.bin").arg(writeDelay);
        const QString path = file(name, size);
        QVERIFY(!path.isEmpty());
        const QVariantMap settings{{QStringLiteral("uploader/queue-write-delay"), writeDelay}};
        const QString target = QStringLiteral("upload:") + name;
        _svc.addFault(target, QStringLiteral("hold"), QString::number(holdAt), 1);
        _svc.addFault(target, QStringLiteral("cut"), QString::number(cutAt), 1);
        qint64 since = _svc.lastCallId();

        KillChild child;
        QVERIFY(child.start(childArguments(settings) << QStringLiteral("--upload") << path));
        QTRY_VERIFY_WITH_TIMEOUT(postHeld(name), KillChild::kWaitMs);
        QVERIFY(child.end(SIGKILL));

        // The queue file holds the item with its resume address.
        NetReqFileList stored;
        QVERIFY(stored.read(queuePath()));
        QCOMPARE(stored.size(), 1);
        QVERIFY(!stored.first().directUrl().isEmpty());

        // Let go, the stand-in reads what is still on its way, up to the
        // cut, and keeps the file bytes that arrived.
        _svc.clearFaults();
        auto allCalls = [&] { return QJsonDocument(_svc.calls(QString(), QString(), since)).toJson(); };
        QVERIFY2(
            QTest::qWaitFor(
                [&] {
                    return !_svc.calls(QStringLiteral("file"), QStringLiteral("upload"), since).isEmpty();
                },
                KillChild::kWaitMs),
            qPrintable(child.transcript() + allCalls()));
        const QJsonArray broken = _svc.calls(QStringLiteral("file"), QStringLiteral("upload"), since);
        QVERIFY2(broken.size() == 1, qPrintable(allCalls()));
        const QJsonObject killed = broken.at(0).toObject();
        const QString killedStatus = killed.value(QStringLiteral("status")).toString();
        QVERIFY2(killedStatus == QLatin1String("broken") || killedStatus == QLatin1String("fault:cut"),
                 qPrintable(allCalls()));
        const qint64 read =
            qint64(killed.value(QStringLiteral("args")).toObject().value(QStringLiteral("bytes")).toDouble());
        QVERIFY2(read >= holdAt && read <= cutAt, qPrintable(allCalls()));
        const QJsonArray sessions = uploadsOf(name);
        QVERIFY2(
            sessions.size() == 1,
            qPrintable(QJsonDocument(_svc.control(QStringLiteral("uploads"), QUrlQuery(), false)).toJson()));
        const qint64 kept = qint64(sessions.at(0).toObject().value(QStringLiteral("size")).toDouble());
        QVERIFY2(kept > 0 && kept < read, qPrintable(QString::number(kept)));

        since = _svc.lastCallId();
        QVERIFY(child.start(childArguments(settings)));
        const QString settled = child.waitForLine(QStringLiteral("settled "));
        QVERIFY2(!settled.isEmpty(), qPrintable(child.transcript()));
        QCOMPARE(child.waitForExit(), 0);
        QVERIFY2(settled.contains(QStringLiteral("=%1").arg(int(NetReqFile::Transmited))),
                 qPrintable(settled));

        // No new token: a resume check, then one post of the rest.
        QVERIFY2(_svc.calls(QStringLiteral("UploadToken"), QString(), since).isEmpty(),
                 qPrintable(allCalls()));
        const QJsonArray checks = _svc.calls(QStringLiteral("check"), QStringLiteral("resume"), since);
        QVERIFY2(checks.size() == 1, qPrintable(allCalls()));
        const QJsonArray posts = _svc.calls(QStringLiteral("file"), QStringLiteral("upload"), since);
        QVERIFY2(posts.size() == 1, qPrintable(allCalls()));
        const QJsonObject post = posts.at(0).toObject();
        QCOMPARE(post.value(QStringLiteral("status")).toString(), QStringLiteral("1"));
        QVERIFY(post.value(QStringLiteral("id")).toDouble() >
                checks.at(0).toObject().value(QStringLiteral("id")).toDouble());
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

    // The requests waiting for the key of the file's upload session: the
    // new client's resume check while the killed client's POST still runs.
    int keyWaiters(const QString& name)
    {
        const QJsonArray sessions = uploadsOf(name);
        return sessions.size() == 1 ? sessions.at(0).toObject().value(QStringLiteral("waiting")).toInt() : -1;
    }

    // Whether the stand-in holds the POST of the file (a "hold" fault).
    bool postHeld(const QString& name) { return _svc.hangingCount(QStringLiteral("upload:") + name) > 0; }

    // The files the stand-in holds for an upload of `name`, in any folder of
    // the account: the name itself or a free name made from it
    // ("name (2).bin").
    QJsonArray storedFilesFor(const QString& name)
    {
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        const QRegularExpression renamed(QLatin1Char('^') + QRegularExpression::escape(name.left(dot)) +
                                         QStringLiteral(" \\(\\d+\\)") +
                                         QRegularExpression::escape(name.mid(dot)) + QLatin1Char('$'));
        QJsonArray out;
        for (const QJsonObject& folder : StandInTree::folders(_svc, QStringLiteral("demo")))
            for (const QJsonValue& v : folder.value(QStringLiteral("files")).toArray()) {
                const QString stored = v.toObject().value(QStringLiteral("name")).toString();
                if (stored == name || renamed.match(stored).hasMatch())
                    out << v;
            }
        return out;
    }

    // A client killed in the middle of its upload and started again at once,
    // while the bytes it sent are still on their way: the stand-in reads them
    // after the kill, and may end the old POST with part of the file or with
    // all of it, before or after the new client asks how much arrived. Each
    // order is made here on purpose, the old POST held by the stand-in (a
    // "hold" fault) until the moment the row names:
    // - still read when asked: the new client's resume check comes while the
    //   old POST runs, and waits for it; the old POST then ends with part of
    //   the file (the bytes on their way end at `cutAt`) or with the whole
    //   body (its end had arrived before the kill), and the new client posts
    //   the rest, or an empty rest from the end, which the service answers
    //   with the file the old POST stored;
    // - stored before the restart: the old POST has stored the whole file
    //   before the new client starts.
    // In every order the upload ends with one stored file, the local file's
    // bytes whole, and the queue item done with that file's link; the old
    // POST neither cuts the finished file nor fails the new one.
    void immediateRestartStoresTheWholeFile_data()
    {
        QTest::addColumn<qint64>("holdAt");
        QTest::addColumn<qint64>("cutAt");
        QTest::addColumn<bool>("storedBeforeRestart");
        // holdAt: body bytes read before the hold, -1 the whole body; cutAt:
        // where the bytes on their way end, -1 nowhere.
        // clang-format off
        QTest::newRow("part of the file, still read when asked") << qint64(1000 * 1000) << qint64(3000 * 1000) << false;
        QTest::newRow("whole file, still read when asked") << qint64(-1) << qint64(-1) << false;
        QTest::newRow("whole file, stored before the restart") << qint64(-1) << qint64(-1) << true;
        // clang-format on
    }
    void immediateRestartStoresTheWholeFile()
    {
        QFETCH(qint64, holdAt);
        QFETCH(qint64, cutAt);
        QFETCH(bool, storedBeforeRestart);
        const qint64 size = 6 * 1000 * 1000 + 11;
        const QString name = QStringLiteral("restarted-%1-%2.bin")
                                 .arg(QLatin1String(cutAt >= 0 ? "part" : "whole"),
                                      QLatin1String(storedBeforeRestart ? "stored" : "read"));
        const QString path = file(name, size);
        QVERIFY(!path.isEmpty());
        const QVariantMap settings{{QStringLiteral("uploader/queue-write-delay"), 100}};
        const QString target = QStringLiteral("upload:") + name;
        _svc.addFault(target, QStringLiteral("hold"), holdAt < 0 ? QString() : QString::number(holdAt), 1);
        if (cutAt >= 0)
            _svc.addFault(target, QStringLiteral("cut"), QString::number(cutAt), 1);
        const qint64 since = _svc.lastCallId();

        // The client is ended while the stand-in holds its POST: with the
        // body read up to the hold, the rest on its way or (hold at the end)
        // the whole body read and not yet stored.
        KillChild child;
        QVERIFY(child.start(childArguments(settings) << QStringLiteral("--upload") << path));
        QTRY_VERIFY_WITH_TIMEOUT(postHeld(name), KillChild::kWaitMs);
        QVERIFY(child.end(SIGKILL));

        auto uploadCalls = [&] {
            return _svc.calls(QStringLiteral("file"), QStringLiteral("upload"), since);
        };
        auto allCalls = [&] { return QJsonDocument(_svc.calls(QString(), QString(), since)).toJson(); };
        if (storedBeforeRestart) {
            _svc.clearFaults();
            QTRY_VERIFY_WITH_TIMEOUT(!uploadCalls().isEmpty(), KillChild::kWaitMs);
        }
        const qint64 restart = _svc.lastCallId();
        QVERIFY(child.start(childArguments(settings)));
        if (!storedBeforeRestart) {
            // The new client asks how much arrived while the old POST runs
            // (or does something else and settles: told below).
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return keyWaiters(name) > 0 ||
                           !child.waitForLine(QStringLiteral("settled "), 0, 0).isEmpty();
                },
                KillChild::kWaitMs));
            QVERIFY2(keyWaiters(name) == 1, qPrintable(child.transcript() + allCalls()));
            _svc.clearFaults();
        }
        const QString settled = child.waitForLine(QStringLiteral("settled "));
        QVERIFY2(!settled.isEmpty(), qPrintable(child.transcript()));
        QCOMPARE(child.waitForExit(), 0);
        QVERIFY2(settled.contains(QStringLiteral("=%1").arg(int(NetReqFile::Transmited))),
                 qPrintable(settled + child.transcript()));

        // One stored file, the local one whole, and the queue item done with
        // its link.
        const QJsonArray files = storedFilesFor(name);
        QVERIFY2(files.size() == 1, qPrintable(QJsonDocument(files).toJson() + allCalls()));
        const qint64 fileId = qint64(files.at(0).toObject().value(QStringLiteral("id")).toDouble());
        QCOMPARE(storedSha(fileId), sha256(path));
        QCOMPARE(QFileInfo(storedPath(fileId)).size(), size);
        NetReqFileList after;
        QVERIFY(after.read(queuePath()));
        QCOMPARE(after.size(), 1);
        QCOMPARE(after.first().fileLinkId(), fileId);

        // The new client resumed with the old key: one resume check, answered
        // once the old POST had ended, then one POST from what it stored.
        QVERIFY2(_svc.calls(QStringLiteral("UploadToken"), QString(), restart).isEmpty(),
                 qPrintable(allCalls()));
        const QJsonArray checks = _svc.calls(QStringLiteral("check"), QStringLiteral("resume"), since);
        QVERIFY2(checks.size() == 1, qPrintable(allCalls()));
        const QJsonArray posts = uploadCalls();
        QVERIFY2(posts.size() == 2, qPrintable(allCalls()));
        const QJsonObject old = posts.at(0).toObject(), post = posts.at(1).toObject();
        const double checkId = checks.at(0).toObject().value(QStringLiteral("id")).toDouble();
        QVERIFY2(old.value(QStringLiteral("id")).toDouble() < checkId &&
                     checkId < post.value(QStringLiteral("id")).toDouble(),
                 qPrintable(allCalls()));
        // The old POST ended in the order the row makes: before the new
        // client started, or while its check waited.
        QVERIFY2((old.value(QStringLiteral("id")).toDouble() <= restart) == storedBeforeRestart,
                 qPrintable(allCalls()));
        QCOMPARE(post.value(QStringLiteral("status")).toString(), QStringLiteral("1"));
        const QJsonObject postArgs = post.value(QStringLiteral("args")).toObject();
        const qint64 resumedFrom = postArgs.value(QStringLiteral("fields"))
                                       .toObject()
                                       .value(QStringLiteral("resume_from"))
                                       .toString()
                                       .toLongLong();
        QCOMPARE(qint64(postArgs.value(QStringLiteral("fileBytes")).toDouble()), size - resumedFrom);
        const QString oldStatus = old.value(QStringLiteral("status")).toString();
        if (cutAt >= 0) {
            // The old POST kept part of the file; the new one sent the rest.
            QVERIFY2(oldStatus == QLatin1String("broken") || oldStatus == QLatin1String("fault:cut"),
                     qPrintable(allCalls()));
            QVERIFY2(resumedFrom > 0 && resumedFrom < size, qPrintable(allCalls()));
        } else {
            // The old POST stored the whole file; the new one posted from its
            // end and was answered with that file.
            QCOMPARE(oldStatus, QStringLiteral("1"));
            QCOMPARE(qint64(old.value(QStringLiteral("args"))
                                .toObject()
                                .value(QStringLiteral("fileBytes"))
                                .toDouble()),
                     size);
            QCOMPARE(resumedFrom, size);
        }
    }
};

QTEST_MAIN(TestUploadKill)
#include "tst_uploadkill.moc"
