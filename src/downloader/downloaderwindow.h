#pragma once

#include "modulewindow.h"

#include <QList>
#include <QStringList>
#include <QUrl>

class NetProtoKiv;

// The download module's window. For now it only shows its name and records
// what the shell hands it; the downloader itself replaces this.
class DownloaderWindow : public ModuleWindow
{
    Q_OBJECT

public:
    DownloaderWindow(const QString& name, QWidget* panel);

    Q_INVOKABLE void setNetProtoKiv(NetProtoKiv* proto);
    NetProtoKiv* netProtoKiv() const { return _proto; }
    Q_INVOKABLE virtual void forceDropQueue();
    Q_INVOKABLE void addDrommelUrls(const QList<QUrl>& urls);
    Q_INVOKABLE bool isBusy() const { return _busy; }
    bool canShutdownSystem() const override { return !_busy; }

    // What reached the window, one line per call.
    QStringList calls() const { return _calls; }
    // Work as a transfer would report it.
    void setBusy(bool busy);

signals:
    void paused(bool paused);
    void openSettings(const QString& page);
    void openSettings();

public slots:
    void setShutdownSystem(bool on) override;
    void setShutdownSystemMode(int mode) override;
    void setShutdownSystemEnabled(bool enabled) override;

private:
    NetProtoKiv* _proto = nullptr;
    QStringList _calls;
    bool _busy = false;
};
