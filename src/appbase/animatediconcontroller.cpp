#include "animatediconcontroller.h"

#include <QCoreApplication>

AnimatedIconController* AnimatedIconController::_instance = nullptr;

AnimatedIconController::AnimatedIconController(QObject* parent) : QObject(parent) {}

AnimatedIconController* AnimatedIconController::instance()
{
    if (!_instance) {
        _instance = new AnimatedIconController(QCoreApplication::instance());
        QObject::connect(_instance, &QObject::destroyed, [] { _instance = nullptr; });
    }
    return _instance;
}

void AnimatedIconController::skinChanged()
{
    ++instance()->_skinChanges;
}
