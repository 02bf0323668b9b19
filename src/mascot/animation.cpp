#include "animation.h"

#include "bdesktop.h"

#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

Animation::Animation(ModuleHost* host, QWidget* parent) : MascotBase(host, parent)
{
    setObjectName(QStringLiteral("animation"));
    _label = new QLabel(tr("Mascot"), this);
    _label->setObjectName(QStringLiteral("animationLabel"));
    _label->setAlignment(Qt::AlignCenter);
    _label->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_label);
    setFixedSize(128, 128);
    // A frameless window of its own, like the mascot it stands in for.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setStyleSheet(QStringLiteral("QLabel#animationLabel { background: #8fd1a6; color: #1f3d2c;"
                                 " border: 2px solid #2f6b47; font-weight: bold; }"));
    // Where a mascot without a stored place sits: the bottom-right corner of
    // the main screen's work area, clear of the panel.
    const QRect area = BDesktop::availableGeometry(-1);
    if (area.isValid())
        move(area.right() + 1 - 40 - width(), area.bottom() + 1 - 40 - height());
}

// The stand-in shows nothing of what the modules tell it.
void Animation::showModuleStatus(const QString&, const QString&) {}
void Animation::windowRemapped(QWidget*) {}
void Animation::moduleStatusChanged(const QString&) {}

void Animation::addEvent(const QString&, bool) {}

void Animation::removeEvent(const QString&) {}

void Animation::enterEvent(QEvent* event)
{
    emit entered(true);
    MascotBase::enterEvent(event);
}

void Animation::leaveEvent(QEvent* event)
{
    emit entered(false);
    MascotBase::leaveEvent(event);
}

void Animation::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->pos()))
        emit activated();
    MascotBase::mouseReleaseEvent(event);
}
