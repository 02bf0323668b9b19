#include "modulehost.h"

ModuleHost::ModuleHost(QObject* parent) : QObject(parent) {}

ModuleHost::~ModuleHost() = default;
