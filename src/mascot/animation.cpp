#include "animation.h"

Animation::Animation(QWidget* parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("animation"));
    setText(tr("Mascot"));
}

void Animation::windowRemapped(QWidget* widget)
{
    if (widget == this)
        _calls << QStringLiteral("windowRemapped");
}

void Animation::moduleStatusChanged(const QString& status)
{
    _calls << QStringLiteral("moduleStatusChanged ") + status;
}

void Animation::moduleStatusChanged(const QString& status, const QString& module)
{
    _calls << QStringLiteral("moduleStatusChanged ") + status + QLatin1Char(' ') + module;
}

void Animation::addEvent(const QString& name, bool once)
{
    _calls << QStringLiteral("addEvent %1 ").arg(once) + name;
}

void Animation::removeEvent(const QString& name)
{
    _calls << QStringLiteral("removeEvent ") + name;
}
