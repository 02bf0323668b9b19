#pragma once

#include "kivfolderinfo.h"

#include <QAtomicInt>
#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QString>

class KivRootFolder;

// One folder of the account's tree on the service, or a local folder that
// the service has not created yet (a pseudo folder).
//
// Ids: above 0 the service's own id, 0 the account's root, -1 none (not yet
// or no longer identified), below -1 a pseudo id handed out by the root.
//
// A node owns its children. `children` (by exact name) and `childList` (the
// row order of the folder model: the tree adds at the end, and the model
// puts each child where its name belongs) always hold the same nodes, and
// names are unique among siblings: every operation here keeps both, looks
// children up by pointer when it takes one out, and a rename that the
// service forces moves a sibling bearing that name aside.
class KivFolder
{
public:
    enum IconFlag { PasswordIcon = 0x1, AdultOnlyIcon = 0x2 };

    KivFolder();
    explicit KivFolder(const KivFolderInfo* info);
    // Deletes the subtree; neither unregisters ids nor detaches from the
    // parent: callers take nodes out with remove().
    virtual ~KivFolder();
    KivFolder(const KivFolder&) = delete;
    KivFolder& operator=(const KivFolder&) = delete;

    // setId, then setName with the record's values.
    KivFolder& operator=(const KivFolderInfo& info);

    // The account of the tree; -1 and empty when not under a root.
    virtual int drommelId() const;
    virtual QString drommelName() const;
    // Deletes the subtree, unregisters the ids of this node and its subtree,
    // and leaves an empty node with id -1.
    virtual void clear();

    int id() const { return info.id; }
    const QString& name() const { return info.name; }

    KivRootFolder* root();
    const KivRootFolder* root() const;

    KivFolder* folder(const QString& name);
    const KivFolder* folder(const QString& name) const;
    // The registered node of that id when it is a direct child of this one.
    KivFolder* childFolder(int id) const;
    bool contains(int id) const { return childFolder(id) != nullptr; }
    // Row in the parent's childList, -1 without parent.
    int row() const;
    bool isAncestorOf(const KivFolder* other) const;

    // "/" + each name from the top node down to this one. A "/" inside a
    // name is written as U+2215 (see pathSegment), so a service name that
    // holds a slash never adds a level to the path.
    QString path() const;
    // A folder name as one segment of a path.
    static QString pathSegment(const QString& name);
    // The name under which the folder model shows a folder whose name a
    // sibling bears: "%1 [:%2:]" with the name and the id.
    static QString clashName(const QString& name, int id);

    // False when a sibling bears the name already.
    bool setName(const QString& name);
    // The service's name wins: a sibling that bears the name is renamed to
    // its clash form (or a free variant of it) and returned in `displaced`.
    bool forceName(const QString& name, KivFolder** displaced = nullptr);
    bool setId(int id);

    bool canAddFolder(const QString& name) const;
    QString defaultFolderName(const QString& base = QString()) const;
    int foldersPseudoId();

    // Whether add() with these values would make a new child.
    bool canAdd(int id, const QString& name, bool allowPseudoId = false) const;
    KivFolder* add(int id, const QString& name, bool allowPseudoId = false);
    int newFolder(const QString& name);
    int newDefaultFolder(const QString& base = QString());
    // Adds a detached node (no parent) as last child; ids are not registered.
    bool insert(KivFolder* child);
    // Detaches this node from its parent; its ids stay registered.
    KivFolder* take();
    bool move(KivFolder* child);
    // Deletes that child (found by pointer) with its subtree and unregisters
    // their ids.
    bool remove(KivFolder* child);
    bool remove(const QString& name);
    // Deletes this node through its parent.
    bool remove();
    void clearAllTree();
    void reregisterFolderId(KivRootFolder* root);

    // A known password, or (unknown = true, password empty) protection whose
    // password the service did not tell.
    void setPassword(const QString& password, bool unknown = false);
    bool hasPassword() const { return info.hasPassword(); }
    void updateIconVisibilityFlags(bool recursive);
    bool isPasswordIconVisible() const { return iconFlags & PasswordIcon; }
    bool isAdultOnlydIconVisible() const { return iconFlags & AdultOnlyIcon; }

    QString debugString(bool withParent = false) const;
    void qDebugDump(int indent = 0) const;

    // A leading full stop, or one of / : * ? < > | and the double quote.
    static const QRegularExpression _forbiddenFolderName;
    static bool isForbiddenName(const QString& name);
    // What a user is told of a name that matches it: the characters a
    // folder name cannot have.
    static QString forbiddenNameText();

    KivFolder* parent = nullptr;
    KivFolderFullInfo info;
    QHash<QString, KivFolder*> children;
    QList<KivFolder*> childList;
    bool removing = false;
    bool pending = false;
    int iconFlags = 0;

protected:
    // Set by KivRootFolder: root() is asked for every folder of a merge and
    // needs no run-time type look-up.
    bool _isRootNode = false;

private:
    // Takes this node out of its parent's hash and list by pointer.
    void unlinkFromParent();
    void unregisterFrom(KivRootFolder* root);
    bool samePasswordAs(const KivFolder* other) const;
};

// The top node of an account's tree: the registry of identified nodes, the
// pseudo-id counter and the service's modification stamp of the tree.
class KivRootFolder : public KivFolder
{
public:
    KivRootFolder();
    ~KivRootFolder() override;

    int drommelId() const override { return _drommelId; }
    QString drommelName() const override { return _drommelName; }
    void setDrommelId(int id) { _drommelId = id; }
    void setDrommelName(const QString& name) { _drommelName = name; }
    // Empties the registry and deletes the tree; the account, the pseudo-id
    // counter and folderModifyTime keep their values.
    void clear() override;

    using KivFolder::folder;
    KivFolder* folder(int id);
    const KivFolder* folder(int id) const;
    bool registerFolderId(int id, KivFolder* folder);
    // Only when that id is registered for exactly this node.
    bool unregisterFolderId(int id, const KivFolder* folder);
    QList<KivFolder*> virtualFolders() const;
    int takePseudoId();

    // "/a/b" from the root (its own name is no segment), "a/b" from `start`,
    // "//account/a/b" only for this account; null when a segment is missing.
    KivFolder* folderByPath(const QString& path, const KivFolder* start = nullptr);

    QHash<int, KivFolder*> registry;
    QAtomicInt pseudoIdCounter{-2};
    qint64 folderModifyTime = 0;

private:
    int _drommelId = -1;
    QString _drommelName;
};
