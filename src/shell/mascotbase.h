#pragma once

#include <QHash>
#include <QString>
#include <QWidget>

class ModuleHost;

// The desktop mascot as the shell sees it. The mascot lives in a library
// above the shell and derives from this; the shell calls these functions and
// connects these signals, nothing else of it.
class MascotBase : public QWidget
{
    Q_OBJECT

public:
    // The host is the application that made the mascot; null where a test
    // makes the mascot on its own.
    explicit MascotBase(ModuleHost* host, QWidget* parent = nullptr,
                        Qt::WindowFlags flags = Qt::WindowFlags());
    ~MascotBase() override;

    ModuleHost* host() const { return _host; }

    // Event name to weight; the shell unites each module's events into it.
    virtual QHash<QString, int>& eventWeights() = 0;
    // Shows the text in that module's status label, created on first use.
    virtual void showModuleStatus(const QString& status, const QString& module) = 0;

signals:
    // The mouse came over the mascot (true) or left it.
    void entered(bool inside);
    // The user clicked the mascot.
    void activated();

public slots:
    // A window of the application was shown again after the screens changed.
    virtual void windowRemapped(QWidget* widget) = 0;
    // A module's status text.
    virtual void moduleStatusChanged(const QString& status) = 0;
    // A module's mascot event starts (once: it plays one time) or ends.
    virtual void addEvent(const QString& name, bool once) = 0;
    virtual void removeEvent(const QString& name) = 0;

private:
    ModuleHost* _host = nullptr;
};
