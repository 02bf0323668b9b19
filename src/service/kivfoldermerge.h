#pragma once

#include <QStringList>

class BSoapValue;
class KivFolder;
class KivRootFolder;

// What a merge tells the one who shows the tree (the folder model) about
// every structural change, in the order of a Qt item model: a begin before
// the tree changes and an end after it. An insertion is announced only when
// it will succeed, so a begin is never followed by an empty change.
class KivFolderTreeObserver
{
public:
    virtual ~KivFolderTreeObserver();
    // A new last row `row` of `parent`.
    virtual void beginInsertFolder(KivFolder* parent, int row);
    virtual void endInsertFolder(KivFolder* folder);
    // `folder` and its subtree leave the tree (its parent and row are still
    // readable in the begin call).
    virtual void beginRemoveFolder(KivFolder* folder);
    virtual void endRemoveFolder();
    // The name or an attribute of `folder` changed.
    virtual void folderChanged(KivFolder* folder);
};

// Merges the service's "Folders" replies into an account's tree: adds,
// updates, moves (remove and re-create) and deletes folders, never touches
// local pseudo folders, and announces each change to the observer.
class KivFolderMerge
{
public:
    explicit KivFolderMerge(KivRootFolder* root, KivFolderTreeObserver* observer = nullptr);

    // The whole reply (with "drommelId", "drommelName", "folderModifyTime"
    // and "folder") for a request of `depth` (0: the whole subtree). The root
    // takes the given account. True when anything changed.
    bool mergeTree(const BSoapValue& reply, int depth, int drommelId, const QString& drommelName);
    // One list of folder elements into `folder`; depth 0 has no limit, 1 is
    // this level only.
    bool mergeLevel(const BSoapValue& folders, KivFolder* folder, int depth);
    // The attributes of one folder element; announces the folder (and a
    // sibling moved aside by its new name) when something changed.
    bool updateFolderInfo(KivFolder* folder, const BSoapValue& value);
    // Deletes a folder that has a parent, with its subtree, announced.
    bool removeFolder(KivFolder* folder);

    // A reply as debug lines, with every password and other secret masked.
    static QStringList dumpLines(const BSoapValue& value);

private:
    // The fields of one folder element, read in one pass.
    struct Element;
    bool updateFolderInfo(KivFolder* folder, const Element& value);
    static bool applyFolderInfo(KivFolder* folder, const Element& value, KivFolder** displaced);

    KivRootFolder* _root;
    KivFolderTreeObserver* _observer;
    KivFolderTreeObserver _none;
};
