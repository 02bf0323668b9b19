#pragma once

#include "mascotinterface.h"

#include <QHash>
#include <QLabel>
#include <QStringList>

// The desktop mascot. For now a label with its name that records what the
// shell hands it; the mascot itself replaces this.
class Animation : public QLabel, public MascotInterface
{
    Q_OBJECT

public:
    explicit Animation(QWidget* parent = nullptr);

    QHash<QString, int>& eventWeights() override { return _weights; }
    void showModuleStatus(const QString& status, const QString& module) override
    {
        moduleStatusChanged(status, module);
    }
    QStringList calls() const { return _calls; }

signals:
    void entered(bool inside);
    void activated();

public slots:
    void windowRemapped(QWidget* widget);
    void moduleStatusChanged(const QString& status);
    void moduleStatusChanged(const QString& status, const QString& module);
    void addEvent(const QString& name, bool once);
    void removeEvent(const QString& name);

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QHash<QString, int> _weights;
    QStringList _calls;
};
