#pragma once

#include "modulewindow.h"

#include <QList>
#include <QUrl>

class BKeySequence;
class NetProtoKiv;

// The player module's window. For now it only shows its name and keeps the
// protocol object the shell hands it; the player window itself replaces this.
class PlayerWindow : public ModuleWindow
{
    Q_OBJECT

public:
    PlayerWindow(const QString& name, QWidget* panel, ModuleHost* host = nullptr);

    void setNetProtoKiv(NetProtoKiv* proto) override;
    NetProtoKiv* netProtoKiv() const { return _proto; }
    void addDrommelUrls(const QList<QUrl>& urls) override;
    void addFile(const QString& url, bool play) override;
    void oneShortcutChanged(const QString& name, const BKeySequence& keys) override;

private:
    NetProtoKiv* _proto = nullptr;
};
