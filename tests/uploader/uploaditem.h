#pragma once

// What the uploader suites share with or without a window: the client's
// folders in the suite's own, and upload items built as the intake builds
// them.
#include "appinfo.h"
#include "netreqfile.h"
#include "protofixture.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace UploaderFixture {

// Points the client's data and cache folders into the suite's own folder.
inline bool useFolders(const QTemporaryDir& dir)
{
    AppInfo::datalocation = dir.filePath(QStringLiteral("data"));
    AppInfo::cachelocation = dir.filePath(QStringLiteral("cache"));
    return dir.isValid() && QDir().mkpath(AppInfo::datalocation) && QDir().mkpath(AppInfo::cachelocation);
}

// Whether the protocol object got so far that uploads may be queued (its
// folder tree is there).
inline bool readyToQueue(ProbeProto* proto)
{
    return proto && QTest::qWaitFor([proto] { return proto->isQueuingPossible(); }, 20000);
}

// An upload item of a local file into the folder, with the local id and the
// file's modification time as the intake gives them.
inline NetReqFile uploadItem(const QString& path, int folderId, qint64 localId)
{
    NetReqFile item = NetReqFile::upReqFile(path);
    item.setFileLinkId(localId);
    item.setAction(NetRequester::Queue);
    item.setFileName(QFileInfo(path).fileName());
    item.setFolderId(folderId);
    item.setSize(QFileInfo(path).size());
    const QDateTime t = QFileInfo(path).lastModified();
    item.setUserData("modificationDate", QDateTime::fromMSecsSinceEpoch(t.toMSecsSinceEpoch(), Qt::UTC));
    return item;
}

} // namespace UploaderFixture
