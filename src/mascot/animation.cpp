#include "animation.h"

#include "bdesktop.h"

#include <QMouseEvent>

Animation::Animation(QWidget* parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("animation"));
    setText(tr("Mascot"));
    setAlignment(Qt::AlignCenter);
    setFixedSize(128, 128);
    // A frameless window of its own, like the mascot it stands in for.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setStyleSheet(QStringLiteral("QLabel#animation { background: #8fd1a6; color: #1f3d2c;"
                                 " border: 2px solid #2f6b47; font-weight: bold; }"));
    // Where a mascot without a stored place sits: the bottom-right corner of
    // the main screen's work area, clear of the panel.
    const QRect area = BDesktop::availableGeometry(-1);
    if (area.isValid())
        move(area.right() + 1 - 40 - width(), area.bottom() + 1 - 40 - height());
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

void Animation::enterEvent(QEvent* event)
{
    emit entered(true);
    QLabel::enterEvent(event);
}

void Animation::leaveEvent(QEvent* event)
{
    emit entered(false);
    QLabel::leaveEvent(event);
}

void Animation::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->pos()))
        emit activated();
    QLabel::mouseReleaseEvent(event);
}
