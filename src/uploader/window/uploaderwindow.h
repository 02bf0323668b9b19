#pragma once

#include "modulewindow.h"
#include "netreqfile.h"

#include <QList>
#include <QStringList>
#include <QUrl>

class KivFolderInfo;
class NetProtoKiv;

// The upload module's window. For now it only shows its name and records
// what the shell hands it; the uploader itself replaces this.
class UploaderWindow : public ModuleWindow
{
    Q_OBJECT

public:
    UploaderWindow(const QString& name, QWidget* panel);

    Q_INVOKABLE virtual void forceDropQueue();
    Q_INVOKABLE void addUrls(const QList<QUrl>& urls, bool temporary);
    Q_INVOKABLE void addUrl(const QUrl& url, bool temporary);
    Q_INVOKABLE NetReqFile queueUpload(const QString& path, const KivFolderInfo* folder);
    Q_INVOKABLE bool isBusy() const { return _busy; }
    bool canShutdownSystem() const override { return !_busy; }
    QString forcedFileServer() const { return _forcedFileServer; }

    QStringList calls() const { return _calls; }
    void setBusy(bool busy);

signals:
    void paused(bool paused);
    void forcedFileServerChanged(const QString& name);

public slots:
    void setForcedFileServer(const QString& name);
    void addFilesDialog();
    void uploadScreenshot();
    void contextMenuCreated(QMenu* menu, int type, QAction* before) override;
    void setShutdownSystem(bool on) override;
    void setShutdownSystemMode(int mode) override;
    void setShutdownSystemEnabled(bool enabled) override;

private:
    QStringList _calls;
    QString _forcedFileServer;
    bool _busy = false;
};
