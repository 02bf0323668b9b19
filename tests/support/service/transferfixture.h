#pragma once

// Pieces shared by the transfer suites: the account's folder tree filled from
// the login's "Folders" answer, upload items, generated files and checksums,
// and a reader that fetches a download through ranged parts of a NetFile.

#include "kivfoldermerge.h"
#include "localservicerunner.h"
#include "netfile.h"
#include "protofixture.h"
#include "transferdriver.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

inline void registerTransferTypes()
{
    NetReqFile::registerMetaType();
    qRegisterMetaType<fileid_t>("fileid_t");
    qRegisterMetaType<realid_t>("realid_t");
    qRegisterMetaType<NetReqFileList>("NetReqFileList");
    qRegisterMetaType<NetReqFileList>("DownReqFileList");
    qRegisterMetaType<NetProtoKiv::ErrorCode>("NetProtoKiv::ErrorCode");
    qRegisterMetaType<NetFile*>("NetFile*");
    qRegisterMetaType<NetReplyData>("NetReplyData");
}

// The account's folders in the protocol object's tree: from the login's
// "Folders" answer, merged here when nothing else merged it yet.
inline bool waitForFolderTree(ProbeProto* proto, int folderId, int timeoutMs = 20000)
{
    return QTest::qWaitFor(
        [&] {
            if (proto->rootFolder()->folder(folderId))
                return true;
            for (int i = 0; i < proto->routedRecords.size(); ++i) {
                const NetReplyData& r = proto->routedRecords.at(i);
                if (r.getString("soap:method") == QLatin1String("Folders") &&
                    proto->routed.at(i).second == 0) {
                    KivFolderMerge merge(proto->rootFolder());
                    merge.mergeTree(proto->soapResponseStruct(r), 0, proto->drommelId(),
                                    proto->drommelName());
                }
            }
            return proto->rootFolder()->folder(folderId) != nullptr;
        },
        timeoutMs);
}

// The demo fixture's folder "Uploads".
inline int demoUploadsFolder()
{
    return 1006;
}

// A download item of a file the service knows, by its link and real id, as
// a refresh of its address needs it.
inline NetReqFile makeDownload(fileid_t linkId, realid_t realId)
{
    NetReqFile item = NetReqFile::downReqFile(linkId);
    item.setFileLinkId(linkId);
    item.setFileRealId(realId);
    return item;
}

inline UpReqFile makeUpload(const QString& localPath, int folderId, qint64 uploadId,
                            const QString& name = QString())
{
    UpReqFile item = NetReqFile::upReqFile(localPath);
    item.setFolderId(folderId);
    item.setFileLinkId(uploadId);
    if (!name.isNull())
        item.setFileName(name);
    return item;
}

using TransferDriver::RangedFetch;
using TransferDriver::sha256Of;
using TransferDriver::writeRandomFile;
