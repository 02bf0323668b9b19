#pragma once

// The set-up the protocol suites share: the local stand-in with an account
// fixture, and for every case a fake shell, user settings that point at the
// stand-in and a protocol object logged in on request. A suite derives from
// its QObject and from this, and calls the pieces from its own slots:
//
//   void initTestCase() { QVERIFY2(startService(), qPrintable(_svc.errorString())); }
//   void init() { setUpCase({{"proto-kiv/direct-upload", true}}); }
//   void cleanup() { tearDownCase(); }

#include "localservicerunner.h"
#include "protofixture.h"
#include "netreqfile.h"
#include "transferfixture.h"

#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>

class ProtoSuite
{
protected:
    explicit ProtoSuite(const QString& fixturePath = LocalServiceRunner::demoFixture());
    ~ProtoSuite();

    // The meta types the protocol's signals carry, and the stand-in started.
    bool startService();
    // No scripted faults; a fresh fake shell and settings that point at the
    // stand-in and poll only when a case asks, with the suite's own values
    // on top ("section/key" → value).
    void setUpCase(const QVariantMap& values = QVariantMap());
    // The protocol object, the settings and the shell go, in that order.
    void tearDownCase();

    // How far loggedIn() waits.
    enum class Ready {
        Session,    // the login is answered
        FolderTree, // and the account's folders are in the tree
        Settled,    // and every start-up request is answered
    };
    // A fresh protocol object, not logged in.
    ProbeProto* makeProto();
    // A fresh protocol object logged in as demo; null when it does not get there.
    ProbeProto* loggedIn(Ready ready = Ready::FolderTree);

    // A file of `size` pseudo-random bytes in the suite's temporary folder;
    // empty when it cannot be written.
    QString file(const QString& name, qint64 size);
    // The stand-in's file holding what it stored for the account's file of
    // that link id; empty when it holds no such file.
    QString storedPath(qint64 fileId, const QString& login = QStringLiteral("demo"));
    // A file of the given size made in the demo account's root folder, as
    // the download intake queues it into `localFolder`, with a fresh address.
    NetReqFile downloadItem(const QString& name, qint64 size, const QString& localFolder);
    // A fresh download address of the file with that link id.
    QString freshDownloadUrl(qint64 linkId);

    LocalServiceRunner _svc;
    std::unique_ptr<FakeShell> _shell;
    std::unique_ptr<TempConf> _conf;
    std::unique_ptr<ProbeProto> _proto;
    QTemporaryDir _dir;
};
