#pragma once

#include "mascotbase.h"

#include <QHash>

class QLabel;

// The desktop mascot. For now a square with its name; the mascot itself
// replaces this.
class Animation : public MascotBase
{
    Q_OBJECT

public:
    explicit Animation(ModuleHost* host, QWidget* parent = nullptr);

    QHash<QString, int>& eventWeights() override { return _weights; }
    void showModuleStatus(const QString& status, const QString& module) override;

public slots:
    void windowRemapped(QWidget* widget) override;
    void moduleStatusChanged(const QString& status) override;
    void addEvent(const QString& name, bool once) override;
    void removeEvent(const QString& name) override;

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QHash<QString, int> _weights;
    QLabel* _label = nullptr;
};
