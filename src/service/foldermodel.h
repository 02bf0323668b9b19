#pragma once

#include "kivfolderinfo.h"
#include "kivfoldermerge.h"

#include <QAbstractItemModel>
#include <QCollator>
#include <QLocale>
#include <QMimeData>
#include <QPair>
#include <QPointer>
#include <QSet>

class BSoapValue;
class KivFolder;
class KivRootFolder;
class NetProtoKiv;

// The drag data of folders: their ids, in the order of the dragged indexes
// (-1 for an index without a folder). The ids travel only inside this object,
// so a drag from another process is never accepted.
class FolderModelMimeData : public QMimeData
{
    Q_OBJECT
public:
    static QString format();
    explicit FolderModelMimeData(const QList<int>& ids);
    QList<int> ids;
};

// The one item model of the account's folder tree. One column; the only
// top-level row is the account's root. Besides showing the tree it is where
// the tree changes: it merges "Folders" replies, makes local folders and
// sends their creation, renames, changes options, removes and moves folders
// by drop, and follows the answers through the protocol object's signals.
//
// The rows of a folder are its children by name, in the locale's order
// whatever their capitals: the model keeps each folder's `childList` in that
// order as folders are added, renamed and moved, so that views show it
// without a sorting proxy (which would map every folder that is opened).
class FolderModel : public QAbstractItemModel, public KivFolderTreeObserver
{
    Q_OBJECT
public:
    enum Role {
        FolderIdRole = 34,
        FolderPointerRole = 36,
        AdultRole = 37,
        PublicUploadRole = 38,
        HiddenRole = 39,
    };

    explicit FolderModel(QObject* parent = nullptr);
    ~FolderModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    NetProtoKiv* proto() const { return _proto; }
    KivRootFolder* rootFolder() const;

    KivFolder* kivFolder(const QModelIndex& index) const;
    int kivFolderId(const QModelIndex& index) const;
    QModelIndex index(const KivFolder* folder) const;
    QModelIndex index(int id) const;

    // Requests that the model sent and that are not reported finished.
    int messageCount() const { return _messageCount; }
    // A local folder made by the model waits for its name.
    bool isEditPending() const { return _editPending; }

    void clearFolders();
    bool newFolderTree(const BSoapValue& value, int depth);
    bool updateFolderInfo(int id, const BSoapValue& value);
    bool replacePseudoId(int pseudoId, int newId);

    int newFolder(const QModelIndex& index, const QString& name);
    int newDefaultFolder(const QModelIndex& index, const QString& base = QString());
    int newPseudoFolder(const QModelIndex& index, const QString& name, int pseudoId = -1);
    int newDefaultPseudoFolder(const QModelIndex& index, const QString& base = QString(), int pseudoId = -1);
    int addDefaultPseudoFolder(const QModelIndex& index, const QString& base, int pseudoId = -1);
    bool applyFolder(const QModelIndex& index);

    bool removeFolder(const QModelIndex& index);
    bool removeFolders(const QModelIndexList& indexes);
    bool removeFolder(KivFolder* folder, bool send);

    using QAbstractItemModel::setData;
    bool setData(int id, const KivFolderModifyInfo& info);

    typedef QPair<QModelIndexList, QList<int>> LayoutState;
    LayoutState beginLayoutChange();
    void endLayoutChange(const LayoutState& state);

    // The tree observer: the merge announces its changes through these.
    void beginInsertFolder(KivFolder* parent, int row) override;
    void endInsertFolder(KivFolder* folder) override;
    void beginRemoveFolder(KivFolder* folder) override;
    void endRemoveFolder() override;
    void folderChanged(KivFolder* folder) override;

public slots:
    void setProto(NetProtoKiv* proto);
    void applyFolders();
    void folderRemoved(int id);
    void folderModified(int id);
    void folderMoved(int id);
    void folderOperationFailed(const QString& text, int id);
    void messageEnd();

signals:
    void folderMove(int folderId, int destFolderId);
    void folderMovedInto(const QModelIndex& destIndex);
    void folderEdited(const QModelIndex& index);
    void ioMessageBegin();
    void ioMessageEnd();

private slots:
    void protoDestroyed();

private:
    void messageBegin();
    void announceChanged(KivFolder* folder);
    // A drop's ids when the drop may happen onto `target`; empty otherwise.
    QList<int> acceptedDrop(const QMimeData* data, Qt::DropAction action, int row, KivFolder* target) const;
    int addLocalFolder(const QModelIndex& index, const QString& name, int pseudoId, bool markPending,
                       bool testName);
    QVariant icon(const KivFolder* folder) const;
    QString toolTip(const KivFolder* folder) const;

    // The row at which a child named `name` belongs among `parent`'s
    // children.
    int sortedRow(const KivFolder* parent, const QString& name) const;
    // Moves a renamed folder's row to where its new name belongs.
    void placeRow(KivFolder* folder);
    // A merge added or renamed children of that folder: they are put in
    // order once the merge is over (by id: the merge may delete the node).
    void markUnsorted(const KivFolder* parent);
    // Orders the children of the marked folders as one layout change.
    void sortMarked();
    // Orders every folder's children, unannounced (inside a reset).
    void sortTree(KivFolder* folder);
    // A change of the locale reorders the whole tree before rows are placed
    // by the new order.
    void followLocale();
    const QCollator& collator() const;

    QPointer<NetProtoKiv> _proto;
    int _messageCount = 0;
    bool _editPending = false;
    QSet<int> _unsorted;
    mutable QCollator _collator;
    mutable QLocale _collatorLocale;
    mutable bool _collatorReady = false;
};
