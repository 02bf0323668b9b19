#pragma once

#include "netprotokiv.h"
#include "netreqfile.h"
#include "netreqfilelist.h"

#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class KivRootFolder;
class QDateTime;
class QFileInfo;

// The cancel flag of one scan, shared by its request and its owner: the owner
// sets it, the worker reads it before every folder and entry. A scan never
// looks at anything of another scan, so a new one cannot see the previous
// one's cancel.
using ScanCancelFlag = std::shared_ptr<std::atomic_bool>;

// Builds the upload request of one local file for a destination folder; a
// null item when the path cannot be queued. Called on the worker's thread: it
// must touch no window, setting or counter.
using UpFileRequestFunction =
    std::function<NetReqFile(const QString& path, int folderId, const QString& folderPath)>;

// The request of one directory scan (the name is spelled so).
struct ScanDrirectoryArgs
{
    ScanDrirectoryArgs() = default;
    ScanDrirectoryArgs(const QString& path, int folderId, QString folderPath, bool filesOnly, bool keepFlat);

    // The local folder to upload.
    QString path;
    // The destination folder on the service, and its path there.
    int folderId = -1;
    QString folderPath;
    // Only the files that lie directly in `path`.
    bool filesOnly = false;
    // Every file keeps the destination folder instead of its own folder's
    // pseudo id.
    bool keepFlat = false;
    // The account's root folder, whose atomic counter hands out the pseudo
    // ids (-2, -3, ...); no root folder gives an empty result.
    KivRootFolder* rootFolder = nullptr;
    // Set when the scan is cancelled; none: the scan cannot be cancelled.
    ScanCancelFlag cancel;
    // Progress text (the folder being scanned); called on the worker's
    // thread, so the owner delivers it queued.
    std::function<void(const QString&)> status;
    // Builds the request of each file; none: createUpFileRequest.
    UpFileRequestFunction createRequest;

    bool isCancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
};

// What a scan found: the folders to create, in scan order with the scanned
// folder first (every one with the destination as parent, its path starting
// with the scanned folder's name), and the upload requests of the files.
struct ScanDirectoryResult
{
    QList<NetProtoKiv::CreateFolderElem> folders;
    NetReqFileList files;
};

// A fresh cancel flag, not set.
ScanCancelFlag makeScanCancelFlag();

// The upload request of a local file: null for a folder id of -1, a name the
// service forbids, a folder or a path ending in '/'; else an item Queued for
// the destination with its size and "modificationDate". Thread-safe.
NetReqFile createUpFileRequest(const QString& path, int folderId, const QString& folderPath);
// The same with what is known of the file already (a listing's entry).
NetReqFile createUpFileRequest(const QFileInfo& info, const QString& path, int folderId,
                               const QString& folderPath);

// The request of a file whose name was checked already (the scan's own
// listing): queued for the destination with the size and the modification
// time (UTC) that the listing found.
NetReqFile checkedUpFileRequest(const QString& path, qint64 size, const QDateTime& modified, int folderId,
                                const QString& folderPath);

// The breadth-first worker, run on the global thread pool through
// QtConcurrent::run. Symbolic links to folders are never entered and no
// folder is visited twice; a linked file is taken only when its target lies
// inside the scanned tree, so nothing from outside the chosen folder is ever
// uploaded. A cancelled scan returns what it had so far.
ScanDirectoryResult scanDirectoryTree(ScanDrirectoryArgs args);
