#pragma once

#include "netreqfile.h"

#include <QString>

class NetProtoKiv;

// What the download engine needs of whoever hosts it: the few facts of the
// service, and what the user sees. The queue, its file, the session, the
// scheduler and the limit are the engine's TransferQueue, which the window
// observes. The download window implements it; tests give the engine a
// fake.
class DownloadEngineHost
{
public:
    virtual ~DownloadEngineHost() = default;

    // --- the service
    // The protocol object, null without one (external links still load).
    virtual NetProtoKiv* netProto() const = 0;
    virtual bool isLoggedIn() const = 0;

    // --- the user
    virtual void notifyDownloaded(const NetReqFile& item) = 0;
    virtual void showDesktopMessage(const QString& title, const QString& text) = 0;
    virtual bool openLocal(const QString& path) = 0;
};
