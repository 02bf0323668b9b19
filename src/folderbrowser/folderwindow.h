#pragma once

#include "bwindow.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <memory>

class BMessageBox;
class KivRootFolder;
#include "netprotokiv.h"
class QMenu;
class QTimer;

namespace Ui {
class FolderWindowClass;
}

// The modal chooser of a folder of the account's remote space, which also
// manages the tree: New, Rename and Remove, a context menu, moving by drag and
// drop and the quick options. It lives only inside folderDialog().
//
// The protocol object comes from the caller; the window follows its login
// state and keeps the tree fresh while it is open.
class FolderWindow : public BWindow
{
    Q_OBJECT
public:
    FolderWindow(NetProtoKiv* proto, int folderId, QWidget* parent = nullptr);
    ~FolderWindow() override;

    // Modal. An empty title gives "Select folder", an empty description
    // keeps the form's text. The chosen folder's id, or -1 when cancelled.
    static int folderDialog(NetProtoKiv* proto, int folderId, QWidget* parent, const QString& title,
                            const QString& description);

    int currentFolderId() const;
    Ui::FolderWindowClass* form() const { return _form.get(); }
    QTimer* refreshTimer() const { return _refreshTimer; }
    bool refreshPending() const { return _refreshPending; }
    bool guiEnabled() const { return _guiEnabled; }
    int forcedRemovalAnswer() const { return _forcedRemovalAnswer; }
    // Whether OK waits for the service to create the current folder.
    bool isWaiting() const { return _waiting; }
    // The refresh interval, in ms, for a "refresh-folders-interval" value.
    static int refreshInterval(int seconds);

signals:
    void executingDialog();
    void folderSelected(int folderId);
    void forceFolderOperationFinished();

public slots:
    void loggedChanged(bool logged);
    void folderRemoveForciblySlot(int folderId);
    void folderOperationFailedSlot(const QString& text);
    void foldersAvailable(KivRootFolder* folders);
    void requestFinished();
    void renameFolderButton();
    void okButton();
    void folderTreeViewMenuRequested(const QPoint& point);
    void folderTreeViewDoubleClicked(const QModelIndex& index);
    void reject() override;
    void folderEdited(const QModelIndex& index);
    void folderOperationFinished();
    void messagesEnd();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void setGuiEnabled(bool enabled);
    bool isLogged() const;
    bool isQueuingPossible() const;
    // Waits for the answer to the creation of the current folder; false
    // when the wait ended without one (logout, closing, time-out).
    bool waitForCreation();
    // The question whether the folders the service refused to remove go
    // with their contents, naming them.
    QString forcedRemovalQuestion() const;

    std::unique_ptr<Ui::FolderWindowClass> _form;
    QPointer<NetProtoKiv> _proto;
    QTimer* _refreshTimer = nullptr;
    bool _refreshPending = false;
    bool _guiEnabled = false;
    // Id of the folder whose name was edited last; -1 when none. An id, not
    // the node: the tree may delete the node at any answer.
    int _editedFolderId = -1;
    int _forcedRemovalAnswer = 0;
    QList<int> _pendingForcedRemovals;
    QPointer<BMessageBox> _forcedRemovalBox;
    bool _waiting = false;
    bool _closing = false;
    int _selectedId = -1;
};
