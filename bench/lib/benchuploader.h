#pragma once

// The upload window as the upload benchmarks drive it: files queued into the
// demo account's uploads folder of the stand-in, the scheduler started by
// hand, no desktop messages.

#include "netreqfiletreeview.h"
#include "uploaderwindow.h"

#include <QDateTime>
#include <QFileInfo>

class BenchUploader : public UploaderWindow
{
public:
    // The demo account's uploads folder in the stand-in's fixture.
    static constexpr int kUploadsFolder = 1006;

    BenchUploader() : UploaderWindow(QStringLiteral("uploader"), nullptr) {}
    using UploaderWindow::confChanged;
    using UploaderWindow::loggedChanged;
    using UploaderWindow::slotAvailable;

    NetReqFile queue(const QString& path)
    {
        NetReqFile item = NetReqFile::upReqFile(path);
        item.setFileLinkId(_nextUploadId.fetchAndAddOrdered(-1));
        item.setAction(NetRequester::Queue);
        item.setFileName(QFileInfo(path).fileName());
        item.setFolderId(kUploadsFolder);
        item.setSize(QFileInfo(path).size());
        const QDateTime t = QFileInfo(path).lastModified();
        item.setUserData("modificationDate", QDateTime::fromMSecsSinceEpoch(t.toMSecsSinceEpoch(), Qt::UTC));
        uploadQueue->append(item, NetReqFile::Queued);
        updateTransmissionFile(item, QStringLiteral("add"), false);
        return item;
    }

protected:
    // A desktop message per finished file is the shell's business.
    void postNotification(const BNotification&) override {}
};
