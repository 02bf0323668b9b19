#pragma once

#include "modulewindow.h"

#include <QList>
#include <QStringList>
#include <QUrl>

class BKeySequence;
class NetProtoKiv;

// The player module's window. For now it only shows its name and records
// what the shell hands it; the player window itself replaces this.
class PlayerWindow : public ModuleWindow
{
    Q_OBJECT

public:
    PlayerWindow(const QString& name, QWidget* panel);

    Q_INVOKABLE void setNetProtoKiv(NetProtoKiv* proto);
    NetProtoKiv* netProtoKiv() const { return _proto; }
    Q_INVOKABLE void addDrommelUrls(const QList<QUrl>& urls);
    Q_INVOKABLE void addFile(const QString& url, bool play);
    Q_INVOKABLE bool isBusy() const { return false; }

    QStringList calls() const { return _calls; }

public slots:
    void oneShortcutChanged(const QString& name, const BKeySequence& keys);

private:
    NetProtoKiv* _proto = nullptr;
    QStringList _calls;
};
