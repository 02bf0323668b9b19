#pragma once

#include "bwindow.h"
#include "netprotokiv.h"
#include "netreqfile.h"
#include "netreqfilelist.h"

#include <QPointer>
#include <QSortFilterProxyModel>

#include <memory>

class KivRootFolder;
class QMenu;
class QStandardItemModel;
class QTimer;

namespace Ui {
class FileWindowClass;
}

// Sorts the file list: names in locale-aware order, the Size column by the
// byte count (not by its text, which would put "9 KB" after "10 KB").
class FileListProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};

// The window in which the user picks music files from the folders of the
// account's remote space: the folder tree on the left, the current folder's
// files with their sizes on the right. Every addition is announced with
// addMusicFiles(); the caller connects it.
class FileWindow : public BWindow
{
    Q_OBJECT
public:
    enum Role {
        FileRole = Qt::UserRole + 1, // the NetReqFile of the row
        FileLinkIdRole = Qt::UserRole + 3,
        SizeRole = Qt::UserRole + 4, // the byte count, for sorting
    };

    FileWindow(NetProtoKiv* proto, NetProtoKiv::Disposition disposition, int folderId,
               QWidget* parent = nullptr);
    ~FileWindow() override;

    // The player's "Add music files" window, not modal, hidden: the caller
    // shows it, keeps it and connects addMusicFiles().
    static FileWindow* createPlaylistsWindow(NetProtoKiv* proto, int folderId, QWidget* parent);

    Ui::FileWindowClass* form() const { return _form.get(); }
    QStandardItemModel* fileModel() const { return _fileModel; }
    QSortFilterProxyModel* fileProxy() const { return _fileProxy; }
    bool refreshPending() const { return _refreshPending; }
    // The status row's text; empty while files (or nothing) are shown.
    QString statusText() const { return _statusText; }
    // The folder whose files were asked for last; -1 when none.
    int requestedFolderId() const { return _requestedFolderId; }
    int checkFolderId(int folderId) const;

signals:
    void executingDialog();
    void fileListNeedsRefresh(NetProtoKiv::Disposition disposition, int folderId, bool withSize);
    void fileListNeedsRefresh(NetProtoKiv::Disposition disposition, int folderId);
    void addMusicFile(fileid_t fileId, const QString& fileName, int size);
    void addMusicFile(fileid_t fileId, const QString& fileName);
    void addMusicFile(NetReqFile file);
    void addMusicFiles(NetReqFileList fileList);

public slots:
    void folderFiles(int folderId, const NetReqFileList& fileList);
    void loggedChanged(bool logged);
    void foldersAvailable(KivRootFolder* folders);
    void requestFinished();
    void folderTreeViewCurrentActivated(const QModelIndex& index);
    void fileTreeViewSelectionChanged();
    void addFileButton();
    void folderTreeViewMenuRequested(const QPoint& point);
    void fileTreeViewMenuRequested(const QPoint& point);
    void addAllAction();
    void folderTreeViewToggleExpandCurrent();
    void fileTreeViewDoubleClicked(const QModelIndex& index);
    // Asks again for the current folder's files (after a failed request).
    void retry();

protected:
    // It opens in front of the window that made it, wherever that is now.
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* object, QEvent* event) override;

private slots:
    void requestTimedOut();

private:
    bool isLogged() const;
    void setFileViewStatus(const QString& text);
    void requestFiles(int folderId);
    void addFiles(const QModelIndexList& rows);

    std::unique_ptr<Ui::FileWindowClass> _form;
    QPointer<NetProtoKiv> _proto;
    bool _refreshPending = true;
    QStandardItemModel* _fileModel = nullptr;
    FileListProxyModel* _fileProxy = nullptr;
    bool _guiEnabled = true;
    NetProtoKiv::Disposition _disposition;
    QString _statusText;
    bool _failed = false;
    int _requestedFolderId = -1;
    QTimer* _requestTimer = nullptr;
    QObject* _filesViewport = nullptr;
};
