#include "protosuite.h"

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
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        all.insert(it.key(), it.value());
    _conf.reset(new TempConf(all));
}

void ProtoSuite::tearDownCase()
{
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
    return writeRandomFile(path, size, quint32(size)) ? path : QString();
}
