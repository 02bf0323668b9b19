/*
 * Keeps the folder tree. Each KivFolder owns its children twice over: in childList, whose order
 * gives the rows, and in the children hash keyed by name. The KivRootFolder at the top also keeps
 * a registry from id to node. Adding, moving, renaming and removing keep the list, the hash, the
 * parent pointer and the registry in step. A node with no root above it registers nothing. Pseudo
 * ids for local folders come from the root's counter, which is decremented on each take. Paths
 * join name segments with "/" and write a "/" inside a name as U+2215.
 */
#include "kivfolder.h"

#include <QCoreApplication>
#include <QDebug>

namespace {

const QChar kSlash = QLatin1Char('/');
// DIVISION SLASH: how a "/" inside a folder name is written in a path.
const QChar kNameSlash = QChar(0x2215);

// The child that one path segment names. Segments without U+2215 name their
// child exactly. A segment with it may stand for a name with "/" in it; it
// then resolves only when exactly one child matches, so a path never picks
// one of two folders whose names differ only there.
KivFolder* childBySegment(KivFolder* folder, const QString& segment)
{
    if (!segment.contains(kNameSlash))
        return folder->folder(segment);
    KivFolder* found = nullptr;
    for (KivFolder* child : qAsConst(folder->childList)) {
        if (KivFolder::pathSegment(child->name()) != segment)
            continue;
        if (found)
            return nullptr;
        found = child;
    }
    return found;
}

} // namespace

// Matches a leading "." or any one of / : * ? < > | " anywhere in the name.
const QRegularExpression KivFolder::_forbiddenFolderName(QStringLiteral("^\\.|[/:*?<>|\"]"));

KivFolder::KivFolder()
{
    updateIconVisibilityFlags(false);
}

KivFolder::KivFolder(const KivFolderInfo* record)
{
    if (record) {
        info.name = record->name;
        info.id = record->id;
    }
    updateIconVisibilityFlags(false);
}

KivFolder::~KivFolder()
{
    // Children are owned, so deleting a node deletes its whole subtree. The destructor never
    // touches the root's registry, which is why remove() calls clear() first.
    qDeleteAll(childList);
}

KivFolder& KivFolder::operator=(const KivFolderInfo& record)
{
    setId(record.id);
    setName(record.name);
    return *this;
}

int KivFolder::drommelId() const
{
    // A node outside any root tree reports -1 and an empty name.
    const KivRootFolder* r = root();
    return r ? r->drommelId() : -1;
}

QString KivFolder::drommelName() const
{
    const KivRootFolder* r = root();
    return r ? r->drommelName() : QString();
}

KivRootFolder* KivFolder::root()
{
    KivFolder* top = this;
    while (top->parent)
        top = top->parent;
    // Only a top node flagged as root by KivRootFolder's constructor counts. A subtree detached by
    // take() therefore has no root.
    return top->_isRootNode ? static_cast<KivRootFolder*>(top) : nullptr;
}

const KivRootFolder* KivFolder::root() const
{
    return const_cast<KivFolder*>(this)->root();
}

KivFolder* KivFolder::folder(const QString& name)
{
    return children.value(name);
}

const KivFolder* KivFolder::folder(const QString& name) const
{
    return children.value(name);
}

KivFolder* KivFolder::childFolder(int id) const
{
    const KivRootFolder* r = root();
    if (!r)
        return nullptr;
    // Looks the id up in the root's registry, then keeps it only when this node is its direct
    // parent.
    KivFolder* f = r->registry.value(id);
    return f && f->parent == this ? f : nullptr;
}

int KivFolder::row() const
{
    // Linear in the number of siblings; the top node has no row.
    return parent ? parent->childList.indexOf(const_cast<KivFolder*>(this)) : -1;
}

bool KivFolder::isAncestorOf(const KivFolder* other) const
{
    // The walk starts at other's parent, so a folder is not its own ancestor, and a null other
    // gives false.
    for (const KivFolder* f = other ? other->parent : nullptr; f; f = f->parent)
        if (f == this)
            return true;
    return false;
}

QString KivFolder::pathSegment(const QString& name)
{
    QString s = name;
    // "a/b" becomes "a∕b". childBySegment matches such segments by comparing each child's
    // converted name.
    s.replace(kSlash, kNameSlash);
    return s;
}

bool KivFolder::isForbiddenName(const QString& name)
{
    return _forbiddenFolderName.match(name).hasMatch();
}

QString KivFolder::forbiddenNameText()
{
    return QCoreApplication::translate("KivFolder",
                                       "A folder name cannot begin with a full stop or contain any of "
                                       "these characters: %1")
        .arg(QStringLiteral("/ : * ? \" < > |"));
}

QString KivFolder::clashName(const QString& name, int id)
{
    // clashName("Docs", 12) gives "Docs [:12:]".
    return QStringLiteral("%1 [:%2:]").arg(name).arg(id);
}

QString KivFolder::path() const
{
    QStringList names;
    for (const KivFolder* f = this; f; f = f->parent)
        names.prepend(pathSegment(f->name()));
    // The top node's name is included: a root named "r" with a child "a/b" gives "/r/a∕b".
    return kSlash + names.join(kSlash);
}

bool KivFolder::setName(const QString& name)
{
    if (name == info.name)
        return true;
    // Refuses a name a sibling holds. forceName instead pushes that sibling aside.
    if (parent && parent->children.contains(name))
        return false;
    return forceName(name);
}

bool KivFolder::forceName(const QString& name, KivFolder** displaced)
{
    if (displaced)
        *displaced = nullptr;
    if (name == info.name)
        return true;
    // The top node sits in no sibling hash, so only its name changes.
    if (!parent) {
        info.name = name;
        return true;
    }
    QHash<QString, KivFolder*>& siblings = parent->children;
    KivFolder* holder = siblings.value(name);
    // Renaming X to "Docs" while sibling 12 holds it turns the sibling into "Docs [:12:]", or
    // "Docs [:12:] 1" and so on when that is taken or equals X's current name.
    if (holder && holder != this) {
        // The sibling stays in the tree under its clash form, so no row is
        // lost from the hash and later look-ups by name stay truthful.
        const QString base = clashName(name, holder->id());
        QString aside = base;
        for (int n = 1; siblings.contains(aside) || aside == info.name; ++n)
            aside = base + QStringLiteral(" %1").arg(n);
        siblings.remove(name);
        holder->info.name = aside;
        siblings.insert(aside, holder);
        if (displaced)
            *displaced = holder;
    }
    // Removes only X's own entry, since the old key may map to another node.
    if (siblings.value(info.name) == this)
        siblings.remove(info.name);
    info.name = name;
    siblings.insert(name, this);
    return true;
}

bool KivFolder::setId(int id)
{
    if (id == info.id)
        return true;
    // The new id is registered before the old one is dropped, so an id already taken leaves the
    // node unchanged. -1 means no id and is never registered.
    if (KivRootFolder* r = root()) {
        if (id != -1 && !r->registerFolderId(id, this))
            return false;
        if (info.id != -1)
            r->unregisterFolderId(info.id, this);
    }
    info.id = id;
    return true;
}

bool KivFolder::canAddFolder(const QString& name) const
{
    // Empty names, names a sibling already holds and names that isForbiddenName rejects are all
    // refused.
    return !name.isEmpty() && !children.contains(name) && !_forbiddenFolderName.match(name).hasMatch();
}

QString KivFolder::defaultFolderName(const QString& base) const
{
    const QString text = base.isEmpty() ? QCoreApplication::translate("KivFolder", "New folder") : base;
    if (!children.contains(text))
        return text;
    QString candidate;
    // Tries " 1" through " 998". If all are taken, the last candidate is returned although it
    // exists, and newFolder's canAddFolder check then refuses it.
    for (int j = 1; j <= 998; ++j) {
        candidate = text + QStringLiteral(" %1").arg(j);
        if (!children.contains(candidate))
            return candidate;
    }
    return candidate;
}

int KivFolder::foldersPseudoId()
{
    KivRootFolder* r = root();
    // Each call consumes one counter value, whether or not the folder is then added.
    return r ? r->takePseudoId() : -1;
}

bool KivFolder::canAdd(int id, const QString& name, bool allowPseudoId) const
{
    // 0 and -1 are never valid; ids below 1 pass only with allowPseudoId.
    if (id == 0 || id == -1 || (!allowPseudoId && id < 1))
        return false;
    if (children.contains(name))
        return false;
    // A second node under one id would never be found by it.
    const KivRootFolder* r = root();
    return !(r && r->registry.contains(id));
}

KivFolder* KivFolder::add(int id, const QString& name, bool allowPseudoId)
{
    if (id == 0 || id == -1 || (!allowPseudoId && id < 1))
        return nullptr;
    // Adding the same name with the same id again returns the existing node. The same name with
    // another id gives null.
    if (KivFolder* existing = children.value(name))
        return existing->id() == id ? existing : nullptr;
    KivRootFolder* r = root();
    if (r && r->registry.contains(id))
        return nullptr;
    auto* child = new KivFolder;
    child->info.id = id;
    child->info.name = name;
    child->parent = this;
    children.insert(name, child);
    childList.append(child);
    // Only the new node needs registering and new icon flags: the rest of
    // the subtree is unchanged (keeps a big merge linear).
    if (r)
        r->registerFolderId(id, child);
    child->updateIconVisibilityFlags(false);
    return child;
}

int KivFolder::newFolder(const QString& name)
{
    // The name is checked before a pseudo id is taken, so a rejected name consumes none.
    if (!canAddFolder(name))
        return -1;
    const int pseudoId = foldersPseudoId();
    return add(pseudoId, name, true) ? pseudoId : -1;
}

int KivFolder::newDefaultFolder(const QString& base)
{
    return newFolder(defaultFolderName(base));
}

bool KivFolder::insert(KivFolder* child)
{
    // Only a detached node is accepted, and never an ancestor of this node, which would form a
    // cycle. Insert does not register the subtree's ids; reregisterFolderId walks a subtree to do
    // that.
    if (!child || child->parent || child == this || child->isAncestorOf(this))
        return false;
    if (children.contains(child->name()))
        return false;
    children.insert(child->name(), child);
    childList.append(child);
    child->parent = this;
    // Flags are recomputed for the whole subtree because each descendant's lock depends on its
    // parent's password.
    child->updateIconVisibilityFlags(true);
    return true;
}

void KivFolder::unlinkFromParent()
{
    if (!parent)
        return;
    parent->childList.removeOne(this);
    QHash<QString, KivFolder*>& siblings = parent->children;
    // Looks up by name first, and scans the hash only when the name key does not map to this node.
    if (siblings.value(info.name) == this) {
        siblings.remove(info.name);
    } else {
        for (auto it = siblings.begin(); it != siblings.end(); ++it) {
            if (it.value() == this) {
                siblings.erase(it);
                break;
            }
        }
    }
}

KivFolder* KivFolder::take()
{
    if (!parent)
        return nullptr;
    unlinkFromParent();
    // Registry entries are left as they are, so the detached nodes still map from their ids.
    parent = nullptr;
    return this;
}

bool KivFolder::move(KivFolder* child)
{
    if (!child || !child->parent)
        return false;
    KivRootFolder* r = root();
    // Both nodes must hang under the same root, so their ids stay in one registry.
    if (!r || child->root() != r)
        return false;
    // Already a child of this node: success with no change.
    if (child->parent == this)
        return true;
    // Moving a folder below itself would cut its subtree off the tree.
    if (child == this || child->isAncestorOf(this))
        return false;
    // A name clash in the destination refuses the move rather than renaming either folder.
    if (children.contains(child->name()))
        return false;
    child->unlinkFromParent();
    children.insert(child->name(), child);
    childList.append(child);
    child->parent = this;
    child->updateIconVisibilityFlags(true);
    return true;
}

bool KivFolder::remove(KivFolder* child)
{
    const int index = child ? childList.indexOf(child) : -1;
    if (index < 0)
        return false;
    const QString key = child->name();
    child->clear(); // still linked, so the subtree's ids are unregistered
    childList.removeAt(index);
    // Uses the name saved before clear(), which empties the child's name.
    if (children.value(key) == child) {
        children.remove(key);
    } else {
        for (auto it = children.begin(); it != children.end(); ++it) {
            if (it.value() == child) {
                children.erase(it);
                break;
            }
        }
    }
    child->parent = nullptr;
    delete child;
    return true;
}

bool KivFolder::remove(const QString& name)
{
    return remove(children.value(name));
}

bool KivFolder::remove()
{
    return parent ? parent->remove(this) : false;
}

void KivFolder::unregisterFrom(KivRootFolder* r)
{
    // unregisterFolderId drops the entry only when it maps this id to this node.
    if (r && info.id != -1)
        r->unregisterFolderId(info.id, this);
}

void KivFolder::clear()
{
    for (KivFolder* child : qAsConst(childList)) {
        // Children are cleared before deletion while still linked, so each finds the root and
        // unregisters its id.
        child->clear();
        delete child;
    }
    // The node's own id is unregistered while it is still linked, because root() needs the parent
    // chain.
    unregisterFrom(root());
    info.name.clear();
    children.clear();
    childList.clear();
    info.id = -1;
}

void KivFolder::clearAllTree()
{
    // Does no registry work. KivRootFolder::clear empties the registry wholesale before calling
    // this.
    for (KivFolder* child : qAsConst(childList)) {
        child->clearAllTree();
        delete child;
    }
    info.name.clear();
    children.clear();
    childList.clear();
    info.id = -1;
}

void KivFolder::reregisterFolderId(KivRootFolder* r)
{
    if (!r)
        return;
    if (info.id != -1)
        r->registerFolderId(info.id, this);
    for (KivFolder* child : qAsConst(childList))
        child->reregisterFolderId(r);
}

void KivFolder::setPassword(const QString& password, bool unknown)
{
    info.password = password;
    // The password counts as unknown only while no password text is known.
    info.passwordUnknown = unknown && password.isEmpty();
    updateIconVisibilityFlags(true);
}

bool KivFolder::samePasswordAs(const KivFolder* other) const
{
    return info.password == other->info.password && info.passwordUnknown == other->info.passwordUnknown;
}

void KivFolder::updateIconVisibilityFlags(bool recursive)
{
    iconFlags = PasswordIcon | AdultOnlyIcon;
    // A folder inside a folder of the same protection shows no lock of its own.
    if (!(hasPassword() && (!parent || !parent->hasPassword() || !samePasswordAs(parent))))
        iconFlags &= ~PasswordIcon;
    if (!info.adult)
        iconFlags &= ~AdultOnlyIcon;
    if (recursive)
        for (KivFolder* child : qAsConst(childList))
            child->updateIconVisibilityFlags(true);
}

QString KivFolder::debugString(bool withParent) const
{
    const QString self = QStringLiteral("%1(%2)").arg(info.name).arg(info.id);
    if (!withParent)
        return self;
    if (!parent)
        return QStringLiteral("%1in[null]").arg(self);
    return QStringLiteral("%1in[%2@%3]").arg(self, parent->debugString(false)).arg(row());
}

void KivFolder::qDebugDump(int indent) const
{
    qDebug("%*s%s (%d)", indent * 2, "", qPrintable(info.name), info.id);
    for (const KivFolder* child : childList)
        child->qDebugDump(indent + 1);
}

// ---------------------------------------------------------------------------

KivRootFolder::KivRootFolder()
{
    _isRootNode = true;
}

KivRootFolder::~KivRootFolder() = default;

void KivRootFolder::clear()
{
    // The registry is dropped first, so clearAllTree can delete the nodes without per-id
    // unregistering.
    registry.clear();
    clearAllTree();
}

KivFolder* KivRootFolder::folder(int id)
{
    return registry.value(id);
}

const KivFolder* KivRootFolder::folder(int id) const
{
    return registry.value(id);
}

bool KivRootFolder::registerFolderId(int id, KivFolder* f)
{
    // One look-up: a new id grows the registry by one entry.
    const int before = registry.size();
    // operator[] inserts a null slot for a new id. An unchanged size means the id already existed,
    // and its mapping is kept.
    KivFolder*& slot = registry[id];
    if (registry.size() == before)
        return false;
    slot = f;
    return true;
}

bool KivRootFolder::unregisterFolderId(int id, const KivFolder* f)
{
    const auto it = registry.find(id);
    if (it == registry.end() || it.value() != f)
        return false;
    registry.erase(it);
    return true;
}

QList<KivFolder*> KivRootFolder::virtualFolders() const
{
    QList<KivFolder*> list;
    for (auto it = registry.cbegin(); it != registry.cend(); ++it)
        if (it.key() < -1)
            list.append(it.value());
    return list;
}

int KivRootFolder::takePseudoId()
{
    // Returns the value before the decrement, so each caller gets a distinct id.
    return pseudoIdCounter.fetchAndAddOrdered(-1);
}

KivFolder* KivRootFolder::folderByPath(const QString& path, const KivFolder* start)
{
    // A start folder from another root tree resolves nothing.
    if (start && start->root() != this)
        return nullptr;
    KivFolder* current = start ? const_cast<KivFolder*>(start) : this;
    const int n = path.size();
    int i = 0;
    // A leading "/" makes the path absolute from the root, whatever the start.
    if (path.startsWith(kSlash))
        current = this;
    // In the "//name/…" form, the first segment must equal the root's drommel name, or the whole
    // path resolves to null.
    if (path.startsWith(QLatin1String("//"))) {
        while (i < n && path.at(i) == kSlash)
            ++i;
        int end = path.indexOf(kSlash, i);
        if (end < 0)
            end = n;
        if (path.mid(i, end - i) != _drommelName)
            return nullptr;
        i = end;
    }
    // Repeated slashes are skipped. A segment with no match sets current to null, which ends the
    // loop and is returned.
    while (current && i < n) {
        while (i < n && path.at(i) == kSlash)
            ++i;
        if (i >= n)
            break;
        int end = path.indexOf(kSlash, i);
        if (end < 0)
            end = n;
        current = childBySegment(current, path.mid(i, end - i));
        i = end;
    }
    return current;
}
