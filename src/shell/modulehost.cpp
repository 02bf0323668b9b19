/*
 * Default bodies for the host's optional hooks: the drop handlers do nothing, queueUpload queues
 * nothing and askPayment makes no dialog, so a subclass overrides only what it supports.
 */
#include "modulehost.h"

ModuleHost::ModuleHost(QObject* parent) : QObject(parent) {}

ModuleHost::~ModuleHost() = default;

void ModuleHost::dragEnterEvent(QDragEnterEvent*) {}
void ModuleHost::dragMoveEvent(QDragMoveEvent*) {}
void ModuleHost::dragLeaveEvent(QDragLeaveEvent*) {}
void ModuleHost::dropEvent(QDropEvent*) {}

int ModuleHost::queueUpload(const QStringList&, int)
{
    return 0;
}

ServicePayment* ModuleHost::askPayment(const NetReqFileList&, NetModule*, ModuleWindow*)
{
    return nullptr;
}
