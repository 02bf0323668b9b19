#pragma once

// Makes a transfer window busy or idle the way a running transfer does: an
// item enters its session and leaves it again. Nothing is sent anywhere.

#include "netreqfile.h"
#include "transmissionwindow.h"

#include <QHash>
#include <QObject>
#include <QString>

namespace ModuleBusy {

inline QHash<TransmissionWindow*, NetReqFile>& busyItems()
{
    static QHash<TransmissionWindow*, NetReqFile> items;
    return items;
}

// The item that keeps the window busy (null while it is not).
inline NetReqFile item(TransmissionWindow* window)
{
    return busyItems().value(window);
}

inline void set(TransmissionWindow* window, bool busy)
{
    QHash<TransmissionWindow*, NetReqFile>& items = busyItems();
    if (busy) {
        // A module may have ended the session itself (a logout does).
        if (items.contains(window) && window->isActive(items.value(window)))
            return;
        NetReqFile item = NetReqFile::upReqFile(QStringLiteral("/nowhere/module-busy.bin"));
        item.setFileLinkId(-900 - items.size());
        items.insert(window, item);
        window->TransmissionWindow::startTransmission(item, true);
    } else {
        if (!items.contains(window))
            return;
        const NetReqFile item = items.take(window);
        window->TransmissionWindow::stopTransmission(item, NetReqFile::Paused, false);
        window->TransmissionWindow::updateTransmissionFile(NetReqFile(), QStringLiteral("reset"), false);
        // Told at once, as the end of the last transfer tells it, so that what
        // follows runs before the caller goes on.
        emit window->moduleFinishedWork();
    }
}

} // namespace ModuleBusy
