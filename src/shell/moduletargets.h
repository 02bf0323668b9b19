#pragma once

#include "netreqfile.h"

#include <QList>
#include <QString>
#include <QUrl>

class BKeySequence;
class KivFolderInfo;

// What the shell hands to only one or two of the module windows. A module
// window derives from the ones it serves; the shell finds them with
// dynamic_cast on the window and leaves a module that serves none alone.

// The module that uploads local files (the uploader).
class UploadTarget
{
public:
    virtual ~UploadTarget() = default;

    // Local files and web links routed to the module.
    virtual void addUrls(const QList<QUrl>& urls, bool temporary = false) = 0;
    virtual void addUrl(const QUrl& url, bool temporary = false) = 0;
    // Queues an existing file for upload into the folder (null: the current
    // one); a null item when nothing was queued.
    virtual NetReqFile queueUpload(const QString& path, const KivFolderInfo* folder) = 0;
    // The file server that "--file-server" forces.
    virtual void setForcedFileServer(const QString& name) = 0;
    // The tray menu's "Upload files..." and "Upload screenshot...".
    virtual void addFilesDialog() = 0;
    virtual void uploadScreenshot() = 0;
};

// A module that takes links of the service (the downloader, the player).
class ServiceLinkTarget
{
public:
    virtual ~ServiceLinkTarget() = default;

    virtual void addDrommelUrls(const QList<QUrl>& urls) = 0;
    // Whether a link routed to the module is one it can do something with;
    // the application tells the user of those it cannot.
    virtual bool canUseLink(const QUrl& url) const = 0;
};

// The module that plays music (the player).
class MusicTarget
{
public:
    virtual ~MusicTarget() = default;

    // A file or link to play, at once when `play`.
    virtual void addFile(const QString& url, bool play) = 0;
    // A global shortcut of the module was changed in the settings.
    virtual void oneShortcutChanged(const QString& name, const BKeySequence& keys) = 0;
};
