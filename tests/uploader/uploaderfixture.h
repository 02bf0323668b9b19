#pragma once

// Shared by the uploader window suites: the window with its outside seams
// recorded (pop-ups, menus, the service domain, the settings window), a
// protocol object logged in at the local stand-in, and upload items built as
// the intake builds them.
#include "appinfo.h"
#include "bmessagebox.h"
#include "bnotification.h"
#include "elidinglabel.h"
#include "folderchooser.h"
#include "ibutton.h"
#include "modalbox.h"
#include "netreqfilemodel.h"
#include "netreqfiletreeview.h"
#include "protosuite.h"
#include "standintree.h"
#include "uploaderwindow.h"
#include "uploaditem.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// No Q_OBJECT: it adds no signals or slots of its own.
class TestUploader : public UploaderWindow
{
public:
    TestUploader() : UploaderWindow(QStringLiteral("uploader"), nullptr) {}

    // The window's parts, found by their names as the skin finds them.
    template <typename T> T* part(const char* name) const { return findChild<T*>(QLatin1String(name)); }
    ElidingLabel* progressText() const { return part<ElidingLabel>("uploadProgress"); }
    ElidingLabel* speedText() const { return part<ElidingLabel>("uploadSpeedValue"); }
    ElidingLabel* remainingText() const { return part<ElidingLabel>("uploadETAProgress"); }
    ElidingLabel* queueStatusText() const { return part<ElidingLabel>("uploadQueueStatus"); }
    IButton* pauseButton() const { return part<IButton>("toggleUpload"); }
    QLabel* folderLink() const { return part<QLabel>("defaultFolderLink"); }
    NetReqFileTreeView* view() const { return netReqFileTreeView(); }

    // A new upload id, as the intake draws them.
    qint64 takeId() { return _nextUploadId.fetchAndAddOrdered(-1); }

    // An upload item of a local file into the folder, queued as the intake
    // queues it.
    NetReqFile queue(const QString& path, int folderId, NetReqFile::State state = NetReqFile::Queued)
    {
        NetReqFile item = UploaderFixture::uploadItem(path, folderId, takeId());
        view()->append(item, state);
        if (state == NetReqFile::Queued || state == NetReqFile::Paused)
            updateTransmissionFile(item, QStringLiteral("add"), true);
        writeQueue();
        return item;
    }

    NetReqFile row(qint64 id) const { return view()->fileWithId(id); }
    // The view's index of the row of that upload id (invalid when the
    // current tab hides it).
    QModelIndex rowIndex(qint64 id) const
    {
        QAbstractItemModel* proxy = view()->model();
        for (int r = 0; r < proxy->rowCount(); ++r) {
            const QModelIndex i = proxy->index(r, 0);
            if (i.data(NetReqFileModel::ItemRole).value<NetReqFile>().fileLinkId() == id)
                return i;
        }
        return QModelIndex();
    }
    QString errorText(const NetReqFile& item) const { return item.userData("errorCode").toString(); }

    // The menu shown last: its entries, with "-" for separators, "*" after a
    // disabled entry and submenus as "name>[...]".
    QStringList lastMenu;
    static QStringList entries(QMenu* menu)
    {
        QStringList out;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator())
                out << QStringLiteral("-");
            else if (a->menu())
                out << a->text() + QStringLiteral(">[") + entries(a->menu()).join(QLatin1Char('|')) +
                           QStringLiteral("]");
            else
                out << a->text() + (a->isEnabled() ? QString() : QStringLiteral("*"));
        }
        return out;
    }
    // Set to run an entry of the menu instead of only recording it.
    QString triggerEntry;

    QList<BNotification> notifications;
    // The settings window's "always ask for folder" box; none when null.

protected:
    void execMenu(QMenu* menu, const QPoint&) override
    {
        lastMenu = entries(menu);
        if (triggerEntry.isEmpty())
            return;
        for (QAction* a : menu->actions())
            if (a->text() == triggerEntry)
                a->trigger();
    }
    void postNotification(const BNotification& n) override { notifications << n; }
    QString serviceDomain() const override { return QStringLiteral("vantor.test"); }
};

namespace UploaderFixture {

using StandInTree::sha256;

// The demo account's queue file: removed after each case, so that the next
// window starts with an empty queue.
inline void removeQueueFile()
{
    QFile::remove(AppInfo::datalocation + QStringLiteral("/queue-upload-1.ini"));
}

// A new window of the protocol object once its folder tree is there, with
// uploads going to the folder.
template <typename Window>
Window* openWindow(std::unique_ptr<Window>& window, ProbeProto* proto, int folderId)
{
    if (!readyToQueue(proto))
        return nullptr;
    window.reset(new Window);
    window->setNetProtoKiv(proto);
    window->loggedChanged(true);
    window->setCurrentFolder(folderId);
    return window.get();
}

// Answers the next folder chooser with the folder id.
inline void chooseFolder(int folderId)
{
    ModalBox::answer(QDialogButtonBox::Ok, [folderId](QDialog* d) { FolderChooser::select(d, folderId); });
}

} // namespace UploaderFixture
