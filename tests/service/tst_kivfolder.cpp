/*
 * Unit tests for the folder tree and for merging the service's "Folders" replies into it. The tree
 * tests build a KivRootFolder by hand and check ids, pseudo ids, names, moves, paths and password
 * icons. The merge tests build reply XML with FoldersReply::F and attrs, parse it through reply(),
 * and pass it to KivFolderMerge::mergeTree. A Recorder observer checks that each insert or remove
 * announcement is a closed begin/end pair and counts them. After most changes, checkConsistent
 * walks the tree to confirm that each node's name hash, child list and the root's id registry
 * still agree.
 */
#include "bsoapmessage.h"
#include "foldersreply.h"
#include "inifile.h"
#include "kivfolder.h"
#include "kivfoldermerge.h"

#include <QtTest>

#include <limits>

namespace {

// The character that path() puts in place of a '/' inside a folder name, so a slash in a name is
// not read as a separator (see pathsWithSlashInNames).
const QChar kNameSlash(0x2215);

using FoldersReply::F;

// Builds the attribute elements of one folder element; hidden, publicUpload and freePoints are
// fixed, and freeTransfer is passed through as text so callers can send any spelling.
QString attrs(const QString& password, bool passwd, bool adult = false, const QString& freeTransfer = "0")
{
    return QStringLiteral("<password>%1</password><passwd>%2</passwd><hidden>false</hidden><adult>%3</adult>"
                          "<publicUpload>false</publicUpload><freeTransfer>%4</freeTransfer>"
                          "<freePoints>0</freePoints>")
        .arg(password, passwd ? "true" : "false", adult ? "true" : "false", freeTransfer);
}

// A parsed "Folders" reply with the given top folder element.
BSoapValue reply(QString folder, qint64 modifyTime = 0)
{
    // The top element is "folder"; the ones inside "folders" are "Folder".
    if (!folder.isEmpty()) {
        // Assumes the text opens with an 8-character tag and closes with a 9-character one, as
        // "<Folder>" and "</Folder>" do, and swaps both for the lower-case top-level form; an
        // empty string skips this and yields a reply with no folder element.
        folder.replace(0, 8, QStringLiteral("<folder>"));
        folder.replace(folder.size() - 9, 9, QStringLiteral("</folder>"));
    }
    // modifyTime becomes folderModifyTime, and %2 is the top folder element or nothing.
    const QString xml =
        QStringLiteral("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
                       "<FoldersResponse><FoldersResult><status>Ok</status><drommelId>7</drommelId>"
                       "<drommelName>acc</drommelName><folderModifyTime>%1</folderModifyTime>%2"
                       "</FoldersResult></FoldersResponse></s:Body></s:Envelope>")
            .arg(modifyTime)
            .arg(folder);
    // Parsed with default settings; the result is returned as the reply value that mergeTree
    // reads.
    const BSoapMessage m = BSoapMessage::parseSoap(BSoapSettings(), xml.toUtf8());
    return m;
}

// Checks the model-side contract of every announcement and counts them.
class Recorder : public KivFolderTreeObserver
{
public:
    // Inserts may only append: row must equal the parent's current child count, and no other
    // announcement may still be open.
    void beginInsertFolder(KivFolder* parent, int row) override
    {
        QVERIFY(!open);
        QCOMPARE(row, parent->childList.size());
        open = true;
        insertParent = parent;
        ++inserts;
    }
    // Closes the open insert and checks that the new folder became the last child of the parent
    // named at begin.
    void endInsertFolder(KivFolder* folder) override
    {
        QVERIFY(open);
        open = false;
        QVERIFY(folder);
        QCOMPARE(folder->parent, insertParent);
        QCOMPARE(insertParent->childList.last(), folder);
    }
    // A removal is announced while the folder is still attached, so it still has a parent and a
    // row; ids are kept in announcement order.
    void beginRemoveFolder(KivFolder* folder) override
    {
        QVERIFY(!open);
        QVERIFY(folder->parent);
        QVERIFY(folder->row() >= 0);
        open = true;
        ++removes;
        removed << folder->id();
    }
    void endRemoveFolder() override
    {
        QVERIFY(open);
        open = false;
    }
    // Changes must come outside any begin/end pair, otherwise a model could see a half-done row
    // change.
    void folderChanged(KivFolder* folder) override
    {
        QVERIFY(!open);
        changed << folder->id();
    }

    // True between a begin and its end; any nested begin, unmatched end or change inside a pair
    // fails the running test.
    bool open = false;
    KivFolder* insertParent = nullptr;
    int inserts = 0;
    int removes = 0;
    QList<int> removed;
    QList<int> changed;
};

// Every node's hash and list agree, names are unique and every identified
// node is registered for itself.
void checkConsistent(KivRootFolder& root, KivFolder* f = nullptr)
{
    if (!f)
        f = &root;
    // children is a hash keyed by name and childList holds the rows, so equal sizes plus the
    // lookups below show that neither holds stray or duplicate entries.
    QCOMPARE(f->children.size(), f->childList.size());
    for (KivFolder* c : qAsConst(f->childList)) {
        QCOMPARE(c->parent, f);
        QCOMPARE(f->children.value(c->name()), c);
        // Folders with id -1 are not registered, so only the others are looked up in the registry.
        if (c->id() != -1)
            QCOMPARE(root.folder(c->id()), c);
        checkConsistent(root, c);
    }
}

// Gives each row as "name(id)", e.g. "b [:2:](2)", so row order, names and ids are compared in one
// list.
QStringList rowNames(const KivFolder* f)
{
    QStringList out;
    for (const KivFolder* c : f->childList)
        out << QStringLiteral("%1(%2)").arg(c->name()).arg(c->id());
    return out;
}

// Filled by captureMessages while it is the installed message handler; dumpMasksPasswords clears
// it first.
QStringList captured;
void captureMessages(QtMsgType, const QMessageLogContext&, const QString& msg)
{
    captured << msg;
}

} // namespace

// Each slot builds its own root, so the slots do not depend on one another.
class TestKivFolder : public QObject
{
    Q_OBJECT

private slots:
    void pseudoIds();
    void records();
    void add_data();
    void add();
    void names_data();
    void names();
    void setIdTaken();
    void forceNameKeepsRowAndMovesSiblingAside();
    void removeByPointerAfterNameSwap();
    void removeUnregistersSubtree();
    void moveAndInsertGuards();
    void paths_data();
    void paths();
    void pathsWithSlashInNames();
    void passwordIcons_data();
    void passwordIcons();

    // The merge tests call mergeTree(reply, depth, drommel id, drommel name), which returns true
    // when the tree changed.
    void mergeWholeTree();
    void mergeMovedFolder();
    void mergeNameSwap();
    void mergeClashWithPseudoFolder();
    void mergeUnknownPassword();
    void mergeFreeTransfer();
    void mergeDepthLimit();
    void mergeHostileReplies();
    void mergeFirstLoadRepeatsAndMoves();
    void mergeValueForms_data();
    void mergeValueForms();
    void dumpMasksPasswords();
};

// Pseudo ids come from the root and count down from -2, each call using one up; the counter
// survives clear(), as do account id, name and modify time.
void TestKivFolder::pseudoIds()
{
    KivRootFolder root;
    QCOMPARE(root.foldersPseudoId(), -2);
    QCOMPARE(root.foldersPseudoId(), -3);
    // A folder without a root has no counter: it hands out -1, and newFolder refuses.
    KivFolder detached;
    QCOMPARE(detached.foldersPseudoId(), -1);
    QCOMPARE(detached.newFolder("x"), -1);

    root.setDrommelId(7);
    root.setDrommelName("acc");
    root.folderModifyTime = 99;
    QVERIFY(root.setId(0));
    // -4 because -2 and -3 were used above: newFolder takes its local id from the same counter.
    QCOMPARE(root.newFolder("a"), -4);
    QCOMPARE(root.virtualFolders().size(), 1);
    root.clear();
    QCOMPARE(root.id(), -1);
    QVERIFY(root.registry.isEmpty());
    QCOMPARE(root.drommelId(), 7);
    QCOMPARE(root.drommelName(), QString("acc"));
    QCOMPARE(root.folderModifyTime, qint64(99));
    QCOMPARE(root.foldersPseudoId(), -5);
}

// The info records copy from a node, and assigning a KivFolderInfo to a node re-registers it under
// the new id before renaming it.
void TestKivFolder::records()
{
    KivRootFolder root;
    root.setDrommelId(7);
    root.setDrommelName("acc");
    root.setId(0);
    KivFolder* a = root.add(4, "a");
    a->info.freeTransfer = 2048;
    a->setPassword("pw");

    const KivFolderInfo info(a);
    QCOMPARE(info.name, QString("a"));
    QCOMPARE(info.id, 4);
    QCOMPARE(info.drommelId, 7);
    QCOMPARE(info.drommelName, QString("acc"));
    const KivFolderInfo empty;
    QCOMPARE(empty.id, -1);
    QCOMPARE(empty.drommelId, -1);

    const KivFolderFullInfo full(a);
    QCOMPARE(full.freeTransfer, qint64(2048));
    QCOMPARE(full.password, QString("pw"));
    QVERIFY(full.description.isEmpty());
    const KivFolderModifyInfo modify(full);
    QCOMPARE(modify.addTransfer, qint64(0));
    QCOMPARE(KivFolderFullInfo().freePoints, qint64(-1));

    // A record applied to a node: id first, then the name.
    KivFolderInfo wanted;
    // The node is looked up by its new id and name below, so both the registry and the parent's
    // name hash must follow the assignment.
    wanted.id = 9;
    wanted.name = "renamed";
    *a = wanted;
    QCOMPARE(root.folder(9), a);
    QCOMPARE(root.folder("renamed"), a);
    QCOMPARE(a->debugString(true), QString("renamed(9)in[(0)@0]"));

    // A loose folder has no root, so its records carry -1 for the account and its debug string
    // names a null parent.
    KivFolder loose;
    QCOMPARE(KivFolderInfo(&loose).drommelId, -1);
    QCOMPARE(loose.debugString(true), QString("(-1)in[null]"));
}

void TestKivFolder::add_data()
{
    // Each row adds one folder to a root holding a(7), b(3) and deep(9) under b.
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("pseudo");
    QTest::addColumn<int>("expect"); // 0 null, 1 new child, 2 the existing "a"

    // Ids 0 and -1 are refused even with pseudo ids allowed; a negative id needs the pseudo flag;
    // a used name returns the existing child only when the id matches too.
    QTest::newRow("root id") << 0 << "n" << true << 0;
    QTest::newRow("none id") << -1 << "n" << true << 0;
    QTest::newRow("pseudo refused") << -5 << "n" << false << 0;
    QTest::newRow("pseudo allowed") << -5 << "n" << true << 1;
    QTest::newRow("same name same id") << 7 << "a" << false << 2;
    QTest::newRow("same name other id") << 8 << "a" << false << 0;
    QTest::newRow("id registered elsewhere") << 9 << "n" << false << 0;
    QTest::newRow("fresh") << 10 << "n" << false << 1;
}

// expect selects the check: 0 means refused with the row count unchanged, 2 means the existing a
// is returned, 1 means a new last row, registered under its id.
void TestKivFolder::add()
{
    QFETCH(int, id);
    QFETCH(QString, name);
    QFETCH(bool, pseudo);
    QFETCH(int, expect);

    KivRootFolder root;
    root.setId(0);
    KivFolder* a = root.add(7, "a");
    KivFolder* b = root.add(3, "b");
    // Puts id 9 deep in the tree, so the "id registered elsewhere" row shows that the check spans
    // the whole registry, not just the parent's children.
    QVERIFY(a && b && b->add(9, "deep"));
    const int before = root.childList.size();

    KivFolder* got = root.add(id, name, pseudo);
    if (expect == 0) {
        QVERIFY(!got);
        QCOMPARE(root.childList.size(), before);
    } else if (expect == 2) {
        QCOMPARE(got, a);
        QCOMPARE(root.childList.size(), before);
    } else {
        QVERIFY(got);
        QCOMPARE(root.childList.last(), got);
        QCOMPARE(root.folder(id), got);
        QVERIFY(root.contains(id));
    }
    checkConsistent(root);
}

void TestKivFolder::names_data()
{
    // Names that are empty, start with a dot, or contain ':', '/' or '"' are refused; a dot inside
    // and a backslash are allowed.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("canAdd");
    QTest::newRow("empty") << "" << false;
    QTest::newRow("leading dot") << ".hidden" << false;
    QTest::newRow("colon") << "a:b" << false;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("quote") << "a\"b" << false;
    QTest::newRow("dot inside") << "a.b" << true;
    QTest::newRow("backslash") << "a\\b" << true;
    QTest::newRow("taken") << "New folder" << false;
}

void TestKivFolder::names()
{
    QFETCH(QString, name);
    QFETCH(bool, canAdd);
    KivRootFolder root;
    root.setId(0);
    root.add(1, "New folder");
    root.add(2, "New folder 1");
    QCOMPARE(root.canAddFolder(name), canAdd);
    // "New folder" and "New folder 1" are taken, so the default moves on to suffix 2; a free base
    // name is returned unchanged.
    QCOMPARE(root.defaultFolderName(), QString("New folder 2"));
    QCOMPARE(root.defaultFolderName("Photos"), QString("Photos"));
    // newFolder follows the same rule as canAddFolder, returning -1 when it refuses.
    QCOMPARE(root.newFolder(name) != -1, canAdd);
}

// setId refuses an id in use anywhere in the tree and keeps the old id; on success the old pseudo
// id is no longer registered.
void TestKivFolder::setIdTaken()
{
    KivRootFolder root;
    root.setId(0);
    KivFolder* a = root.add(5, "a");
    KivFolder* p = root.folder(root.newFolder("p"));
    QVERIFY(p);
    QVERIFY(!p->setId(5));
    QCOMPARE(p->id(), -2);
    QVERIFY(p->setId(6));
    QCOMPARE(root.folder(6), p);
    QVERIFY(!root.folder(-2));
    QCOMPARE(root.folder(5), a);
}

// setName refuses a clash, while forceName takes the name and renames the sibling that held it to
// the clash form with that sibling's id, keeping every row in place.
void TestKivFolder::forceNameKeepsRowAndMovesSiblingAside()
{
    KivRootFolder root;
    root.setId(0);
    KivFolder* a = root.add(1, "a");
    KivFolder* b = root.add(2, "b");
    root.add(3, "c");
    QVERIFY(!a->setName("b"));
    KivFolder* displaced = nullptr;
    QVERIFY(a->forceName("b", &displaced));
    QCOMPARE(displaced, b);
    QCOMPARE(rowNames(&root), QStringList({"b(1)", "b [:2:](2)", "c(3)"}));
    checkConsistent(root);

    // The clash form itself taken: a free variant of it.
    KivFolder* d = root.add(4, "b [:1:]");
    QVERIFY(d);
    QVERIFY(root.folder(3)->forceName("b", &displaced));
    QCOMPARE(displaced, a);
    QCOMPARE(a->name(), QString("b [:1:] 1"));
    checkConsistent(root);
}

// After two names are swapped, removing by pointer must delete that node and its subtree (id 11),
// not whichever node now holds its old name.
void TestKivFolder::removeByPointerAfterNameSwap()
{
    KivRootFolder root;
    root.setId(0);
    KivFolder* x = root.add(1, "x");
    KivFolder* y = root.add(2, "y");
    x->add(11, "inside-x");
    // The service swapped the two names between fetches.
    x->forceName("y");
    y->forceName("x");
    checkConsistent(root);
    QCOMPARE(rowNames(&root), QStringList({"y(1)", "x(2)"}));

    // remove() with no argument removes the folder from its own parent.
    QVERIFY(x->remove());
    QCOMPARE(rowNames(&root), QStringList({"x(2)"}));
    QCOMPARE(root.folder(2), y);
    QVERIFY(!root.folder(1));
    QVERIFY(!root.folder(11));
    checkConsistent(root);
    // A null pointer is refused rather than taken as a request to remove something.
    QVERIFY(!root.remove(static_cast<KivFolder*>(nullptr)));
}

// Removing a folder unregisters every id in its subtree, pseudo ids included, leaving only the
// root registered.
void TestKivFolder::removeUnregistersSubtree()
{
    KivRootFolder root;
    root.setId(0);
    KivFolder* a = root.add(1, "a");
    KivFolder* b = a->add(2, "b");
    b->add(3, "c");
    const int pseudo = b->newFolder("local");
    QVERIFY(root.remove("a"));
    QVERIFY(!root.folder(1) && !root.folder(2) && !root.folder(3) && !root.folder(pseudo));
    QCOMPARE(root.registry.size(), 1); // the root itself
    QVERIFY(!root.remove());           // no parent
}

// The receiver of move becomes the new parent; moves below the folder itself or its own
// descendants, onto a taken name, or into another root are refused.
void TestKivFolder::moveAndInsertGuards()
{
    KivRootFolder root;
    root.setId(0);
    KivFolder* a = root.add(1, "a");
    KivFolder* b = a->add(2, "b");
    KivFolder* other = root.add(3, "b");
    QVERIFY(!b->move(a));   // below its own child
    QVERIFY(!a->move(a));   // below itself
    QVERIFY(!root.move(b)); // root has a "b"
    // Moving a folder to the parent it already has reports success.
    QVERIFY(a->move(b));    // already there
    QVERIFY(other->setName("o"));
    // Once the clash is renamed away the move goes through, and b is appended as the last row.
    QVERIFY(root.move(b));
    QCOMPARE(rowNames(&root), QStringList({"a(1)", "o(3)", "b(2)"}));
    QVERIFY(a->childList.isEmpty());
    checkConsistent(root);

    KivRootFolder otherRoot;
    QVERIFY(!otherRoot.move(a));

    // take detaches without unregistering, so the folder can be inserted again under its old id.
    KivFolder* loose = b->take();
    QCOMPARE(loose, b);
    QVERIFY(!loose->parent);
    QCOMPARE(root.folder(2), b); // ids stay registered
    QVERIFY(!a->insert(nullptr));
    QVERIFY(!a->insert(a));
    QVERIFY(a->insert(loose));
    // insert only accepts a folder without a parent.
    QVERIFY(!root.insert(loose)); // has a parent now
    checkConsistent(root);
}

void TestKivFolder::paths_data()
{
    // Each row looks up a path in R/a(1)/b(2); expect is the id found or -100 when nothing should
    // be.
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("fromA");
    QTest::addColumn<int>("expect"); // id, -100 for null

    QTest::newRow("absolute") << "/a/b" << false << 2;
    QTest::newRow("doubled slashes") << "/a///b/" << false << 2;
    QTest::newRow("empty from root") << "" << false << 0;
    QTest::newRow("empty from a") << "" << true << 1;
    QTest::newRow("relative from a") << "b" << true << 2;
    QTest::newRow("absolute from a") << "/a" << true << 1;
    // A leading "//name/" selects the account and must match the drommel name exactly, case
    // included.
    QTest::newRow("account") << "//acc/a/b" << false << 2;
    QTest::newRow("other account") << "//bob/a/b" << false << -100;
    QTest::newRow("account case") << "//ACC/a/b" << false << -100;
    QTest::newRow("missing") << "/a/zz" << false << -100;
    // path() includes the root's name, but lookups start below the root, so "R" is not a segment.
    QTest::newRow("root name is no segment") << "/R/a" << false << -100;
}

void TestKivFolder::paths()
{
    QFETCH(QString, path);
    QFETCH(bool, fromA);
    QFETCH(int, expect);

    KivRootFolder root;
    root.setDrommelName("acc");
    root.forceName("R");
    root.setId(0);
    KivFolder* a = root.add(1, "a");
    KivFolder* b = a->add(2, "b");
    // The path text starts with the root's name: "/R/a/b".
    QCOMPARE(b->path(), QString("/R/a/b"));
    QCOMPARE(root.path(), QString("/R"));

    KivFolder* got = root.folderByPath(path, fromA ? a : nullptr);
    if (expect == -100)
        QVERIFY(!got);
    else
        QVERIFY(got && got->id() == expect);

    // A start folder from another tree gives null rather than a lookup relative to a foreign node.
    KivRootFolder other;
    KivFolder* foreign = other.add(1, "a");
    QVERIFY(!root.folderByPath("b", foreign));
}

// A name containing '/' is kept as is, and only its path text shows U+2215 for it, so each path
// maps back to one folder.
void TestKivFolder::pathsWithSlashInNames()
{
    KivRootFolder root;
    root.forceName("R");
    root.setId(0);
    // Names as the service sends them; the display keeps the slash.
    KivFolder* ab = root.add(1, "a/b");
    KivFolder* a = root.add(2, "a");
    KivFolder* aB = a->add(3, "b");
    KivFolder* inner = ab->add(4, "c");
    QCOMPARE(ab->name(), QString("a/b"));
    QCOMPARE(ab->path(), QString("/R/a") + kNameSlash + "b");
    QCOMPARE(inner->path(), QString("/R/a") + kNameSlash + "b/c");

    // Each path leads back to its own folder, never to the look-alike.
    QCOMPARE(root.folderByPath("/a/b"), aB);
    QCOMPARE(root.folderByPath(QString("/a") + kNameSlash + "b"), ab);
    QCOMPARE(root.folderByPath(QString("/a") + kNameSlash + "b/c"), inner);
    // section('/', 2) drops the empty segment and "R", e.g. "/R/a∕b/c" becomes "a∕b/c", a path
    // relative to the root.
    for (KivFolder* f : {ab, a, aB, inner})
        QCOMPARE(root.folderByPath(f->path().section('/', 2)), f);

    // A sibling really named with U+2215 makes that path ambiguous: refused.
    root.add(5, QString("a") + kNameSlash + "b");
    QVERIFY(!root.folderByPath(QString("/a") + kNameSlash + "b"));
    QCOMPARE(root.folderByPath("/a/b"), aB);
}

void TestKivFolder::passwordIcons_data()
{
    // A child shows the icon only when its protection differs from its parent's; an empty child
    // password counts as the parent's protection, while unknown only matches unknown.
    QTest::addColumn<QString>("parentPassword");
    QTest::addColumn<bool>("parentUnknown");
    QTest::addColumn<QString>("childPassword");
    QTest::addColumn<bool>("childUnknown");
    QTest::addColumn<bool>("childIcon");

    QTest::newRow("same password") << "p" << false << "p" << false << false;
    QTest::newRow("other password") << "p" << false << "q" << false << true;
    QTest::newRow("parent without") << "" << false << "q" << false << true;
    QTest::newRow("child without") << "p" << false << "" << false << false;
    QTest::newRow("both unknown") << "" << true << "" << true << false;
    QTest::newRow("unknown under known") << "p" << false << "" << true << true;
    QTest::newRow("known under unknown") << "" << true << "p" << false << true;
    QTest::newRow("unknown under none") << "" << false << "" << true << true;
}

void TestKivFolder::passwordIcons()
{
    QFETCH(QString, parentPassword);
    QFETCH(bool, parentUnknown);
    QFETCH(QString, childPassword);
    QFETCH(bool, childUnknown);
    QFETCH(bool, childIcon);

    KivRootFolder root;
    root.setId(0);
    KivFolder* p = root.add(1, "p");
    KivFolder* c = p->add(2, "c");
    c->setPassword(childPassword, childUnknown);
    // Set after the child on purpose, so the test covers the child's icon being recomputed when
    // the parent changes.
    p->setPassword(parentPassword, parentUnknown); // recomputes the child
    QCOMPARE(c->isPasswordIconVisible(), childIcon);
    QCOMPARE(p->isPasswordIconVisible(), !parentPassword.isEmpty() || parentUnknown);
    QVERIFY(!c->isAdultOnlydIconVisible());
    // The unknown password is never a text of its own.
    QCOMPARE(KivFolderFullInfo(c).password, childPassword);
    QCOMPARE(KivFolderFullInfo(c).hasPassword(), !childPassword.isEmpty() || childUnknown);
}

// A first full merge sets the root's id, name, account and modify time; later merges add, remove
// or keep folders by id.
void TestKivFolder::mergeWholeTree()
{
    KivRootFolder root;
    Recorder rec;
    KivFolderMerge merge(&root, &rec);
    QVERIFY(merge.mergeTree(reply(F(0, "R", F(1, "a", {}, attrs("", false)) + F(3, "c")), 5), 0, 7, "acc"));
    QCOMPARE(root.id(), 0);
    QCOMPARE(root.name(), QString("R"));
    QCOMPARE(root.drommelId(), 7);
    QCOMPARE(root.folderModifyTime, qint64(5));
    // -2 shows that the merged tree starts the pseudo counter afresh.
    const int d = root.newFolder("d");
    QCOMPARE(d, -2);

    rec = Recorder();
    QVERIFY(merge.mergeTree(reply(F(0, "R", F(1, "a", {}, attrs("", false)) + F(2, "b")), 6), 0, 7, "acc"));
    // c(3) is removed, b is appended after the local d, and the pseudo folder d survives the
    // merge.
    QCOMPARE(rowNames(&root), QStringList({"a(1)", "d(-2)", "b(2)"}));
    QCOMPARE(rec.inserts, 1);
    QCOMPARE(rec.removed, QList<int>({3}));
    QVERIFY(!rec.changed.contains(1)); // a's attributes are the same
    QCOMPARE(root.folderModifyTime, qint64(6));
    checkConsistent(root);

    // The same reply again changes nothing.
    rec = Recorder();
    // An identical reply returns false and announces nothing.
    QVERIFY(!merge.mergeTree(reply(F(0, "R", F(1, "a", {}, attrs("", false)) + F(2, "b")), 6), 0, 7, "acc"));
    QCOMPARE(rec.inserts + rec.removes + rec.changed.size(), 0);

    // No folder element: nothing merged.
    QTest::ignoreMessage(QtWarningMsg, "newFolderTree no folders");
    QVERIFY(!merge.mergeTree(reply(QString()), 0, 7, "acc"));
}

// A depth-2 reply about b lists x, which lived under a; x ends up under b and a is left empty.
void TestKivFolder::mergeMovedFolder()
{
    KivRootFolder root;
    Recorder rec;
    KivFolderMerge merge(&root, &rec);
    merge.mergeTree(reply(F(0, "R", F(1, "a", F(3, "x", F(4, "deep", ""))) + F(2, "b", ""))), 0, 7, "acc");
    QVERIFY(root.folder(4));

    // Depth-2 reply about b: x now lives there.
    rec = Recorder();
    QVERIFY(merge.mergeTree(reply(F(2, "b", F(3, "x"))), 2, 7, "acc"));
    // Only x's removal is announced, and its old child deep(4) is unregistered with it, since this
    // reply lists x without children.
    QCOMPARE(rec.removed, QList<int>({3}));
    KivFolder* x = root.folder(3);
    QVERIFY(x);
    QCOMPARE(x->parent, root.folder(2));
    QVERIFY(x->childList.isEmpty());
    QVERIFY(!root.folder(4));
    QVERIFY(root.folder(1)->childList.isEmpty());
    checkConsistent(root);
}

// Folders are matched by id, so a swap of names renames both in place, announcing changes but no
// inserts or removals.
void TestKivFolder::mergeNameSwap()
{
    KivRootFolder root;
    Recorder rec;
    KivFolderMerge merge(&root, &rec);
    merge.mergeTree(reply(F(0, "R", F(1, "x", "") + F(2, "y", ""))), 0, 7, "acc");
    KivFolder* one = root.folder(1);
    KivFolder* two = root.folder(2);

    rec = Recorder();
    QVERIFY(merge.mergeTree(reply(F(0, "R", F(1, "y", "") + F(2, "x", ""))), 0, 7, "acc"));
    QCOMPARE(rowNames(&root), QStringList({"y(1)", "x(2)"}));
    QCOMPARE(rec.inserts + rec.removes, 0);
    QVERIFY(rec.changed.contains(1) && rec.changed.contains(2));
    checkConsistent(root);

    // Removing one (as the model does after the service's answer) deletes
    // exactly that one.
    QVERIFY(merge.removeFolder(one));
    QCOMPARE(rowNames(&root), QStringList({"x(2)"}));
    QCOMPARE(root.folder(2), two);
    checkConsistent(root);
}

// A service folder whose name is held by a local pseudo folder gets the clash form with its id,
// and its children follow the id, not the name.
void TestKivFolder::mergeClashWithPseudoFolder()
{
    KivRootFolder root;
    Recorder rec;
    KivFolderMerge merge(&root, &rec);
    merge.mergeTree(reply(F(0, "R", "")), 0, 7, "acc");
    const int pseudo = root.newFolder("d");
    KivFolder* local = root.folder(pseudo);

    const QString tree = F(0, "R", F(5, "d", F(6, "sub", "")));
    QVERIFY(merge.mergeTree(reply(tree), 0, 7, "acc"));
    QCOMPARE(rowNames(&root), QStringList({"d(-2)", "d [:5:](5)"}));
    // The service's subfolder went into the service's folder, not into the
    // local one that bears the plain name.
    QCOMPARE(root.folder(6)->parent, root.folder(5));
    QVERIFY(local->childList.isEmpty());

    rec = Recorder();
    // Repeating the reply changes nothing, so the clash name is taken as the same folder's name.
    QVERIFY(!merge.mergeTree(reply(tree), 0, 7, "acc"));
    QVERIFY(rec.changed.isEmpty());
    checkConsistent(root);
}

// passwd true with an empty password means protected but unknown; with a password given, the
// password is known.
void TestKivFolder::mergeUnknownPassword()
{
    KivRootFolder root;
    Recorder rec;
    KivFolderMerge merge(&root, &rec);
    const QString tree = F(0, "R",
                           F(1, "locked", F(2, "inner", "", attrs("", true)), attrs("", true)) +
                               F(3, "open", "", attrs("known", true)));
    QVERIFY(merge.mergeTree(reply(tree), 0, 7, "acc"));
    KivFolder* locked = root.folder(1);
    QVERIFY(locked->info.passwordUnknown);
    QVERIFY(locked->info.password.isEmpty());
    QVERIFY(locked->isPasswordIconVisible());
    // inner has the same unknown protection as its parent, so no icon.
    QVERIFY(!root.folder(2)->isPasswordIconVisible()); // same protection as its parent
    QVERIFY(!root.folder(3)->info.passwordUnknown);
    QCOMPARE(root.folder(3)->info.password, QString("known"));

    // Nothing of the placeholder reaches the records the editors start from.
    const KivFolderModifyInfo wanted(locked);
    QVERIFY(wanted.password.isEmpty());
    QVERIFY(wanted.hasPassword());
    // passwordChangedFrom only reports a change when the unknown flag is cleared or a password is
    // typed.
    QVERIFY(!wanted.passwordChangedFrom(KivFolderFullInfo(locked))); // untouched: nothing to send
    KivFolderModifyInfo cleared(locked);
    cleared.passwordUnknown = false; // the user removed the protection
    QVERIFY(cleared.passwordChangedFrom(KivFolderFullInfo(locked)));
    KivFolderModifyInfo set(locked);
    set.password = "new";
    QVERIFY(set.passwordChangedFrom(KivFolderFullInfo(locked)));

    rec = Recorder();
    QVERIFY(!merge.mergeTree(reply(tree), 0, 7, "acc"));
    QVERIFY(rec.changed.isEmpty());

    // The password becomes known: a change, the flag goes.
    const QString told = F(0, "R",
                           F(1, "locked", F(2, "inner", "", attrs("", true)), attrs("pw", true)) +
                               F(3, "open", "", attrs("known", true)));
    // The password becoming known counts as a change; locked now differs from inner's unknown
    // protection, so inner's icon shows.
    QVERIFY(merge.mergeTree(reply(told), 0, 7, "acc"));
    QVERIFY(!locked->info.passwordUnknown);
    QCOMPARE(locked->info.password, QString("pw"));
    QVERIFY(root.folder(2)->isPasswordIconVisible());
}

// freeTransfer is read from the reply and multiplied by 1024: "1024" gives 1048576.
void TestKivFolder::mergeFreeTransfer()
{
    KivRootFolder root;
    KivFolderMerge merge(&root);
    merge.mergeTree(reply(F(0, "R", F(1, "a", "", attrs("", false, true, "1024")))), 0, 7, "acc");
    QCOMPARE(root.folder(1)->info.freeTransfer, qint64(1048576));
    QVERIFY(root.folder(1)->isAdultOnlydIconVisible());
}

// The depth limits which levels are merged: depth 2 merges only the children of the replied
// folder, and depth 0 merges the whole reply.
void TestKivFolder::mergeDepthLimit()
{
    KivRootFolder root;
    KivFolderMerge merge(&root);
    merge.mergeTree(reply(F(0, "R", F(1, "a", F(2, "b", F(3, "c", ""))))), 0, 7, "acc");

    // Depth 2 about a: one level; b's subtree is not in the reply and stays.
    QVERIFY(merge.mergeTree(reply(F(1, "a", F(2, "b", F(9, "new", "")) + F(4, "b2", ""))), 2, 7, "acc"));
    QVERIFY(root.folder(3));
    QVERIFY(!root.folder(9));
    QVERIFY(root.folder(4));

    // Depth 0: the whole reply, deeper folders that it lacks go.
    QVERIFY(merge.mergeTree(reply(F(1, "a", F(2, "b", F(9, "new", "")))), 0, 7, "acc"));
    QVERIFY(!root.folder(3));
    QVERIFY(!root.folder(4));
    QCOMPARE(root.folder(9)->parent, root.folder(2));
    checkConsistent(root);
}

// Entries that cannot be children are skipped: a folder listed inside itself, the root, or a
// pseudo id sent by the service.
void TestKivFolder::mergeHostileReplies()
{
    KivRootFolder root;
    Recorder rec;
    KivFolderMerge merge(&root, &rec);
    merge.mergeTree(reply(F(0, "R", F(1, "a", F(2, "b", "")))), 0, 7, "acc");
    const int pseudo = root.folder(2)->newFolder("mine");

    // A folder listed inside itself, the root and pseudo ids as children:
    // skipped, nothing deleted that the merge still stands in.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("folder listed inside itself"));
    // The last entry reuses the local pseudo id, yet the local "mine" keeps its name, and no
    // folder that the merge is still working inside is deleted.
    merge.mergeTree(reply(F(0, "R",
                            F(1, "a",
                              F(2, "b",
                                F(1, "a", "") + F(0, "R", "") +
                                    QStringLiteral("<Folder><id>%1</id><name>x</name>"
                                                   "</Folder>")
                                        .arg(pseudo))))),
                    0, 7, "acc");
    QVERIFY(root.folder(1));
    QVERIFY(root.folder(2));
    QCOMPARE(root.folder(pseudo)->name(), QString("mine"));
    QCOMPARE(root.id(), 0);
    checkConsistent(root);
    // Still false here means each begin announcement was closed despite the skipped entries.
    QVERIFY(!rec.open);
}

// On a first load, a repeated id keeps its first place, a repeated name takes the clash form, and
// a folder listed again at a later level moves there.
void TestKivFolder::mergeFirstLoadRepeatsAndMoves()
{
    // Levels that are new to the tree, with what a reply may repeat: an id
    // listed twice in one level, a name listed twice, and a folder that a
    // later level lists again (moved): the same outcome as for a known tree.
    KivRootFolder root;
    Recorder rec;
    KivFolderMerge merge(&root, &rec);
    QVERIFY(merge.mergeTree(
        reply(F(0, "R", F(1, "a", F(5, "x")) + F(2, "b") + F(1, "a") + F(3, "b") + F(4, "d", F(5, "x")))), 0,
        7, "acc"));
    QCOMPARE(rowNames(&root), QStringList({"a(1)", "b(2)", "b [:3:](3)", "d(4)"}));
    // x is first inserted under a and then moved under d, which is why a ends empty.
    QCOMPARE(rowNames(root.folder(1)), QStringList());
    QCOMPARE(rowNames(root.folder(4)), QStringList({"x(5)"}));
    // Six inserts because x is inserted twice: once under a, then under d after its removal from
    // a.
    QCOMPARE(rec.inserts, 6); // a, b, b [:3:], d, x under a, x again under d
    QCOMPARE(rec.removed, QList<int>({5}));
    checkConsistent(root);
    QVERIFY(!rec.open);
}

void TestKivFolder::mergeValueForms_data()
{
    // Each text as the service might spell it; the folder must read it as a
    // general conversion of the text does.
    QTest::addColumn<QString>("text");
    // Each row is named after its text, and the empty text gets the name "empty".
    for (const char* t : {"false",
                          "true",
                          "FALSE",
                          "False",
                          "TRUE",
                          "0",
                          "1",
                          "",
                          "no",
                          "fals",
                          "falsex",
                          " false",
                          "2",
                          "-1",
                          "+5",
                          " 7 ",
                          "007",
                          "123456789012345678",
                          "12345678901234567890",
                          "1e3",
                          "-"})
        QTest::newRow(t[0] ? t : "empty") << QString::fromLatin1(t);
    // Two non-ASCII rows check that such text is read the same way as the ASCII forms.
    QTest::newRow("non-ASCII") << QString::fromUtf8("fa\xc5\x82se");
    QTest::newRow("Kelvin sign") << QString::fromUtf8("\xe2\x84\xaa");
}

void TestKivFolder::mergeValueForms()
{
    QFETCH(QString, text);
    // Escaped so that text such as "&" or "<" reaches the folder element as data, not as markup.
    const QString t = text.toHtmlEscaped();
    const QString a = QStringLiteral("<password></password><passwd>%1</passwd><hidden>%1</hidden>"
                                     "<adult>%1</adult><publicUpload>%1</publicUpload>"
                                     "<freeTransfer>%1</freeTransfer><freePoints>%1</freePoints>")
                          .arg(t);
    KivRootFolder root;
    KivFolderMerge merge(&root);
    merge.mergeTree(reply(F(0, "R", F(9, "f", {}, a))), 0, 7, "acc");
    const KivFolder* f = root.folder(9);
    QVERIFY(f);
    // The expected values are what QVariant and toLongLong give for the same text: toBool is false
    // only for empty, "0" and "false" in any case, and an unreadable or overflowing number gives
    // 0.
    const bool truth = QVariant(text).toBool();
    const qint64 number = text.trimmed().toLongLong();
    QCOMPARE(f->info.hidden, truth);
    QCOMPARE(f->info.adult, truth);
    QCOMPARE(f->info.publicUpload, truth);
    QCOMPARE(f->info.passwordUnknown, truth);
    QCOMPARE(f->info.freePoints, number);
    // The scaling by 1024 is clamped to keep the sign: "123456789012345678" is above max/1024 =
    // 9007199254740991, so it becomes 9007199254740991 * 1024; "12345678901234567890" overflows
    // toLongLong and gives 0.
    QCOMPARE(f->info.freeTransfer,
             qAbs(number) > std::numeric_limits<qint64>::max() / 1024
                 ? (number > 0 ? 1 : -1) * (std::numeric_limits<qint64>::max() / 1024) * 1024
                 : number * 1024);

    // An id in the same forms: the folder is known under the id that a
    // general conversion reads, or skipped when that is not above 0.
    KivRootFolder other;
    KivFolderMerge merge2(&other);
    const QString idElement = QStringLiteral("<Folder><id>%1</id><name>g</name></Folder>").arg(t);
    merge2.mergeTree(
        reply(
            QStringLiteral("<Folder><id>0</id><name>R</name><folders>%1</folders></Folder>").arg(idElement)),
        0, 7, "acc");
    const int id = QVariant(text).toInt();
    // A row appears only for a positive id, and it is then registered under that id.
    QCOMPARE(other.childList.size(), id > 0 ? 1 : 0);
    if (id > 0)
        QCOMPARE(other.folder(id), other.childList.first());
}

// Turns on the SOAP debug dump through the global settings and captures the log: the name is
// shown, but the password only as "***".
void TestKivFolder::dumpMasksPasswords()
{
    IniFile::Ini settings;
    settings.set("network", "soap-debug", true);
    // conf0 is global, so it is swapped for a local Ini and put back after the merge.
    IniFile::Ini* saved = conf0;
    conf0 = &settings;
    captured.clear();
    const QtMessageHandler old = qInstallMessageHandler(captureMessages);
    KivRootFolder root;
    KivFolderMerge merge(&root);
    merge.mergeTree(reply(F(0, "R", F(1, "a", "", attrs("open sesame", true)))), 0, 7, "acc");
    // Handler and settings are restored before any check, since a failing QVERIFY returns at once
    // and would leave both in place for the tests that follow.
    qInstallMessageHandler(old);
    conf0 = saved;

    const QString all = captured.join('\n');
    QVERIFY2(all.contains("name=a"), qPrintable(all));
    QVERIFY(all.contains("password=***"));
    QVERIFY(!all.contains("sesame"));
    // The password is masked only in the log; the folder still stores it in full.
    QCOMPARE(root.folder(1)->info.password, QString("open sesame"));
}

QTEST_GUILESS_MAIN(TestKivFolder)
#include "tst_kivfolder.moc"
