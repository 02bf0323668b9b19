// vk-test-labels: integration
// The upload protocol against the local stand-in: token, address, POST over
// the direct client and over the access manager, the storage server's
// answers, every error code from a scripted fault, resume checks (refused,
// failed, from 0, from the stored offset, with a local file that shrank) and
// no upload key or stamp in any log line or record dump.

#include "protosuite.h"
#include "tlstestserver.h"

#include <QDir>
#include <QDomElement>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QUrlQuery>

namespace {

// Holds the text of every message captureMessages receives; tests clear it before installing the
// handler and read it only after restoring the previous one.
QStringList g_log;
// The handler returned by qInstallMessageHandler when captureMessages goes in, so it can be
// chained to and put back afterwards.
QtMessageHandler g_previous = nullptr;

// Keeps every message, debug ones included, but passes only non-debug messages on to the earlier
// handler, so the flood of debug lines at a high debug level is searched without being printed;
// nothing is passed on while g_previous is null.
void captureMessages(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    g_log << text;
    if (g_previous && type != QtDebugMsg)
        g_previous(type, context, text);
}

} // namespace

// QtTest suite run against the service _svc and configuration _conf that ProtoSuite provides; each
// slot logs in afresh between init and cleanup.
class TestUploadProtocol : public QObject, public ProtoSuite
{
    Q_OBJECT

private:
    // Pre-incremented by every upload, so ids are distinct across all cases and data rows of one
    // run.
    qint64 _nextId = 700000;

    // Asks the service's "uploads" control for its records, filtered by key when one is given, and
    // returns the newest one, or an empty object when there are none; callers read its "size" and
    // "fileId".
    QJsonObject upload(const QString& key = QString())
    {
        QUrlQuery q;
        if (!key.isEmpty())
            q.addQueryItem(QStringLiteral("key"), key);
        const QJsonArray all = _svc.control(QStringLiteral("uploads"), q, false).array();
        return all.isEmpty() ? QJsonObject() : all.last().toObject();
    }

    // Watches one upload attempt; a case that retries makes a fresh Spies (s, r, again) so that
    // every count starts at zero for that attempt.
    struct Spies
    {
        QSignalSpy resuming, uploaded, error, canResume, address, missing;
        // Read while the POST's device still exists (it goes when it ends).
        qint64 totalSize = -1, previous = -1;
        NetReplyData postRecord;
        // Kept so the destructor can cut the lambda, which has no context object and captures
        // this; without it, a later uploadResuming would write into a destroyed Spies.
        QMetaObject::Connection connection;
        explicit Spies(NetProtoKiv* p)
            : resuming(p, &NetProtoKiv::uploadResuming), uploaded(p, &NetProtoKiv::fileUploaded),
              error(p, &NetProtoKiv::uploadError), canResume(p, &NetProtoKiv::uploadCanResumeAt),
              address(p, &NetProtoKiv::uploadUploadUrlAvailable), missing(p, &NetProtoKiv::fileFolderMissing)
        {
            connection =
                QObject::connect(p, &NetProtoKiv::uploadResuming, [this](fileid_t, NetFile* f, qint64, QUrl) {
                    totalSize = f->totalSize();
                    previous = f->totalBytesPreviouslyTransfered();
                    postRecord = NetProtoKiv::netReplyData(f);
                });
        }
        ~Spies() { QObject::disconnect(connection); }
        // Reads the first pointer-sized word of the variant's storage, which is the pointer a
        // signal argument carries, without needing its registered type; true when that pointer is
        // non-null.
        static bool hasPointer(const QVariant& v)
        {
            return *static_cast<void* const*>(v.constData()) != nullptr;
        }
        // An upload ends in either fileUploaded or uploadError, so any entry in either list ends
        // the wait; false after the time-out, 30 s by default.
        bool waitEnd(int timeoutMs = 30000)
        {
            return QTest::qWaitFor([this] { return uploaded.size() + error.size() > 0; }, timeoutMs);
        }
        // Argument 3 of the last uploadError, or 0 when there was none, so a success compares as
        // code 0.
        int code() const { return error.isEmpty() ? 0 : error.last().at(3).toInt(); }
        QString message() const { return error.isEmpty() ? QString() : error.last().at(4).toString(); }
    };

private slots:
    // The service starts once for the whole suite; when it fails, its errorString becomes the
    // failure text.
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        QVERIFY2(startService(), qPrintable(_svc.errorString()));
    }

    // Every case begins with the direct client switched on; freshUpload overrides this per row.
    void init() { setUpCase({{QStringLiteral("proto-kiv/direct-upload"), true}}); }

    void cleanup() { tearDownCase(); }

    // An unset folder (-1) and an unknown one (987654) both make uploadFile return a null record
    // and emit fileFolderMissing at once, before any network call.
    void folderMissing()
    {
        ProbeProto* proto = loggedIn();
        QVERIFY(proto);
        Spies s(proto);
        // Only service calls recorded after this id count in the check below.
        const qint64 since = _svc.lastCallId();
        QVERIFY(proto->uploadFile(makeUpload(file("m.bin", 10), -1, ++_nextId)).isNull());
        QVERIFY(proto->uploadFile(makeUpload(file("m.bin", 10), 987654, ++_nextId)).isNull());
        QCOMPARE(s.missing.size(), 2);
        // The first signal belongs to the -1 request and carries its folder id unchanged.
        QCOMPARE(s.missing.first().first().value<NetReqFile>().folderId(), -1);
        // Leaves a stray token request time to reach the service, so that the zero count below
        // means none was sent.
        QTest::qWait(100);
        QCOMPARE(_svc.calls(QStringLiteral("UploadToken"), QString(), since).size(), 0);
    }

    // The name comes from the local path when neither the call nor the item
    // gives one; a file that cannot be read reports code 2.
    void nameFromPathAndMissingFile()
    {
        ProbeProto* proto = loggedIn();
        QVERIFY(proto);
        Spies s(proto);
        const qint64 since = _svc.lastCallId();
        // A path under the scratch directory that is never created, so opening it fails.
        const QString path = _dir.filePath(QStringLiteral("a/b/c.txt"));
        const NetReplyData record = proto->uploadFile(makeUpload(path, demoUploadsFolder(), ++_nextId));
        QVERIFY(!record.isNull());
        // The returned record marks the upload as automatic and carries the local path.
        QVERIFY(record.getBool("kiv:automat"));
        QCOMPARE(record.getString("kiv:filePath"), path);
        QVERIFY(s.waitEnd());
        QCOMPARE(s.code(), int(NetProtoKiv::LocalFileUnreadable));
        QVERIFY(s.message().startsWith(QStringLiteral("Can't open file \"%1\" for reading").arg(path)));
        // The body device went with the signal (it is released afterwards).
        QVERIFY(*static_cast<void* const*>(s.error.last().at(2).constData()) != nullptr);
        const QJsonArray calls = _svc.calls(QStringLiteral("UploadToken"), QString(), since);
        QCOMPARE(calls.size(), 1);
        // The token request is sent before the file is opened, and its fileName is the last path
        // component.
        QCOMPARE(calls.first().toObject().value("args").toObject().value("fileName").toString(),
                 QStringLiteral("c.txt"));
        // After the error, no file message remains pending for this id.
        QVERIFY(!proto->isFileMessagePending(_nextId));
    }

    // Each row lists the query item names in the order the address must hold them; imageSize and
    // locale appear only when given.
    void addressFromToken_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QSize>("imageSize");
        QTest::addColumn<QStringList>("names");
        // clang-format off
        QTest::newRow("size and locale") << "pl" << QSize(800, 600) << QStringList{"key", "stamp", "folderId", "fileName", "imageSize", "locale"};
        QTest::newRow("neither") << "" << QSize() << QStringList{"key", "stamp", "folderId", "fileName"};
        // clang-format on
    }

    void addressFromToken()
    {
        QFETCH(QString, locale);
        QFETCH(QSize, imageSize);
        QFETCH(QStringList, names);
        // A protocol object that is not logged in: handleUploadToken is fed a built token result,
        // so no network is involved.
        NetProtoKiv proto(QStringLiteral("vantor.test"));
        Spies s(&proto);
        NetReplyData record;
        // The upload id comes back as argument 0 of uploadUploadUrlAvailable.
        record.set("kiv:uploadId", qint64(9));
        record.set("kiv:folderId", 5);
        record.set("kiv:fileName", QStringLiteral("f+1 & 2.jpg"));
        if (imageSize.isValid())
            record.set("kiv:imageSize", imageSize);
        BSoapStruct result(BSoapQName("UploadTokenResult"));
        result.arg(BSoapQName("key"), "K3Y");
        result.arg(BSoapQName("stamp"), "ST4MP");
        // The server value "s:8084" becomes host "s" and port 8084 of the address.
        result.arg(BSoapQName("server"), "s:8084");
        if (!locale.isEmpty())
            result.arg(BSoapQName("locale"), locale);
        // True when an address could be built from the token.
        QVERIFY(proto.handleUploadToken(NetModule::Success, record, result));
        QCOMPARE(s.address.size(), 1);
        QCOMPARE(s.address.first().at(0).toLongLong(), qint64(9));
        const QUrl url = s.address.first().at(1).toUrl();
        QCOMPARE(url.host(), QStringLiteral("s"));
        QCOMPARE(url.port(), 8084);
        QCOMPARE(url.path(), QStringLiteral("/file/"));
        const QUrlQuery query(url);
        QStringList got;
        for (const auto& item : query.queryItems())
            got << item.first;
        QCOMPARE(got, names);
        QCOMPARE(query.queryItemValue("key"), QStringLiteral("K3Y"));
        QCOMPARE(query.queryItemValue("folderId"), QStringLiteral("5"));
        // A "+" or "&" in the name survives the address.
        QCOMPARE(query.queryItemValue("fileName", QUrl::FullyDecoded), QStringLiteral("f+1 & 2.jpg"));
        if (imageSize.isValid())
            QCOMPARE(query.queryItemValue("imageSize"), QStringLiteral("800x600"));
        // Neither the key nor the stamp is readable in the form for logs.
        const QString masked = NetProtoKiv::redactedUploadUrl(url);
        QVERIFY(!masked.contains("K3Y"));
        QVERIFY(!masked.contains("ST4MP"));
        // The folder id stays readable in the redacted form.
        QVERIFY(masked.contains("folderId=5"));
    }

    // A token with an empty server and an errorMessage makes handleUploadToken return false and
    // report ServerError with that message, without an address.
    void tokenWithoutServer()
    {
        NetProtoKiv proto(QStringLiteral("vantor.test"));
        Spies s(&proto);
        NetReplyData record;
        record.set("kiv:uploadId", qint64(3));
        BSoapStruct result(BSoapQName("UploadTokenResult"));
        result.arg(BSoapQName("key"), "K");
        result.arg(BSoapQName("stamp"), "S");
        result.arg(BSoapQName("server"), "");
        result.arg(BSoapQName("errorMessage"), "no storage");
        QVERIFY(!proto.handleUploadToken(NetModule::Success, record, result));
        QCOMPARE(s.code(), int(NetProtoKiv::ServerError));
        QCOMPARE(s.message(), QStringLiteral("no storage"));
        QCOMPARE(s.address.size(), 0);
        // An aborted token request reports nothing.
        record.setAborted(true);
        QVERIFY(!proto.handleUploadToken(NetModule::ApplicationError, record, result));
        // Still one: the aborted call added no error.
        QCOMPARE(s.error.size(), 1);
    }

    void freshUpload_data()
    {
        QTest::addColumn<bool>("direct");
        QTest::newRow("direct client") << true;
        QTest::newRow("access manager") << false;
    }

    // Uploads a 300000-byte file over the transport chosen by the row, then checks the signals,
    // the stored record and the HTTP version the service saw.
    void freshUpload()
    {
        QFETCH(bool, direct);
        // Overrides the value init set, before loggedIn, for this row.
        _conf->set(QStringLiteral("proto-kiv/direct-upload"), direct);
        ProbeProto* proto = loggedIn();
        QVERIFY(proto);
        Spies s(proto);
        const QString path = file("fresh.bin", 300000);
        const qint64 id = ++_nextId;
        // One name per row: a second file of the same name in the folder
        // would be stored as "fresh ü (2).bin".
        const QString name = QStringLiteral("fresh ü %1.bin").arg(QLatin1String(QTest::currentDataTag()));
        QVERIFY(!proto->uploadFile(makeUpload(path, demoUploadsFolder(), id, name)).isNull());
        QVERIFY(s.waitEnd());
        QVERIFY2(s.error.isEmpty(), qPrintable(s.message()));
        QCOMPARE(s.resuming.size(), 1);
        // A fresh upload starts at offset 0 (argument 2) and carries a non-null NetFile (argument
        // 1).
        QCOMPARE(s.resuming.first().at(2).toLongLong(), qint64(0));
        QVERIFY(Spies::hasPointer(s.resuming.first().at(1)));
        // The transfer's total must exceed the file's 300000 bytes, while nothing counts as sent
        // before.
        QVERIFY(s.totalSize > 300000);
        QCOMPARE(s.previous, qint64(0));
        QCOMPARE(s.address.size(), 1);
        const QList<QVariant> done = s.uploaded.first();
        QCOMPARE(done.at(0).toLongLong(), id);
        QCOMPARE(done.at(1).toInt(), demoUploadsFolder());
        QVERIFY(done.at(2).toLongLong() > 0);
        QCOMPARE(done.at(3).toString(), name);
        const QJsonObject stored = upload();
        // The service stored the whole file under the id fileUploaded reported.
        QCOMPARE(qint64(stored.value("size").toDouble()), qint64(300000));
        QCOMPARE(qint64(stored.value("fileId").toDouble()), done.at(2).toLongLong());
        // The NetFile may outlive the end signal, so this is polled.
        QTRY_VERIFY(!proto->uploadNetFile(id));
        const QJsonArray posts = _svc.calls(QStringLiteral("file"), QStringLiteral("upload"));
        // The service records HTTP/1.0 for the direct client and HTTP/1.1 for the access manager.
        QCOMPARE(posts.last().toObject().value("args").toObject().value("version").toString(),
                 direct ? QStringLiteral("HTTP/1.0") : QStringLiteral("HTTP/1.1"));
    }

    // Every error the POST can end with, each from a scripted fault.
    void postErrors_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("faultMessage");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        // clang-format off
        QTest::newRow("res 2 with message") << "res" << "2" << "X" << 3 << "E2:  X";
        QTest::newRow("res 2 alone") << "res" << "2" << "" << 3 << "E2";
        QTest::newRow("res 6") << "res" << "6" << "" << 3 << "E6";
        QTest::newRow("http 500") << "http500" << "" << "" << 3 << "";
        // A dropped connection and an answer that is not XML give code 4; the res and HTTP 500
        // rows give code 3.
        QTest::newRow("dropped") << "drop" << "" << "" << 4 << "";
        QTest::newRow("not xml") << "notxml" << "" << "" << 4 << "";
        // clang-format on
    }

    void postErrors()
    {
        QFETCH(QString, mode);
        QFETCH(QString, value);
        QFETCH(QString, faultMessage);
        QFETCH(int, code);
        QFETCH(QString, message);
        ProbeProto* proto = loggedIn();
        QVERIFY(proto);
        // A fault on the "upload" call with count 1.
        _svc.addFault(QStringLiteral("upload"), mode, value, 1, faultMessage);
        Spies s(proto);
        QVERIFY(
            !proto->uploadFile(makeUpload(file("err.bin", 5000), demoUploadsFolder(), ++_nextId)).isNull());
        QVERIFY(s.waitEnd());
        QCOMPARE(s.uploaded.size(), 0);
        QCOMPARE(s.code(), code);
        QCOMPARE(s.message(), message);
        // A POST error carries a non-null NetFile as argument 1, unlike the refused token in
        // tokenRefused.
        QVERIFY(Spies::hasPointer(s.error.last().at(1)));
        // Reported once, although the transfer error and its end both arrive.
        QTest::qWait(300);
        QCOMPARE(s.error.size(), 1);
    }

    // The service answers the token request with status AccessDenied and the text "No room".
    void tokenRefused()
    {
        ProbeProto* proto = loggedIn();
        QVERIFY(proto);
        _svc.addFault(QStringLiteral("UploadToken"), QStringLiteral("status"), QStringLiteral("AccessDenied"),
                      1, QStringLiteral("No room"));
        Spies s(proto);
        const qint64 id = ++_nextId;
        QVERIFY(!proto->uploadFile(makeUpload(file("t.bin", 100), demoUploadsFolder(), id)).isNull());
        // Pending right after uploadFile, while the token request is out.
        QVERIFY(proto->isFileMessagePending(id));
        QVERIFY(s.waitEnd());
        QCOMPARE(s.code(), int(NetProtoKiv::ServerError));
        QCOMPARE(s.message(), QStringLiteral("No room"));
        // No transfer was started, so the error carries a null NetFile, and the pending message is
        // gone.
        QVERIFY(!Spies::hasPointer(s.error.last().at(1)));
        QVERIFY(!proto->isFileMessagePending(id));
    }

    // A cut upload resumes from what the storage server holds; a resume
    // check answered with file_size 0 sends the file from 0 without a
    // resume part.
    void resumeFromStoredOffset_data()
    {
        QTest::addColumn<int>("cut");
        // The first POST is cut after 150000 of the 300000 bytes; the second row cuts it at 0.
        QTest::newRow("half way") << 150000;
        QTest::newRow("nothing stored") << 0;
    }

    void resumeFromStoredOffset()
    {
        QFETCH(int, cut);
        ProbeProto* proto = loggedIn();
        QVERIFY(proto);
        const QString path = file("resume.bin", 300000);
        const qint64 id = ++_nextId;
        UpReqFile item = makeUpload(path, demoUploadsFolder(), id);
        _svc.addFault(QStringLiteral("upload"), QStringLiteral("cut"), QString::number(cut), 1);
        Spies s(proto);
        proto->uploadFile(item);
        QVERIFY(s.waitEnd());
        QCOMPARE(s.code(), int(NetProtoKiv::NetworkError));
        // Argument 3 of uploadResuming is the upload address; setting it as the direct URL makes
        // the next uploadFile begin with a resume check.
        const QUrl address = s.resuming.first().at(3).toUrl();
        item.setDirectUrl(QString::fromLatin1(address.toEncoded()));

        const qint64 since = _svc.lastCallId();
        Spies r(proto);
        const NetReplyData check = proto->uploadFile(item);
        // The record returned for the second attempt is the resume check itself.
        QCOMPARE(check.getString("KIV:action"), QStringLiteral("resume/check"));
        QVERIFY(r.waitEnd());
        QVERIFY2(r.error.isEmpty(), qPrintable(r.message()));
        QCOMPARE(r.canResume.size(), 1);
        const qint64 offset = r.canResume.first().at(1).toLongLong();
        // The server may hold less than was sent before the cut, but something when the cut was
        // above 0.
        QVERIFY(offset <= cut);
        if (cut > 0)
            QVERIFY(offset > 0);
        QCOMPARE(r.resuming.first().at(2).toLongLong(), offset);
        // The POST resumes from the offset the check reported, and that offset counts as already
        // sent.
        QCOMPARE(r.previous, offset);
        QCOMPARE(_svc.calls(QStringLiteral("UploadToken"), QString(), since).size(), 0);
        const QJsonObject fields = _svc.calls(QStringLiteral("file"), QStringLiteral("upload"), since)
                                       .last()
                                       .toObject()
                                       .value("args")
                                       .toObject()
                                       .value("fields")
                                       .toObject();
        // The resume_from field goes with the POST only when the offset is non-zero.
        QCOMPARE(fields.contains("resume_from"), offset != 0);
        // The stored file is whole again, 300000 bytes.
        QCOMPARE(qint64(upload().value("size").toDouble()), qint64(300000));
    }

    // Only the storage server's refusal of the upload (its res, a 404)
    // starts again with a new token. A passing failure (a server error, a
    // broken answer, a dropped connection, a time-out) is sent again once,
    // then reports code 4 and keeps the address and offset: the next check
    // goes on from there.
    void resumeCheckAnswers_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("newToken");
        QTest::addColumn<int>("count");
        // clang-format off
        QTest::newRow("refused") << "res" << "3" << true << 1;
        QTest::newRow("http 404") << "http404" << "" << true << 1;
        QTest::newRow("http 500") << "http500" << "" << false << -1;
        QTest::newRow("not xml") << "notxml" << "" << false << -1;
        QTest::newRow("dropped") << "drop" << "" << false << -1;
        // The service holds the answer 6000 ms; with the short resend time-out below, the check
        // times out.
        QTest::newRow("time-out") << "delay" << "6000" << false << -1;
        // clang-format on
    }

    void resumeCheckAnswers()
    {
        QFETCH(QString, mode);
        QFETCH(QString, value);
        QFETCH(bool, newToken);
        QFETCH(int, count);
        ProbeProto* proto = loggedIn();
        QVERIFY(proto);
        const QString path = file("check.bin", 40000);
        UpReqFile item = makeUpload(path, demoUploadsFolder(), ++_nextId);
        // The first POST is cut at 20000 of 40000 bytes, leaving an address and an offset.
        _svc.addFault(QStringLiteral("upload"), QStringLiteral("cut"), QStringLiteral("20000"), 1);
        Spies s(proto);
        proto->uploadFile(item);
        QVERIFY(s.waitEnd());
        item.setDirectUrl(QString::fromLatin1(s.resuming.first().at(3).toUrl().toEncoded()));

        _svc.addFault(QStringLiteral("resume"), mode, value, count);
        if (mode == QLatin1String("delay"))
            _conf->set(QStringLiteral("network/message-resent-timeout"), TempConf::kShortResentTimeout);
        const qint64 since = _svc.lastCallId();
        Spies r(proto);
        proto->uploadFile(item);
        QVERIFY(r.waitEnd());
        // Restored before any assert, so the retry below and later cases get the generous time-out
        // even when this case fails.
        _conf->set(QStringLiteral("network/message-resent-timeout"), TempConf::kGenerousResentTimeout);
        QCOMPARE(_svc.calls(QStringLiteral("UploadToken"), QString(), since).size(), newToken ? 1 : 0);
        if (newToken) {
            QVERIFY2(r.error.isEmpty(), qPrintable(r.message()));
            // With a new token the file is sent again from 0.
            QCOMPARE(r.resuming.first().at(2).toLongLong(), qint64(0));
            return;
        }
        QCOMPARE(r.code(), int(NetProtoKiv::NetworkError));
        // The check failed, so no POST was started.
        QCOMPARE(r.resuming.size(), 0);
        // The stored address still holds: once the server is back, the
        // upload goes on from the server's offset without a new token.
        _svc.clearFaults();
        Spies again(proto);
        proto->uploadFile(item);
        QVERIFY(again.waitEnd());
        QVERIFY2(again.error.isEmpty(), qPrintable(again.message()));
        QVERIFY(again.canResume.first().at(1).toLongLong() > 0);
        QCOMPARE(again.resuming.first().at(2).toLongLong(), again.canResume.first().at(1).toLongLong());
        QCOMPARE(_svc.calls(QStringLiteral("UploadToken"), QString(), since).size(), 0);
    }

    // A storage server that refuses the connection is a passing failure too.
    void resumeCheckConnectionRefused()
    {
        ProbeProto* proto = loggedIn();
        QVERIFY(proto);
        // Listening and closing at once yields a local port with nothing behind it.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        UpReqFile item = makeUpload(file("refused.bin", 1000), demoUploadsFolder(), ++_nextId);
        // The address points at that port, so the resume check is the first request and meets a
        // refused connection.
        item.setDirectUrl(QStringLiteral("http://127.0.0.1:%1/file/?key=abc&stamp=s").arg(port));
        const qint64 since = _svc.lastCallId();
        Spies r(proto);
        QVERIFY(!proto->uploadFile(item).isNull());
        QVERIFY(r.waitEnd());
        QCOMPARE(r.code(), int(NetProtoKiv::NetworkError));
        // No new token is fetched: a refused connection counts as a passing failure.
        QCOMPARE(_svc.calls(QStringLiteral("UploadToken"), QString(), since).size(), 0);
    }

    // A local file shorter than what the server holds (an emptied one too)
    // starts again with a new token instead of posting a negative length;
    // the warning shows neither the key nor the stamp.
    void localFileShrank_data()
    {
        QTest::addColumn<qint64>("newSize");
        QTest::newRow("shorter") << qint64(1000);
        QTest::newRow("emptied") << qint64(0);
    }

    void localFileShrank()
    {
        QFETCH(qint64, newSize);
        ProbeProto* proto = loggedIn();
        QVERIFY(proto);
        // The first POST of the 60000-byte file is cut at 30000, so the server holds more than
        // either new size.
        const QString path = file("shrink.bin", 60000);
        UpReqFile item = makeUpload(path, demoUploadsFolder(), ++_nextId);
        _svc.addFault(QStringLiteral("upload"), QStringLiteral("cut"), QStringLiteral("30000"), 1);
        Spies s(proto);
        proto->uploadFile(item);
        QVERIFY(s.waitEnd());
        const QUrl address = s.resuming.first().at(3).toUrl();
        item.setDirectUrl(QString::fromLatin1(address.toEncoded()));
        // Shrinks the local file below what the server holds: to 1000 bytes, or to 0.
        QVERIFY(QFile::resize(path, newSize));

        const qint64 since = _svc.lastCallId();
        g_log.clear();
        // Captures only the second attempt, where the resume check and its warning happen.
        g_previous = qInstallMessageHandler(captureMessages);
        Spies r(proto);
        proto->uploadFile(item);
        const bool ended = r.waitEnd();
        // Put back before any QVERIFY, which returns early on failure and would leave the capture
        // installed.
        qInstallMessageHandler(g_previous);
        QVERIFY(ended);
        QVERIFY2(r.error.isEmpty(), qPrintable(r.message()));
        // The server's offset is larger than the local file, which forces one new token and a send
        // from 0.
        QVERIFY(r.canResume.first().at(1).toLongLong() > newSize);
        QCOMPARE(_svc.calls(QStringLiteral("UploadToken"), QString(), since).size(), 1);
        QCOMPARE(r.resuming.first().at(2).toLongLong(), qint64(0));
        QCOMPARE(r.uploaded.size(), 1);
        const QString all = g_log.join(QLatin1Char('\n'));
        // The warning is present, yet holds neither the key nor the stamp of the first address.
        QVERIFY(all.contains(QStringLiteral("resume check offset")));
        const QUrlQuery query(address);
        QVERIFY(!all.contains(query.queryItemValue("key")));
        QVERIFY(!all.contains(query.queryItemValue("stamp")));
    }

    // An https upload address goes over TLS through the access manager, the
    // direct client notwithstanding (it speaks plain HTTP only): the resume
    // check as well as the POST.
    void httpsUploadUsesTls()
    {
        TlsTestServer tls;
        QVERIFY(tls.start());
        // The server's certificate is added to the default TLS configuration; the scope guard puts
        // the saved one back on every exit, QVERIFY returns included.
        const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
        QSslConfiguration trusted = saved;
        trusted.addCaCertificate(tls.certificate());
        QSslConfiguration::setDefaultConfiguration(trusted);
        const auto restore = qScopeGuard([&saved] { QSslConfiguration::setDefaultConfiguration(saved); });
        const int folder = demoUploadsFolder();
        // A resume check gets file_size 0; every other request is answered as a stored file with
        // id 77 in the upload folder.
        tls.setHandler([folder](const TlsTestServer::Request& r) {
            if (r.target.startsWith("/resume/check"))
                return TlsTestServer::answer("<resp res=\"1\" file_size=\"0\" skipThumbnails=\"true\"/>");
            return TlsTestServer::answer(
                QStringLiteral("<resp res=\"1\" folderid=\"%1\" fileid=\"77\" filename=\"tls.bin\"/>")
                    .arg(folder)
                    .toUtf8());
        });
        ProbeProto* proto = loggedIn();
        QVERIFY(proto);
        UpReqFile item = makeUpload(file("tls.bin", 5000), folder, ++_nextId);
        item.setDirectUrl(tls.baseUrl() +
                          QStringLiteral("/file/?key=K3Y&stamp=ST&folderId=%1&fileName=tls.bin").arg(folder));
        bool throughManager = false;
        const auto connection = connect(proto, &NetProtoKiv::uploadResuming, this,
                                        [&throughManager](fileid_t, NetFile* f, qint64, QUrl) {
                                            // True when the NetFile's transfer runs on an
                                            // access-manager reply and has no direct one.
                                            throughManager = f->reply() && !f->directReply();
                                        });
        Spies s(proto);
        QVERIFY(!proto->uploadFile(item).isNull());
        QVERIFY(s.waitEnd());
        disconnect(connection);
        QVERIFY2(s.error.isEmpty(), qPrintable(s.message()));
        QCOMPARE(s.uploaded.first().at(2).toLongLong(), qint64(77));
        QVERIFY(throughManager);
        // Exactly two requests reached the TLS server, the check and then the POST, with no failed
        // handshake.
        QCOMPARE(tls.requests.size(), 2);
        QVERIFY(tls.requests.at(0).target.startsWith("/resume/check/?key=K3Y"));
        QCOMPARE(tls.requests.at(1).method, QByteArray("POST"));
        QVERIFY(tls.requests.at(1).target.startsWith("/file/"));
        QCOMPARE(tls.failedConnections, 0);
    }

    void folderMismatchKeepsRequestedFolder()
    {
        ProbeProto* proto = loggedIn();
        QVERIFY(proto);
        // The service answers the POST with another folder id; fileUploaded must still report the
        // folder that was asked for.
        _svc.addFault(QStringLiteral("upload"), QStringLiteral("wrongfolder"), QStringLiteral("1004"), 1);
        Spies s(proto);
        proto->uploadFile(makeUpload(file("w.bin", 100), demoUploadsFolder(), ++_nextId));
        QVERIFY(s.waitEnd());
        QVERIFY2(s.error.isEmpty(), qPrintable(s.message()));
        QCOMPARE(s.uploaded.first().at(1).toInt(), demoUploadsFolder());
    }

    // An upload the user aborts reports nothing, although the abort also
    // arrives as the transfer's error.
    void abortedUploadIsSilent()
    {
        ProbeProto* proto = loggedIn();
        QVERIFY(proto);
        // The POST is slowed, so the abort lands while it is still running.
        _svc.addFault(QStringLiteral("upload"), QStringLiteral("throttle"), QStringLiteral("200000"), 1);
        Spies s(proto);
        const qint64 id = ++_nextId;
        proto->uploadFile(makeUpload(file("abort.bin", 2000000), demoUploadsFolder(), id));
        // Waits until the transfer exists and has started sending.
        QTRY_VERIFY_WITH_TIMEOUT(proto->uploadNetFile(id) && s.resuming.size() == 1, 20000);
        QTest::qWait(200);
        proto->abortFile(id);
        QTRY_VERIFY_WITH_TIMEOUT(!proto->uploadNetFile(id), 20000);
        // Gives any late error or end signal time to arrive before the counts are checked.
        QTest::qWait(500);
        QCOMPARE(s.error.size(), 0);
        QCOMPARE(s.uploaded.size(), 0);
    }

    // Record dumps and debug lines of an upload carry neither key nor stamp.
    void noSecretsInDumps()
    {
        // The highest debug level and SOAP debugging give the most output to search.
        BDebug::_bDebugLevel = 9;
        _conf->set(QStringLiteral("network/soap-debug"), true);
        ProbeProto* proto = loggedIn();
        QVERIFY(proto);
        g_log.clear();
        g_previous = qInstallMessageHandler(captureMessages);
        Spies s(proto);
        proto->uploadFile(makeUpload(file("d.bin", 1000), demoUploadsFolder(), ++_nextId));
        const bool ended = s.waitEnd();
        // Read before the asserts; postRecord was filled when uploadResuming fired.
        const QStringList dump = s.postRecord.debugLines();
        // Restored before any QVERIFY can return early.
        qInstallMessageHandler(g_previous);
        BDebug::_bDebugLevel = -1;
        QVERIFY(ended);
        QVERIFY(!dump.isEmpty());
        const QUrlQuery query(s.address.first().at(1).toUrl());
        const QString key = query.queryItemValue("key");
        const QString stamp = query.queryItemValue("stamp");
        // Both must be non-empty, or the absence checks below would mean nothing.
        QVERIFY(!key.isEmpty() && !stamp.isEmpty());
        const QString all = g_log.join(QLatin1Char('\n')) + dump.join(QLatin1Char('\n'));
        // Proves that the capture saw the upload's debug lines.
        QVERIFY(all.contains(QStringLiteral("sendUploadFile")));
        QVERIFY2(!all.contains(key), "upload key in the log");
        // On failure, shows 400 characters around the first place the stamp appears.
        QVERIFY2(!all.contains(stamp), qPrintable(all.mid(qMax(0, all.indexOf(stamp) - 300), 400)));
    }
};

// Creates the application object and runs every private slot of the suite.
QTEST_MAIN(TestUploadProtocol)
#include "tst_uploadprotocol.moc"
