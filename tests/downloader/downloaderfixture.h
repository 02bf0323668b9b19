#pragma once

// The download window on a protocol object logged in to the local stand-in:
// files made on the stand-in with fresh addresses, queued as the intake
// would queue them, downloads into a throw-away folder, desktop URLs caught
// by a URL handler and the file manager replaced by a fake.

#include "appinfo.h"
#include "downloaderwindow.h"
#include "netreqfilemodel.h"
#include "netreqfiletreeview.h"
#include "platform.h"
#include "protosuite.h"
#include "testenv.h"
#include "standintree.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <memory>

// Records the URLs the window hands the desktop.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    UrlCatcher()
    {
        for (const char* scheme : {"file", "http", "https"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "catchUrl");
    }
    ~UrlCatcher() override
    {
        for (const char* scheme : {"file", "http", "https"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QList<QUrl> urls;

public slots:
    void catchUrl(const QUrl& url) { urls << url; }
};

class RecordingFileManager : public Platform::FileManager
{
public:
    QStringList shown;
    bool showFile(const QString& absolutePath) override
    {
        shown << absolutePath;
        return true;
    }
};

class DownloaderFixture : public ProtoSuite
{
protected:
    // The window of a fresh, logged-in case; settings on top of the suite's.
    DownloaderWindow* openWindow(const QVariantMap& values = QVariantMap())
    {
        QVariantMap all{{QStringLiteral("downloader/read-delay"), 0},
                        {QStringLiteral("downloader/connection-count"), 1},
                        {QStringLiteral("downloader/max-connection-count"), 1},
                        {QStringLiteral("downloader/download-still-timeout"), 5},
                        {QStringLiteral("downloader/queue-write-delay"), 150}};
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            all.insert(it.key(), it.value());
        setUpCase(all);
        _data.reset(new QTemporaryDir);
        _downloads.reset(new QTemporaryDir(TestEnv::downloadsTemplate()));
        AppInfo::datalocation = _data->path();
        ProbeProto* proto = loggedIn(Ready::Session);
        if (!proto)
            return nullptr;
        _window.reset(new DownloaderWindow(QStringLiteral("downloader"), nullptr));
        _window->setNetProtoKiv(proto);
        _window->loggedChanged(true);
        return _window.get();
    }

    void closeWindow()
    {
        _window.reset();
        tearDownCase();
    }

    // A generated file of the demo account with a fresh address.
    NetReqFile makeItem(const QString& name, qint64 size)
    {
        return downloadItem(name, size, _downloads->path());
    }

    QString freshUrl(const NetReqFile& item) { return freshDownloadUrl(item.fileLinkId()); }

    // Into the queue as the intake puts it there.
    void queue(const NetReqFile& item, NetReqFile::State state = NetReqFile::Queued)
    {
        _window->netReqFileTreeView()->append(item, state);
        _window->updateTransmissionFile(item, QStringLiteral("add"), true);
    }

    // The whole file as the stand-in serves it, by a plain request, and the
    // date and the tag it names.
    QByteArray fetchWhole(const NetReqFile& item, QByteArray* lastModified = nullptr,
                          QByteArray* etag = nullptr)
    {
        QNetworkAccessManager manager;
        manager.setProxy(QNetworkProxy::NoProxy);
        QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(freshUrl(item))));
        QSignalSpy done(reply, &QNetworkReply::finished);
        if (!reply->isFinished() && !done.wait(60000))
            return QByteArray();
        const QByteArray body = reply->readAll();
        if (lastModified)
            *lastModified = reply->rawHeader("Last-Modified");
        if (etag)
            *etag = reply->rawHeader("ETag");
        delete reply;
        return body;
    }

    QByteArray reference(const NetReqFile& item)
    {
        return QCryptographicHash::hash(fetchWhole(item), QCryptographicHash::Sha256);
    }

    static QByteArray sha256(const QString& path) { return StandInTree::sha256(path); }

    // Files of the download folder, sorted.
    QStringList downloadedNames() const
    {
        QStringList names =
            QDir(_downloads->path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        names.sort();
        return names;
    }

    QJsonArray getCalls(qint64 since) { return _svc.calls(QString(), QStringLiteral("get"), since); }

    std::unique_ptr<QTemporaryDir> _data;
    std::unique_ptr<QTemporaryDir> _downloads;
    std::unique_ptr<DownloaderWindow> _window;
};
