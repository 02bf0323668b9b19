#pragma once

#include "bfiltertreeview.h"
#include "kivfolderinfo.h"

#include <QPersistentModelIndex>
#include <QPoint>
#include <QPointer>
#include <QStyledItemDelegate>

#include "foldermodel.h"
#include "folderoptions.h"
class BDisplaySortFilterProxyModel;
class KivFolder;
#include "netprotokiv.h"

// Paints a folder row with its status pictures after the name and keeps
// track of the one open name editor.
class FolderViewItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit FolderViewItemDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    // The rectangle of the item's decoration (its folder picture); empty for
    // an invalid row and for the row being edited.
    QRect folderDecorationRect(const QModelIndex& index, const QRect& itemRect,
                               const QStyleOptionViewItem& viewOption) const;
    // Commits the open editor's text and closes it; false, with the editor
    // left open, when the typed name is one a folder cannot have (the user
    // is told why).
    bool closeCurrentEditor();

    QWidget* editor() const { return _editor; }
    QModelIndex editedIndex() const { return _editedIndex; }
    bool quickOptionsEnabled() const { return _quickOptionsEnabled; }
    void setQuickOptionsEnabled(bool on) { _quickOptionsEnabled = on; }

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private slots:
    void editorDestroyed(QObject* object);

private:
    // When the editor holds a name a folder cannot have: says so, gives the
    // editor the focus back and answers true.
    bool refuseName(QWidget* editor);

    mutable QPointer<QWidget> _editor;
    mutable QPersistentModelIndex _editedIndex;
    QTreeView* _view = nullptr;
    bool _quickOptionsEnabled = false;
    // The refusal's message is open: the editor's loss of the focus to it
    // ends nothing.
    bool _refusing = false;
};

// The tree of the logged-in account's remote folders: the account's one
// folder model, which keeps its rows in order, shown as it is (through a
// filtering proxy only while a filter is typed), status pictures after each
// name, and the folder operations of the folder windows (new folder with
// an inline editor, rename, remove, move by drop after a question, the web
// page of a folder, quick options and the options dialog).
//
// The protocol object is the model's: while the view shows a model it keeps
// one registration of the folder event-poll interval with it.
class FolderView : public BFilterTreeView
{
    Q_OBJECT
    Q_PROPERTY(int iconOffset READ iconOffset WRITE setIconOffset)
    Q_PROPERTY(int iconSpacing READ iconSpacing WRITE setIconSpacing)
    Q_PROPERTY(QStringList iconOrderList READ iconOrderList WRITE setIconOrderList)

public:
    explicit FolderView(QWidget* parent = nullptr);
    ~FolderView() override;

    using BFilterTreeView::edit;
    using BFilterTreeView::setModel;
    void setModel(FolderModel* model);
    FolderModel* folderModel() const { return _model; }
    NetProtoKiv* proto() const;

    void setFolderQuickOptionsEnabled(bool on);
    QAbstractItemView::EditTriggers defaultEditTriggers() const;
    static QAbstractItemView::EditTriggers parseEditTriggers(const QString& text);
    // The event-poll interval the view registers, in ms.
    static int checkEventsInterval();

    int iconOffset() const { return _iconOffset; }
    void setIconOffset(int v) { _iconOffset = v; }
    int iconSpacing() const { return _iconSpacing; }
    void setIconSpacing(int v) { _iconSpacing = v; }
    QStringList iconOrderList() const { return _iconOrderList; }
    void setIconOrderList(const QStringList& list);

    KivFolder* kivFolder(const QModelIndex& index) const;
    bool hasChildren(const QModelIndex& proxyIndex) const;
    int currentFolderId() const { return _currentFolderId; }
    int pointedFolderId() const { return _pointedFolderId; }
    FolderViewItemDelegate* delegate() const { return _delegate; }
    FolderQuickOptions* quickOptions() const { return _quickOptions; }
    // False when the editor stays open with a name it refused.
    bool closeCurrentEditor();
    // The view's index of a folder id; invalid when the tree has none or
    // the filter hides it.
    QModelIndex proxyIndex(int folderId) const;
    // A model index as the view shows it and back: the same while no filter
    // is typed, through the filter's proxy while one is.
    QModelIndex toView(const QModelIndex& modelIndex) const;
    QModelIndex toModel(const QModelIndex& viewIndex) const;

public slots:
    void setPointedFolder(int folderId);
    void setPointedFolder(int folderId, bool force);
    int newFolder(const QString& suggestedName);
    int newFolder();
    int newFolder(const QModelIndex& parent, const QString& suggestedName);
    int newFolder(const QModelIndex& parent);
    bool removeFolder();
    bool removeFolder(const QModelIndex& index);
    bool goToFolderAtWeb();
    void openFolderOptions();
    void openFolderOptions(int folderId);
    void setFolderOptions(const KivFolderModifyInfo& info);

protected slots:
    void enterIndex(const QModelIndex& proxyIndex, bool select = true);
    void showIndex(const QModelIndex& proxyIndex);
    void enterModelIndex(const QModelIndex& modelIndex);
    void showModelIndex(const QModelIndex& modelIndex);
    void modelDataAboutToBeChanged();
    void modelDataChanged();
    void setPointedFolder(const QModelIndex& modelIndex);
    void ensureVisible(const QModelIndex& modelIndex, bool expand);
    void ensureVisible(const QModelIndex& modelIndex);
    void showSublevel(const QModelIndex& proxyIndex);
    void folderRemoved(int folderId);
    void filterApplied();

public:
    // Public so that a drop can be handed in without a running drag.
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

protected:
    bool canFilter() const override;
    // The first text puts the proxy between model and view and the last one
    // taken back removes it, with the tree as it was before.
    void applyFilter(const QString& filter) override;
    // Another row's editor opens only once the open one has taken its name.
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void mousePressEvent(QMouseEvent* e) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

    // The move question; true to move. Tests answer it through the box.
    virtual bool confirmMove(const QString& targetName, const QString& firstName, int count);

private:
    void editNewFolder(int id);
    void scrollToSublevel();
    bool isOnItem(const QPoint& pos, const QModelIndex& index) const;
    void attachProto(NetProtoKiv* proto);
    void detachProto();
    // Shows `rows` (the model or the filter) with the same selection model.
    void showRows(QAbstractItemModel* rows);
    void enterFilter(const QString& filter);
    void leaveFilter();
    QList<QPersistentModelIndex> expandedFolders() const;
    void selectRows(const QList<QPersistentModelIndex>& rows);

    QPointer<FolderModel> _model;
    QPointer<NetProtoKiv> _proto;
    int _registeredInterval = 0;
    int _pointedFolderId = -1;
    int _currentFolderId = -1;
    int _iconOffset = 0;
    int _iconSpacing = 0;
    QStringList _iconOrderList;
    FolderViewItemDelegate* _delegate = nullptr;
    QPointer<FolderQuickOptions> _quickOptions;
    // The folder opened last, whose contents are to be scrolled into view.
    int _sublevelId = -1;
    bool _sublevelQueued = false;
    // A new filter text is being applied.
    bool _filtering = false;
    // The proxy that filters, only while a filter is typed.
    BDisplaySortFilterProxyModel* _filter = nullptr;
    // The tree as it was before the filter (model indexes).
    struct Unfiltered
    {
        QList<QPersistentModelIndex> expanded;
        QList<QPersistentModelIndex> selected;
        int currentFolderId = -1;
        QPoint scroll;
    } _unfiltered;
    // Folders are being opened again as they were.
    bool _restoring = false;
};
