// vk-test-labels: integration gui
// vk-test-sources: killchildrunner.h
// A download client ended by SIGKILL at exact points (before the first
// byte, mid transfer, right after a split, after the last write, inside a
// queue write) and started again: the file ends up right, never carries its
// final name before it is complete, leaves no temporary file, and the new
// start asks again at most for the bytes written after the last stored
// offsets. SIGTERM stores the running items to start first next time.

#include "killchildrunner.h"

#include "downloadengine.h"
#include "downloadpartslist.h"
#include "netreqfilelist.h"
#include "protosuite.h"
#include "testenv.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <sys/xattr.h>

namespace {

// Byte stretches [first, second) kept sorted and apart.
using Spans = QVector<QPair<qint64, qint64>>;

Spans normalized(Spans s)
{
    std::sort(s.begin(), s.end());
    Spans out;
    for (const auto& p : s) {
        if (p.second <= p.first)
            continue;
        if (!out.isEmpty() && p.first <= out.last().second)
            out.last().second = qMax(out.last().second, p.second);
        else
            out << p;
    }
    return out;
}

Spans intersect(const Spans& a, const Spans& b)
{
    Spans out;
    for (const auto& x : a)
        for (const auto& y : b)
            if (qMax(x.first, y.first) < qMin(x.second, y.second))
                out << qMakePair(qMax(x.first, y.first), qMin(x.second, y.second));
    return normalized(out);
}

Spans complement(const Spans& a, qint64 size)
{
    Spans out;
    qint64 at = 0;
    for (const auto& p : normalized(a)) {
        if (p.first > at)
            out << qMakePair(at, p.first);
        at = qMax(at, p.second);
    }
    if (at < size)
        out << qMakePair(at, size);
    return out;
}

qint64 length(const Spans& s)
{
    qint64 n = 0;
    for (const auto& p : s)
        n += p.second - p.first;
    return n;
}

// Stored ranges "offset, length, ..." as stretches.
Spans fromParts(const QList<qint64>& parts)
{
    Spans out;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out << qMakePair(parts.at(i), parts.at(i) + parts.at(i + 1));
    return normalized(out);
}

QString describe(const Spans& s)
{
    QStringList out;
    for (const auto& p : s)
        out << QStringLiteral("[%1,%2)").arg(p.first).arg(p.second);
    return out.join(QLatin1Char(' '));
}

// A report field "key=value" of a line.
QString field(const QString& line, const QString& key)
{
    for (const QString& word : line.split(QLatin1Char(' ')))
        if (word.startsWith(key + QLatin1Char('=')))
            return word.mid(key.size() + 1);
    return QString();
}

// The first byte a GET asked for ("bytes=N-" or "bytes=N-M"; none: 0).
qint64 rangeStart(const QJsonObject& call)
{
    static const QRegularExpression re(QStringLiteral("^bytes=(\\d+)-"));
    const QRegularExpressionMatch m =
        re.match(call.value(QStringLiteral("args")).toObject().value(QStringLiteral("range")).toString());
    return m.hasMatch() ? m.captured(1).toLongLong() : 0;
}

} // namespace

class TestDownloadKill : public QObject, public ProtoSuite
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _data;
    std::unique_ptr<QTemporaryDir> _downloads;

    QString queuePath() const { return _data->filePath(QStringLiteral("queue-download-1.ini")); }

    // A generated file of the demo account with a fresh address, as the
    // intake stores it in the queue.
    NetReqFile makeItem(const QString& name, qint64 size)
    {
        NetReqFile item = downloadItem(name, size, _downloads->path());
        item.setState(NetReqFile::Queued);
        return item;
    }

    QByteArray fetchWhole(const NetReqFile& item)
    {
        QUrlQuery u;
        u.addQueryItem(QStringLiteral("link"), QString::number(item.fileLinkId()));
        QNetworkAccessManager manager;
        manager.setProxy(QNetworkProxy::NoProxy);
        QNetworkReply* reply = manager.get(
            QNetworkRequest(QUrl(_svc.control(QStringLiteral("url"), u).object().value("url").toString())));
        QSignalSpy done(reply, &QNetworkReply::finished);
        if (!reply->isFinished() && !done.wait(120000))
            return QByteArray();
        const QByteArray body = reply->readAll();
        delete reply;
        return body;
    }

    static QByteArray sha256(const QByteArray& bytes)
    {
        return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    }

    static QByteArray readFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QStringList downloadedNames() const
    {
        QStringList names = QDir(_downloads->path()).entryList(QDir::Files | QDir::NoDotAndDotDot);
        names.sort();
        return names;
    }

    QStringList childArguments(const QVariantMap& settings) const
    {
        return KillChild::downloadArguments(_svc.clientSettings(), _data->path(), settings);
    }

    QJsonArray getCalls(qint64 since) { return _svc.calls(QString(), QStringLiteral("get"), since); }

    // A generated file of the demo account stored alone in the queue file;
    // its bytes as the service sends them.
    NetReqFile queueAlone(const QString& name, qint64 size, QByteArray* whole)
    {
        NetReqFile item = makeItem(name, size);
        *whole = fetchWhole(item);
        if (!NetReqFileList(QList<NetReqFile>{item}).write(queuePath()))
            whole->clear();
        return item;
    }

    // Starts the client and lets it run until every item is settled and it
    // has ended by itself: its report of the items, empty when it did not
    // get there.
    QString runToTheEnd(KillChild& child, const QVariantMap& settings,
                        const QStringList& more = QStringList())
    {
        if (!child.start(childArguments(settings) << more))
            return QString();
        const QString settled = child.waitForLine(QStringLiteral("settled "));
        return child.waitForExit() == 0 ? settled : QString();
    }

    static QVariantMap connectionSettings(int connections)
    {
        return {{QStringLiteral("downloader/connection-count"), connections},
                {QStringLiteral("downloader/max-connection-count"), connections}};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(QFileInfo::exists(KillChild::programPath()));
        DownloadPartsList::registerMetaType();
        QVERIFY2(startService(), qPrintable(_svc.errorString()));
    }

    void init()
    {
        _svc.clearFaults();
        _data.reset(new QTemporaryDir);
        _downloads.reset(new QTemporaryDir(TestEnv::downloadsTemplate()));
        QVERIFY(_data->isValid() && _downloads->isValid());
    }

    void cleanup() { _svc.clearFaults(); }

    void killedAndRestarted_data()
    {
        QTest::addColumn<int>("connections");
        QTest::addColumn<QString>("point");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("value");
        // clang-format off
        QTest::newRow("before the first byte") << 1 << "started" << "stall" << "0";
        QTest::newRow("before the first byte, four connections") << 4 << "started" << "stall" << "0";
        QTest::newRow("as its file is made") << 1 << "made" << "stall" << "0";
        QTest::newRow("as its file is made, four connections") << 4 << "made" << "stall" << "0";
        QTest::newRow("mid transfer") << 1 << "written:1000000" << "throttle" << "2000000";
        QTest::newRow("mid transfer, four connections") << 4 << "written:1500000" << "throttle" << "400000";
        QTest::newRow("right after a split") << 4 << "split" << "" << "";
        QTest::newRow("after the last write") << 1 << "complete" << "" << "";
        QTest::newRow("after the last write, four connections") << 4 << "complete" << "throttle" << "2000000";
        QTest::newRow("inside the queue write naming the temporary file") << 1 << "queuewrite:0" << "throttle" << "1000000";
        QTest::newRow("inside a queue write, four connections") << 4 << "queuewrite:1500000" << "throttle" << "400000";
        // clang-format on
    }
    void killedAndRestarted()
    {
        QFETCH(int, connections);
        QFETCH(QString, point);
        QFETCH(QString, fault);
        QFETCH(QString, value);
        const qint64 size = 3 * 1048576 + 7;
        const QString name = QStringLiteral("killed.bin");
        QByteArray whole;
        queueAlone(name, size, &whole);
        QCOMPARE(qint64(whole.size()), size);
        const QVariantMap settings = connectionSettings(connections);
        if (!fault.isEmpty())
            _svc.addFault(QStringLiteral("get"), fault, value);

        // The first run, ended at the point.
        const bool before = point == QLatin1String("started");
        qint64 since = _svc.lastCallId();
        KillChild child;
        QVERIFY(child.start(childArguments(settings)
                            << (before ? QStringLiteral("--mark") : QStringLiteral("--stop")) << point));
        const QString line =
            child.waitForLine(before ? QStringLiteral("marked ") : QStringLiteral("stopped "));
        QVERIFY2(!line.isEmpty(), qPrintable(child.transcript()));
        if (before) {
            // The request is on the server, which sends nothing.
            QVERIFY2(QTest::qWaitFor([&] { return getCalls(since).size() >= 1; }, KillChild::kWaitMs),
                     qPrintable(child.transcript()));
        }
        QVERIFY(child.end(SIGKILL));

        // What the kill left: no final name, the stored queue, and the
        // bytes on disk right where they are.
        QVERIFY2(!QFileInfo::exists(_downloads->filePath(name)), qPrintable(line));
        NetReqFileList stored;
        QVERIFY(stored.read(queuePath()));
        QCOMPARE(stored.size(), 1);
        const NetReqFile kept = stored.first();
        const QString temp = kept.userData("tempFileName").toString();
        Spans storedMissing{qMakePair(qint64(0), size)};
        if (kept.hasUserData("parts"))
            storedMissing = fromParts(kept.userData("parts").value<DownloadPartsList>());
        else if (!temp.isEmpty())
            storedMissing = {qMakePair(kept.bytesTransmited(), size)};
        Spans written;
        if (!before) {
            const QString tempAtKill = field(line, QStringLiteral("temp"));
            QVERIFY2(!tempAtKill.isEmpty(), qPrintable(line));
            const QByteArray onDisk = readFile(_downloads->filePath(tempAtKill));
            const QString parts = field(line, QStringLiteral("parts"));
            if (parts == QLatin1String("-")) {
                written = {qMakePair(qint64(0), qint64(onDisk.size()))};
            } else {
                QList<qint64> list;
                for (const QString& v : parts.split(QLatin1Char(','), Qt::SkipEmptyParts))
                    list << v.toLongLong();
                written = complement(fromParts(list), size);
            }
            for (const auto& p : written)
                QVERIFY2(onDisk.mid(int(p.first), int(p.second - p.first)) ==
                             whole.mid(int(p.first), int(p.second - p.first)),
                         qPrintable(QStringLiteral("wrong bytes in [%1,%2)").arg(p.first).arg(p.second)));
        }
        _svc.clearFaults();

        // The second run from what was left.
        since = _svc.lastCallId();
        const QString settled = runToTheEnd(child, settings);
        QVERIFY2(!settled.isEmpty(), qPrintable(child.transcript()));
        QVERIFY2(settled.contains(name + QLatin1Char('=') + QString::number(int(NetReqFile::Transmited))),
                 qPrintable(settled));
        QCOMPARE(sha256(readFile(_downloads->filePath(name))), sha256(whole));
        QCOMPARE(downloadedNames(), QStringList{name});
        NetReqFileList after;
        QVERIFY(after.read(queuePath()));
        QCOMPARE(after.size(), 1);
        QVERIFY(!after.first().hasUserData("tempFileName"));

        // Asked again: every GET starts where the stored queue says bytes
        // are missing, and runs to the end of that stretch; of what was on
        // disk it takes at most what was written after the stored offsets.
        Spans asked;
        for (const QJsonValue& v : getCalls(since)) {
            const qint64 s = rangeStart(v.toObject());
            if (s >= size)
                continue; // asked from the end: nothing comes
            bool inside = false;
            for (const auto& p : storedMissing) {
                if (s >= p.first && s < p.second) {
                    asked << qMakePair(s, p.second);
                    inside = true;
                }
            }
            QVERIFY2(
                inside,
                qPrintable(
                    QStringLiteral("GET from %1, stored missing %2").arg(s).arg(describe(storedMissing))));
        }
        const qint64 refetched = length(intersect(intersect(normalized(asked), written), storedMissing));
        const qint64 writtenSinceStored = length(intersect(written, storedMissing));
        QVERIFY2(refetched <= writtenSinceStored,
                 qPrintable(QStringLiteral("fetched again %1 of %2 written since stored")
                                .arg(refetched)
                                .arg(writtenSinceStored)));
    }

    // A folder whose file system refuses user extended attributes (a seam
    // in the child: every attribute call fails) cannot carry the mark of a
    // file the engine made: the queue file says so before the first byte
    // goes in. Killed right after the first bytes, the next start takes the
    // file as its own: the folder ends with the right file and nothing else.
    void folderWithoutAttributesAfterKill_data()
    {
        QTest::addColumn<int>("connections");
        QTest::addColumn<QString>("point");
        QTest::newRow("one connection") << 1 << "written:1";
        QTest::newRow("four connections") << 4 << "written:1";
        QTest::newRow("as its file is made") << 1 << "made";
    }
    void folderWithoutAttributesAfterKill()
    {
        QFETCH(int, connections);
        QFETCH(QString, point);
        const qint64 size = 2 * 1048576 + 3;
        const QString name = QStringLiteral("noattr.bin");
        QByteArray whole;
        queueAlone(name, size, &whole);
        QCOMPARE(qint64(whole.size()), size);
        const QVariantMap settings = connectionSettings(connections);
        const QStringList refused{QStringLiteral("--refuse-notes"), QString::number(EOPNOTSUPP)};
        _svc.addFault(QStringLiteral("get"), QStringLiteral("throttle"), QStringLiteral("1000000"));
        KillChild child;
        const QString line = child.stopAt(childArguments(settings) << refused, point);
        QVERIFY2(!line.isEmpty(), qPrintable(child.transcript()));
        QVERIFY(child.end(SIGKILL));
        _svc.clearFaults();
        const QString temp = field(line, QStringLiteral("temp"));
        const QFileInfo left(_downloads->filePath(temp));
        QVERIFY2(!temp.isEmpty() && left.exists() && (point == QLatin1String("made") || left.size() > 0),
                 qPrintable(line));

        QVERIFY(child.start(childArguments(settings) << refused));
        const QString settled = child.waitForLine(QStringLiteral("settled "));
        QVERIFY2(child.waitForExit() == 0 && !settled.isEmpty(), qPrintable(child.transcript()));
        QVERIFY2(settled.contains(name + QLatin1Char('=') + QString::number(int(NetReqFile::Transmited))),
                 qPrintable(settled));
        QCOMPARE(downloadedNames(), QStringList{name});
        QCOMPARE(sha256(readFile(_downloads->filePath(name))), sha256(whole));
    }

    // A folder whose file system can neither rename without replacing nor
    // hard-link, and has no files without a name and no extended attributes
    // (a seam in the child: the platform's storage fake refuses those calls
    // as exfat-fuse does). Killed as the temporary file is made under its
    // name (before anything marks it), or while an empty file claims the
    // final name: the next start leaves the folder with the right file and
    // nothing else.
    void folderWithoutLinksAfterKill_data()
    {
        QTest::addColumn<int>("connections");
        QTest::addColumn<QString>("point");
        QTest::newRow("as its file is made") << 1 << "made";
        QTest::newRow("as its file is made, four connections") << 4 << "made";
        QTest::newRow("while the final name is claimed") << 1 << "claimed";
        QTest::newRow("while the final name is claimed, four connections") << 4 << "claimed";
    }
    void folderWithoutLinksAfterKill()
    {
        QFETCH(int, connections);
        QFETCH(QString, point);
        const qint64 size = 2 * 1048576 + 5;
        const QString name = QStringLiteral("nolinks.bin");
        QByteArray whole;
        queueAlone(name, size, &whole);
        QCOMPARE(qint64(whole.size()), size);
        const QVariantMap settings = connectionSettings(connections);
        const QStringList noLinks{QStringLiteral("--no-links"), QStringLiteral("1")};
        KillChild child;
        const QString line = child.stopAt(childArguments(settings) << noLinks, point);
        QVERIFY2(!line.isEmpty(), qPrintable(child.transcript()));
        QVERIFY(child.end(SIGKILL));
        QTRY_COMPARE_WITH_TIMEOUT(_svc.hangingCount(), 0, KillChild::kWaitMs);
        // What the kill left: the empty file made under the temporary name,
        // or the whole file beside the empty one that claims the final name.
        NetReqFileList stored;
        QVERIFY(stored.read(queuePath()));
        QCOMPARE(stored.size(), 1);
        const QString temp = stored.first().userData("tempFileName").toString();
        QVERIFY2(!temp.isEmpty(), qPrintable(line));
        if (point == QLatin1String("made")) {
            QCOMPARE(downloadedNames(), QStringList{temp});
            QCOMPARE(QFileInfo(_downloads->filePath(temp)).size(), qint64(0));
        } else {
            QStringList names{name, temp};
            names.sort();
            QCOMPARE(downloadedNames(), names);
            QCOMPARE(QFileInfo(_downloads->filePath(name)).size(), qint64(0));
            QCOMPARE(sha256(readFile(_downloads->filePath(temp))), sha256(whole));
        }

        const QString settled = runToTheEnd(child, settings, noLinks);
        QVERIFY2(!settled.isEmpty(), qPrintable(child.transcript()));
        QVERIFY2(settled.contains(name + QLatin1Char('=') + QString::number(int(NetReqFile::Transmited))),
                 qPrintable(settled + QLatin1Char('\n') + child.transcript()));
        QCOMPARE(downloadedNames(), QStringList{name});
        QCOMPARE(sha256(readFile(_downloads->filePath(name))), sha256(whole));
        NetReqFileList after;
        QVERIFY(after.read(queuePath()));
        QCOMPARE(after.size(), 1);
        QVERIFY(!after.first().hasUserData("tempFileName"));
        QVERIFY(!after.first().hasUserData("finalNameClaim"));
    }

    // A file put under a temporary name that the queue file recorded before
    // the file was made, while the program was not running: the next start
    // leaves it exactly as it is and fetches the item's bytes into a file of
    // another name. The name was the started item's (killed before its
    // first byte), or given ahead to a waiting one.
    void fileAtRecordedNameAfterKill_data()
    {
        QTest::addColumn<bool>("ahead");
        QTest::newRow("killed before the first byte") << false;
        QTest::newRow("given ahead to a waiting item") << true;
    }
    void fileAtRecordedNameAfterKill()
    {
        QFETCH(bool, ahead);
        const qint64 size = 300007;
        QList<NetReqFile> items{makeItem(QStringLiteral("first.bin"), size)};
        if (ahead)
            items << makeItem(QStringLiteral("second.bin"), size);
        QHash<QString, QByteArray> expected;
        for (const NetReqFile& item : items)
            expected.insert(item.fileName(), sha256(fetchWhole(item)));
        QVERIFY(NetReqFileList(items).write(queuePath()));
        const QVariantMap settings{{QStringLiteral("downloader/available-slots"), 1},
                                   {QStringLiteral("downloader/force-download"), false}};
        // No answer comes before the kill: no file is made, only named.
        _svc.addFault(QStringLiteral("get"), QStringLiteral("hang"));
        KillChild child;
        QVERIFY(child.start(childArguments(settings)));
        QVERIFY2(!child.waitForLine(QStringLiteral("started first.bin")).isEmpty(),
                 qPrintable(child.transcript()));
        // The target's name is in the queue file on disk.
        const QString target = items.last().fileName();
        QString temp;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         NetReqFileList stored;
                         stored.read(queuePath());
                         for (const NetReqFile& s : stored)
                             if (s.fileName() == target)
                                 temp = s.userData("tempFileName").toString();
                         return !temp.isEmpty();
                     },
                     KillChild::kWaitMs),
                 qPrintable(child.transcript()));
        QVERIFY(child.end(SIGKILL));
        // The killed child's request ends on the service, never answered, and
        // is logged now: not amid the requests of a later case.
        QTRY_COMPARE_WITH_TIMEOUT(_svc.hangingCount(), 0, KillChild::kWaitMs);
        _svc.clearFaults();

        // Meanwhile someone puts a file of the item's size there.
        const QString planted = _downloads->filePath(temp);
        QVERIFY(!QFileInfo::exists(planted));
        const QByteArray foreign(int(size), 'x');
        {
            QFile f(planted);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(foreign), qint64(size));
        }

        const qint64 again = _svc.lastCallId();
        QVERIFY2(!runToTheEnd(child, settings).isEmpty(), qPrintable(child.transcript()));
        for (const NetReqFile& item : items)
            QCOMPARE(sha256(readFile(_downloads->filePath(item.fileName()))),
                     expected.value(item.fileName()));
        QCOMPARE(readFile(planted), foreign);
        bool fetched = false;
        for (const QJsonValue& v : getCalls(again))
            fetched =
                fetched || v.toObject().value("args").toObject().value("link").toVariant().toLongLong() ==
                               items.last().fileLinkId();
        QVERIFY2(fetched, qPrintable(child.transcript()));
        QStringList names;
        for (const NetReqFile& item : items)
            names << item.fileName();
        names << temp;
        names.sort();
        QCOMPARE(downloadedNames(), names);
    }

    // Killed right after a download was done, before the queue file said
    // so: the record still names the temporary file, the final file is
    // whole and carries the item's note. The next start takes it as it is,
    // without a request, and leaves that one file, without the note.
    void killedRightAfterDone_data()
    {
        QTest::addColumn<int>("connections");
        QTest::newRow("one connection") << 1;
        QTest::newRow("four connections") << 4;
    }
    void killedRightAfterDone()
    {
        QFETCH(int, connections);
        const qint64 size = 3 * 1048576 + 7;
        const QString name = QStringLiteral("done.bin");
        QByteArray whole;
        queueAlone(name, size, &whole);
        QCOMPARE(qint64(whole.size()), size);
        const QVariantMap settings = connectionSettings(connections);
        KillChild child;
        QVERIFY2(!child.stopAt(childArguments(settings), QStringLiteral("done")).isEmpty(),
                 qPrintable(child.transcript()));
        const QSet<int> killedPorts = child.tcpPorts();
        QVERIFY(!killedPorts.isEmpty());
        QVERIFY(child.end(SIGKILL));

        NetReqFileList stored;
        QVERIFY(stored.read(queuePath()));
        QCOMPARE(stored.size(), 1);
        QVERIFY(stored.first().state() != NetReqFile::Transmited);
        QVERIFY(!stored.first().userData("tempFileName").toString().isEmpty());
        QCOMPARE(downloadedNames(), QStringList{name});
        QCOMPARE(sha256(readFile(_downloads->filePath(name))), sha256(whole));

        const qint64 since = _svc.lastCallId();
        const QString settled = runToTheEnd(child, settings);
        QVERIFY2(!settled.isEmpty(), qPrintable(child.transcript()));
        QVERIFY2(settled.contains(name + QLatin1Char('=') + QString::number(int(NetReqFile::Transmited))),
                 qPrintable(settled));
        // None of the second start: a request the killed one sent (a split
        // part already in flight) may still be logged after that start.
        for (const QJsonValue& c : getCalls(since)) {
            const int port = c.toObject().value("args").toObject().value("port").toInt();
            QVERIFY2(killedPorts.contains(port),
                     qPrintable(QString::fromUtf8(QJsonDocument(c.toObject()).toJson())));
        }
        QCOMPARE(sha256(readFile(_downloads->filePath(name))), sha256(whole));
        QCOMPARE(downloadedNames(), QStringList{name});
        NetReqFileList after;
        QVERIFY(after.read(queuePath()));
        QVERIFY(!after.first().hasUserData("tempFileName"));
        char note[8192];
        QVERIFY(::lgetxattr(QFile::encodeName(_downloads->filePath(name)).constData(),
                            DownloadEngine::rangeNoteName(), note, sizeof note) < 0);
    }

    // Killed at random moments over four connections: each start after a
    // kill fetches again at most about 1 MiB per connection, that is the
    // bytes on disk that the stored ranges still call missing. Prints the
    // numbers of every kill and the sum the server sent.
    void randomKillsFetchLittleAgain()
    {
        const int connections = 4;
        const qint64 size = 24 * 1048576 + 13;
        const QString name = QStringLiteral("random.bin");
        QByteArray whole;
        queueAlone(name, size, &whole);
        QCOMPARE(qint64(whole.size()), size);
        const QVariantMap settings = connectionSettings(connections);
        // About 1.5 MiB/s per connection: a run lasts a few seconds.
        _svc.addFault(QStringLiteral("get"), QStringLiteral("throttle"), QStringLiteral("1500000"));
        const quint32 seed = qEnvironmentVariableIsSet("VK_KILL_SEED")
                                 ? qgetenv("VK_KILL_SEED").toUInt()
                                 : QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        qInfo("seed %u", seed);
        const qint64 since = _svc.lastCallId();
        const qint64 perConnection = 1048576;
        qint64 worst = 0, wastedSum = 0;
        int kills = 0;
        KillChild child;
        for (int round = 0; round < 6; ++round) {
            QVERIFY(child.start(childArguments(settings)));
            if (child.waitForLine(QStringLiteral("started ")).isEmpty())
                break; // nothing left to start
            const int ms = 400 + int(random.bounded(2600));
            QTest::qWait(ms);
            if (!child.lines().filter(QStringLiteral("settled")).isEmpty())
                break;
            QVERIFY(child.end(SIGKILL));
            ++kills;
            NetReqFileList stored;
            QVERIFY(stored.read(queuePath()));
            QCOMPARE(stored.size(), 1);
            const NetReqFile kept = stored.first();
            if (kept.state() == NetReqFile::Transmited)
                break;
            const QString temp = kept.userData("tempFileName").toString();
            // One stretch per connection, as stored (adjacent ones kept
            // apart: each is one connection's).
            Spans missing{qMakePair(qint64(0), size)};
            if (kept.hasUserData("parts")) {
                missing.clear();
                const DownloadPartsList parts = kept.userData("parts").value<DownloadPartsList>();
                for (int i = 0; i + 1 < parts.size(); i += 2)
                    missing << qMakePair(parts.at(i), parts.at(i) + parts.at(i + 1));
            } else if (!temp.isEmpty())
                missing = {qMakePair(kept.bytesTransmited(), size)};
            // The temporary file's own note of its ranges (written after each
            // small step that a sync covered, on this same boot), when it
            // belongs to the item's file: a restart asks only what both
            // still lack.
            Spans noted{qMakePair(qint64(0), size)};
            if (!temp.isEmpty()) {
                char note[8192];
                const ssize_t got = ::lgetxattr(QFile::encodeName(_downloads->filePath(temp)).constData(),
                                                DownloadEngine::rangeNoteName(), note, sizeof note);
                const QList<QByteArray> words =
                    got > 0 ? QByteArray(note, int(got)).split(' ') : QList<QByteArray>();
                if (words.size() >= 4 && words.at(2) == kept.userData("rangesToken").toString().toLatin1() &&
                    words.at(3) == QByteArray::number(size)) {
                    noted.clear();
                    // The ranges follow what vouches for the bytes, where the
                    // note says it.
                    for (int i = words.at(0) == "3" ? 5 : 4; i + 1 < words.size(); i += 2)
                        noted << qMakePair(words.at(i).toLongLong(),
                                           words.at(i).toLongLong() + words.at(i + 1).toLongLong());
                }
            }
            // What is on disk: the stretches that hold the file's bytes
            // (runs of at least 4 KiB, so chance matches do not count).
            const QByteArray onDisk = temp.isEmpty() ? QByteArray() : readFile(_downloads->filePath(temp));
            Spans written;
            qint64 runStart = -1;
            const qint64 n = qMin<qint64>(onDisk.size(), size);
            for (qint64 i = 0; i <= n; ++i) {
                const bool same = i < n && onDisk.at(int(i)) == whole.at(int(i));
                if (same && runStart < 0)
                    runStart = i;
                if (!same && runStart >= 0) {
                    if (i - runStart >= 4096)
                        written << qMakePair(runStart, i);
                    runStart = -1;
                }
            }
            written = normalized(written);
            // Per stored stretch (one per connection): what it will fetch
            // again.
            qint64 killWorst = 0, killSum = 0;
            for (const auto& m : missing) {
                const qint64 again = length(intersect(intersect(written, noted), Spans{m}));
                killWorst = qMax(killWorst, again);
                killSum += again;
            }
            worst = qMax(worst, killWorst);
            wastedSum += killSum;
            qInfo("kill %d after %d ms: on disk %lld, stored missing %lld, fetched again %lld (most of one "
                  "connection %lld)",
                  kills, ms, static_cast<long long>(length(written)), static_cast<long long>(length(missing)),
                  static_cast<long long>(killSum), static_cast<long long>(killWorst));
            QVERIFY2(killWorst <= perConnection,
                     qPrintable(QStringLiteral("kill %1: %2 bytes fetched again by one connection")
                                    .arg(kills)
                                    .arg(killWorst)));
        }
        _svc.clearFaults();
        QVERIFY2(!runToTheEnd(child, settings).isEmpty(), qPrintable(child.transcript()));
        QCOMPARE(sha256(readFile(_downloads->filePath(name))), sha256(whole));
        QCOMPARE(downloadedNames(), QStringList{name});
        qint64 sent = 0;
        for (const QJsonValue& v : getCalls(since))
            sent += qint64(v.toObject().value("args").toObject().value("sent").toDouble());
        qInfo("%d kills, %d connections: fetched again %lld in all, at most %lld by one connection after "
              "one kill (goal: at most %lld); the server sent %lld bytes for a file of %lld",
              kills, connections, static_cast<long long>(wastedSum), static_cast<long long>(worst),
              static_cast<long long>(perConnection), static_cast<long long>(sent),
              static_cast<long long>(size));
        QVERIFY(kills >= 1);
    }

    // SIGTERM stores the running transfers Queued to start now; the next
    // start runs them first, beyond the slots, and the rest waits.
    void sigtermStoresRunningItems()
    {
        QList<NetReqFile> items;
        for (const char* n : {"a.bin", "b.bin", "c.bin"})
            items << makeItem(QString::fromLatin1(n), 800000);
        QHash<QString, QByteArray> expected;
        for (const NetReqFile& item : items)
            expected.insert(item.fileName(), sha256(fetchWhole(item)));
        QVERIFY(NetReqFileList(items).write(queuePath()));
        // Slow enough that neither ends before the signal.
        _svc.addFault(QStringLiteral("get"), QStringLiteral("throttle"), QStringLiteral("100000"));
        QVariantMap settings{{QStringLiteral("downloader/available-slots"), 2},
                             {QStringLiteral("downloader/force-download"), false}};

        KillChild child;
        QVERIFY(
            child.start(childArguments(settings) << QStringLiteral("--mark") << QStringLiteral("written:1")));
        QVERIFY2(!child.waitForLine(QStringLiteral("started b.bin")).isEmpty(),
                 qPrintable(child.transcript()));
        QVERIFY2(!child.waitForLine(QStringLiteral("marked ")).isEmpty(), qPrintable(child.transcript()));
        QVERIFY(child.end(SIGTERM));
        QVERIFY2(child.lines().contains(QStringLiteral("closed")), qPrintable(child.transcript()));
        QVERIFY2(!child.lines().join(QLatin1Char('\n')).contains(QStringLiteral("started c.bin")),
                 qPrintable(child.transcript()));

        NetReqFileList stored;
        QVERIFY(stored.read(queuePath()));
        QCOMPARE(stored.size(), 3);
        for (const NetReqFile& s : stored) {
            QCOMPARE(int(s.state()), int(NetReqFile::Queued));
            const bool running = s.fileName() != QLatin1String("c.bin");
            QCOMPARE(int(s.action()), int(running ? NetRequester::TransmitNow : NetRequester::Queue));
            QCOMPARE(s.hasUserData("tempFileName"), running);
        }

        // One slot now: the two stored as running go first, together, and
        // resume where their files end.
        _svc.clearFaults();
        settings.insert(QStringLiteral("downloader/available-slots"), 1);
        const qint64 since = _svc.lastCallId();
        QVERIFY2(!runToTheEnd(child, settings).isEmpty(), qPrintable(child.transcript()));
        QStringList started;
        for (const QString& l : child.lines())
            if (l.startsWith(QStringLiteral("started ")) && !started.contains(l.mid(8)))
                started << l.mid(8);
        QCOMPARE(started.size(), 3);
        const QJsonArray gets = getCalls(since);
        QVERIFY(gets.size() >= 3);
        QVERIFY(rangeStart(gets.at(0).toObject()) > 0 || rangeStart(gets.at(1).toObject()) > 0);
        QCOMPARE(started.last(), QStringLiteral("c.bin"));
        const QStringList lines = child.lines();
        const int firstDone = std::min(lines.indexOf(QStringLiteral("done a.bin")),
                                       lines.indexOf(QStringLiteral("done b.bin")));
        QVERIFY2(lines.indexOf(QStringLiteral("started a.bin")) < firstDone &&
                     lines.indexOf(QStringLiteral("started b.bin")) < firstDone,
                 qPrintable(child.transcript()));
        for (const NetReqFile& item : items)
            QCOMPARE(sha256(readFile(_downloads->filePath(item.fileName()))),
                     expected.value(item.fileName()));
        QCOMPARE(downloadedNames(),
                 (QStringList{QStringLiteral("a.bin"), QStringLiteral("b.bin"), QStringLiteral("c.bin")}));
    }
};

QTEST_MAIN(TestDownloadKill)
#include "tst_downloadkill.moc"
