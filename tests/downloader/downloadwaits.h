#pragma once

// Waits on a download that stop at whatever end it comes to. A wait for one
// state alone runs out its whole time (three times over in a failing QTRY)
// when the item ends in another; waiting for the end and then checking the
// state fails at once, and says why.

#include "netreqfile.h"

#include <QString>

// Done, or failed: its transfer gone with the error.
inline bool ended(const NetReqFile& item)
{
    return item.state() == NetReqFile::Transmited || (item.state() == NetReqFile::Error && !item.netFile());
}

// The same where the address may expire: an expired address is an error
// too, with no reason, while its refresh is under way, so only an error
// with a reason is the end.
inline bool endedPastRefresh(const NetReqFile& item)
{
    return ended(item) &&
           (item.state() == NetReqFile::Transmited || !item.userData("errorCode").toString().isEmpty());
}

// What an assertion on the item says: its state, its reason and its bytes.
inline QString outcome(const NetReqFile& item)
{
    QString text =
        QStringLiteral("%1 is %2").arg(item.fileName(), QLatin1String(NetReqFile::stateName(item.state())));
    if (item.hasUserData("errorCode"))
        text += QStringLiteral(" (\"%1\")").arg(item.userData("errorCode").toString());
    return text + QStringLiteral(", %1 of %2 bytes").arg(item.bytesTransmited()).arg(item.size());
}
