/*
 * Prepares and clears each protocol case around the service object `_svc`. startService registers
 * the transfer types and then starts the service, and setUpCase then gives every case a fresh
 * FakeShell and TempConf built from the service's client settings. loggedIn builds a ProbeProto,
 * logs it in as demo and waits as far as the requested Ready level. The remaining helpers ask the
 * service's control interface to create files, find where a file is stored and issue download
 * URLs.
 */
#include "protosuite.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrlQuery>

#include <functional>

ProtoSuite::ProtoSuite(const QString& fixturePath) : _svc(fixturePath) {}

ProtoSuite::~ProtoSuite() = default;

bool ProtoSuite::startService()
{
    registerTransferTypes();
    return _svc.start();
}

void ProtoSuite::setUpCase(const QVariantMap& values)
{
    _svc.clearFaults();
    _shell.reset(new FakeShell);
    QVariantMap all = _svc.clientSettings();
    all.insert(QStringLiteral("proto-kiv/check-events-period"), 300);
    // The case's own values are inserted last, so they override both the service's settings and
    // the 300 above; passing a check-events-period of 1000 leaves 1000.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        all.insert(it.key(), it.value());
    _conf.reset(new TempConf(all));
}

void ProtoSuite::tearDownCase()
{
    // The protocol object goes first, while the settings (conf0) and the shell it ran with still
    // exist.
    _proto.reset();
    _conf.reset();
    _shell.reset();
}

ProbeProto* ProtoSuite::makeProto()
{
    _proto.reset(new ProbeProto(QStringLiteral("vantor.test")));
    return _proto.get();
}

ProbeProto* ProtoSuite::loggedIn(Ready ready)
{
    ProbeProto* proto = makeProto();
    // Each stage returns nullptr on failure. Ready::Session stops after login and
    // Ready::FolderTree after the uploads folder appears; any other level also waits up to 20 s
    // for the pending queue to empty.
    if (!loginDemo(proto))
        return nullptr;
    if (ready == Ready::Session)
        return proto;
    if (!waitForFolderTree(proto, demoUploadsFolder()))
        return nullptr;
    if (ready == Ready::FolderTree)
        return proto;
    return QTest::qWaitFor([proto] { return proto->pendingMessages().isEmpty(); }, 20000) ? proto : nullptr;
}

QString ProtoSuite::file(const QString& name, qint64 size)
{
    const QString path = _dir.filePath(name);
    // Returns an empty path when the file could not be written.
    return writeRandomFile(path, size, quint32(size)) ? path : QString();
}

QString ProtoSuite::storedPath(qint64 fileId, const QString& login)
{
    const QJsonObject tree =
        _svc.control(QStringLiteral("tree"), QUrlQuery{{QStringLiteral("login"), login}}, false).object();
    // Depth-first search through files, then subfolders. The result 0 means not found, so a realId
    // of 0 counts as missing and yields an empty path.
    std::function<qint64(const QJsonObject&)> find = [&](const QJsonObject& folder) -> qint64 {
        for (const QJsonValue& v : folder.value(QStringLiteral("files")).toArray())
            if (qint64(v.toObject().value(QStringLiteral("id")).toDouble()) == fileId)
                return qint64(v.toObject().value(QStringLiteral("realId")).toDouble());
        for (const QJsonValue& v : folder.value(QStringLiteral("folders")).toArray())
            if (qint64 r = find(v.toObject()))
                return r;
        return 0;
    };
    const qint64 realId = find(tree);
    return realId ? _svc.dataDir() + QStringLiteral("/blobs/%1").arg(realId) : QString();
}

NetReqFile ProtoSuite::downloadItem(const QString& name, qint64 size, const QString& localFolder)
{
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("login"), QStringLiteral("demo"));
    q.addQueryItem(QStringLiteral("folder"), QStringLiteral("0"));
    q.addQueryItem(QStringLiteral("name"), name);
    q.addQueryItem(QStringLiteral("size"), QString::number(size));
    const QJsonObject made = _svc.control(QStringLiteral("file"), q).object();
    NetReqFile item = NetReqFile::downReqFile(qint64(made.value(QStringLiteral("id")).toDouble()));
    item.setFileLinkId(qint64(made.value(QStringLiteral("id")).toDouble()));
    item.setFileRealId(qint64(made.value(QStringLiteral("realId")).toDouble()));
    item.setFileName(name);
    item.setFolderId(1);
    item.setFolderPath(QStringLiteral("/Demo"));
    item.setDrommelId(1);
    item.setLocalFolderName(localFolder);
    item.setLocalFileName(name);
    item.setSize(size);
    item.setAction(NetRequester::Queue);
    // The direct URL is requested from the service for the new link id rather than built locally.
    item.setDirectUrl(freshDownloadUrl(item.fileLinkId()));
    return item;
}

QString ProtoSuite::freshDownloadUrl(qint64 linkId)
{
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("link"), QString::number(linkId));
    return _svc.control(QStringLiteral("url"), q).object().value(QStringLiteral("url")).toString();
}
